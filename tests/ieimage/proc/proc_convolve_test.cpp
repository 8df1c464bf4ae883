// 3 x 3 convolution: the named kernels on tiny images with exact results,
// edges, absolute sums, divisors, huge coefficients, the gray twin, the
// processing-object method and the filter files (damaged ones included).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/iechannels.h"
#include "ieimage/proc/ieimageproc.h"
#include "proc_testing.h"

namespace proc_convolve_test {

namespace {

// Get takes an index, so the name's position in Names() is looked up first. The name must be a
// registered one, spelled exactly.
TIEFilter3x3 Named(const std::string& name) {
  const auto& names = IENamedFilters().Names();
  const auto it = std::find(names.begin(), names.end(), name);
  EXPECT_NE(it, names.end()) << name;
  TIEFilter3x3 f;
  IENamedFilters().Get(static_cast<int>(it - names.begin()), f);
  return f;
}

TIEFilter3x3 Kernel(std::array<int32_t, 9> v, int32_t divisor) {
  TIEFilter3x3 f;
  // The nine values run row by row: index 4 is the pixel itself, index 5 its right neighbour and
  // index 7 the one below.
  for (int k = 0; k < 9; ++k) f.Values[k / 3][k % 3] = v[static_cast<size_t>(k)];
  f.Divisor = divisor;
  return f;
}

// Reference: clamp(|sum of neighbours (edge repeated) x coefficients| div d).
int Expected(const std::vector<int>& plane, int w, int h, int x, int y, const TIEFilter3x3& f) {
  // The sum needs 64 bits: nine products of 2^31 - 1 and 255 come to about 4.9 x 10^12.
  int64_t sum = 0;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      // Clamping the coordinates repeats the edge: at x = 0 the left neighbour is column 0 again.
      const int yy = std::clamp(y + r - 1, 0, h - 1), xx = std::clamp(x + k - 1, 0, w - 1);
      sum += int64_t{f.Values[r][k]} * plane[static_cast<size_t>(yy * w + xx)];
    }
  const int64_t d = f.Divisor == 0 ? 1 : f.Divisor;
  // The magnitude is taken before the division, so a negative divisor still gives a negative
  // quotient, which clamps to 0: a sum of 100 over -1 is -100, then 0.
  return static_cast<int>(std::clamp<int64_t>(std::llabs(sum) / d, 0, 255));
}

}  // namespace

TEST(Convolve, NamedKernelsMatchTheReferenceOnRandomImages) {
  ASSERT_EQ(IENamedFilters().Count(), 9);
  std::string text;
  IEFilterToText(Named("Blur"), text);
  // Each coefficient is written over the divisor, row by row and with no separator, so Blur is 1/9
  // nine times in a run.
  EXPECT_EQ(text, "1/91/91/91/91/91/91/91/91/9");
  IEFilterToText(Named("Emboss"), text);
  EXPECT_EQ(text, "-1/10/11/1-1/11/11/1-1/10/11/1");

  // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const int w = 7, h = 5;
  for (const std::string& name : IENamedFilters().Names()) {
    SCOPED_TRACE(name);
    TIEBitmap b(w, h, ie24RGB);
    std::vector<int> planes[3];
    for (auto& p : planes) p.resize(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = IECreateRGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
        b.SetPixel_ie24RGB(x, y, p);
        // The reference planes are filled from the stored pixel, so the order in which a compiler
        // evaluates the three rng() calls does not matter. They also keep the original image,
        // since the filter works in place.
        planes[0][y * w + x] = p.b, planes[1][y * w + x] = p.g, planes[2][y * w + x] = p.r;
      }
    const TIEFilter3x3 f = Named(name);
    IEApplyFilter3x3(b, f, 0, 0, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = b.GetPixel_ie24RGB(x, y);
        ASSERT_EQ(p.b, Expected(planes[0], w, h, x, y, f)) << x << "," << y;
        ASSERT_EQ(p.g, Expected(planes[1], w, h, x, y, f));
        ASSERT_EQ(p.r, Expected(planes[2], w, h, x, y, f));
      }
  }
}

TEST(Convolve, FlatImagesBrightDotAbsoluteSumsAndDivisors) {
  // With the edge repeated, each pixel of a flat image sees nine equal neighbours. The result is
  // therefore the level times the sum of the coefficients over the divisor, the same at corners as
  // inside.
  auto flat = [](uint8_t v) {
    auto b = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
    b->Fill(IERGB2TColor(v, v, v));
    return b;
  };
  struct Case {
    std::string what;
    TIEFilter3x3 filter;
    uint8_t level, expected;
  } cases[] = {
      {"None", Named("None"), 77, 77},
      {"Blur", Named("Blur"), 77, 77},
      {"Edges", Named("Edges"), 77, 0},
      {"Emboss", Named("Emboss"), 77, 77},
      {"negative sum -300 gives 255", Kernel({0, 0, 0, 0, -3, 0, 0, 0, 0}, 1), 100, 255},
      {"negative sum keeps its magnitude", Kernel({0, 0, 0, 0, -1, 0, 0, 0, 0}, 2), 100, 50},
      {"divisor 0 counts as 1", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0), 100, 100},
      {"negative divisor gives 0", Kernel({0, 0, 0, 0, 1, 0, 0, 0, 0}, -1), 100, 0},
      // 2^31 - 1 times 255, nine times, does not wrap around.
      {"huge coefficients", Kernel({INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
                                    INT32_MAX, INT32_MIN}, INT32_MAX), 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = flat(c.level);
    // In the huge case, with M = 2^31 - 1, the coefficients add up to 8M - (M + 1) = 7M - 1. Times
    // 255 and divided by M this is 1784, which clamps to 255. For Emboss they add up to 1, so 77
    // stays 77.
    IEApplyFilter3x3(*b, c.filter, 0, 0, 4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(b->GetPixel_ie24RGB(x, y), IECreateRGB(c.expected, c.expected, c.expected));
  }

  // Edges on one bright pixel: a bright ring, the centre 0 (|255 x -8| div 1 clamps to 255).
  TIEBitmap dot(5, 5, ie24RGB);
  dot.Fill(0);
  dot.SetPixel_ie24RGB(2, 2, IECreateRGB(200, 200, 200));
  IEApplyFilter3x3(dot, Named("Edges"), 0, 0, 5, 5);
  // The dot's own weight has magnitude 8: 200 x 8 = 1600, clamped to 255. A pixel next to the dot
  // sees it once with weight 1 and becomes 200, while the corner is two pixels away and stays 0.
  EXPECT_EQ(dot.GetPixel_ie24RGB(2, 2).r, 255);
  EXPECT_EQ(dot.GetPixel_ie24RGB(1, 1).r, 200);
  EXPECT_EQ(dot.GetPixel_ie24RGB(3, 2).r, 200);
  EXPECT_EQ(dot.GetPixel_ie24RGB(0, 0).r, 0);
}

TEST(Convolve, RectangleEdgesGrayTwinAndFormats) {
  // A 1 x 3 column: the pixel on the edge uses itself for the missing neighbours.
  TIEBitmap column(1, 3, ie24RGB);
  column.SetPixel_ie24RGB(0, 0, IECreateRGB(9, 9, 9));
  column.SetPixel_ie24RGB(0, 1, IECreateRGB(18, 18, 18));
  column.SetPixel_ie24RGB(0, 2, IECreateRGB(27, 27, 27));
  IEApplyFilter3x3(column, Named("Blur"), 0, 0, 1, 3);
  // Row 0 stands in for the missing row above, and the single column for both sides: (54 + 54) / 9
  // = 12. At the bottom it is (54 + 162) / 9 = 24.
  EXPECT_EQ(column.GetPixel_ie24RGB(0, 0).r, (6 * 9 + 3 * 18) / 9);
  EXPECT_EQ(column.GetPixel_ie24RGB(0, 1).r, 18);
  EXPECT_EQ(column.GetPixel_ie24RGB(0, 2).r, (3 * 18 + 6 * 27) / 9);

  // Only the rectangle changes, with its neighbours outside read as they were.
  TIEBitmap g(4, 4, ie8g);
  // Each pixel has its own value, from 0 to 150, so a result tells which neighbour was read.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) g.SetPixel_ie8(x, y, static_cast<uint8_t>(10 * (x + 4 * y)));
  const TIEFilter3x3 right = Kernel({0, 0, 0, 0, 0, 1, 0, 0, 0}, 1);  // the right neighbour
  IEApplyFilter3x3Gray(g, right, 1, 1, 3, 3);
  EXPECT_EQ(g.GetPixel_ie8(1, 1), 60);
  // Column 3 is outside the rectangle, yet its 70 is what the pixel at column 2 takes.
  EXPECT_EQ(g.GetPixel_ie8(2, 1), 70);
  EXPECT_EQ(g.GetPixel_ie8(2, 2), 110);
  EXPECT_EQ(g.GetPixel_ie8(0, 1), 40);  // outside: unchanged
  EXPECT_EQ(g.GetPixel_ie8(3, 2), 110);
  // A row below the rectangle is read as it was before the rectangle's last row was written.
  const TIEFilter3x3 below = Kernel({0, 0, 0, 0, 0, 0, 0, 1, 0}, 1);
  IEApplyFilter3x3Gray(g, below, 0, 0, 4, 2);
  // Row 0 must take row 1's old 40. Had row 1 been written first, it would already hold the 80 of
  // row 2.
  EXPECT_EQ(g.GetPixel_ie8(0, 0), 40);
  // This pixel takes the one below it, which the previous filter had already changed from 90 to
  // 100.
  EXPECT_EQ(g.GetPixel_ie8(1, 1), 100);

  // Each worker leaves other formats alone.
  TIEBitmap rgb(2, 2, ie24RGB), gray(2, 2, ie8g);
  rgb.Fill(0x102030);
  gray.Fill(33);
  IEApplyFilter3x3Gray(rgb, Named("Edges"), 0, 0, 2, 2);
  IEApplyFilter3x3(gray, Named("Edges"), 0, 0, 2, 2);
  EXPECT_EQ(rgb.GetPixel_ie24RGB(1, 1), IETColor2TRGB(0x102030));
  EXPECT_EQ(gray.GetPixel_ie8(1, 1), 33);
}

TEST(Convolve, FileStoredImageGivesTheSamePixels) {
  TIEBitmap memory(13, 11, ie24RGB), file;
  FillPattern(memory, 8);
  CopyToFileStorage(memory, file);
  // The rectangle leaves a margin at the left, top and right but touches the bottom, so both real
  // outside neighbours and a repeated edge are read from each kind of storage.
  for (TIEBitmap* b : {&memory, &file}) IEApplyFilter3x3(*b, Named("High Pass 3"), 2, 1, 12, 11);
  EXPECT_TRUE(IESameBitmaps(memory, file));
}

TEST(Convolve, MethodConvertsRecordsUndoAndReportsProgressOnce) {
  TIEBitmap b(3, 40, ie8g);
  b.Fill(50);
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedBitmap(&b);
  // Automatic undo has to be on before ApplyFilter runs, or there would be no entry for the
  // caption check below.
  proc.SetAutoUndo(true);
  std::vector<int> progress;
  proc.OnProgress = [&](TObject*, int p) { progress.push_back(p); };
  proc.ApplyFilter(Kernel({0, 0, 0, 0, 2, 0, 0, 0, 0}, 1));
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  // The last pixel of the last row is doubled from 50 to 100, so the work reached the end of the
  // image after its conversion from ie8g.
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 39), IECreateRGB(100, 100, 100));
  EXPECT_EQ(proc.GetUndoCaption(0), "ApplyFilter");
  // Each percentage once, in order, then the finish report.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The loop stops short of the last pair, because the closing 100 may equal the last percentage
  // reported by the work itself.
  for (size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
}

// The processing module's start-up and shutdown: kernels callers added go,
// the nine built-in ones stay.
TEST(Convolve, StartUpAndShutdownKeepTheBuiltInKernels) {
  TIEFilter3x3 mine;
  mine.Values[1][1] = 2;
  mine.Divisor = 2;
  IENamedFilters().Add(mine, "Mine");
  // The registry is shared by the tests in this program. The count of 10 relies on it holding just
  // the nine built-in kernels at the start, and this test leaves it that way.
  ASSERT_EQ(IENamedFilters().Count(), 10);
  IEImageProcFinal();
  EXPECT_EQ(IENamedFilters().Count(), 9);
  IENamedFilters().Add(mine, "Mine");
  // Start-up has to drop added kernels by itself, as no shutdown comes between this Add and the
  // call.
  IEImageProcInit();
  ASSERT_EQ(IENamedFilters().Count(), 9);
  // The order matters as well as the count, since kernels are fetched by index.
  EXPECT_EQ(IENamedFilters().Names().front(), "None");
  EXPECT_EQ(IENamedFilters().Names().back(), "Low Pass 2");
}

TEST(FilterFile, RoundTripAndDamagedFilesLeaveTheFilterAlone) {
  const std::string path = testing::TempDir() + "kernel.flt";
  const TIEFilter3x3 original = Kernel({1, -2, 3, -4, 5, -6, 7, -8, INT32_MIN}, 16);
  IESaveFilter(path, original);
  const std::vector<uint8_t> bytes = IEFilterFileBytes(original);
  // 3 header bytes, nine coefficients of 4 bytes and a 4-byte divisor: 3 + 36 + 4 = 43. The
  // divisor therefore starts at byte 39.
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 3);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3 + 4], 0xFE);  // -2, little-endian
  EXPECT_EQ(bytes[3 + 4 + 3], 0xFF);
  EXPECT_EQ(bytes[39], 16);
  TIEFilter3x3 loaded;
  ASSERT_TRUE(IELoadFilter(path, loaded));
  EXPECT_EQ(loaded, original);

  // Blur differs from the saved kernel, so even a partly overwritten filter would show.
  const TIEFilter3x3 kept = Named("Blur");
  struct Damage {
    std::string what;
    std::vector<uint8_t> data;
  } damaged[] = {
      {"empty", {}},
      {"header only", {1, 3, 3}},
      {"header 1, 3, 5", [&] { auto d = bytes; d[2] = 5; return d; }()},
      {"version 2", [&] { auto d = bytes; d[0] = 2; return d; }()},
      {"one record byte short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
  };
  for (const Damage& d : damaged) {
    SCOPED_TRACE(d.what);
    TMemoryStream stream(d.data);
    TIEFilter3x3 f = kept;
    // The file one byte short still holds all nine coefficients and lacks only the divisor's last
    // byte. The reader must have the whole record before it writes to the caller's filter.
    EXPECT_FALSE(IEReadFilter(stream, f));
    EXPECT_EQ(f, kept);
  }
  // A file that cannot be opened is an exception, while damaged content is reported by a false
  // result; callers have to handle both.
  EXPECT_THROW(IELoadFilter(testing::TempDir() + "no such folder/x.flt", loaded), Exception);
}

}  // namespace proc_convolve_test
