// Transparent colours, red eyes, the colour fill (with a selection), round
// corners and sharpening against the local mean.
#include <gtest/gtest.h>

#include <cmath>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ietransparency.h"

namespace proc_transparency_test {

// Runs the pixel operations on small bitmaps whose results can be worked out by hand. The
// processor's methods write into the bitmap or view attached to it, so each test reads its results
// back from the image it built itself. Corner rounding and local-mean sharpening take the bitmap
// directly. Transparency shows up in the alpha channel and the other operations in the colours;
// for sharpening, the expected values are recomputed from a copy taken beforehand.
TEST(Transparency, SetTransparentColorsOnColourAndOneBitImages) {
  TIEBitmap b(3, 1, ie24RGB);
  b.SetPixel_ie24RGB(0, 0, IECreateRGB(255, 255, 255));
  b.SetPixel_ie24RGB(1, 0, IECreateRGB(254, 255, 255));
  b.SetPixel_ie24RGB(2, 0, IECreateRGB(10, 20, 30));
  auto proc = TIEImageProc::CreateFromBitmap(&b);
  const TRGB white = IECreateRGB(255, 255, 255);
  // Both bounds are the same white, so the pixel with red 254 falls outside by one step and stays
  // opaque.
  proc->SetTransparentColors(white, white, 0);
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(1, 0), 255);
  EXPECT_FALSE(b.GetAlphaChannel()->GetFull());
  // A range, and the alpha stored as a byte.
  proc->SetTransparentColors(IECreateRGB(0, 0, 0), IECreateRGB(20, 20, 40), 256 + 77);
  // 333 keeps only its low byte, 333 - 256 = 77. The pixel (10, 20, 30) lies within 0..20, 0..20
  // and 0..40.
  EXPECT_EQ(b.GetAlpha(2, 0), 77);

  // 1-bit: minColor's red alone chooses black (0) or white (not 0) pixels.
  for (auto [minColor, black, white] : {std::tuple{IECreateRGB(0, 200, 200), 0, 255},
                                        std::tuple{IECreateRGB(1, 0, 0), 255, 0}}) {
    TIEBitmap bits(2, 1, ie1g);
    bits.SetPixel_ie1g(0, 0, false);
    bits.SetPixel_ie1g(1, 0, true);
    auto p = TIEImageProc::CreateFromBitmap(&bits);
    // The upper bound is black in both cases, so a channel-by-channel range would be empty; pixels
    // still turn transparent because only the lower bound's red is looked at.
    p->SetTransparentColors(minColor, IECreateRGB(0, 0, 0), 0);
    EXPECT_EQ(bits.GetPixelFormat(), ie1g);
    EXPECT_EQ(bits.GetAlpha(0, 0), black);
    EXPECT_EQ(bits.GetAlpha(1, 0), white);
  }
}

TEST(Transparency, RemoveRedEyesPinnedPixels) {
  struct Case {
    TRGB in, out;
  } cases[] = {
      {IECreateRGB(200, 50, 50), IECreateRGB(0, 38, 25)},
      {IECreateRGB(100, 100, 100), IECreateRGB(100, 100, 100)},  // g = 0.5
      {IECreateRGB(50, 0, 0), IECreateRGB(0, 0, 0)},             // G + B = 0 counts as 1
      {IECreateRGB(0, 0, 0), IECreateRGB(0, 0, 0)},
  };
  for (const Case& c : cases) {
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixel_ie24RGB(0, 0, c.in);
    // Locals are destroyed in reverse order, so the processor goes before its owner and the bitmap
    // it is attached to.
    TObject owner;
    TIEImageProc proc(&owner);
    proc.SetAttachedBitmap(&b);
    proc.RemoveRedEyes();
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), c.out) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
}

TEST(Transparency, CastColorFillsTheDiscAndOnlyTheSelectedPart) {
  auto disc = [](TIEBitmap& b) {
    b.Allocate(21, 21, ie24RGB);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        // Squared distance against 6 x 6 = 36: a disc of radius 6 that covers columns 4 to 16 of
        // the middle row.
        const bool in = (x - 10) * (x - 10) + (y - 10) * (y - 10) <= 36;
        b.SetPixel_ie24RGB(x, y, in ? IECreateRGB(255, 255, 255) : IECreateRGB(0, 0, 0));
      }
  };
  const TRGB red = IECreateRGB(200, 0, 0);
  {
    TIEBitmap b;
    disc(b);
    TObject owner;
    TIEImageProc proc(&owner);
    proc.SetAttachedBitmap(&b);
    proc.CastColor(10, 10, red, 0);
    EXPECT_EQ(proc.GetUndoCaption(0), "CastColor");
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        const bool in = (x - 10) * (x - 10) + (y - 10) * (y - 10) <= 36;
        ASSERT_EQ(b.GetPixel_ie24RGB(x, y), in ? red : IECreateRGB(0, 0, 0)) << x << "," << y;
      }
    proc.CastColor(30, 5, IECreateRGB(1, 1, 1), 0);  // outside: no change
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(0, 0, 0));
  }
  {
    // A selection of the disc's right half; the point is in image coordinates.
    FakeView view;
    disc(view.Bitmap());
    // The corners are inclusive, so columns 10 to 20 are selected and the disc's columns 4 to 9
    // must stay white.
    view.SelectRect(10, 0, 20, 20);
    TIEImageProc proc;
    proc.SetAttachedIEImage(&view);
    // Counted from the selection's left edge, 14 would mean column 24, beyond the 21 columns of
    // the image.
    proc.CastColor(14, 10, red, 0);
    TIEBitmap& b = view.Bitmap();
    EXPECT_EQ(b.GetPixel_ie24RGB(14, 10), red);
    EXPECT_EQ(b.GetPixel_ie24RGB(10, 10), red);
    EXPECT_EQ(b.GetPixel_ie24RGB(9, 10), IECreateRGB(255, 255, 255));
    // Selected, but 8 columns from the centre and so outside the disc: the fill still stops at the
    // colour's edge.
    EXPECT_EQ(b.GetPixel_ie24RGB(18, 10), IECreateRGB(0, 0, 0));
  }
}

TEST(Transparency, RoundCornersClearOnlyTheCorners) {
  TIEBitmap b(100, 50, ie24RGB);
  IERoundCorners(b, 10, 10);
  TIEBitmap& a = *b.GetAlphaChannel();
  // Every corner pixel outside the curve is transparent, the middle untouched.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 49}, std::pair{99, 49}, std::pair{2, 1},
                      std::pair{97, 48}})
    EXPECT_EQ(a.GetPixel_ie8(x, y), 0) << x << "," << y;
  for (auto [x, y] : {std::pair{50, 0}, std::pair{0, 25}, std::pair{99, 25}, std::pair{50, 49}, std::pair{10, 10},
                      std::pair{89, 39}, std::pair{12, 0}, std::pair{0, 12}})
    EXPECT_EQ(a.GetPixel_ie8(x, y), 255) << x << "," << y;
  // Symmetric left to right, and nothing transparent beyond the radius.
  int cleared = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(a.GetPixel_ie8(x, y), a.GetPixel_ie8(99 - x, y));
      if (a.GetPixel_ie8(x, y) == 0) {
        ++cleared;
        // The far limits mirror the radius: 99 - 10 = 89 and 49 - 10 = 39.
        ASSERT_TRUE((x <= 10 || x >= 89) && (y <= 10 || y >= 39)) << x << "," << y;
      }
    }
  // A loose floor: a quarter circle of radius 10 leaves about 100 - 78.5 = 21 pixels outside it in
  // each corner.
  EXPECT_GT(cleared, 4 * 15);
  EXPECT_FALSE(a.GetFull());
  TIEBitmap untouched(4, 4, ie24RGB);
  IERoundCorners(untouched, 0, 5);
  EXPECT_EQ(untouched.GetAlpha(0, 0), 255);
}

TEST(Transparency, SharpenLocalMeanAgainstDirectSums) {
  TIEBitmap b(9, 7, ie24RGB);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      b.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(20 * x + 5 * y), uint8_t(100 + 7 * ((x * y) % 5)), uint8_t(60)));
  // The copy must be taken before sharpening, as the expected means use the unsharpened
  // neighbours.
  TIEBitmap original;
  original.Assign(&b);
  const int size = 5, amount = 7, r = size / 2;
  const double f = amount / 10.0;
  IESharpenLocalMean(b, 1, 2, 7, 6, size, amount);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const TRGB got = b.GetPixel_ie24RGB(x, y);
      // The rectangle's right and bottom edges are exclusive: columns 1 to 6 and rows 2 to 5
      // change.
      if (x < 1 || x >= 7 || y < 2 || y >= 6) {
        ASSERT_EQ(got, original.GetPixel_ie24RGB(x, y)) << "outside " << x << "," << y;
        continue;
      }
      // The window is cut at the image's edges, not at the rectangle's, so pixels outside the
      // rectangle still count towards the mean.
      const int left = std::max(0, x - r), right = std::min(8, x + r), top = std::max(0, y - r),
                bottom = std::min(6, y + r);
      for (int c = 0; c < 3; ++c) {
        auto ch = [&](int xx, int yy) {
          const TRGB p = original.GetPixel_ie24RGB(xx, yy);
          return c == 0 ? p.r : c == 1 ? p.g : p.b;
        };
        int64_t sum = 0;
        for (int yy = top; yy <= bottom; ++yy)
          for (int xx = left; xx <= right; ++xx)
            if (yy != y && xx != x) sum += ch(xx, yy);
        // The sum skips the pixel's whole row and column, which leaves (width - 1) x (height - 1)
        // values. At (1, 2) the window is 4 x 5, so red gives 520 / 12 = 43 after integer
        // division.
        const int64_t mean = sum / ((right - left) * (bottom - top));
        const int v = ch(x, y);
        // Truncated, not rounded: red 30 at (1, 2) with mean 43 gives 30 - 13 x 0.7 = 20.9, so 20.
        // Clamping comes before the comparison because strong contrast can leave 0..255.
        const int want = static_cast<int>(std::clamp(std::trunc(v + (v - mean) * f), 0.0, 255.0));
        ASSERT_EQ(c == 0 ? got.r : c == 1 ? got.g : got.b, want) << x << "," << y << " channel " << c;
      }
    }
  // Size 1: an empty window, mean 0: v (1 + f) clamped.
  TIEBitmap flat(3, 3, ie24RGB);
  flat.Fill(IERGB2TColor(100, 200, 10));
  IESharpenLocalMean(flat, 0, 0, 3, 3, 1, 5);
  // 100 x 1.5 = 150, 200 x 1.5 = 300 limited to 255, and 10 x 1.5 = 15. The divisor used above
  // would be 0 for this size, so the values are written out.
  EXPECT_EQ(flat.GetPixel_ie24RGB(1, 1), IECreateRGB(150, 255, 15));
}

}  // namespace proc_transparency_test
