// Rank filters: the colour worker against a literal window scan (ties in scan
// order), against scipy's grey morphology and vips' rank filter, the binary
// worker against scipy's binary morphology, and the processing-object methods.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iemorph.h"
#include "ieimage/proc/ieresample.h"
#include "proc_numpy.h"
#include "proc_testing.h"
#include "tempdir.h"
#include "toolrun.h"

namespace proc_morph_test {

namespace {

// One pass over the rectangle as the window scan defines it.
void ScanPass(TIEBitmap& b, int n, bool maximum, int x1, int y1, int x2, int y2) {
  const int C = x2 - x1, R = y2 - y1;
  std::vector<TRGB> px(static_cast<size_t>(C) * R);
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) px[static_cast<size_t>(r) * C + c] = b.GetPixel_ie24RGB(x1 + c, y1 + r);
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) {
      int best = maximum ? 0 : 255, br = r, bc = c;
      for (int i = r - n; i <= r + n; ++i)
        for (int j = c - n; j <= c + n; ++j) {
          const int ci = std::clamp(i, 0, R - 1), cj = std::clamp(j, 0, C - 1);
          const int g = IEGrayLevel(px[static_cast<size_t>(ci) * C + cj]);
          if (maximum ? g > best : g < best) best = g, br = ci, bc = cj;
        }
      b.SetPixel_ie24RGB(x1 + c, y1 + r, px[static_cast<size_t>(br) * C + bc]);
    }
}

// A picture of few colours, many sharing a gray level, so ties matter.
void FewColours(TIEBitmap& b, uint32_t seed) {
  const TRGB palette[] = {IECreateRGB(100, 0, 0), IECreateRGB(0, 30, 0), IECreateRGB(0, 0, 255),
                          IECreateRGB(21, 0, 0), IECreateRGB(255, 255, 255), IECreateRGB(0, 0, 0)};
  std::mt19937 rng(seed);
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) b.SetPixel_ie24RGB(x, y, palette[rng() % 6]);
}

}  // namespace

TEST(Morphology, ColourWorkerEqualsTheWindowScan) {
  // Small windows stream bands of rows (with more workers than the window
  // has rows, a band's window reaches over several bands), larger ones go
  // by blocks; widths not a multiple of the vector lanes leave tails.
  struct Case {
    int n, mode, x1, y1, x2, y2, workers, w = 23, h = 17;
  } cases[] = {{1, 0, 0, 0, 23, 17, 1}, {1, 1, 0, 0, 23, 17, 8}, {2, 2, 3, 2, 20, 15, 2},
               {3, 3, 0, 0, 23, 17, 3}, {7, 0, 5, 5, 9, 12, 1},  {40, 1, 0, 0, 23, 17, 2}, {0, 0, 0, 0, 23, 17, 1},
               {3, 0, 0, 0, 23, 17, 8}, {8, 3, 1, 0, 23, 17, 5}, {9, 2, 0, 0, 23, 17, 3},
               {2, 1, 0, 0, 67, 41, 4, 67, 41}, {1, 3, 4, 3, 61, 40, 3, 67, 41}, {5, 0, 0, 0, 3, 41, 8, 3, 41},
               {2, 0, 0, 0, 67, 1, 2, 67, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " mode " << c.mode << " workers " << c.workers << " on "
                                      << c.w << " x " << c.h);
    TIEBitmap got(c.w, c.h, ie24RGB), want(c.w, c.h, ie24RGB);
    FewColours(got, static_cast<uint32_t>(c.n * 10 + c.mode));
    want.Assign(&got);
    IESetResampleWorkers(c.workers);
    IEMorphFilter(got, c.n, c.mode, c.x1, c.y1, c.x2, c.y2, {}, nullptr);
    IESetResampleWorkers(0);
    const bool maxFirst = c.mode == 0 || c.mode == 3;
    ScanPass(want, c.n, maxFirst, c.x1, c.y1, c.x2, c.y2);
    if (c.mode >= 2) ScanPass(want, c.n, !maxFirst, c.x1, c.y1, c.x2, c.y2);
    ASSERT_TRUE(IESameBitmaps(got, want));
  }
}

// Writes a gray picture as a binary PGM; reads one back (false when it is
// not w x h).
void WritePGM(const std::string& path, const std::vector<uint8_t>& gray, int w, int h) {
  std::ofstream f(path, std::ios::binary);
  f << "P5\n" << w << " " << h << "\n255\n";
  f.write(reinterpret_cast<const char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
}
bool ReadPGM(const std::string& path, int w, int h, std::vector<uint8_t>& gray) {
  std::ifstream f(path, std::ios::binary);
  std::string field[4];
  for (std::string& v : field) {
    while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');  // comment lines
    f >> v;
  }
  f.get();
  if (field[0] != "P5" || field[1] != std::to_string(w) || field[2] != std::to_string(h) || field[3] != "255")
    return false;
  gray.resize(static_cast<size_t>(w) * h);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size())));
}

// On a gray picture the whole pixel of the extreme gray level is each
// channel's extreme: vips' rank filter (the last index a maximum, the first
// a minimum, edges repeated) gives the same pixels for windows of 3 to 7.
TEST(Morphology, GrayImagesMatchVipsRank) {
  if (!HaveTool("vips")) GTEST_SKIP() << "vips missing";
  const int w = 53, h = 37;
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
  std::mt19937 rng(12);
  for (uint8_t& v : gray) v = static_cast<uint8_t>(rng() % 256);
  TempDir dir;
  const std::string in = dir.File("in.pgm");
  WritePGM(in, gray, w, h);
  auto out = [&](int side, int mode) { return dir.File("out" + std::to_string(side) + "_" + std::to_string(mode)) + ".pgm"; };
  // The six vips runs at once (each takes most of its time starting).
  std::ostringstream runs, waits;
  for (int side : {3, 5, 7})
    for (int mode : {0, 1}) {
      runs << "vips rank " << in << " " << out(side, mode) << " " << side << " " << side << " "
           << (mode == 0 ? side * side - 1 : 0) << " & p" << side << mode << "=$!; ";
      waits << (waits.tellp() > 0 ? " && " : "") << "wait $p" << side << mode;
    }
  ASSERT_TRUE(Succeeds(runs.str() + waits.str()));
  for (int n : {1, 2, 3})
    for (int mode : {0, 1}) {
      const int side = 2 * n + 1;
      SCOPED_TRACE(::testing::Message() << side << " x " << side << (mode == 0 ? " maximum" : " minimum"));
      std::vector<uint8_t> want;
      ASSERT_TRUE(ReadPGM(out(side, mode), w, h, want));
      TIEBitmap b(w, h, ie24RGB);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t v = gray[static_cast<size_t>(y) * w + x];
          b.SetPixel_ie24RGB(x, y, IECreateRGB(v, v, v));
        }
      IEMorphFilter(b, n, mode, 0, 0, w, h, {}, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TRGB p = b.GetPixel_ie24RGB(x, y);
          ASSERT_EQ(p, IECreateRGB(want[static_cast<size_t>(y) * w + x], want[static_cast<size_t>(y) * w + x],
                                   want[static_cast<size_t>(y) * w + x]))
              << x << "," << y;
        }
    }
}

TEST(Morphology, ColourTiesAndDegenerateInputs) {
  // Two pixels of gray 21 in one window: red (21,0,0) is met first.
  TIEBitmap b(3, 1, ie24RGB);
  b.SetPixel_ie24RGB(0, 0, IECreateRGB(100, 0, 0));  // gray 21
  b.SetPixel_ie24RGB(1, 0, IECreateRGB(0, 0, 0));
  b.SetPixel_ie24RGB(2, 0, IECreateRGB(0, 30, 0));  // gray 21
  IEMorphFilter(b, 1, 0, 0, 0, 3, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), IECreateRGB(100, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), IECreateRGB(0, 30, 0));  // its window starts at column 1
  // All black under Maximum and all white under Minimum stay; negative n does nothing.
  TIEBitmap black(5, 5, ie24RGB), white(5, 5, ie24RGB);
  black.Fill(0);
  white.Fill(IERGB2TColor(255, 255, 255));
  IEMorphFilter(black, 2, 0, 0, 0, 5, 5, {}, nullptr);
  IEMorphFilter(white, 2, 1, 0, 0, 5, 5, {}, nullptr);
  EXPECT_EQ(black.GetPixel_ie24RGB(2, 2), IECreateRGB(0, 0, 0));
  EXPECT_EQ(white.GetPixel_ie24RGB(2, 2), IECreateRGB(255, 255, 255));
  TIEBitmap r(4, 4, ie24RGB), before(4, 4, ie24RGB);
  FillPattern(r, 1);
  before.Assign(&r);
  IEMorphFilter(r, -1, 0, 0, 0, 4, 4, {}, nullptr);
  IEMorphFilter(r, 1, 9, 0, 0, 4, 4, {}, nullptr);
  IEMorphFilter(r, 1, 0, 2, 2, 2, 2, {}, nullptr);  // empty rectangle
  EXPECT_TRUE(IESameBitmaps(r, before));
  TIEBitmap one(1, 1, ie24RGB);
  one.SetPixel_ie24RGB(0, 0, IECreateRGB(1, 2, 3));
  IEMorphFilter(one, 1000000, 2, 0, 0, 1, 1, {}, nullptr);
  EXPECT_EQ(one.GetPixel_ie24RGB(0, 0), IECreateRGB(1, 2, 3));
}

TEST(Morphology, GrayImagesMatchScipy) {
  if (NumpyPython().empty()) GTEST_SKIP() << "numpy/scipy missing";
  const int w = 19, h = 13;
  TIEBitmap src(w, h, ie24RGB);
  std::mt19937 rng(5);
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = static_cast<uint8_t>(rng() % 200 + 1);
      gray[static_cast<size_t>(y) * w + x] = v;
      src.SetPixel_ie24RGB(x, y, IECreateRGB(v, v, v));
    }
  const char* ops[] = {"nd.grey_dilation(a, size=(s, s), mode='nearest')",
                       "nd.grey_erosion(a, size=(s, s), mode='nearest')",
                       "nd.grey_dilation(nd.grey_erosion(a, size=(s, s), mode='nearest'), size=(s, s), mode='nearest')",
                       "nd.grey_erosion(nd.grey_dilation(a, size=(s, s), mode='nearest'), size=(s, s), mode='nearest')"};
  std::string script = "a = raw.reshape(" + std::to_string(h) + "," + std::to_string(w) + ")\nparts = []\n";
  for (int n : {1, 2})
    for (const char* op : ops) script += "s = " + std::to_string(2 * n + 1) + "\nparts.append(" + op + ")\n";
  std::vector<double> ref;
  ASSERT_TRUE(RunNumpy(script + "res = np.stack(parts)", gray, ref));
  ASSERT_EQ(ref.size(), 8u * w * h);
  size_t at = 0;
  for (int n : {1, 2})
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " mode " << mode);
      TIEBitmap b(w, h, ie24RGB);
      b.Assign(&src);
      IEMorphFilter(b, n, mode, 0, 0, w, h, {}, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(b.GetPixel_ie24RGB(x, y).g, ref[at + static_cast<size_t>(y) * w + x]);
      at += static_cast<size_t>(w) * h;
    }
}

TEST(Morphology, BinaryWorkerMatchesScipyAndKeepsTheFrame) {
  if (NumpyPython().empty()) GTEST_SKIP() << "numpy/scipy missing";
  const int w = 21, h = 14;
  TIEBitmap src(w, h, ie1g);
  std::mt19937 rng(8);
  std::vector<uint8_t> fg(static_cast<size_t>(w) * h);  // 1 = black
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool black = rng() % 3 == 0;
      fg[static_cast<size_t>(y) * w + x] = black;
      src.SetPixel_ie1g(x, y, !black);
    }
  struct Case {
    int passes, type, window;
    const char* op;
  } cases[] = {{1, 1, 3, "nd.binary_dilation(a, st)"},
               {1, 2, 3, "nd.binary_erosion(a, st, border_value=0)"},
               {2, 3, 3, "nd.binary_erosion(nd.binary_dilation(a, st), st, border_value=0)"},
               {2, 4, 5, "nd.binary_dilation(nd.binary_erosion(a, st, border_value=0), st)"}};
  std::string script = "a = raw.reshape(" + std::to_string(h) + "," + std::to_string(w) + ").astype(bool)\nparts = []\n";
  for (const Case& c : cases) {
    const std::string side = std::to_string(c.window / 2 * 2 + 1);
    script += "st = np.ones((" + side + "," + side + "), bool)\nparts.append(" + c.op + ")\n";
  }
  std::vector<double> ref;
  ASSERT_TRUE(RunNumpy(script + "res = np.stack(parts)", fg, ref));
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    TIEBitmap b(w, h, ie1g);
    b.Assign(&src);
    IEMorphFilterBW(b, c.passes, c.type, c.window, true, {}, nullptr);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(!b.GetPixel_ie1g(x, y), ref[at + static_cast<size_t>(y) * w + x] != 0) << x << "," << y;
    at += static_cast<size_t>(w) * h;
  }
  // Window size 1 is the pixel itself: nothing changes, the frame included.
  TIEBitmap b(w, h, ie1g);
  b.Assign(&src);
  IEMorphFilterBW(b, 1, 2, 1, true, {}, nullptr);
  EXPECT_TRUE(IESameBitmaps(b, src));
}

TEST(Morphology, MethodsCaptionsFormatsAndSelection) {
  TProcOn p(10, 8, ie24RGB);
  p.Bitmap.Fill(0);
  p.Bitmap.SetPixel_ie24RGB(4, 4, IECreateRGB(255, 255, 255));
  p.Proc.Maximum(1);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Maximum 1");
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(3, 3), IECreateRGB(255, 255, 255));
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(2, 2), IECreateRGB(0, 0, 0));
  p.Proc.Minimum(1);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Minimum 1");
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(4, 4), IECreateRGB(255, 255, 255));  // the 3x3 block shrinks back
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(3, 3), IECreateRGB(0, 0, 0));
  p.Proc.Opening(1);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Opening 1");
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(4, 4), IECreateRGB(0, 0, 0));  // a lone bright pixel opens away
  p.Proc.Closing(2);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Closing 2");
  // On ie1g Maximum grows the black areas.
  TProcOn q(9, 9, ie1g);
  q.Bitmap.Fill(1);
  q.Bitmap.SetPixel_ie1g(4, 4, false);
  q.Proc.Maximum(3);
  EXPECT_FALSE(q.Bitmap.GetPixel_ie1g(3, 5));
  EXPECT_TRUE(q.Bitmap.GetPixel_ie1g(2, 4));
  q.Proc.Minimum(3);
  EXPECT_FALSE(q.Bitmap.GetPixel_ie1g(4, 4));
  EXPECT_TRUE(q.Bitmap.GetPixel_ie1g(3, 4));
}

}  // namespace proc_morph_test
