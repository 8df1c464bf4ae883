// Printing: the placement rules, the filter choice, the preview of a page and
// the I/O object's print members on a recording canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"
#include "ieimage/io/ielog.h"
#include "ieimage/io/ieprint.h"
#include "ieimage/proc/ieresample.h"
#include "readfile.h"
#include "tempdir.h"

namespace io_print_test {

namespace {
// Page size in inches, about 8.27 by 11.69, from millimetres.
constexpr double kA4W = 210 / 25.4, kA4H = 297 / 25.4;

// Takes the vertical position before the horizontal one. Lengths are in inches, with one margin
// for all four sides; the given size matters to rule 3 only, and -1 stands for none.
TIEPrintLayout Layout(int rule, int v, int h, double margin = 1, double gw = -1, double gh = -1) {
  TIEPrintLayout l;
  l.LeftMargin = l.TopMargin = l.RightMargin = l.BottomMargin = margin;
  l.SizeRule = rule;
  l.VerticalPos = v;
  l.HorizontalPos = h;
  l.GivenWidth = gw;
  l.GivenHeight = gh;
  return l;
}

// Records what is drawn: the target rectangles and the source sizes.
struct TDraw {
  int x, y, width, height, srcWidth, srcHeight;
};
// Keeps the geometry of each draw and ignores the pixels. Draws accumulate until a test clears
// them.
class TRecordingCanvas : public TIECanvas {
public:
  std::vector<TDraw> Draws;
  void StretchDraw(int x, int y, int width, int height, TIEBitmap&, int, int, int srcWidth, int srcHeight) override {
    Draws.push_back({x, y, width, height, srcWidth, srcHeight});
  }
  // The union of the drawn rectangles.
  TIERect Bounds() const {
    // Starts inside out so that the first draw sets all four edges. With no draws it stays that
    // way, so callers check Draws first.
    TIERect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const TDraw& d : Draws) {
      r.x1 = std::min(r.x1, d.x);
      r.y1 = std::min(r.y1, d.y);
      r.x2 = std::max(r.x2, d.x + d.width);
      r.y2 = std::max(r.y2, d.y + d.height);
    }
    return r;
  }
};

// The fields can be changed during a test, but the page size in dots does not follow Dpi.
class TFakePrinter : public TIEPrinter {
public:
  TRecordingCanvas Canvas;
  int Dpi = 300, Width = 2480, Height = 3508;  // A4 at 300 dpi
  int Resets = 0;
  TIECanvas* GetCanvas() override { return &Canvas; }
  int GetDpiX() override { return Dpi; }
  int GetDpiY() override { return Dpi; }
  int GetPageWidth() override { return Width; }
  int GetPageHeight() override { return Height; }
  void Reset() override { ++Resets; }
};

// Returns nothing because ASSERT_TRUE needs a void function. A failed allocation leaves this
// helper only, and the calling test goes on.
void Solid(TIEBitmap& b, int w, int h, TColor colour) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  b.Fill(colour);
}
}  // namespace

TEST(PrintPlacement, SizeRulesAndPositions) {
  // The area between 1-inch margins, about 6.27 by 9.69 inches. At 100 dpi the 600 by 300 image
  // takes 6 by 3 inches, so centring puts its left edge at 1 + 0.27 / 2, about 1.13.
  const double W = kA4W - 2, H = kA4H - 2;
  struct Case {
    const char* name;
    int imageW, imageH;
    double dpiX, dpiY;
    int canvasDpi;
    TIEPrintLayout layout;
    TIEPrintArea expected;
  } cases[] = {
      // Rule 0 with no image resolution: one image pixel per printer dot.
      {"normal, dpi 0", 600, 300, 0, 0, 300, Layout(0, 0, 0), {1, 1, 2, 1}},
      {"normal, 100 dpi", 600, 300, 100, 100, 300, Layout(0, 0, 0), {1, 1, 6, 3}},
      {"normal, dpi 1 counts as none", 600, 300, 1, 1, 600, Layout(0, 0, 0), {1, 1, 1, 0.5}},
      // Rule 1: touches both side margins (wide) or top and bottom (tall).
      {"fit, wide", 600, 300, 72, 72, 300, Layout(1, 0, 0), {1, 1, W, W / 2}},
      {"fit, tall", 100, 1000, 72, 72, 300, Layout(1, 0, 0), {1, 1, H / 10, H}},
      {"stretch", 10, 10, 72, 72, 300, Layout(2, 1, 1), {1, 1, W, H}},
      {"given", 10, 10, 72, 72, 300, Layout(3, 2, 2, 1, 2, 3), {1 + W - 2, 1 + H - 3, 2, 3}},
      {"centre", 600, 300, 100, 100, 300, Layout(0, 1, 1), {1 + (W - 6) / 2, 1 + (H - 3) / 2, 6, 3}},
      {"bottom right", 600, 300, 100, 100, 300, Layout(0, 2, 2), {1 + W - 6, 1 + H - 3, 6, 3}},
      // Position 3: the page edge, not the margin.
      {"position 3", 600, 300, 100, 100, 300, Layout(0, 3, 3), {0, 0, 6, 3}},
      {"unknown rule", 600, 300, 100, 100, 300, Layout(9, 0, 0), {1, 1, 0, 0}},
      // No division by a zero resolution or size.
      {"fit, canvas dpi 0", 600, 300, 100, 100, 0, Layout(1, 0, 0), {1, 1, 0, 0}},
      {"normal, all dpi 0", 600, 300, 0, 0, 0, Layout(0, 0, 0), {1, 1, 0, 0}},
      {"fit, empty image", 0, 0, 100, 100, 300, Layout(1, 0, 0), {1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TIEPrintArea a = IEPrintPlacement(c.imageW, c.imageH, c.dpiX, c.dpiY, c.canvasDpi, c.canvasDpi, kA4W, kA4H,
                                            c.layout);
    // Compared with a tolerance because the expected values are computed by other steps and may
    // differ in the last bits.
    EXPECT_NEAR(a.X, c.expected.X, 1e-9);
    EXPECT_NEAR(a.Y, c.expected.Y, 1e-9);
    EXPECT_NEAR(a.Width, c.expected.Width, 1e-9);
    EXPECT_NEAR(a.Height, c.expected.Height, 1e-9);
  }
}

TEST(PrintPlacement, DeviceAreaTruncatesAndFilterOnlyWhenReducing) {
  // The first resolution serves X and Width, the second Y and Height. 1.999 * 300 = 599.7 is cut
  // to 599, not rounded to 600, and a negative height keeps its sign.
  const TIEDeviceArea a = IEPrintDeviceArea(300, 600, {1.999, 0.5, 2.0, -1.0});
  EXPECT_EQ(a.X, 599);
  EXPECT_EQ(a.Y, 300);
  EXPECT_EQ(a.Width, 600);
  EXPECT_EQ(a.Height, -600);
  // The printed size comes first and the image size second: 50 dots for 100 pixels reduces, equal
  // sizes do not, and an image size of 0 never asks for the filter.
  EXPECT_TRUE(IEPrintUsesFilter(rfFastLinear, 50, 100));
  EXPECT_FALSE(IEPrintUsesFilter(rfFastLinear, 100, 100));
  EXPECT_FALSE(IEPrintUsesFilter(rfFastLinear, 200, 100));
  EXPECT_FALSE(IEPrintUsesFilter(rfNone, 50, 100));
  EXPECT_FALSE(IEPrintUsesFilter(rfFastLinear, 50, 0));
  // A page without width gives scale 0 instead of a division by zero.
  EXPECT_EQ(IEPrintPreviewScale(0, 100, 400, 400), 0);
}

TEST(PrintPreviewParams, StartValues) {
  TIOPrintPreviewParams p;
  EXPECT_EQ(p.MarginLeft, 1.0);
  EXPECT_EQ(p.MarginBottom, 1.0);
  EXPECT_EQ(p.Position, 4);
  EXPECT_EQ(p.Size, 1);
  EXPECT_EQ(p.Width, -1.0);
  EXPECT_EQ(p.Height, -1.0);
  EXPECT_EQ(p.Gamma, 1.0);
  // Position packs both directions into one number: the starting 4 becomes vertical 1 and
  // horizontal 1, the centre of the page.
  const TIEPrintLayout l = p.Layout();
  EXPECT_EQ(l.VerticalPos, 1);
  EXPECT_EQ(l.HorizontalPos, 1);
}

TEST(PrintImage, PlacesTheImageOnThePrintersPage) {
  TIEImageIO io;
  Solid(*io.WorkingBitmap(), 600, 300, 0);
  io.Params.DPIX = io.Params.DPIY = 100;
  TFakePrinter printer;
  io.PrintImage(&printer, Layout(0, 0, 0), 1);
  ASSERT_FALSE(printer.Canvas.Draws.empty());
  const TIERect r = printer.Canvas.Bounds();
  // 600 pixels at 100 dpi are 6 inches, or 1800 dots at 300 dpi, and the 1-inch margin shifts both
  // corners by 300.
  EXPECT_EQ(r, (TIERect{300, 300, 300 + 1800, 300 + 900}));
  // Enlarged (600 pixels over 1800 dots): no filter, one stretched draw.
  ASSERT_EQ(printer.Canvas.Draws.size(), 1u);
  EXPECT_EQ(printer.Canvas.Draws[0].srcWidth, 600);
}

TEST(PrintImage, FilterOnlyWhenReducing) {
  TIEImageIO io;
  Solid(*io.WorkingBitmap(), 600, 300, 0xFF);
  TRecordingCanvas canvas;
  // Position and size are in inches and the resolution is that of the canvas, so 3 by 1.5 inches
  // at 100 dpi give 300 by 150 dots for 600 by 300 pixels.
  io.PrintImagePosEx(canvas, 100, 100, 0, 0, 3, 1.5, 1);  // 300 dots: 50 %
  ASSERT_FALSE(canvas.Draws.empty());
  EXPECT_EQ(canvas.Draws[0].srcWidth, 300);  // resampled first, then drawn one to one
  canvas.Draws.clear();
  io.PrintingFilter = rfNone;
  io.PrintImagePosEx(canvas, 100, 100, 0, 0, 3, 1.5, 1);
  ASSERT_EQ(canvas.Draws.size(), 1u);
  // With the filter off the canvas receives the whole image and does the reduction itself.
  EXPECT_EQ(canvas.Draws[0].srcWidth, 600);
}

TEST(PrintImage, NothingWithoutImagePrinterOrResolution) {
  TIEImageIO io;
  TFakePrinter printer;
  io.PrintImage(&printer, Layout(1, 1, 1), 1);  // empty image
  EXPECT_TRUE(printer.Canvas.Draws.empty());
  Solid(*io.WorkingBitmap(), 10, 10, 0);
  // Cleared first so that the null argument below really leaves nothing to print on.
  IESetPrinter(nullptr);
  io.PrintImage(nullptr, Layout(1, 1, 1), 1);  // no printer: nothing, no crash
  // The same printer with no resolution: inches cannot be turned into dots, so nothing may be
  // drawn.
  printer.Dpi = 0;
  io.PrintImage(&printer, Layout(1, 1, 1), 1);
  EXPECT_TRUE(printer.Canvas.Draws.empty());
}

TEST(PrintImage, WritesTheTraceLines) {
  TempDir dir;
  // The log name is global, and setting it turns the trace on.
  IELogFileName = dir.File("trace.log");
  TIEImageIO io;
  Solid(*io.WorkingBitmap(), 10, 10, 0);
  TFakePrinter printer;
  io.PrintImage(&printer, Layout(1, 1, 1), 1);
  // Emptied before the file is read, and so that later tests do not write into a directory that is
  // gone.
  IELogFileName.clear();
  std::string text = ReadWholeFile(dir.File("trace.log"));
  // PrintImage goes through PrintImageEx to PrintImagePosEx. The loop only looks for the lines and
  // does not check their order. The small image is enlarged, hence the line about drawing without
  // the filter.
  for (const char* line :
       {"TIEImageIO.PrintImage: begin", "TIEImageIO.PrintImageEx: begin", "TIEImageIO.PrintImageEx: setting page sizes",
        "TIEImageIO.PrintImagePosEx: begin",
        "TIEImageIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter",
        "TIEImageIO.PrintImagePosEx: end", "TIEImageIO.PrintImageEx: end", "TIEImageIO.PrintImage: end"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(DrawPrintPreview, PortraitPageInASquareAndItsMarginFrame) {
  TIEImageIO io;
  Solid(*io.WorkingBitmap(), 100, 100, 0);
  TFakePrinter printer;
  TIEBitmap preview;
  io.DrawPrintPreview(preview, 400, 400, &printer, Layout(2, 0, 0), 1);
  ASSERT_EQ(preview.GetPixelFormat(), ie24RGB);
  // The page is taller than wide, so its height sets the scale, and the preview stays at least 5
  // pixels below the 400 offered.
  EXPECT_LE(preview.GetHeight(), 395);
  EXPECT_GE(preview.GetHeight(), 390);
  const double s = IEPrintPreviewScale(2480, 3508, 400, 400);
  EXPECT_EQ(preview.GetWidth(), static_cast<int>(2480 * s));
  // Stretched between 1-inch margins: black inside, white in the margins.
  const int r = static_cast<int>(s * 300);
  // With a scale near 0.112 the margin r is 33 pixels, so this looks at (38, 38) inside the image,
  // and the next line at (16, 16) in the margin.
  EXPECT_EQ(preview.GetPixelAsRGB(r + 5, r + 5), (TRGB{0, 0, 0}));
  EXPECT_EQ(preview.GetPixelAsRGB(r / 2, r / 2), (TRGB{255, 255, 255}));
  // The dashed frame inverts: on its top line the black image turns white.
  EXPECT_EQ(preview.GetPixelAsRGB(r + 3, r), (TRGB{255, 255, 255}));
  // One row below the frame line the image is black again, so the frame is a single pixel thick
  // here.
  EXPECT_EQ(preview.GetPixelAsRGB(r + 3, r + 1), (TRGB{0, 0, 0}));
}

TEST(DoPrintPreviewDialog, ResetsPrinterRefusesTinyImagesAndCallsTheHook) {
  TIEImageIO io;
  TFakePrinter printer;
  IESetPrinter(&printer);
  int calls = 0;
  // Stands in for the dialog; what it returns becomes the result of DoPrintPreviewDialog. It
  // captures a local counter, so it must be removed before the test ends.
  IEIODialogs().PrintPreview = [&](TIEImageIO&, const TIEPrintPreviewRequest& r) {
    ++calls;
    EXPECT_EQ(r.Text, "task");
    return true;
  };
  Solid(*io.WorkingBitmap(), 1, 1, 0);
  EXPECT_FALSE(io.DoPrintPreviewDialog(0, "task", 0, "Print"));
  // The printer is reset even though the image is then refused: the reset comes before the size
  // check.
  EXPECT_EQ(printer.Resets, 1);
  EXPECT_EQ(calls, 0);
  Solid(*io.WorkingBitmap(), 2, 1, 0);
  // One side of 2 pixels is enough to be accepted.
  EXPECT_TRUE(io.DoPrintPreviewDialog(0, "task", 0, "Print"));
  EXPECT_EQ(calls, 1);
  io.AutoResetPrinter = false;
  IEIODialogs().PrintPreview = nullptr;
  EXPECT_FALSE(io.DoPrintPreviewDialog(0, "task", 0, "Print"));  // no dialog: cancelled
  // Still 2, one for each of the first two calls, because AutoResetPrinter was off for the third.
  EXPECT_EQ(printer.Resets, 2);
  // The global pointer must not outlast the local printer.
  IESetPrinter(nullptr);
}

}  // namespace io_print_test
