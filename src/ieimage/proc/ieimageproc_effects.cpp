// TIEImageProc: shadows, rank filters, edges, fill and gamma, black-and-white
// clean-up, distortions, sharpening, histogram contrast, automatic
// enhancement and the Fourier transform.
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieblur.h"
#include "ieimage/proc/iedistort.h"
#include "ieimage/proc/ieedge.h"
#include "ieimage/proc/ieenhance.h"
#include "ieimage/proc/iefft.h"
#include "ieimage/proc/iefill.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iemorph.h"
#include "ieimage/proc/ienoise.h"
#include "ieimage/proc/iesharp.h"

namespace {
// Applies effects by passing the image to worker functions in one of two ways. Most methods give
// ProcessInFrame the accepted formats, a caption and a lambda that runs the worker on the bitmap
// it receives. The shadows, EdgeDetect and the Fourier methods work on FBitmap directly, so they
// call PrepareBitmap, Update and DoFinishWork themselves.
constexpr TIEPixelFormatSet EffectsOnly24 = IEPixelFormats({ie24RGB});
// The rank filters have one worker for ie24RGB and another for ie1g, so they accept both formats.
constexpr TIEPixelFormatSet MorphFormats = IEPixelFormats({ie1g, ie24RGB});

// Red ends up in the high byte and blue in the low one: r = 0x12, g = 0x34, b = 0x56 gives
// 0x123456. The cast keeps the shift of red in unsigned arithmetic.
uint32_t EffectsPackRGB(TRGB c) { return c.b | (c.g << 8) | (static_cast<uint32_t>(c.r) << 16); }
uint32_t PackColor(TColor color) { return EffectsPackRGB(IETColor2TRGB(color)); }
}  // namespace

void TIEImageProc::AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize, TColor color,
                                 int intensity) {
  // A shadow is built from the whole image, with no regard to a selection, so an empty bitmap
  // stops here before undo is saved.
  if (!PrepareBitmap(ieAnyFormat) || FBitmap->IsEmpty()) return;
  if (FAutoUndo) SaveUndoCaptioned("AddSoftShadow", ieuImage);
  IESoftShadow(*FBitmap, offsetX, offsetY, this, OnProgress, PackColor(color), adaptSize, intensity, radius);
  Update();
  DoFinishWork();
}

void TIEImageProc::AddInnerShadow(double radius, int offsetX, int offsetY, TColor color) {
  if (!PrepareBitmap(ieAnyFormat) || FBitmap->IsEmpty()) return;
  if (FAutoUndo) SaveUndoCaptioned("AddInnerShadow", ieuImage);
  IEInnerShadow(*FBitmap, offsetX, offsetY, this, OnProgress, PackColor(color), radius);
  Update();
  DoFinishWork();
}

namespace {
// Colour worker mode and binary worker type of each rank filter.
struct TMorph {
  // Goes into the caption, together with the n of the call.
  const char* Name;
  // Mode is read by IEMorphFilter alone; Type and Passes are read by IEMorphFilterBW alone.
  int Mode, Type, Passes;
};
// The two workers number the operations differently, so one value cannot be derived from the
// other: Opening is mode 2 but type 4, while Closing is 3 in both. Opening and Closing take two
// passes in the binary worker, Maximum and Minimum one.
constexpr TMorph MaximumOp{"Maximum", 0, 1, 1}, MinimumOp{"Minimum", 1, 2, 1}, OpeningOp{"Opening", 2, 4, 2},
    ClosingOp{"Closing", 3, 3, 2};
}  // namespace

// Defines one public rank filter per use. The format is tested inside the lambda, on the bitmap
// actually received, to choose between the colour and the binary worker. In the colour case the
// bounds are passed on; the binary worker gets the bitmap without them.
#define IE_MORPH_METHOD(Method, Op)                                                                        \
  void TIEImageProc::Method(int n) {                                                                       \
    ProcessInFrame(MorphFormats, IEProcCaption(Op.Name, n), [&](TIEBitmap& b, int x1, int y1, int x2, int y2) { \
      if (b.GetPixelFormat() == ie24RGB) IEMorphFilter(b, n, Op.Mode, x1, y1, x2, y2, OnProgress, this);    \
      else if (b.GetPixelFormat() == ie1g) IEMorphFilterBW(b, Op.Passes, Op.Type, n, true, OnProgress, this); \
    });                                                                                                    \
  }
IE_MORPH_METHOD(Maximum, MaximumOp)
IE_MORPH_METHOD(Minimum, MinimumOp)
IE_MORPH_METHOD(Opening, OpeningOp)
IE_MORPH_METHOD(Closing, ClosingOp)
#undef IE_MORPH_METHOD

void TIEImageProc::EdgeDetect(int windowSize, int thinning, double ratio, double smoothing, bool hysteresis) {
  if (!PrepareBitmap(EffectsOnly24)) return;
  if (FAutoUndo) SaveUndoCaptioned("EdgeDetect", ieuImage);
  // The same bitmap is source and destination, so the edges replace the image.
  IEEdgeDetect(*FBitmap, *FBitmap, windowSize, ProgressRecord(), hysteresis, thinning, smoothing, ratio);
  Update();
  DoFinishWork();
}

void TIEImageProc::Fill(TRGB color) {
  ProcessInFrame(ieAnyFormat, "Fill", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    // The worker takes the upper left corner before the colour and the lower right one after it;
    // IEPaintMark below follows the same order.
    IEFillColor(b, x1, y1, EffectsPackRGB(color), x2, y2, ProgressRecord());
  });
}

void TIEImageProc::PaintMark(int distance, TRGB color) {
  ProcessInFrame(EffectsOnly24, "PaintMark", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEPaintMark(b, x1, y1, EffectsPackRGB(color), distance, x2, y2, ProgressRecord());
  });
}

void TIEImageProc::GammaCorrect(double gamma, int channels) {
  // The bounds are left unnamed because the gamma workers take none and process the bitmap they
  // are given. Other lambdas below do the same.
  ProcessInFrame(IEPixelFormats({ie24RGB, ieRGB48}), "GammaCorrect", [&](TIEBitmap& b, int, int, int, int) {
    if (b.GetPixelFormat() == ie24RGB) IEGammaCorrect24(b, channels, ProgressRecord(), gamma);
    else IEGammaCorrect48(b, channels, ProgressRecord(), gamma);
  });
}

void TIEImageProc::RemoveIsolatedPixels(int colorBit, int n) {
  // Leaves before ProcessInFrame, so a zero n does not touch the image at all.
  if (n == 0) return;
  ProcessInFrame(IEPixelFormats({ie1g}), "RemoveIsolatedPixels", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IERemoveIsolatedPixels(b, x1, y1, n, colorBit, x2, y2);
  });
}

void TIEImageProc::RemoveNoise(int iterations, int invert) {
  if (iterations == 0) return;
  ProcessInFrame(IEPixelFormats({ie1g}), "RemoveNoise", [&](TIEBitmap& b, int, int, int, int) {
    // The worker expects a bool, so any nonzero invert counts as true.
    IEKFill(b, true, true, invert != 0, 3, iterations);
  });
}

void TIEImageProc::Lens(int x, int y, int width, int height, double refraction) {
  ProcessInFrame(EffectsOnly24, "Lens", [&](TIEBitmap& b, int, int, int, int) {
    // The position and size of the lens are passed on as the caller gave them; they are not
    // shifted by the bounds of the frame.
    IELensEffect(b, x, y, width, height, refraction, ProgressRecord());
  });
}

void TIEImageProc::Wave(int amplitude, int waveLength, int phase, bool reflective) {
  ProcessInFrame(EffectsOnly24, "Wave", [&](TIEBitmap& b, int, int, int, int) {
    IEWaveEffect(b, amplitude, waveLength, ProgressRecord(), reflective, phase);
  });
}

void TIEImageProc::AutoSharp(int intensity, double ratio) {
  ProcessInFrame(EffectsOnly24, "AutoSharp",
                 [&](TIEBitmap& b, int, int, int, int) { IEAutoSharp(b, intensity, ratio, ProgressRecord()); });
}

void TIEImageProc::Contrast2(double x) {
  ProcessInFrame(EffectsOnly24, "Contrast2", [&](TIEBitmap& b, int, int, int, int) {
    // The worker computes in float, so digits of x beyond float precision are lost here.
    // AdjustLumSatHistogram narrows its values in the same way.
    IEHistogramContrast(b, static_cast<float>(x), ProgressRecord());
  });
}

void TIEImageProc::AdjustLumSatHistogram(double saturation, double value) {
  ProcessInFrame(EffectsOnly24, "AdjustLumSatHistogram", [&](TIEBitmap& b, int, int, int, int) {
    IEHistogramLumSat(b, static_cast<float>(saturation), static_cast<float>(value), ProgressRecord());
  });
}

void TIEImageProc::AutoImageEnhance1(int targetWidth, int slope, int limit, int radius) {
  ProcessInFrame(EffectsOnly24, "AutoImageEnhance1", [&](TIEBitmap& b, int, int, int, int) {
    IEAutoEnhanceACE(b, targetWidth, slope, limit, radius, ProgressRecord());
  });
}

void TIEImageProc::AutoImageEnhance2(int scales, int distribution, double variance, int largestScale,
                                     bool luminanceOnly) {
  ProcessInFrame(EffectsOnly24, "AutoImageEnhance2", [&](TIEBitmap& b, int, int, int, int) {
    // Only the variance is narrowed to float; the other arguments go through unchanged.
    IEAutoEnhanceMSR(b, scales, distribution, static_cast<float>(variance), largestScale, luminanceOnly,
                     ProgressRecord());
  });
}

void TIEImageProc::AutoImageEnhance3(int saturation, double exponent) {
  ProcessInFrame(EffectsOnly24, "AutoImageEnhance3", [&](TIEBitmap& b, int, int, int, int) {
    IEAutoEnhanceAdapt(b, saturation, exponent, ProgressRecord());
  });
}

void TIEImageProc::FTCreateImage(TIEFtImage& ft) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  // The result is written into the work bitmap, replacing what it showed; ft stays with the
  // caller.
  ft.GetFTImage(*FBitmap);
  Update();
  DoFinishWork();
}

void TIEImageProc::FTConvertFrom(TIEFtImage& ft) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  // Data flows from ft to the work bitmap here as well, so ft must already hold a transform when
  // this is called.
  ft.GetImage(*FBitmap);
  Update();
  DoFinishWork();
}
