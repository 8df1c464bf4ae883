// The I/O object's acquisition from the SANE test scanner, checked against
// scanimage; scanned pages into bitmaps; the scanner chooser hook.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../fakeview.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"
#include "sanetest.h"

namespace io_acquire_test {

namespace {
// Scans from the SANE test device through TIEImageIO::Acquire and compares the pixels with what
// scanimage gives for the same options; later tests cover failed scans, the conversion of raw page
// data, the dialog hooks and the one-bit method. The scanning tests share a fixture that sets up
// the configuration before a device is opened. The scan area is written twice, for the library and
// for the command line, and the two must agree or the sizes differ. The hooks from IEIODialogs()
// outlive a test, so a test that sets one must put it back to null.
class Acquire : public ::testing::Test {
protected:
  void SetUp() override {
    SaneTestConfigDir();
    // A skip in SetUp keeps the test body from running, so FailuresSetAborting is skipped too,
    // although it never runs scanimage.
    if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
  }
};

// Works on its own copy of the options: the case table is const and is read again when a scan is
// repeated, so the three entries must not pile up there.
TIEScannerOptions Geometry(TIEScannerOptions options) {
  options.insert(options.end(), {{"resolution", "40"}, {"br-x", "30"}, {"br-y", "20"}});
  return options;
}
// scanimage takes a width and height where the options name the bottom right corner; the two mean
// the same while the top left corner is at 0. The leading space lets the text be joined straight
// to a case's arguments. 30 x 20 mm at 40 dpi is about 47 x 31 pixels.
const char* kGeometry = " --resolution 40 -x 30 -y 20";
}  // namespace

TEST_F(Acquire, ColourGrayAndLineArtPagesEqualScanimage) {
  struct Case {
    TIEScannerOptions options;
    std::string arguments;
    // Decides what becomes of 16-bit samples: the same colour scan ends as ie24RGB when false and
    // as ieRGB48 when true.
    bool native;
    TIEPixelFormat format;
  } cases[] = {
      {{{"mode", "Color"}, {"test-picture", "Color pattern"}}, "--mode Color --test-picture 'Color pattern'", false,
       ie24RGB},
      {{{"mode", "Gray"}, {"test-picture", "Color pattern"}}, "--mode Gray --test-picture 'Color pattern'", false, ie8g},
      {{{"depth", "1"}, {"test-picture", "Grid"}}, "--depth 1 --test-picture Grid", false, ie1g},
      {{{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}},
       "--mode Color --depth 16 --test-picture 'Color pattern'", false, ie24RGB},
      {{{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}},
       "--mode Color --depth 16 --test-picture 'Color pattern'", true, ieRGB48},
      {{{"mode", "Gray"}, {"depth", "16"}, {"test-picture", "Color pattern"}},
       "--mode Gray --depth 16 --test-picture 'Color pattern'", true, ie16g},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + (c.native ? " native" : ""));
    std::unique_ptr<TIEImageIO> scanned;
    int finished = 0;
    // The lambda may run again after a stall, so it builds a new object and zeroes the count;
    // otherwise the finish count or an abort of the first try would leak into the checks below.
    ASSERT_EQ(ScanOnceMoreAfterAStall([&](std::string& reason) {
                scanned = std::make_unique<TIEImageIO>();
                TIEImageIO& io = *scanned;
                io.ScannerParams.SelectedSource = "test:1";
                io.ScannerParams.Options = Geometry(c.options);
                io.SetNativePixelFormat(c.native);
                finished = 0;
                io.OnFinishWork = [&](TObject*) { ++finished; };
                const bool gave = io.Acquire(0);
                reason = io.ScannerParams.LastErrorText;
                return gave;
              }),
              "");
    TIEImageIO& io = *scanned;
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    TPnm pnm;
    ASSERT_TRUE(ScanImage("test:1", c.arguments + kGeometry, pnm));
    TIEBitmap& b = *io.WorkingBitmap();
    // Format and size are asserted, not just expected, because the loops below pick the pixel
    // getter by format and index both images with one set of coordinates.
    ASSERT_EQ(b.GetPixelFormat(), c.format);
    ASSERT_EQ(b.GetWidth(), pnm.Width);
    ASSERT_EQ(b.GetHeight(), pnm.Height);
    EXPECT_EQ(io.Params.DPIX, 40);
    EXPECT_EQ(io.Params.WIDTH, pnm.Width);
    // Kind is the digit of the PNM magic number: 6 is colour with three samples a pixel, 4 is a
    // packed bitmap, and the rest here has one gray sample.
    const int samples = pnm.Kind == 6 ? 3 : 1;
    int mismatches = 0;
    for (int y = 0; y < pnm.Height; ++y)
      for (int x = 0; x < pnm.Width; ++x) {
        if (pnm.Kind == 4) {
          // Bitmap rows are packed from the high bit and padded to whole bytes. At width 47 a row
          // takes 6 bytes, and x = 10 is bit 0x20 of the row's byte 1.
          const bool black = pnm.Data[static_cast<size_t>(y) * ((pnm.Width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
          // A set bit is black in the PNM file but white in ie1g, so equal values are the
          // mismatch.
          mismatches += b.GetPixel_ie1g(x, y) == black;
          continue;
        }
        for (int s = 0; s < samples; ++s) {
          const size_t at = (static_cast<size_t>(y) * pnm.Width + x) * samples + s;
          // Samples above 255 take two bytes, high byte first: 0x12, 0x34 gives 0x1234. The index
          // counts samples, hence the doubling.
          const int v = pnm.MaxVal > 255 ? pnm.Data[2 * at] << 8 | pnm.Data[2 * at + 1] : pnm.Data[at];
          int ours = 0;
          switch (c.format) {
            case ie24RGB: {
              const TRGB p = b.GetPixel_ie24RGB(x, y);
              ours = s == 0 ? p.r : s == 1 ? p.g : p.b;
              break;
            }
            case ieRGB48: {
              const TRGB48 p = b.GetPixel_ieRGB48(x, y);
              ours = s == 0 ? p.r : s == 1 ? p.g : p.b;
              break;
            }
            case ie16g: ours = b.GetPixel_ie16g(x, y); break;
            default: ours = b.GetPixel_ie8(x, y); break;
          }
          // An 8-bit result is expected to keep the high byte of a 16-bit sample, without
          // rounding: 0x12FF becomes 0x12. The native formats must match in full.
          const int expected = pnm.MaxVal > 255 && c.format != ieRGB48 && c.format != ie16g ? v >> 8 : v;
          mismatches += ours != expected;
        }
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(Acquire, FeederPagesGoThroughTheHandlerAndAnAttachedView) {
  std::unique_ptr<FakeView> shown;
  std::unique_ptr<TIEImageIO> scanned;
  int pages = 0;
  bool nested = false;
  ASSERT_EQ(ScanOnceMoreAfterAStall([&](std::string& reason) {
              // The I/O object goes before the view it is attached to is replaced. The declaration
              // order above gives the same order at the end of the test.
              scanned.reset();
              shown = std::make_unique<FakeView>();
              scanned = std::make_unique<TIEImageIO>();
              TIEImageIO& io = *scanned;
              io.SetAttachedIEImage(shown.get());
              io.ScannerParams.SelectedSource = "test:0";
              io.ScannerParams.Options = Geometry({{"source", "Automatic Document Feeder"}});
              io.ScannerParams.AcquireFeeder = true;
              pages = 0;
              nested = false;
              io.OnAcquireBitmap = [&](TObject*, TIEBitmap& page, bool& handled) {
                ++pages;
                handled = pages > 1;     // the first page goes into the view
                // Called from inside the handler, this must neither start a second scan nor wait
                // for the running one, which would be waiting for this handler to return.
                nested = io.Acquire(0);  // a scan is running: true at once
                EXPECT_FALSE(page.IsEmpty());
              };
              const bool gave = io.Acquire(0);
              reason = io.ScannerParams.LastErrorText;
              return gave;
            }),
            "");
  TIEImageIO& io = *scanned;
  FakeView& view = *shown;
  // One Acquire call delivers the whole feeder, ten pages, because AcquireFeeder is set.
  EXPECT_EQ(pages, 10);
  EXPECT_TRUE(nested);
  EXPECT_FALSE(io.IsAcquiring());
  // The first page was left unhandled, so it must have reached the view, along with its resolution
  // and a repaint.
  EXPECT_FALSE(view.Bitmap().IsEmpty());
  EXPECT_EQ(view.DpiX, 40);
  EXPECT_GE(view.UpdateCount, 1);
}

TEST_F(Acquire, FailuresSetAborting) {
  TIEImageIO io;
  io.ScannerParams.SelectedSource = "no-such:device";
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.ScannerParams.LastErrorCode, 1);
  EXPECT_FALSE(io.ScannerParams.LastErrorText.empty());
  io.ScannerParams.SelectedSource = "test:0";
  // The test device returns this status from its read call, so here the scan fails after the
  // device was opened, unlike the unknown device above.
  io.ScannerParams.Options = {{"read-return-value", "SANE_STATUS_JAMMED"}};
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_TRUE(io.Aborting);
  // WIA has no peer here.
  io.ScannerParams.Options.clear();
  EXPECT_FALSE(io.Acquire(1));
  EXPECT_TRUE(io.Aborting);
  // A progress handler stops the scan.
  io.ScannerParams.Options = {{"read-limit", "yes"}, {"read-limit-size", "32"}};
  // The small read limit splits the page into many reads, which gives the handler a chance to run
  // before the page is complete.
  io.OnProgress = [&](TObject*, int) { io.Aborting = true; };
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_TRUE(io.Aborting);
}

// A line of 4 pixels in 3 channels needs 12 bytes and two lines need 24. Each step spoils one
// property of such a page, and the 1 x 1 bitmap shows whether a refused page changed the target.
TEST(ScannedPage, SizesThatDoNotFitTheirDataAreRefused) {
  TIEBitmap b;
  b.Allocate(1, 1, ie8g);
  TIEScannedPage page;
  page.Width = 4;
  page.Height = 2;
  page.Depth = 8;
  page.Channels = 3;
  page.BytesPerLine = 12;
  page.Data.assign(23, 0);  // one byte short
  EXPECT_FALSE(IEScannedPageToBitmap(page, b, false));
  page.BytesPerLine = 11;  // shorter than a line of pixels
  page.Data.assign(24, 0);
  EXPECT_FALSE(IEScannedPageToBitmap(page, b, false));
  page.BytesPerLine = 12;
  page.Depth = 1;  // 1-bit colour is not a form
  EXPECT_FALSE(IEScannedPageToBitmap(page, b, false));
  page.Depth = 8;
  page.Width = -4;
  EXPECT_FALSE(IEScannedPageToBitmap(page, b, false));
  EXPECT_EQ(b.GetWidth(), 1);
  page.Width = 4;
  // With the width restored the same page is accepted, so the refusals came from the spoiled
  // values and not from the rest of the setup.
  EXPECT_TRUE(IEScannedPageToBitmap(page, b, false));
  EXPECT_EQ(b.GetWidth(), 4);
}

TEST(SelectAcquireSource, TheChooserNamesTheSource) {
  TIEImageIO io;
  EXPECT_FALSE(io.SelectAcquireSource(0));  // no chooser: none chosen
  IEIODialogs().SelectScanner = [](TIEImageIO&) { return std::string("test:1"); };
  EXPECT_TRUE(io.SelectAcquireSource(0));
  EXPECT_EQ(io.ScannerParams.SelectedSource, "test:1");
  // Source kind 1 is refused although a chooser is set.
  EXPECT_FALSE(io.SelectAcquireSource(1));
  // An empty name means that nothing was chosen; it also replaces the source chosen earlier.
  IEIODialogs().SelectScanner = [](TIEImageIO&) { return std::string(); };
  EXPECT_FALSE(io.SelectAcquireSource(0));
  EXPECT_EQ(io.ScannerParams.SelectedSource, "");
  IEIODialogs().SelectScanner = nullptr;
}

TEST(DialogWrappers, OpenSaveAndPreviewsThroughTheHooks) {
  TIEImageIO io;
  io.AutoAdjustDPI = true;
  EXPECT_EQ(io.ExecuteOpenDialog("/tmp", "", false, 0, "", "Open", ""), "");  // no dialog: cancelled
  IEIODialogs().FileDialog = [](TIEImageIO&, TIEFileDialogRequest& r) {
    EXPECT_TRUE(r.AutoAdjustDPI);
    EXPECT_EQ(r.InitialDir, "/tmp");
    // The hook sets the index for both dialogs. Opening copies it to the parameters; saving must
    // leave them at the 0 set in between.
    r.ImageIndex = 3;
    return r.Save ? std::string("/tmp/out.png") : std::string("/tmp/in.tif");
  };
  EXPECT_EQ(io.ExecuteOpenDialog("/tmp", "", false, 0, "", "Open", ""), "/tmp/in.tif");
  EXPECT_EQ(io.Params.TIFF_IMAGEINDEX, 3);
  io.Params.SetImageIndex(0);
  EXPECT_EQ(io.ExecuteSaveDialog("/tmp", "x", false, 0, "", "", ""), "/tmp/out.png");
  EXPECT_EQ(io.Params.TIFF_IMAGEINDEX, 0);
  IEIODialogs().FileDialog = nullptr;

  // DoPreviews: the event answers first; 24 or 1 bit reaches the dialog.
  io.WorkingBitmap()->Allocate(4, 4, ie8g);
  // Captured by reference, so changing it later switches the handler's answer without installing a
  // new one.
  bool handledByEvent = true;
  io.OnDoPreviews = [&](TObject*, bool& handled) { handled = handledByEvent; };
  EXPECT_TRUE(io.DoPreviews(0xFF));
  EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie8g);
  handledByEvent = false;
  EXPECT_FALSE(io.DoPreviews(0xFF));  // no dialog
  // The conversion from ie8g happens before the dialog is looked for, so it stays even though the
  // call returns false. An event that answers itself leaves the bitmap as it was.
  EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);
  IEIODialogs().ParamsPreview = [](TIEImageIO& target, uint32_t pages) {
    return pages == 4 && target.WorkingBitmap()->GetPixelFormat() == ie24RGB;
  };
  EXPECT_TRUE(io.DoPreviews(4));
  IEIODialogs().ParamsPreview = nullptr;
}

}  // namespace io_acquire_test

namespace io_acquire_test {

// The 1-bit method goes to the working bitmap: uniform mid gray becomes a
// dither of black and white (0), or one colour by the automatic threshold
// (1, the start).
TEST(OneBitMethod, ChoosesHowTheBitmapBecomesOneBit) {
  for (int method : {1, 0}) {
    SCOPED_TRACE(method);
    TIEImageIO io;
    EXPECT_EQ(io.GetOneBitMethod(), 1);
    io.SetOneBitMethod(static_cast<uint8_t>(method));
    EXPECT_EQ(io.GetOneBitMethod(), method);
    TIEBitmap& b = *io.WorkingBitmap();
    b.Allocate(16, 16, ie24RGB);
    b.Fill(0x808080);
    ASSERT_TRUE(b.ConvertPixelFormat(ie1g));
    int white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) white += b.GetPixel_ie1g(x, y);
    // Of 256 pixels the dither turns exactly half white. A threshold puts a uniform picture wholly
    // on one side, and either side is accepted.
    if (method == 0) EXPECT_EQ(white, 128);
    else EXPECT_TRUE(white == 0 || white == 256) << white;
  }
}

}  // namespace io_acquire_test
