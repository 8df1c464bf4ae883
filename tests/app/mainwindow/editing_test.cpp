// The editing step and the window's own pixel work without widgets: undo
// with its two sources, the size guard, tint and swaps, the canvas anchors,
// the framed thumbnail, the rotate rule, the pencil, the resize dialog's
// arithmetic and the drawing colour's texts and web colours.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <set>

#include "../../ieimage/fakeview.h"
#include "app/mainwindow/drawcolor.h"
#include "app/mainwindow/editing.h"
#include "app/mainwindow/imageedits.h"
#include "app/mainwindow/resizemodel.h"
#include "ieimage/proc/ieimageproc.h"
#include "peakmemory.h"
#include "samepixels.h"

namespace editing_test {

namespace {

// The casts wrap modulo 256, so any size can be filled. The first member of TRGB is blue, so pixel
// (8, 5) holds blue 61, green 15 and red 40. Neighbouring pixels differ, which makes a turn, a
// flip or a shift by one pixel show up in a comparison.
void Pattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(7 * x + y), uint8_t(3 * y), uint8_t(x * y)});
}

// The pixel format must match too, so an undo that gave back equal colours in another format would
// fail.
bool Same(TIEBitmap& a, TIEBitmap& b) { return a.GetPixelFormat() == b.GetPixelFormat() && SamePixels(a, b); }

// Takes red first, while the aggregate it fills starts with blue. Expected colours should go
// through here rather than through a bare TRGB.
TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

}  // namespace

TEST(Editing, StepAndUndoRestoreTheExactPixelsOnce) {
  FakeView view;
  Pattern(view.Bitmap(), 9, 6);
  TIEBitmap before;
  before.Assign(&view.Bitmap());
  TImageEditor editor(view);
  int changes = 0;
  editor.OnChanged = [&] { ++changes; };
  EXPECT_FALSE(editor.UndoEnabled());
  // A quarter turn makes 9 x 6 into 6 x 9, so the width alone tells whether the step ran.
  editor.Step([](TIEImageProc& p) { p.Rotate(90, false, 0); });
  EXPECT_EQ(view.Bitmap().GetWidth(), 6);
  EXPECT_TRUE(editor.UndoEnabled());
  EXPECT_TRUE(editor.Modified());
  editor.Undo();
  EXPECT_TRUE(Same(view.Bitmap(), before));
  EXPECT_FALSE(editor.UndoEnabled());
  editor.Undo();  // not offered: nothing happens
  EXPECT_TRUE(Same(view.Bitmap(), before));
  // One change comes from the step and one from the first Undo. The second Undo must not report
  // one.
  EXPECT_EQ(changes, 2);
}

TEST(Editing, OneLevelTheLastStepIsUndone) {
  FakeView view;
  Pattern(view.Bitmap(), 5, 4);
  TImageEditor editor(view);
  editor.Step([](TIEImageProc& p) { p.Negative(); });
  TIEBitmap once;
  once.Assign(&view.Bitmap());
  // Two negatives cancel out, so the image now equals the starting picture. An Undo that did
  // nothing and one that went back two steps would both leave that picture, and both would fail
  // the comparison with the first negative.
  editor.Step([](TIEImageProc& p) { p.Negative(); });
  editor.Undo();
  EXPECT_TRUE(Same(view.Bitmap(), once));  // the first negative
}

TEST(Editing, UndoFromACopyAndBackToTheProcessingEntry) {
  FakeView view;
  Pattern(view.Bitmap(), 5, 4);
  TIEBitmap before;
  before.Assign(&view.Bitmap());
  TImageEditor editor(view);
  // The copy has to be taken before the command overwrites the pixels, because this change does
  // not pass through Step and no undo point is made for it there.
  editor.SaveUndoCopy();
  view.Bitmap().Fill(0);  // the command replaces the image
  EXPECT_TRUE(editor.UndoFromCopy());
  editor.Undo();
  EXPECT_TRUE(Same(view.Bitmap(), before));
  EXPECT_TRUE(editor.UndoFromCopy());  // kept, as Undo leaves it
  // A step after it undoes by the processing object again.
  editor.Step([](TIEImageProc& p) { p.Flip(0); });
  // The flip started from the restored picture, so the older copy holds the same pixels as the new
  // undo point. This flag is what tells the two sources apart, not the comparison below.
  EXPECT_FALSE(editor.UndoFromCopy());
  editor.Undo();
  EXPECT_TRUE(Same(view.Bitmap(), before));
}

TEST(Editing, ForgetWithdrawsUndo) {
  FakeView view;
  Pattern(view.Bitmap(), 3, 3);
  TImageEditor editor(view);
  editor.Step([](TIEImageProc& p) { p.Flip(1); });
  // Forget drops the modified mark together with the undo point, although the flipped pixels stay
  // in the view.
  editor.Forget();
  EXPECT_FALSE(editor.UndoEnabled());
  EXPECT_FALSE(editor.Modified());
}

TEST(Editing, SizeGuard) {
  SetImageSizeLimit(1000);
  // 10 x 33 x 3 is 990 bytes and fits in 1000, while 34 rows need 1020. Rows are counted without
  // padding: rounding each 30-byte row up to 32 would give 1056 and refuse the first size.
  EXPECT_TRUE(ImageSizeAllowed(10, 33, 3));
  EXPECT_FALSE(ImageSizeAllowed(10, 34, 3));
  EXPECT_FALSE(ImageSizeAllowed(0, 5, 3));
  // The product is 2^64 - 2^34 + 4. In signed 64-bit arithmetic it would wrap to a negative number
  // and slip under the limit, so the guard has to refuse it without relying on a wrapped result.
  EXPECT_FALSE(ImageSizeAllowed(INT32_MAX, INT32_MAX, 4));
  // Zero removes the fixed limit instead of forbidding every image, as the 640 x 480 case shows.
  // The limit outlives a test, so each test that sets one must put zero back. The refused size
  // below would need about 98 TB.
  SetImageSizeLimit(0);
  EXPECT_FALSE(ImageSizeAllowed(32000, 32000 * 32000LL, 3));
  EXPECT_TRUE(ImageSizeAllowed(640, 480, 3));
}

// The guard counts the process's own address-space limit (RLIMIT_AS), less
// what the process uses, not the machine's memory alone (in a child process,
// whose limit can be lowered).
TEST(Editing, SizeGuardCountsTheProcessesLimit) {
  std::string answers;
  const TPeakMemory run = MeasurePeakMemory(
      [] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Only the soft limit is lowered, to what the child has mapped at this moment plus 64 MiB.
        // A fixed number could already lie below the child's own use.
        limit.rlim_cur = static_cast<rlim_t>(ProcStatusBytes("VmSize") + (int64_t{64} << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
        // A bool turns into "1" or "0" here, so the two answers travel back as one string of two
        // digits.
        return std::to_string(ImageSizeAllowed(2000, 2000, 3)) + std::to_string(ImageSizeAllowed(10000, 10000, 3));
      },
      &answers);
  ASSERT_TRUE(run.Ran);
  if (answers == "no limit") GTEST_SKIP() << "the limit cannot be lowered here";
  EXPECT_EQ(answers, "10");  // 12 MB fits in 64 MB, 300 MB does not
}

TEST(ImageEdits, TintAndSwapsOnTheSelectionsBoundingRectangle) {
  FakeView view;
  view.Bitmap().Allocate(30, 30, ie24RGB);
  view.Bitmap().Fill(0x3264C8);  // red 200, green 100, blue 50
  view.SelectRect(10, 10, 19, 19);
  // SelectRect takes inclusive corners, but the region's x2 and y2 lie one past the end: columns
  // 10 to 19 become x1 = 10 and x2 = 20. The checks at x = 19 and x = 20 further down depend on
  // this.
  const TImageRegion region = CommandRegion(view);
  EXPECT_EQ(region.x1, 10);
  EXPECT_EQ(region.x2, 20);
  TIEBitmap& b = view.Bitmap();
  b.SetPixel_ie24RGB(12, 12, Rgb(100, 200, 50));
  b.SetPixel_ie24RGB(13, 12, Rgb(0, 0, 0));
  // The largest channel of a pixel scales the tint. (100, 200, 50) has 200, so red becomes 255 *
  // 200 / 255 = 200 and the other two become 0. Black has 0 and stays black.
  TintBitmapRegion(b, 0x0000FF, region);  // red
  EXPECT_EQ(b.GetPixel_ie24RGB(12, 12), Rgb(200, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(13, 12), Rgb(0, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(19, 19), Rgb(200, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(20, 19), Rgb(200, 100, 50));  // outside
  EXPECT_EQ(b.GetPixel_ie24RGB(9, 10), Rgb(200, 100, 50));

  // Rounded to the nearest: tint 1 with m 128 gives 0.502, so 1.
  b.SetPixel_ie24RGB(14, 14, Rgb(128, 0, 0));
  TintBitmapRegion(b, 0x000001, {14, 14, 15, 15});
  EXPECT_EQ(b.GetPixel_ie24RGB(14, 14), Rgb(1, 0, 0));

  // Each letter names the place to which the old red, green and blue go, in that order. With BRG,
  // red 10 goes to blue, green 20 to red and blue 30 to green, which gives (20, 30, 10). Reading
  // the letters as sources instead would exchange the results of BRG and GBR.
  const struct {
    TChannelSwap swap;
    TRGB expected;
  } cases[] = {{TChannelSwap::RBG, Rgb(10, 30, 20)}, {TChannelSwap::BGR, Rgb(30, 20, 10)},
               {TChannelSwap::BRG, Rgb(20, 30, 10)}, {TChannelSwap::GRB, Rgb(20, 10, 30)},
               {TChannelSwap::GBR, Rgb(30, 10, 20)}};
  for (const auto& c : cases) {
    TIEBitmap one;
    one.Allocate(1, 1, ie24RGB);
    one.SetPixel_ie24RGB(0, 0, Rgb(10, 20, 30));
    SwapChannels(one, c.swap, {0, 0, 1, 1});
    EXPECT_EQ(one.GetPixel_ie24RGB(0, 0), c.expected) << int(c.swap);
  }
  // BRG then GBR gives the start back.
  TIEBitmap p, start;
  Pattern(p, 4, 4);
  start.Assign(&p);
  // These two are each other's inverse: (10, 20, 30) becomes (20, 30, 10) and then (10, 20, 30)
  // again. The other three swaps undo themselves.
  SwapChannels(p, TChannelSwap::BRG, {0, 0, 4, 4});
  SwapChannels(p, TChannelSwap::GBR, {0, 0, 4, 4});
  EXPECT_TRUE(Same(p, start));
}

TEST(ImageEdits, TintConvertsOtherFormatsFirst) {
  TIEBitmap b;
  b.Allocate(40000, 2, ie1g);  // wider than the old column limit
  b.Fill(1);
  TintBitmapRegion(b, 0x00FF00, {0, 0, 40000, 2});
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  // The last pixel of the last row is read, so a conversion or tint that stopped short of the full
  // width would show. A set bit counts as white, hence the full 255.
  EXPECT_EQ(b.GetPixel_ie24RGB(39999, 1), Rgb(0, 255, 0));
}

TEST(ImageEdits, CanvasAnchorsCentreHalvesToEven) {
  // Anchors run row by row, from 1 at the top left to 9 at the bottom right. An odd difference
  // leaves a half that goes to the even neighbour: (201 - 100) / 2 = 50.5 gives 50, and (203 -
  // 100) / 2 = 51.5 gives 52. A smaller canvas gives negative positions.
  const struct {
    int anchor, w, h, nw, nh, x, y;
  } cases[] = {{5, 100, 100, 201, 201, 50, 50}, {5, 100, 100, 203, 203, 52, 52}, {1, 10, 10, 20, 30, 0, 0},
               {2, 10, 10, 21, 30, 6, 0},        {3, 10, 10, 20, 30, 10, 0},      {4, 10, 10, 20, 31, 0, 10},
               {6, 10, 10, 20, 30, 10, 10},      {7, 10, 10, 20, 30, 0, 20},      {8, 10, 10, 20, 30, 5, 20},
               {9, 100, 100, 50, 50, -50, -50}};
  for (const auto& c : cases) {
    int x, y;
    CanvasAnchorPosition(c.anchor, c.w, c.h, c.nw, c.nh, x, y);
    EXPECT_EQ(x, c.x) << c.anchor;
    EXPECT_EQ(y, c.y) << c.anchor;
  }
}

TEST(ImageEdits, CanvasCutsAndFills) {
  TIEBitmap b;
  Pattern(b, 100, 100);
  TIEBitmap original;
  original.Assign(&b);
  ASSERT_TRUE(ResizeCanvas(b, 50, 50, 9, 0));
  // Anchor 9 keeps the bottom right corner. The old picture lies at (-50, -50), so the new origin
  // shows the old pixel (50, 50).
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), original.GetPixel_ie24RGB(50, 50));
  EXPECT_EQ(b.GetPixel_ie24RGB(49, 49), original.GetPixel_ie24RGB(99, 99));
  // A 4-bit picture on a red canvas at the top left: 24-bit, red beyond it.
  TIEBitmap small;
  small.Allocate(3, 2, ie1g);
  small.Fill(1);
  ASSERT_TRUE(ResizeCanvas(small, 5, 4, 1, 0x0000FF));
  EXPECT_EQ(small.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(small.GetPixel_ie24RGB(2, 1), Rgb(255, 255, 255));
  EXPECT_EQ(small.GetPixel_ie24RGB(3, 1), Rgb(255, 0, 0));
  EXPECT_EQ(small.GetPixel_ie24RGB(0, 2), Rgb(255, 0, 0));
  SetImageSizeLimit(1000);
  // A refusal must leave the bitmap as it was, which the width of 5 from the previous resize
  // confirms.
  EXPECT_FALSE(ResizeCanvas(small, 32000, 32000, 1, 0));
  EXPECT_EQ(small.GetWidth(), 5);
  SetImageSizeLimit(0);
}

TEST(ImageEdits, ThumbnailFrameIs120By100WithItsBorders) {
  FakeView view;
  Pattern(view.Bitmap(), 333, 77);
  TImageEditor editor(view);
  editor.Step([](TIEImageProc& p) { MakeThumbnailFrame(p); });
  TIEBitmap& b = view.Bitmap();
  // The size is asserted first because the pixel reads below would otherwise fall outside a
  // smaller bitmap.
  ASSERT_EQ(b.GetWidth(), 120);
  ASSERT_EQ(b.GetHeight(), 100);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(192, 192, 192));
  EXPECT_EQ(b.GetPixel_ie24RGB(119, 99), Rgb(192, 192, 192));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 1), Rgb(255, 255, 255));
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 97), Rgb(255, 255, 255));
  EXPECT_EQ(b.GetPixel_ie24RGB(117, 2), Rgb(255, 255, 255));
}

TEST(ImageEdits, RotateDialogTurnsClockwise) {
  // The resulting angles count anticlockwise, so a clockwise choice is taken from 360: 45 gives
  // 315. The result is not reduced, so 0 gives 360 and 450 gives -90. The background colour passes
  // through only when its switch is on; otherwise it is -1.
  const struct {
    TRotateChoice choice;
    double angle;
    bool antialias;
    int mode;
    TColor background;
  } cases[] = {{{1}, 270, false, 0, TColor(-1)},
               {{2}, 180, false, 0, TColor(-1)},
               {{3}, 90, false, 0, TColor(-1)},
               {{4, 45, true, 2, true, 0x0000FF}, 315, true, 2, 0x0000FF},
               {{4, 45, false, 1, false, 0x0000FF}, 315, false, 1, TColor(-1)},
               {{4, 0}, 360, true, 0, TColor(-1)},
               {{4, 450}, -90, true, 0, TColor(-1)}};
  for (const auto& c : cases) {
    const TRotateCall call = RotateCallFor(c.choice);
    EXPECT_EQ(call.Angle, c.angle);
    EXPECT_EQ(call.Antialias, c.antialias);
    EXPECT_EQ(call.Mode, c.mode);
    EXPECT_EQ(call.Background, c.background);
  }
  // Halves go to the even number, 150.5 to 150 and 151.5 to 152. The result is kept at 1 or more
  // when halving and at 32000 or less when doubling.
  EXPECT_EQ(HalfResolution(301), 150);
  EXPECT_EQ(HalfResolution(303), 152);
  EXPECT_EQ(HalfResolution(1), 1);
  EXPECT_EQ(DoubleResolution(20000), 32000);
}

TEST(ImageEdits, PencilDotsLinesModesAndDirtyRectangle) {
  TIEBitmap b;
  b.Allocate(20, 10, ie24RGB);
  b.Fill(0);
  TPencil pen;
  pen.Colour = 0x0000FF;
  pen.Width = 5;
  pen.Begin(b, 3, 4);  // a click leaves one dot, whatever the width
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 4), Rgb(255, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(4, 4), Rgb(0, 0, 0));
  EXPECT_EQ(pen.Dirty().x1, 3);
  EXPECT_EQ(pen.Dirty().x2, 4);
  pen.Width = 1;
  pen.ResetDirty();
  // The line starts at the point Begin left, so the dirty rectangle begins at 3 again although it
  // was just reset. Its right and bottom edges lie one past the last pixel drawn, at 11 and 5.
  pen.LineTo(b, 10, 4);
  for (int x = 3; x <= 10; ++x) EXPECT_EQ(b.GetPixel_ie24RGB(x, 4), Rgb(255, 0, 0)) << x;
  EXPECT_EQ(b.GetPixel_ie24RGB(11, 4), Rgb(0, 0, 0));
  EXPECT_EQ(pen.Dirty().x1, 3);
  EXPECT_EQ(pen.Dirty().x2, 11);
  EXPECT_EQ(pen.Dirty().y2, 5);
  // XOR applies once per pixel even with a wide pen.
  TIEBitmap x;
  x.Allocate(20, 20, ie24RGB);
  x.Fill(0);
  pen.Mode = TPenMode::Xor;
  pen.Width = 4;
  pen.Colour = 0x00FF00;
  pen.Begin(x, 2, 10);
  // A 4-pixel pen covers the same pixels again as it moves along. Applying green twice to one
  // pixel would turn it back to black, so green at (8, 10) means a single application.
  pen.LineTo(x, 15, 10);
  EXPECT_EQ(x.GetPixel_ie24RGB(8, 10), Rgb(0, 255, 0));
  EXPECT_EQ(x.GetPixel_ie24RGB(8, 9), Rgb(0, 255, 0));
  // Drawing outside clips.
  pen.LineTo(x, 40, -30);
  // An index out of range leaves the mode as it is.
  SetPenModeByIndex(pen, 99);
  EXPECT_EQ(pen.Mode, TPenMode::Xor);
  SetPenStyleByIndex(pen, 2);
  EXPECT_EQ(pen.Style, TPenStyle::Dot);
}

TEST(ResizeModel, AspectLockPresetsHalfDoubleAndPercent) {
  TResizeModel m;
  m.Show(1000, 750);
  m.Preset(640, 480);
  EXPECT_EQ(m.NewWidth(), 640);
  EXPECT_EQ(m.NewHeight(), 480);
  m.Show(1000, 600);
  m.Preset(640, 480);
  // The width leads and the height follows the old proportions: 640 * 600 / 1000 = 384, not the
  // preset's 480.
  EXPECT_EQ(m.Text(TResizeModel::Height), "384");
  m.Show(1000, 750);
  m.SetText(TResizeModel::Width, "333");
  EXPECT_EQ(m.Text(TResizeModel::Height), "250");
  m.Show(4, 5);
  m.SetText(TResizeModel::Width, "2");
  // 2 * 5 / 4 = 2.5 goes to the even 2, whereas the 249.75 above simply rounds to 250.
  EXPECT_EQ(m.Text(TResizeModel::Height), "2");
  m.AspectLock = false;
  m.Show(5, 7);
  ASSERT_TRUE(m.Half());
  EXPECT_EQ(m.Text(TResizeModel::Width), "2");
  EXPECT_EQ(m.Text(TResizeModel::Height), "4");
  // Doubling works from the size now in the boxes, 2 to 4, and not from the original 5.
  ASSERT_TRUE(m.Double());
  EXPECT_EQ(m.Text(TResizeModel::Width), "4");
  m.SetText(TResizeModel::Width, "abc");
  // Text that is not a number makes Half fail, and the typed text must survive that.
  EXPECT_FALSE(m.Half());
  EXPECT_EQ(m.Text(TResizeModel::Width), "abc");
  m.AspectLock = true;
  m.Show(101, 51);
  m.SetText(TResizeModel::WidthPercent, "50");
  EXPECT_EQ(m.Text(TResizeModel::HeightPercent), "50");
  EXPECT_EQ(m.NewWidth(), 50);
  // The height comes from its own percentage, 51 * 0.5 = 25.5, which rounds to 26. Deriving it
  // from the rounded width, 50 * 51 / 101, would give 25.
  EXPECT_EQ(m.NewHeight(), 26);
  EXPECT_EQ(m.Entry(), "50x26");
  EXPECT_EQ(m.OldSizeText("Current size: "), "Current size: 101 x 51");
  EXPECT_EQ(m.NewSizeText("New size: "), "New size: 50 x 26");
}

TEST(ResizeModel, RecentEntries) {
  EXPECT_EQ(ParseResizeEntry("1600x1200"), std::make_pair(1600, 1200));
  // A part that is not a number reads as 0, so a returned pair is not yet a usable size. Nothing
  // is returned without a lower-case x between the parts.
  EXPECT_EQ(ParseResizeEntry("ax12"), std::make_pair(0, 12));
  EXPECT_FALSE(ParseResizeEntry("1600X1200"));
  EXPECT_FALSE(ParseResizeEntry(""));
}

TEST(DrawColor, EditTextsAndParsing) {
  // A TColor keeps red in its lowest byte, while the hex text starts with red, so the bytes appear
  // in reverse order.
  EXPECT_EQ(ColorTexts(0x0080FF).Hex, "FF8000");
  EXPECT_EQ(ColorTexts(0x0080FF).G, "128");
  EXPECT_EQ(ColorFromRGBTexts("300", "0", "0"), TColor(255));
  // Values are clamped to 0..255 and text that is no number counts as 0, but an empty box gives no
  // colour at all.
  EXPECT_EQ(ColorFromRGBTexts("-4", "x", "1"), TColor(0x010000));
  EXPECT_FALSE(ColorFromRGBTexts("", "0", "0"));
  EXPECT_EQ(ColorFromHex("ff8000"), TColor(0x0080FF));
  EXPECT_FALSE(ColorFromHex("ff800"));
  EXPECT_FALSE(ColorFromHex("ff800g"));
}

TEST(DrawColor, WebColoursTableAndLastMatch) {
  const std::vector<TWebColor>& colors = WebColors();
  ASSERT_EQ(colors.size(), 140u);
  EXPECT_STREQ(colors.front().Name, "ALICEBLUE");
  EXPECT_STREQ(colors.back().Name, "YELLOWGREEN");
  EXPECT_STREQ(colors.back().Code, "9ACD32");
  // AQUA has the same code and FUCHSIA shares the one below. The search returns the later of two
  // equal entries, so reordering the table would change these names.
  EXPECT_EQ(WebColorName("00FFFF"), "CYAN");
  EXPECT_EQ(WebColorName("FF00FF"), "MAGENTA");
  EXPECT_EQ(WebColorName("F0FFF0"), "HONEYDEW");
  EXPECT_FALSE(WebColorName("123456"));
  // Every code is six upper-case hex digits and every name but the two
  // aliases has its own code.
  std::set<std::string> codes;
  for (const TWebColor& c : colors) {
    ASSERT_TRUE(ColorFromHex(c.Code)) << c.Name;
    // The round trip through the colour value also catches a code written in lower case, which
    // ColorFromHex alone would accept.
    EXPECT_EQ(ColorHex(WebColorValue(c)), c.Code);
    codes.insert(c.Code);
  }
  EXPECT_EQ(codes.size(), 138u);
  TIEBitmap chart;
  DrawWebColorChart(chart);
  EXPECT_EQ(chart.GetWidth(), 210);
  EXPECT_EQ(chart.GetHeight(), 150);
  EXPECT_EQ(chart.GetPixel_ie24RGB(0, 0), Rgb(0xF0, 0xF8, 0xFF));
  // The last corner holds the table's last colour, so the chart ends without an empty cell.
  EXPECT_EQ(chart.GetPixel_ie24RGB(209, 149), Rgb(0x9A, 0xCD, 0x32));
}

}  // namespace editing_test
