// The filtered resampler against an exact reference: the same filter, the
// same sample mapping (corner-aligned scale, mirrored edges) and the same two
// passes, computed in double. The fixed-point result may differ only by the
// rounding of the last step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"

namespace proc_resample_precision_test {

namespace {

// One direction of the reference: out[i] for i < D from in[j] for j < S
// (stride apart), weights f((c - j) / fs) / fs normalised over the list.
void ReferencePass(TResampleFilter code, int S, int D, const double* in, int64_t stride, double* out,
                   int64_t outStride) {
  const TIEResampleFilterInfo& filter = IEResampleFilterTable[code];
  const double s = (S == 1 || D == 1) ? static_cast<double>(D) / S : static_cast<double>(D - 1) / (S - 1);
  const double fs = s >= 1 ? 1 : 1 / s;
  const double width = filter.Support * fs;
  for (int i = 0; i < D; ++i) {
    const double c = i / s;
    double sum = 0, total = 0;
    for (int j = static_cast<int>(std::floor(c - width)); j <= static_cast<int>(std::ceil(c + width)); ++j) {
      const double w = filter.Func((c - j) / fs) / fs;
      int m = j < 0 ? -j : j >= S ? 2 * S - 1 - j : j;
      m = std::clamp(m, 0, S - 1);
      sum += w * in[m * stride];
      total += w;
    }
    out[i * outStride] = sum / total;
  }
}

// Samples of a picture with edges, gradients and noise, C per pixel.
std::vector<double> Picture(int W, int H, int C, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> p(static_cast<size_t>(W) * H * C);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) {
        double v = 128 + 100 * std::sin(x / (7.0 + c)) * std::cos(y / 11.0);
        if ((x / 13 + y / 17) % 3 == 0) v = c == 1 ? 250 : 5;  // hard edges, overshoot at both ends
        v += static_cast<int>(rng() % 41) - 20;
        p[(static_cast<size_t>(y) * W + x) * C + c] = std::clamp(std::nearbyint(v), 0.0, 255.0);
      }
  return p;
}

}  // namespace

TEST(ResamplePrecision, EveryFilterCodeStaysWithinRoundingOfTheExactTwoPasses) {
  struct Size {
    int w, h, dw, dh;
    const char* name;
  } sizes[] = {{240, 160, 120, 80, "2x reduction"}, {400, 300, 100, 75, "4x reduction"},
               {400, 300, 40, 30, "10x reduction"}, {60, 40, 180, 120, "3x enlargement"}};
  for (TIEPixelFormat format : {ie24RGB, ie8g}) {
    const int C = format == ie24RGB ? 3 : 1;
    for (const Size& z : sizes) {
      const std::vector<double> picture = Picture(z.w, z.h, C, 5);
      TIEBitmap src(z.w, z.h, format);
      for (int y = 0; y < z.h; ++y)
        for (int i = 0; i < z.w * C; ++i)
          src.GetScanline(y)[i] = static_cast<uint8_t>(picture[static_cast<size_t>(y) * z.w * C + i]);
      for (int f = rfTriangle; f <= rfLinear; ++f) {
        const auto code = static_cast<TResampleFilter>(f);
        SCOPED_TRACE(std::string(z.name) + " filter " + std::to_string(f) + " channels " + std::to_string(C));
        // Exact horizontal pass into a work image, then the vertical pass.
        std::vector<double> work(static_cast<size_t>(z.dw) * z.h * C), exact(static_cast<size_t>(z.dw) * z.dh * C);
        for (int y = 0; y < z.h; ++y)
          for (int c = 0; c < C; ++c)
            ReferencePass(code, z.w, z.dw, &picture[static_cast<size_t>(y) * z.w * C + c], C,
                          &work[static_cast<size_t>(y) * z.dw * C + c], C);
        for (int i = 0; i < z.dw * C; ++i)
          ReferencePass(code, z.h, z.dh, &work[i], static_cast<int64_t>(z.dw) * C, &exact[i],
                        static_cast<int64_t>(z.dw) * C);

        TIEBitmap dst(z.dw, z.dh, format);
        IEResampleBitmap(src, dst, code, nullptr, {});
        ASSERT_EQ(dst.GetPixelFormat(), format);
        double bias = 0, offRounded = 0, worst = 0;
        for (int y = 0; y < z.dh; ++y)
          for (int i = 0; i < z.dw * C; ++i) {
            const double want = std::clamp(exact[static_cast<size_t>(y) * z.dw * C + i], 0.0, 255.0);
            const double got = dst.GetScanline(y)[i];
            bias += got - want;
            offRounded += std::fabs(got - std::nearbyint(want));
            worst = std::max(worst, std::fabs(got - want));
          }
        const double n = static_cast<double>(z.dw) * z.dh * C;
        EXPECT_LT(std::fabs(bias / n), 0.1);
        EXPECT_LT(offRounded / n, 0.1);
        EXPECT_LT(worst, 1.0);
      }
    }
  }
}

}  // namespace proc_resample_precision_test
