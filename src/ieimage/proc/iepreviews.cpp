/*
 * Carries out the effect of one dialog page on a bitmap, and supplies what the dialog needs around
 * that: the page order, resetting of values, undo captions and frequency zones.
 * IEApplyPreviewEffect is the centre: it brings the bitmap to ie24RGB, turns percentages and
 * source pixels into sizes on that bitmap, and calls the page's worker. Colour maps go through
 * Bands, which may split the rows over threads; effects that look at neighbours or at the whole
 * image get the bitmap in one piece. The Fourier page turns its zones into a mask with
 * IEFrequencyMask before transforming back.
 */
#include "ieimage/proc/iepreviews.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/proc/iechannels.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/iedistort.h"
#include "ieimage/proc/iefft.h"
#include "ieimage/proc/iefill.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iemorph.h"
#include "ieimage/proc/iethreshold.h"
#include "ieimage/proc/ietransparency.h"
#include "platform/exception.h"

// The hooks are built on the first call and live until the process ends, so the reference stays
// valid. Every caller shares and may change the same object.
TIEProcDialogs& IEProcDialogs() {
  static TIEProcDialogs dialogs;
  return dialogs;
}

const std::vector<TPreviewsSelection>& IEPreviewPageList() {
  static const std::vector<TPreviewsSelection> pages = {
      ppeColorAdjust, ppeHSV,   ppeHSL,      ppeRGB, ppeUserFilter,      ppeEqualize, ppeBumpMap,
      ppeLens,        ppeWave,  ppeMorphing, ppeFFT, ppeGammaCorrection, ppeSharpen};
  return pages;
}

void IEResetPreviewParams(TIPDialogParams& p, TPreviewsSelection pages, const TIPDialogParams& to) {
  // Takes pointers to members and copies each named field when the page's bit is set. A field
  // added to TIPDialogParams has to be named in its page's line below, or a reset leaves it as it
  // was.
  const auto reset = [&](TPreviewsSelection page, auto... fields) {
    if (pages & page) ((p.*fields = to.*fields), ...);
  };
  using P = TIPDialogParams;
  reset(ppeColorAdjust, &P::Brightness, &P::Contrast);
  reset(ppeHSV, &P::HSVHue, &P::HSVSat, &P::HSVVal);
  reset(ppeHSL, &P::HSLHue, &P::HSLSat, &P::HSLLum);
  reset(ppeRGB, &P::RGBRed, &P::RGBGreen, &P::RGBBlue);
  reset(ppeUserFilter, &P::UserFilter);
  reset(ppeEqualize, &P::EqualizeAuto, &P::ThresholdLow, &P::ThresholdHigh, &P::LevelsBlack, &P::LevelsWhite);
  reset(ppeBumpMap, &P::BumpLightX, &P::BumpLightY, &P::BumpRadius, &P::BumpMix, &P::BumpColor);
  reset(ppeLens, &P::LensX, &P::LensY, &P::LensWidth, &P::LensHeight, &P::LensRefraction);
  reset(ppeWave, &P::WaveAmplitude, &P::WaveLength, &P::WavePhase, &P::WaveReflective);
  reset(ppeMorphing, &P::MorphFilter, &P::MorphWindow);
  reset(ppeFFT, &P::FFTGray, &P::FFTZones);
  reset(ppeGammaCorrection, &P::Gamma, &P::GammaChannels);
  reset(ppeSharpen, &P::SharpenSize, &P::SharpenAmount);
}

// Scale keeps its default of 1, so a caller working on a reduced copy has to set it. The means
// belong to the source, which lets the copy and the whole image spread their contrast about the
// same levels.
TIEPreviewSource IEPreviewSourceOf(TIEBitmap& source) {
  TIEPreviewSource s;
  IEGetAverageValues(source, s.MeanR, s.MeanG, s.MeanB);
  return s;
}

// Undoes the worker's own scaling so that the page's value acts linearly: 50 gives 5 and a factor
// of 1.5, while -50 gives -25, whose root 5 makes the factor 0.5. At -100 the factor reaches 0.
double IEPreviewContrastAmount(int value) {
  // The worker's factor is 1 + amount / 10 above 0 and 1 - sqrt(-amount) / 10 below.
  return value >= 0 ? value / 10.0 : -(static_cast<double>(value) * value) / 100.0;
}

namespace {

// A size in source pixels on a bitmap scale times as wide, at least minimum.
int Scaled(int pixels, double scale, int minimum) {
  // Halves round to the even number in the default rounding mode, so 5 pixels at scale 0.5 become
  // 2. The minimum keeps a window of 4 at scale 0.1 from rounding to 0.
  return std::max(minimum, static_cast<int>(std::nearbyint(pixels * scale)));
}
int Percent(int percent, int size) { return static_cast<int>(std::nearbyint(percent * size / 100.0)); }
// Repeats one level in the three low bytes, so 128 becomes 0x808080 and the channel order does not
// matter.
uint32_t Gray3(int v) {
  const auto c = static_cast<uint32_t>(std::clamp(v, 0, 255));
  return c | c << 8 | c << 16;
}

// A colour map (one pixel in, one out) over the rows of bitmap, split over
// workers bands; progress reports the mean of the bands.
template <class Map> void Bands(TIEBitmap& bitmap, int workers, const TIEProgressEvent& progress, Map map) {
  const int h = bitmap.GetHeight();
  // Rows of a file-stored bitmap are mapped one at a time: one thread only.
  workers = bitmap.GetLocation() == ieMemory ? std::clamp(workers, 1, std::max(1, h / 64)) : 1;
  // A band has at least 64 rows: 300 rows allow 4 workers, and fewer than 128 rows end up here,
  // with the caller's progress passed straight on.
  if (workers == 1) return map(0, h, progress);
  std::vector<std::atomic<int>> done(static_cast<size_t>(workers));
  // Each band stores only its own percentage and reads the others, hence the atomics. It runs
  // inside the bands' tasks, so progress has to bear calls from several of them at once.
  const auto report = [&](size_t band, int percent) {
    done[band] = percent;
    int sum = 0;
    for (const auto& d : done) sum += d;
    if (progress) progress(nullptr, sum / workers);
  };
  // Declared after done and report, which the tasks refer to, so it is destroyed before them when
  // an exception leaves the function.
  TIEThreadPool pool;
  for (int i = 0; i < workers; ++i) {
    // Neighbouring bands share a bound, so no row is missed or mapped twice: 200 rows over 3
    // workers split at 66 and 133. The product is taken in 64 bits to avoid overflow.
    const int y1 = static_cast<int>(int64_t{h} * i / workers), y2 = static_cast<int>(int64_t{h} * (i + 1) / workers);
    // The loop's variables are copied because a task may outlive its turn of the loop. Everything
    // else is held by reference, so WaitAll has to come before the return.
    pool.AddOrRun([&, i, y1, y2] {
      map(y1, y2, [&, i](TObject*, int percent) { report(static_cast<size_t>(i), percent); });
    });
  }
  pool.WaitAll();
}

void ApplyFFT(const TIPDialogParams& p, const TIEPreviewSource& source, TIEBitmap& bitmap,
              const TIEProgressEvent& progress, TIEBitmap* spectrum) {
  TIEFtImage ft;
  ft.OnProgress = progress;
  if (!ft.BuildFT(bitmap, p.FFTGray ? TIEFtImage::ieGray : TIEFtImage::ieColor))
    throw Exception("Not enough memory for the Fourier transform of " + std::to_string(bitmap.GetWidth()) + " x " +
                    std::to_string(bitmap.GetHeight()) + " pixels");
  if (!p.FFTZones.empty()) {
    TIEMask mask;
    IEFrequencyMask(p.FFTZones, ft.GetSize(), source.Scale, mask);
    ft.ClearMasked(mask, 0, 0);
  }
  // Taken after the zones are cleared, so the picture shows them cleared.
  if (spectrum) ft.GetFTImage(*spectrum);
  ft.GetImage(bitmap);
}

}  // namespace

void IEApplyPreviewEffect(TPreviewsSelection page, const TIPDialogParams& p, const TIEPreviewSource& source,
                          TIEBitmap& bitmap, const TIEProgressEvent& progress, int workers, TIEBitmap* spectrum) {
  if (bitmap.IsEmpty()) return;
  if (bitmap.GetPixelFormat() != ie24RGB) bitmap.ConvertPixelFormat(ie24RGB);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TIEProgressRecord record;
  record.Callback = progress;
  const double s = source.Scale;
  switch (page) {
    case ppeColorAdjust:
      // The means come from the whole source; means taken per band would leave visible seams
      // between the bands.
      Bands(bitmap, workers, progress, [&](int y1, int y2, const TIEProgressEvent& report) {
        IEContrastWorker(bitmap, IEPreviewContrastAmount(p.Contrast), source.MeanR, source.MeanG, source.MeanB, 0, y1,
                         w, y2, report, nullptr);
        IEIntensityRGBallWorker(bitmap, p.Brightness, p.Brightness, p.Brightness, 0, y1, w, y2, report, nullptr);
      });
      break;
    case ppeHSV:
      Bands(bitmap, workers, progress, [&](int y1, int y2, const TIEProgressEvent& report) {
        IEHSVvarWorker(bitmap, p.HSVHue, p.HSVSat, p.HSVVal, 0, y1, w, y2, report, nullptr);
      });
      break;
    case ppeHSL:
      Bands(bitmap, workers, progress, [&](int y1, int y2, const TIEProgressEvent& report) {
        IEHSLvarWorker(bitmap, p.HSLHue, p.HSLSat, p.HSLLum, 0, y1, w, y2, report, nullptr);
      });
      break;
    case ppeRGB:
      Bands(bitmap, workers, progress, [&](int y1, int y2, const TIEProgressEvent& report) {
        IEIntensityRGBallWorker(bitmap, p.RGBRed, p.RGBGreen, p.RGBBlue, 0, y1, w, y2, report, nullptr);
      });
      break;
    case ppeUserFilter: IEApplyFilter3x3(bitmap, p.UserFilter, 0, 0, w, h, record); break;
    case ppeEqualize:
      // Equalising needs the histogram of the whole image, so it runs once before the rows are
      // split. Threshold and levels then look at one pixel at a time and can follow each other
      // within a band.
      if (p.EqualizeAuto) IEHistAutoEqualizeWorker(bitmap, 0, 0, w, h, progress, nullptr);
      Bands(bitmap, workers, progress, [&](int y1, int y2, const TIEProgressEvent& report) {
        IEThresholdColorsWorker(bitmap, 0, y1, Gray3(p.ThresholdLow), Gray3(p.ThresholdHigh), 0, 0xFFFFFF, w, y2,
                                report, nullptr);
        IELevelsWorker(bitmap, 0, y1, Gray3(p.LevelsBlack), Gray3(p.LevelsWhite), w, y2, report, nullptr);
      });
      break;
    case ppeBumpMap:
      // Position and reach are shares of this bitmap's own size, so Scale is not needed. The radii
      // follow width and height separately, and neither falls below 1.
      IEBumpMapWorker(bitmap, Percent(p.BumpLightX, w), Percent(p.BumpLightY, h),
                      std::max(1, Percent(p.BumpRadius, w)), std::max(1, Percent(p.BumpRadius, h)), p.BumpMix,
                      IETColor2TRGBA(p.BumpColor, 0) & 0xFFFFFF, 0, 0, w, h, record);
      break;
    case ppeLens:
      IELensEffect(bitmap, Percent(p.LensX, w), Percent(p.LensY, h), Percent(p.LensWidth, w),
                   Percent(p.LensHeight, h), p.LensRefraction, record);
      break;
    case ppeWave:
      // The comparison serves as the minimum: an amplitude of 0 stays 0, while 8 at scale 0.05
      // gives 1 instead of vanishing.
      IEWaveEffect(bitmap, Scaled(p.WaveAmplitude, s, p.WaveAmplitude != 0), Scaled(p.WaveLength, s, 1), record,
                   p.WaveReflective, p.WavePhase);
      break;
    case ppeMorphing:
      // IEMorphFilter does nothing for a mode outside 0 to 3, so the value is clamped first; the
      // caption clamps it alike.
      IEMorphFilter(bitmap, Scaled(p.MorphWindow, s, 1), std::clamp(p.MorphFilter, 0, 3), 0, 0, w, h, progress,
                    nullptr);
      break;
    case ppeFFT: ApplyFFT(p, source, bitmap, progress, spectrum); break;
    case ppeGammaCorrection: IEGammaCorrect24(bitmap, p.GammaChannels, record, p.Gamma); break;
    case ppeSharpen: IESharpenLocalMean(bitmap, 0, 0, w, h, Scaled(p.SharpenSize, s, 1), p.SharpenAmount, record); break;
    // A value that is not exactly one known page changes nothing beyond the conversion to ie24RGB.
    default: break;
  }
}

std::string IEPreviewCaption(TPreviewsSelection page, const TIPDialogParams& p) {
  switch (page) {
    // Shows the converted amount, not the page's value: 50 appears as 5.
    case ppeColorAdjust: return IEProcCaption("Contrast", IEPreviewContrastAmount(p.Contrast), p.Brightness);
    case ppeHSV: return IEProcCaption("HSVvar", p.HSVHue, p.HSVSat, p.HSVVal);
    case ppeHSL: return IEProcCaption("HSLvar", p.HSLHue, p.HSLSat, p.HSLLum);
    case ppeRGB: return IEProcCaption("IntensityRGBall", p.RGBRed, p.RGBGreen, p.RGBBlue);
    case ppeUserFilter: {  // the filter as text: each coefficient over the divisor
      std::string text;
      IEFilterToText(p.UserFilter, text);
      return text;
    }
    case ppeEqualize:
      return IEProcCaption("Equalize", p.ThresholdLow, p.ThresholdHigh, p.LevelsBlack, p.LevelsWhite);
    case ppeBumpMap: return IEProcCaption("BumpMap", p.BumpLightX, p.BumpLightY, p.BumpRadius, p.BumpMix);
    case ppeLens: return IEProcCaption("Lens", p.LensX, p.LensY, p.LensWidth, p.LensHeight, p.LensRefraction);
    case ppeWave: return IEProcCaption("Wave", p.WaveAmplitude, p.WaveLength, p.WavePhase);
    case ppeMorphing: {
      static const char* const names[] = {"Maximum", "Minimum", "Opening", "Closing"};
      return IEProcCaption(names[std::clamp(p.MorphFilter, 0, 3)], p.MorphWindow);
    }
    case ppeFFT: return "FFT";
    case ppeGammaCorrection: return IEProcCaption("GammaCorrect", p.Gamma, p.GammaChannels);
    case ppeSharpen: return IEProcCaption("Sharpen", p.SharpenSize, p.SharpenAmount);
    default: return {};
  }
}

TIEFrequencyZone IEFrequencyZoneOf(int x1, int y1, int x2, int y2, int n, double scale) {
  // Pixel n / 2 is frequency 0. With n = 256 and scale 0.5, pixel 192 gives 64 * 0.5 / 256 = 0.125
  // cycles per source pixel; IEFrequencyMask turns that back into 192.
  const auto f = [&](int k) { return (k - n / 2) * scale / n; };
  return TIEFrequencyZone{f(std::min(x1, x2)), f(std::min(y1, y2)), f(std::max(x1, x2)), f(std::max(y1, y2))};
}

void IEFrequencyMask(const std::vector<TIEFrequencyZone>& zones, int n, double scale, TIEMask& mask) {
  mask.Allocate(n, n, 1);
  if (n <= 0 || scale <= 0) return;
  const auto pixel = [&](double f) {
    // Clamped while still a double, since converting an out-of-range value to int is undefined. At
    // n = 256 and scale 0.5, frequency 0.5 lands on 384 and becomes 256, so a zone wholly beyond
    // what the copy can hold fills nothing.
    return static_cast<int>(std::clamp(std::nearbyint(n / 2 + f * n / scale), 0.0, static_cast<double>(n)));
  };
  // A row at a time; the pixels at the row's ends grow the mask's bounds.
  const auto fill = [&](int x1, int y1, int x2, int y2) {
    const int from = std::max(x1, 0), to = std::min(x2, n) - 1;
    if (from > to) return;
    for (int y = std::max(y1, 0); y < std::min(y2, n); ++y) {
      mask.FillRow(1, from, to, y);
      mask.SetPixel(from, y, 1);
      mask.SetPixel(to, y, 1);
    }
  };
  for (const TIEFrequencyZone& z : zones) {
    const int x1 = pixel(z.U1), y1 = pixel(z.V1), x2 = pixel(z.U2), y2 = pixel(z.V2);
    fill(x1, y1, x2, y2);
    // The spectrum of a real image is symmetric about its centre, so both halves have to be
    // cleared alike. The + 1 keeps the ends exclusive: for n = 256, pixels 192 to 199 mirror to 64
    // down to 57, passed as 57 and 65. Pixel 0 would mirror to n, which fill cuts off.
    fill(n - x2 + 1, n - y2 + 1, n - x1 + 1, n - y1 + 1);  // the mirror: pixel k and n - k
  }
}

int IEPreviewDialogExtent(int value, int designValue, double dotsPerInch) {
  // The product is truncated: a design size of 421 at 120 dots per inch gives 526.
  return value >= 1 ? value : static_cast<int>(designValue * dotsPerInch / 96);
}
