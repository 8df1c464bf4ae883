// The effect jobs of bench/compare.sh on Morvane's side: reads a binary PPM,
// applies one operation to the whole picture and writes a binary PPM.
//   bench_effect_tool IN.ppm OUT.ppm blur RADIUS     Gaussian blur
//   bench_effect_tool IN.ppm OUT.ppm maximum N       rank filter, (2N+1)-square window
//   bench_effect_tool IN.ppm OUT.ppm contrast N      the preview dialog's brightness and
//                                                    contrast page (brightness N, contrast N)
//                                                    on the whole picture, on every core
//   bench_effect_tool IN.ppm OUT.ppm previews W      each page of the preview dialog: the
//                                                    copy reduced to W pixels wide made once,
//                                                    then the page's refresh on it (the mean
//                                                    of 5, the Fourier page's spectrum
//                                                    picture included), in milliseconds
// The time of the operation alone goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_ppm.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieblur.h"
#include "ieimage/proc/iemorph.h"
#include "ieimage/proc/iepreviews.h"
#include "ieimage/proc/ieresample.h"
#include "platform/cpuinfo.h"

namespace {

// Values away from those that change nothing, as a person sets them.
TIPDialogParams PreviewValues() {
  TIPDialogParams p;
  p.Brightness = 20, p.Contrast = 30, p.HSVHue = 30, p.HSLSat = 20, p.RGBRed = 40;
  p.UserFilter = TIEFilter3x3{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9};
  p.EqualizeAuto = true, p.ThresholdLow = 20, p.LevelsWhite = 220;
  p.WaveAmplitude = 10, p.MorphWindow = 2, p.Gamma = 1.6, p.SharpenAmount = 20;
  p.FFTZones.push_back(TIEFrequencyZone{0.05, -0.02, 0.1, 0.02});
  return p;
}

void Previews(TIEBitmap& source, int width) {
  const TIPDialogParams params = PreviewValues();
  auto start = std::chrono::steady_clock::now();
  TIEPreviewSource info = IEPreviewSourceOf(source);
  TIEBitmap copy(width, static_cast<int>(int64_t{width} * source.GetHeight() / source.GetWidth()), ie24RGB);
  IEFastLinear24(source, copy, nullptr, {});
  info.Scale = static_cast<double>(copy.GetWidth()) / source.GetWidth();
  const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::fprintf(stderr, "reduced copy %d x %d (once per dialog size) %.1f ms\n", copy.GetWidth(), copy.GetHeight(),
               ms(start, std::chrono::steady_clock::now()));
  double worst = 0;
  for (TPreviewsSelection page : IEPreviewPageList()) {
    constexpr int runs = 5;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
      TIEBitmap work, spectrum;
      work.Assign(&copy);
      // As the dialog refreshes a page: the Fourier page makes its spectrum picture too.
      IEApplyPreviewEffect(page, params, info, work, {}, 1, page == ppeFFT ? &spectrum : nullptr);
    }
    const double t = ms(start, std::chrono::steady_clock::now()) / runs;
    worst = std::max(worst, t);
    std::fprintf(stderr, "page %5d refresh %.1f ms\n", page, t);
  }
  std::fprintf(stderr, "previews worst %.1f ms (target 100)\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN.ppm OUT.ppm blur|maximum|contrast|previews ARG\n", argv[0]);
    return 2;
  }
  TIEBitmap bitmap;
  bitmap.SetLocation(ieMemory);
  // The blur works in place and treats the three samples of a pixel alike:
  // it works in the output file's rows.
  const bool inPlace = std::strcmp(argv[3], "blur") == 0;
  TPPMInPlace output;
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  const auto opened = std::chrono::steady_clock::now();
  if (!(inPlace ? output.Open(argv[1], argv[2], bitmap) : ReadPPM(argv[1], bitmap))) {
    std::fprintf(stderr, inPlace ? "cannot read %s or make %s\n" : "cannot read %s\n", argv[1], argv[2]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  if (std::strcmp(argv[3], "blur") == 0) {
    IEGaussianBlur(bitmap, nullptr, {}, std::atof(argv[4]));
  } else if (std::strcmp(argv[3], "maximum") == 0) {
    IEMorphFilter(bitmap, std::atoi(argv[4]), 0, 0, 0, bitmap.GetWidth(), bitmap.GetHeight(), {}, nullptr);
  } else if (std::strcmp(argv[3], "contrast") == 0) {
    TIPDialogParams p;
    p.Brightness = p.Contrast = std::atoi(argv[4]);
    IEApplyPreviewEffect(ppeColorAdjust, p, IEPreviewSourceOf(bitmap), bitmap, {}, IEGetCoreCount());
  } else if (std::strcmp(argv[3], "previews") == 0) {
    Previews(bitmap, std::atoi(argv[4]));
  } else {
    std::fprintf(stderr, "unknown operation %s\n", argv[3]);
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  const bool written = inPlace ? output.Close() : WritePPM(argv[2], bitmap);
  std::fprintf(stderr, "read %.3f s, %s %.3f s, write %.3f s\n", seconds(opened, start), argv[3], seconds(start, end),
               seconds(end, std::chrono::steady_clock::now()));
  return written ? 0 : 1;
}
