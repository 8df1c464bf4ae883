// The palette quantizer: exact colours, gray ramp, own palette, median cut, the
// method choice and the index of colours outside the palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <set>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iequantizer.h"

namespace proc_quantizer_test {

namespace {
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// An ie24RGB image with `colours` distinct colours, each on as many pixels.
std::unique_ptr<TIEBitmap> ManyColours(int colours, int width = 64) {
  const int height = (colours + width - 1) / width;
  auto b = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  for (int i = 0; i < width * height; ++i) {
    const int c = i % colours;
    b->SetPixel_ie24RGB(i % width, i / width, Rgb(uint8_t(c * 37), uint8_t(c / 256 * 100 + 40), uint8_t(c)));
  }
  return b;
}

struct MethodGuard {
  ~MethodGuard() {
    IEQuantizerMethod = -1;
    IEQuantizerSampling = -1;
  }
};
}  // namespace

TEST(Quantizer, ExactColoursInOrderOfFirstAppearance) {
  TIEBitmap b(5, 2, ie24RGB);
  const TRGB colours[5] = {Rgb(9, 0, 0), Rgb(0, 200, 0), Rgb(9, 0, 0), Rgb(1, 2, 3), Rgb(250, 250, 0)};
  for (int x = 0; x < 5; ++x) {
    b.SetPixel_ie24RGB(x, 0, colours[x]);
    b.SetPixel_ie24RGB(x, 1, x == 4 ? Rgb(0, 0, 255) : colours[x]);
  }
  std::vector<TRGB> palette(16, Rgb(7, 7, 7));
  TIEQuantizer q(b, palette.data(), 16);
  EXPECT_EQ(q.GetPaletteCount(), 5);
  const TRGB expected[5] = {Rgb(9, 0, 0), Rgb(0, 200, 0), Rgb(1, 2, 3), Rgb(250, 250, 0), Rgb(0, 0, 255)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(palette[i], expected[i]);
  for (int i = 5; i < 16; ++i) EXPECT_EQ(palette[i], Rgb(7, 7, 7));  // left as they were
  EXPECT_EQ(q.RGBIndex(Rgb(1, 2, 3)), 2);
  // A colour the image does not have gets its nearest entry, never -1.
  EXPECT_EQ(q.RGBIndex(Rgb(0, 190, 10)), 1);
  EXPECT_EQ(q.RGBIndex(Rgb(255, 255, 255)), 3);
}

TEST(Quantizer, GrayRampAndOwnPalette) {
  TIEBitmap g(3, 1, ie24RGB);
  for (int x = 0; x < 3; ++x) g.SetPixel_ie24RGB(x, 0, Rgb(uint8_t(x * 100), uint8_t(x * 100), uint8_t(x * 100)));
  TRGB ramp[16];
  TIEQuantizer q(g, ramp, 2);  // 3 gray levels, 2 entries
  EXPECT_TRUE(q.GetGray());
  TIEQuantizer q16(g, ramp, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ramp[i], Rgb(uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i)));  // black to white
  EXPECT_EQ(q16.RGBIndex(Rgb(255, 255, 255)), 15);
  EXPECT_EQ(q16.RGBIndex(Rgb(200, 200, 200)), 12);

  // An ie8p image keeps its entries; a gray palette that is not an ascending
  // ramp still maps to its own entries (white first, then black).
  TIEBitmap p(2, 1, ie8p);
  p.SetPaletteColor(0, 0xFFFFFF);
  p.SetPaletteColor(1, 0x000000);
  TRGB own[4] = {};
  TIEQuantizer qp(p, own, 4);
  EXPECT_EQ(own[0], Rgb(255, 255, 255));
  EXPECT_EQ(own[1], Rgb(0, 0, 0));
  EXPECT_EQ(qp.RGBIndex(Rgb(255, 255, 255)), 0);
  EXPECT_EQ(qp.RGBIndex(Rgb(0, 0, 0)), 1);
  EXPECT_EQ(qp.RGBIndex(Rgb(250, 240, 250)), 0);  // nearest
}

TEST(Quantizer, MethodChoice) {
  MethodGuard guard;
  auto img = ManyColours(400);
  std::vector<TRGB> palette(1024);
  struct Case {
    int method, n, expected;
  } cases[] = {{-1, 64, 1}, {-1, 127, 1}, {-1, 128, 0}, {-1, 256, 0}, {1, 200, 1}, {1, 300, 0}, {0, 16, 0}, {5, 16, 0}};
  for (const Case& c : cases) {
    IEQuantizerMethod = c.method;
    TIEQuantizer q(*img, palette.data(), c.n);
    EXPECT_EQ(q.GetMethod(), c.expected) << c.method << " " << c.n;
    // Every colour of the image maps to a valid entry.
    for (int y = 0; y < img->GetHeight(); ++y)
      for (int x = 0; x < img->GetWidth(); x += 7) {
        const int i = q.RGBIndex(img->GetPixel_ie24RGB(x, y));
        ASSERT_GE(i, 0);
        ASSERT_LT(i, c.n);
      }
  }
}

TEST(Quantizer, MedianCut) {
  MethodGuard guard;
  IEQuantizerMethod = 1;
  // Four equal corners of the red-green plane: red and green split equally
  // well, and red is chosen first.
  TIEBitmap b(4, 4, ie24RGB);
  const TRGB corners[4] = {Rgb(0, 0, 0), Rgb(248, 0, 0), Rgb(0, 248, 0), Rgb(248, 248, 0)};
  for (int i = 0; i < 16; ++i) b.SetPixel_ie24RGB(i % 4, i / 4, corners[i % 4]);
  TRGB palette[2];
  TIEQuantizer q(b, palette, 2);
  ASSERT_EQ(q.GetMethod(), 1);
  EXPECT_EQ(palette[0], Rgb(0, 128, 0));
  EXPECT_EQ(palette[1], Rgb(248, 128, 0));
  EXPECT_EQ(q.RGBIndex(Rgb(248, 0, 0)), 1);

  // White becomes 248 (palette values are multiples of 8); a colour of no box
  // takes the nearest entry.
  TIEBitmap w(3, 1, ie24RGB);
  w.SetPixel_ie24RGB(0, 0, Rgb(255, 255, 255));
  w.SetPixel_ie24RGB(1, 0, Rgb(0, 0, 0));
  w.SetPixel_ie24RGB(2, 0, Rgb(16, 0, 0));
  TRGB two[2];
  TIEQuantizer qw(w, two, 2);
  ASSERT_EQ(qw.GetMethod(), 1);
  EXPECT_EQ(two[qw.RGBIndex(Rgb(255, 255, 255))], Rgb(248, 248, 248));
  EXPECT_EQ(two[qw.RGBIndex(Rgb(16, 0, 0))].g, 0);
  const int green = qw.RGBIndex(Rgb(0, 255, 0));
  EXPECT_EQ(green, IEFindNearestColor(two, 2, Rgb(4, 252, 4)));
}

// The palette serves the image: a smooth photo-like picture reduced to 64
// colours (median cut) and 256 (NeuQuant, every pixel sampled) stays within
// twice the mean squared error of netpbm's median cut with exact mapping.
namespace {
double SquaredError(TIEBitmap& a, TIEBitmap& b) {
  double sq = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const TRGB p = a.GetPixel_ie24RGB(x, y), q = b.GetPixel_ie24RGB(x, y);
      sq += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    }
  return sq / (3.0 * a.GetWidth() * a.GetHeight());
}
}  // namespace

TEST(Quantizer, PaletteFitsTheImageLikeNetpbm) {
  if (std::system("command -v pnmcolormap >/dev/null && command -v pnmremap >/dev/null") != 0)
    GTEST_SKIP() << "netpbm missing";
  const int w = 160, h = 120;
  TIEBitmap img(w, h, ie24RGB);
  std::srand(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.SetPixel_ie24RGB(x, y, Rgb(uint8_t(x * 255 / 159), uint8_t(y * 2), uint8_t((x + y) / 2 + std::rand() % 8)));
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/quant_in.ppm", out = dir + "/quant_out.ppm", map = dir + "/quant_map.ppm";
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = img.GetPixel_ie24RGB(x, y);
        const uint8_t rgb[3] = {p.r, p.g, p.b};
        std::fwrite(rgb, 1, 3, f);
      }
    std::fclose(f);
  }
  for (int n : {64, 256}) {
    const std::string cmd = "pnmcolormap " + std::to_string(n) + " " + in + " >" + map + " 2>/dev/null && pnmremap -nofloyd -mapfile=" +
                            map + " " + in + " >" + out + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TIEBitmap theirs(w, h, ie24RGB);
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    int rw = 0, rh = 0, maxval = 0;
    ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &rw, &rh, &maxval), 3);
    std::fgetc(f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t rgb[3];
        ASSERT_EQ(std::fread(rgb, 1, 3, f), 3u);
        theirs.SetPixel_ie24RGB(x, y, Rgb(rgb[0], rgb[1], rgb[2]));
      }
    std::fclose(f);

    TIEBitmap ours(w, h, ie24RGB);
    ours.Assign(&img);
    std::vector<TRGB> palette(static_cast<size_t>(n));
    IEQuantizerSampling = n == 64 ? -1 : 100;
    TIEQuantizer q(img, palette.data(), n);
    EXPECT_EQ(q.GetMethod(), n == 64 ? 1 : 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ours.SetPixel_ie24RGB(x, y, palette[q.RGBIndex(img.GetPixel_ie24RGB(x, y))]);
    const double mine = SquaredError(img, ours), netpbm = SquaredError(img, theirs);
    RecordProperty("mse_" + std::to_string(n), std::to_string(mine) + " vs " + std::to_string(netpbm));
    EXPECT_LT(mine, 2.0 * netpbm) << n << " colours: " << mine << " vs netpbm " << netpbm;
  }
}

}  // namespace proc_quantizer_test
