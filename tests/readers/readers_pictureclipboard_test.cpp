// The clipboard forms of the WBMP and JPEG pictures over a fake clipboard:
// what each places, what each takes back, and the formats they refuse.
#include <gtest/gtest.h>

#include <map>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iedib.h"
#include "readers/jpegimage.h"
#include "readers/wbmpimage.h"

namespace readers_pictureclipboard_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps one block per format in a map that tests read and fill directly, so they can check what a
// picture placed and then hand the same clipboard to another picture. A second SetData for a
// format replaces the first block.
class FakeClipboard : public TIEClipboard {
public:
  std::map<TIEClipFormat, Bytes> Blocks;
  // Makes SetData fail for iecfWBMP alone; other formats are still stored.
  bool RefuseWBMP = false;
  bool Open() override { return true; }
  void Close() override {}
  void Empty() override { Blocks.clear(); }
  bool SetData(TIEClipFormat format, Bytes data) override {
    if (RefuseWBMP && format == iecfWBMP) return false;
    Blocks[format] = std::move(data);
    return true;
  }
  // Looks the format up with count first, because operator[] alone would insert an empty block and
  // HasFormat would then report a format nobody placed.
  Bytes GetData(TIEClipFormat format) override { return Blocks.count(format) ? Blocks[format] : Bytes{}; }
  bool HasFormat(TIEClipFormat format) override { return Blocks.count(format) != 0; }
};

// The DIB on the clipboard as a bitmap.
void FromDIB(const Bytes& dib, TIEBitmap& b) {
  EXPECT_NE(IECopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), b), 0);
}

// Turns the exception into its message so that a test can compare the text. Exceptions of other
// types pass through and fail the test.
template <class F> std::string RaisedBy(F&& f) {
  try {
    f();
  } catch (const EInvalidGraphicOperation& e) {
    return e.what();
  }
  return "nothing raised";
}

}  // namespace

// A loaded file goes out as itself under "WBmp image" and as a 1-bit DIB of
// its pixels; either comes back in.
TEST(PictureClipboard, WBMPPlacesItsFileAndABitmap) {
  // Two zero bytes, width 9, height 2, then two bytes a row, since nine pixels don't fit in one.
  // Row 0 is FF 80, all nine bits set; row 1 is 55 00, which sets columns 1, 3, 5 and 7.
  const Bytes file{0, 0, 9, 2, 0xFF, 0x80, 0x55, 0x00};  // 9 x 2
  TMemoryStream stream(file);
  TWBMPImage image;
  image.LoadFromStream(stream);
  FakeClipboard clipboard;
  image.SaveToClipboardFormat(clipboard);
  EXPECT_EQ(clipboard.Blocks[iecfWBMP], file);
  ASSERT_TRUE(clipboard.HasFormat(iecfDIB));
  EXPECT_EQ(clipboard.Blocks[iecfDIB][14], 1);  // bits per pixel
  TIEBitmap dib;
  FromDIB(clipboard.Blocks[iecfDIB], dib);
  ASSERT_EQ(dib.GetWidth(), 9);
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(dib.GetPixel_ie1g(x, 0), true) << x;
    EXPECT_EQ(dib.GetPixel_ie1g(x, 1), x < 8 && x % 2 == 1) << x;
  }

  TWBMPImage fromFile;
  fromFile.LoadFromClipboardFormat(clipboard, iecfWBMP);
  // The pixel data comes back without the four header bytes.
  EXPECT_EQ(fromFile.GetFile().Data, (Bytes{0xFF, 0x80, 0x55, 0x00}));
  EXPECT_EQ(fromFile.GetWidth(), 9);

  // A colour DIB becomes the bitmap; saved, it is black and white.
  TIEBitmap colour;
  colour.Allocate(3, 1, ie24RGB);
  colour.SetPixel_ie24RGB(0, 0, TRGB{250, 250, 250});
  colour.SetPixel_ie24RGB(1, 0, TRGB{10, 20, 30});
  colour.SetPixel_ie24RGB(2, 0, TRGB{255, 255, 255});
  TWBMPImage fromBitmap;
  // The clipboard still holds the DIB 9 pixels wide, so a width of 3 shows that the block passed
  // in is the one used.
  fromBitmap.LoadFromClipboardFormat(clipboard, iecfDIB, _CopyBitmaptoDIBEx(colour, 0, 0, 0, 0, 96, 96));
  EXPECT_EQ(fromBitmap.GetWidth(), 3);
  TMemoryStream saved;
  fromBitmap.SaveToStream(saved);
  // Light, dark, light gives bits 101, and zero padding on the right makes the byte A0.
  EXPECT_EQ(Bytes(saved.Memory(), saved.Memory() + saved.Size()), (Bytes{0, 0, 3, 1, 0xA0}));
}

TEST(PictureClipboard, WBMPRefusals) {
  FakeClipboard clipboard;
  TWBMPImage empty;
  empty.SaveToClipboardFormat(clipboard);
  EXPECT_TRUE(clipboard.Blocks.empty());

  TWBMPImage image;
  EXPECT_EQ(RaisedBy([&] { image.LoadFromClipboardFormat(clipboard, iecfPNG, Bytes{1, 2, 3}); }),
            "Unknown clipboard format");
  // No block is passed and the clipboard is empty, so there is no DIB to find.
  EXPECT_EQ(RaisedBy([&] { image.LoadFromClipboardFormat(clipboard, iecfDIB); }), "Unknown clipboard format");
  EXPECT_EQ(RaisedBy([&] { image.LoadFromClipboardFormat(clipboard, iecfDIB, Bytes(40, 0)); }),
            "Unknown clipboard format");

  // The image needs a picture first: an empty one places nothing and would never reach the
  // refusal.
  TBitmap dot(1, 1, pf1bit);
  image.Assign(dot);
  clipboard.RefuseWBMP = true;
  EXPECT_EQ(RaisedBy([&] { image.SaveToClipboardFormat(clipboard); }), "Could not save to the clipboard");
}

// The JPEG picture goes out as its decoded bitmap and comes back as a bitmap
// to encode.
TEST(PictureClipboard, JPEGThroughItsBitmap) {
  TBitmap picture(5, 4, pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = picture.Scanline(y) + 3 * x;
      // The largest values are 160 and 180, so the casts lose nothing.
      p[0] = uint8_t(40 * x), p[1] = uint8_t(60 * y), p[2] = 200;
    }
  TJPEGImage image;
  image.Assign(picture);
  FakeClipboard clipboard;
  image.SaveToClipboardFormat(clipboard);
  ASSERT_EQ(clipboard.Blocks.size(), 1u);
  TIEBitmap dib;
  FromDIB(clipboard.Blocks[iecfDIB], dib);
  ASSERT_EQ(dib.GetWidth(), 5);
  ASSERT_EQ(dib.GetHeight(), 4);
  // Exact equality holds only if the pixels reach the DIB without lossy coding.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dib.GetPixel_ie24RGB(x, y), (TRGB{uint8_t(40 * x), uint8_t(60 * y), 200}));

  TJPEGImage back;
  int changes = 0;
  back.OnChange = [&](TJPEGImage&) { ++changes; };
  back.LoadFromClipboardFormat(clipboard, iecfDIB);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(back.GetWidth(), 5);
  EXPECT_EQ(back.GetHeight(), 4);
  TMemoryStream jpeg;
  back.SaveToStream(jpeg);
  // Stops the test here if the stream is too short for the two bytes read next, FF D8, the JPEG
  // start marker.
  ASSERT_GT(jpeg.Size(), 2);
  EXPECT_EQ(jpeg.Memory()[0], 0xFF);
  EXPECT_EQ(jpeg.Memory()[1], 0xD8);

  EXPECT_EQ(RaisedBy([&] { back.LoadFromClipboardFormat(clipboard, iecfWBMP, Bytes{0, 0, 1, 1, 0}); }),
            "Unknown clipboard format");
  // Removes the DIB of the earlier save, which would otherwise hide that an empty picture places
  // nothing.
  clipboard.Blocks.clear();
  TJPEGImage empty;
  empty.SaveToClipboardFormat(clipboard);
  EXPECT_TRUE(clipboard.Blocks.empty());
}

}  // namespace readers_pictureclipboard_test
