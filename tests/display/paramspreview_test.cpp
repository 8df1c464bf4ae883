// The parameters preview dialog offscreen: each format's page offers the
// save options of the parameter record for that format and sets the record
// through them; the test write runs on a worker (the dialog returns at once,
// the size shown is that of the same write done directly); a change while
// one runs stops it and only the latest is shown; a dialog closed while a
// preview works waits for it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>

#include "display/paramspreview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "offscreen_app.h"
#include "waituntil.h"

namespace paramspreview_test {
namespace {

void Pattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<TRGB*>(b.GetScanline(y));
    for (int x = 0; x < w; ++x) row[x] = TRGB{uint8_t(x * 255 / w), uint8_t((x ^ y) & 0xFF), uint8_t(y * 255 / h)};
  }
}

// The size of the image written with the record directly.
int64_t DirectSize(TIEBitmap& image, const TIOParamsVals& params, int32_t fileType) {
  TIEImageIO writer;
  writer.WorkingBitmap()->Assign(&image);
  writer.Params.Assign(params);
  TMemoryStream stream;
  writer.SaveToStream(stream, fileType);
  return writer.Aborting ? -1 : stream.Size();
}

}  // namespace

TEST(ParamsPreviewDialog, EachPageOffersItsFormatsOptions) {
  OffscreenApp();
  const struct {
    uint32_t Page;
    const char* Widget;
    std::vector<const char*> Options;
  } pages[] = {
      {4, "PageJPEG", {"Quality", "DctMethod", "ColorSpace", "Subsampling", "Smooth", "Optimize", "Progressive"}},
      {8,
       "PageTIFF",
       {"Compression", "Colors", "Photometric", "JpegQuality", "ZipEffort", "ByteOrder", "DocumentName",
        "ImageDescription", "PageName"}},
      {16, "PageGIF", {"Version", "Interlaced", "Background", "Transparent", "TransparentColor"}},
      {32, "PageBMP", {"Colors", "Compression", "Version"}},
      {64, "PagePCX", {"Colors", "Compression", "Version"}},
      {128, "PagePNG", {"Colors", "Compression", "Filter", "Interlaced", "Background"}},
      {256, "PageTGA", {"Rle", "GrayLevel", "Descriptor", "Author", "ImageName", "Background", "AspectRatio", "Gamma"}},
      {512, "PageJPEG2000", {"Rate", "ColorSpace", "Progression"}},
  };
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 64, 48);
  TIEParamsPreviewDialog dialog(io, 0x3FC, true);
  EXPECT_EQ(dialog.findChild<QTabWidget*>("PageControl1")->count(), 8);
  for (const auto& p : pages) {
    auto* page = dialog.findChild<QWidget*>(p.Widget);
    ASSERT_NE(page, nullptr) << p.Widget;
    for (const char* option : p.Options) {
      QWidget* w = page->findChild<QWidget*>(option);
      ASSERT_NE(w, nullptr) << p.Widget << " " << option;
      EXPECT_FALSE(w->accessibleName().isEmpty()) << option;
    }
  }
  // The options set the record.
  auto* jpeg = dialog.findChild<QWidget*>("PageJPEG");
  auto* dct = jpeg->findChild<QComboBox*>("DctMethod");
  dct->setCurrentIndex(dct->findData(2));
  auto* subsampling = jpeg->findChild<QComboBox*>("Subsampling");
  subsampling->setCurrentIndex(subsampling->findData(2));
  auto* tiff = dialog.findChild<QWidget*>("PageTIFF");
  tiff->findChild<QLineEdit*>("DocumentName")->setText("scan");
  auto* zip = tiff->findChild<QComboBox*>("ZipEffort");
  zip->setCurrentIndex(zip->findData(2));
  auto* png = dialog.findChild<QWidget*>("PagePNG");
  auto* filter = png->findChild<QComboBox*>("Filter");
  filter->setCurrentIndex(filter->findData(2));
  auto* tga = dialog.findChild<QWidget*>("PageTGA");
  tga->findChild<QCheckBox*>("GrayLevel")->setChecked(true);
  tga->findChild<QDoubleSpinBox*>("Gamma")->setValue(1.5);
  auto* gif = dialog.findChild<QWidget*>("PageGIF");
  gif->findChild<QComboBox*>("Version")->setCurrentText("GIF87a");
  auto* j2k = dialog.findChild<QWidget*>("PageJPEG2000");
  auto* progression = j2k->findChild<QComboBox*>("Progression");
  progression->setCurrentIndex(progression->findData(1));
  EXPECT_EQ(io.Params.JPEG_DCTMETHOD, 2);
  EXPECT_EQ(io.Params.JPEG_CROMASUBSAMPLING, 2);
  EXPECT_EQ(io.Params.TIFF_DOCUMENTNAME, "scan");
  EXPECT_EQ(io.Params.TIFF_ZIPCOMPRESSION, 2);
  EXPECT_EQ(io.Params.PNG_FILTER, 2);
  EXPECT_TRUE(io.Params.TGA_GRAYLEVEL);
  EXPECT_DOUBLE_EQ(io.Params.TGA_GAMMA, 1.5);
  EXPECT_EQ(io.Params.GIF_VERSION, "GIF87a");
  EXPECT_EQ(io.Params.J2000_SCALABLEBY, 1);
  ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
}

// The two pictures read through the accessibility tree in the language the
// dialog was made in, as its buttons do.
TEST(ParamsPreviewDialog, ThePicturesReadInTheDialogsLanguage) {
  OffscreenApp();
  const struct {
    const char* Language;
    const char* Original;
    const char* Result;
    const char* Cancel;
  } cases[] = {{"English", "Original", "Result", "Cancel"},
               {"Deutsch", "Original", "Ergebnis", "Abbrechen"},
               {"Russian", "Оригинал", "Результат", "Отмена"}};
  const auto spoken = [](QDialog& dialog, const char* name) {
    return QAccessible::queryAccessibleInterface(dialog.findChild<QWidget*>(name))->text(QAccessible::Name).toStdString();
  };
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 16, 12);
  for (const auto& c : cases) {
    IESetParamsPreviewLanguage(c.Language);
    TIEParamsPreviewDialog dialog(io, 4, false);
    EXPECT_EQ(spoken(dialog, "ImageEn1"), c.Original) << c.Language;
    EXPECT_EQ(spoken(dialog, "ImageEn2"), c.Result) << c.Language;
    EXPECT_EQ(spoken(dialog, "CancelButton"), c.Cancel) << c.Language;
    ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
  }
  IESetParamsPreviewLanguage("English");
}

TEST(ParamsPreviewDialog, PreviewRunsOnAWorkerAndOnlyTheLatestShows) {
  OffscreenApp();
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 1600, 1200);
  io.Params.JPEG_QUALITY = 80;
  TIEParamsPreviewDialog dialog(io, 4, true);
  EXPECT_FALSE(dialog.PreviewCurrent());  // the first preview works meanwhile
  auto* quality = dialog.findChild<QSpinBox*>("Quality");
  quality->setValue(10);  // stops the first
  quality->setValue(95);  // stops the second
  EXPECT_FALSE(dialog.PreviewCurrent());
  ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
  EXPECT_EQ(io.Params.JPEG_QUALITY, 95);
  EXPECT_EQ(dialog.PreviewSize(), DirectSize(*io.WorkingBitmap(), io.Params, 3));
  // Closed while its preview works: the preview stops and is waited for.
  { TIEParamsPreviewDialog closing(io, 8, true); }
}

}  // namespace paramspreview_test
