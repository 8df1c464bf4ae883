// The clipboard over QClipboard: what a copy offers other programs, images
// other programs put there, and damaged blocks refused.
#include "display/clipboard.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QImage>

#include "ieimage/proc/iedib.h"
#include "ieimage/proc/ieimageproc.h"
#include "metafilegen.h"
#include "offscreen_app.h"
#include "readers/jpegimage.h"
#include "wbmpclip.h"

namespace clipboard_test {

namespace {
// Blue is 40 * x (at most 160), green 100 * y (at most 200) and red 7, so no value overflows its
// byte and no two pixels are alike: a mirrored or shifted image shows up. A row is 15 bytes, which
// a BMP pads to 16, so row padding is exercised too.
void Pattern(TIEBitmap& b) {
  b.Allocate(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(40 * x), uint8_t(100 * y), 7});
}

// Replaces the whole content of the clipboard with one form, so a paste after it can't fall back
// on a form left by an earlier copy. The clipboard takes ownership of data, which is why nothing
// deletes it here.
void Offer(const char* mime, const QByteArray& bytes) {
  auto* data = new QMimeData;
  data->setData(mime, bytes);
  QGuiApplication::clipboard()->setMimeData(data);
}
}  // namespace

TEST(QtClipboard, CopyOffersRawBmpAndPngThatReadBack) {
  // The application has to exist before QGuiApplication::clipboard() is used.
  OffscreenApp();
  TIEQtClipboard clipboard;
  // The image processors below are handed no clipboard, so this makes sure that the library's
  // current one is the object just made.
  ASSERT_EQ(IEGetClipboard(), &clipboard);
  TIEBitmap source;
  Pattern(source);
  auto proc = TIEImageProc::CreateFromBitmap(&source);
  // True asks for the raw form beside the pictures; a copy made with false leaves it out.
  ASSERT_TRUE(proc->CopyToClipboard(true));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat(IEClipMimeRaw));
  EXPECT_TRUE(mime->hasFormat("image/bmp"));
  ASSERT_TRUE(mime->hasFormat("image/png"));
  // Other programs read the PNG and the BMP with the same pixels.
  for (const char* kind : {"PNG", "BMP"}) {
    SCOPED_TRACE(kind);
    // Naming the format makes Qt use that decoder, so bytes offered under the wrong type fail to
    // load.
    const QImage image = QImage::fromData(mime->data(kind == std::string("PNG") ? "image/png" : "image/bmp"), kind);
    ASSERT_EQ(image.width(), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const TRGB p = source.GetPixelAsRGB(x, y);
        // qRgb sets alpha to 255, so a pixel that came out transparent fails here as well.
        EXPECT_EQ(image.pixel(x, y), qRgb(p.r, p.g, p.b));
      }
  }
  // And back here (the raw form first).
  TIEBitmap target;
  auto paster = TIEImageProc::CreateFromBitmap(&target);
  paster->PasteFromClipboard();
  ASSERT_EQ(target.GetWidth(), 5);
  // The last corner, blue 160 and green 200: flipped rows would give green 0, flipped columns blue
  // 0.
  EXPECT_EQ(target.GetPixelAsRGB(4, 2), source.GetPixelAsRGB(4, 2));
}

TEST(QtClipboard, PastesImagesOfOtherPrograms) {
  OffscreenApp();
  TIEQtClipboard clipboard;
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(qRgb(10, 20, 30));
  // One odd pixel in the last corner of a plain image shows whether the paste kept rows and
  // columns in order.
  image.setPixel(5, 3, qRgb(200, 100, 50));
  for (const char* kind : {"PNG", "BMP"}) {
    SCOPED_TRACE(kind);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, kind));
    Offer(kind == std::string("PNG") ? "image/png" : "image/bmp", bytes);
    TIEBitmap target;
    auto proc = TIEImageProc::CreateFromBitmap(&target);
    proc->PasteFromClipboard();
    ASSERT_EQ(target.GetWidth(), 6);
    // TRGB lists blue, green, red, the reverse of qRgb's arguments: red 200 comes last.
    EXPECT_EQ(target.GetPixelAsRGB(5, 3), (TRGB{50, 100, 200}));
    EXPECT_EQ(target.GetPixelAsRGB(0, 0), (TRGB{30, 20, 10}));
  }
}

// Drawing programs offer an enhanced metafile under either name: it pastes
// at its own size, the undrawn pixels transparent, and enables pasting.
TEST(QtClipboard, PastesAnEnhancedMetafile) {
  OffscreenApp();
  TIEQtClipboard clipboard;
  const std::vector<uint8_t> emf = MakeEMF();
  const QByteArray bytes(reinterpret_cast<const char*>(emf.data()), static_cast<qsizetype>(emf.size()));
  for (const char* mime : {"image/emf", "image/x-emf"}) {
    SCOPED_TRACE(mime);
    Offer(mime, bytes);
    EXPECT_TRUE(IEClipboardHasImage(QGuiApplication::clipboard()->mimeData()));
    TIEBitmap target;
    auto proc = TIEImageProc::CreateFromBitmap(&target);
    proc->PasteFromClipboard();
    ASSERT_EQ(target.GetWidth(), 100);
    ASSERT_EQ(target.GetHeight(), 50);
    // Red, in TRGB's order, at the centre of the 100 x 50 picture; the alpha check below takes a
    // pixel near the corner, which the drawing leaves out.
    EXPECT_EQ(target.GetPixelAsRGB(50, 25), (TRGB{0, 0, 255}));
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.GetAlphaChannel()->GetPixel_ie8(2, 2), 0);
  }
  // The counter-check: text replaces the metafile, so a test for images that accepts just anything
  // fails.
  Offer("text/plain", "words");
  EXPECT_FALSE(IEClipboardHasImage(QGuiApplication::clipboard()->mimeData()));
}

// The WBMP picture offers its file as image/vnd.wap.wbmp and its pixels as
// a BMP (and PNG); the JPEG picture its pixels. Both take them back.
TEST(QtClipboard, PicturesOfferTheirForms) {
  OffscreenApp();
  TIEQtClipboard clipboard;
  CopyWBMPPicture(clipboard, kSmallWBMP);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime && mime->hasFormat("image/vnd.wap.wbmp"));
  const QByteArray offered = mime->data("image/vnd.wap.wbmp");
  EXPECT_EQ(std::vector<uint8_t>(offered.begin(), offered.end()), kSmallWBMP);
  for (const char* kind : {"BMP", "PNG"}) {
    SCOPED_TRACE(kind);
    const QImage image = QImage::fromData(mime->data(kind == std::string("BMP") ? "image/bmp" : "image/png"), kind);
    ASSERT_EQ(image.width(), 3);
    for (int x = 0; x < 3; ++x) {
      // A set bit is white. Row 0 is A0, bits 101: white, black, white. Row 1 is 40, bits 010: the
      // reverse.
      EXPECT_EQ(image.pixel(x, 0), x != 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      EXPECT_EQ(image.pixel(x, 1), x == 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
  TWBMPImage back;
  // The picture classes work on a clipboard the caller has opened, and the caller closes it again;
  // the image processors above need no such bracket.
  ASSERT_TRUE(clipboard.Open());
  back.LoadFromClipboardFormat(clipboard, iecfWBMP);
  clipboard.Close();
  // Data holds the packed rows alone, one byte for each row of 3 pixels, without the four header
  // bytes of the file.
  EXPECT_EQ(back.GetFile().Data, (std::vector<uint8_t>{0xA0, 0x40}));

  TBitmap picture(2, 2, pf24bit);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) picture.Scanline(y)[i] = uint8_t(30 * i + 100 * y);
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  ASSERT_TRUE(clipboard.Open());
  clipboard.Empty();
  jpeg.SaveToClipboardFormat(clipboard);
  clipboard.Close();
  const QImage shown = QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/bmp"), "BMP");
  // Width 2 also tells this BMP from the WBMP picture's, which was 3 wide.
  ASSERT_EQ(shown.width(), 2);
  // Bytes 3 to 5 of row 1 are 190, 220 and 250. The exact match leaves no room for JPEG loss on
  // the way to the clipboard.
  EXPECT_EQ(shown.pixel(1, 1), qRgb(250, 220, 190));  // blue, green, red in memory
  TJPEGImage jpegBack;
  ASSERT_TRUE(clipboard.Open());
  jpegBack.LoadFromClipboardFormat(clipboard, iecfDIB);
  clipboard.Close();
  EXPECT_EQ(jpegBack.GetWidth(), 2);
}

TEST(QtClipboard, DamagedBlocksAreRefused) {
  OffscreenApp();
  TIEQtClipboard clipboard;
  TIEBitmap source;
  Pattern(source);
  // A sound BMP file to damage: the cases below each spoil one thing in it, or offer a stub of
  // another form.
  const QByteArray bmp = IEDIBToBmpFile(_CopyBitmaptoDIBEx(source, 0, 0, 0, 0, 300, 300));
  ASSERT_FALSE(bmp.isEmpty());
  // The pixel offset is the little-endian number in bytes 10 to 13 of a BMP file. Setting byte 13,
  // the highest, to 7F moves it to about 2 GB, far past the end yet still positive as a signed
  // 32-bit number.
  struct Case {
    const char* name;
    const char* mime;
    QByteArray bytes;
  } cases[] = {
      {"not a BMP", "image/bmp", QByteArray("XM") + bmp.mid(2)},
      {"BMP cut short", "image/bmp", bmp.left(60)},
      {"BMP pixel offset past the end", "image/bmp", [&] { QByteArray b = bmp; b[13] = 0x7F; return b; }()},
      {"raw cut short", IEClipMimeRaw, QByteArray(40, 'x')},
      {"PNG signature only", "image/png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Offer(c.mime, c.bytes);
    TIEBitmap target;
    // A 1 x 1 marker: a refused paste must leave the target as it was, while one that took the
    // damaged BMP's size would make it 5 wide.
    target.Allocate(1, 1, ie8g);
    auto proc = TIEImageProc::CreateFromBitmap(&target);
    proc->PasteFromClipboard();
    EXPECT_EQ(target.GetWidth(), 1);
  }
  // With the signature but no header behind it, the conversion gives an empty block.
  EXPECT_TRUE(IEBmpFileToDIB(QByteArray("BM")).empty());
}

}  // namespace clipboard_test
