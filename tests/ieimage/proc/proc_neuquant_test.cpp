// NeuQuant: sample factors, valid indices, and no read outside the image for
// every small pixel count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/neuquant.h"

namespace proc_neuquant_test {

TEST(NeuQuant, SampleFactor) {
  EXPECT_EQ(TIENeuQuant::SampleFactor(1000, -1), 1);
  EXPECT_EQ(TIENeuQuant::SampleFactor(1999, -1), 1);
  EXPECT_EQ(TIENeuQuant::SampleFactor(2000, -1), 2);
  EXPECT_EQ(TIENeuQuant::SampleFactor(1000000, -1), 30);
  EXPECT_EQ(TIENeuQuant::SampleFactor(100000, -1), 11);  // 98000 x 13 / 148000 + 2 = 10.6
  EXPECT_EQ(TIENeuQuant::SampleFactor(5, 100), 1);
  EXPECT_EQ(TIENeuQuant::SampleFactor(5, 50), 15);
  EXPECT_EQ(TIENeuQuant::SampleFactor(5, 0), 30);
}

namespace {
void Noise(TIEBitmap& b, unsigned seed) {
  std::srand(seed);
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x)
      b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(std::rand()), uint8_t(std::rand()), uint8_t(std::rand())});
}
}  // namespace

// Images smaller than the sampling step (499 and its neighbours) used to step
// outside the pixels; every count from 1 to 600 and the prime-sized rows are
// learnt, with every pixel mapped to a valid entry.
TEST(NeuQuant, SmallImagesStayInside) {
  IEQuantizerMethod = 0;
  std::vector<std::pair<int, int>> sizes;
  for (int n = 1; n <= 600; ++n) sizes.emplace_back(n, 1);
  sizes.emplace_back(499, 1);
  sizes.emplace_back(1, 499);
  sizes.emplace_back(503, 1);
  sizes.emplace_back(1, 503);
  sizes.emplace_back(15, 15);
  for (auto [w, h] : sizes) {
    TIEBitmap b(w, h, ie24RGB);
    Noise(b, static_cast<unsigned>(w * 1000 + h));
    for (int n : {2, 128}) {
      std::vector<TRGB> palette(static_cast<size_t>(n));
      TIEQuantizer q(b, palette.data(), n);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int i = q.RGBIndex(b.GetPixel_ie24RGB(x, y));
          ASSERT_TRUE(i >= 0 && i < n) << w << "x" << h << " n " << n;
        }
    }
  }
  IEQuantizerMethod = -1;
}

TEST(NeuQuant, LearnsTheColoursOfTheImage) {
  // Two well separated clusters and 2 neurons: one neuron settles on each.
  TIEBitmap b(100, 100, ie24RGB);
  std::srand(3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const int j = std::rand() % 5;
      b.SetPixel_ie24RGB(x, y, x < 50 ? TRGB{uint8_t(20 + j), uint8_t(30 + j), uint8_t(200 + j)}
                                      : TRGB{uint8_t(220 - j), uint8_t(10 + j), uint8_t(40 + j)});
    }
  TRGB palette[2];
  TIENeuQuant nq(b, palette, -1, 2);
  const int left = nq.Index(TRGB{22, 32, 202}), right = nq.Index(TRGB{218, 12, 42});
  EXPECT_NE(left, right);
  EXPECT_NEAR(palette[left].r, 202, 12);
  EXPECT_NEAR(palette[right].b, 218, 12);
  // Any colour gets a valid index, also far from the image's colours.
  for (int v = 0; v < 256; v += 15) {
    const int i = nq.Index(TRGB{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)});
    EXPECT_TRUE(i == 0 || i == 1);
  }
}

// On a large image the samples of each learning cycle come from all over the
// picture; stepping through the rows in order, the network would follow the
// band it is in and forget the rest (here about twice the error).
TEST(NeuQuant, LargeImagesAreLearntEverywhere) {
  const int w = 1500, h = 1000;
  TIEBitmap b(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = b.GetScanline(y);
    const double fy = static_cast<double>(y) / h;
    for (int x = 0; x < w; ++x, p += 3) {
      const double fx = static_cast<double>(x) / w, wave = 0.5 + 0.5 * std::sin(fx * 20 + fy * 9);
      p[0] = static_cast<uint8_t>(255 * (1 - fy) * 0.9);  // blue sky above, dark below
      p[1] = static_cast<uint8_t>(60 + 120 * fy * wave);
      p[2] = static_cast<uint8_t>(40 + 150 * fx * fy);
    }
  }
  TRGB palette[256];
  TIENeuQuant nq(b, palette, -1, 256);
  double sq = 0;
  int64_t n = 0;
  for (int y = 0; y < h; y += 5)
    for (int x = 0; x < w; x += 5, ++n) {
      const TRGB c = b.GetPixel_ie24RGB(x, y), q = palette[nq.Index(c)];
      sq += (c.r - q.r) * (c.r - q.r) + (c.g - q.g) * (c.g - q.g) + (c.b - q.b) * (c.b - q.b);
    }
  EXPECT_LT(sq / n / 3, 30.0);
}

}  // namespace proc_neuquant_test
