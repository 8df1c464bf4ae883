// TIEImageProc: colour adjustments of the selection (or the whole image).
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iethreshold.h"

namespace {
// Adjusts colours by handing a worker to ProcessInFrame, which supplies the bitmap to change and
// the bounds to work in. Each caption passed along names the operation, in most cases with its
// parameters. GetHistogram only reads, so it prepares the bitmap and finds the selection itself.
constexpr TIEPixelFormatSet Only24 = IEPixelFormats({ie24RGB});
}  // namespace

void TIEImageProc::HSLvar(int hue, int sat, int lum) {
  ProcessInFrame(Only24, IEProcCaption("HSLvar", hue, sat, lum), [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEHSLvarWorker(b, hue, sat, lum, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::HSVvar(int hue, int sat, int val) {
  ProcessInFrame(Only24, IEProcCaption("HSVvar", hue, sat, val), [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEHSVvarWorker(b, hue, sat, val, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::IntensityRGBall(int r, int g, int b) {
  ProcessInFrame(Only24, IEProcCaption("IntensityRGBall", r, g, b),
                 [&](TIEBitmap& bitmap, int x1, int y1, int x2, int y2) {
                   IEIntensityRGBallWorker(bitmap, r, g, b, x1, y1, x2, y2, OnProgress, this);
                 });
}

void TIEImageProc::Contrast(double amount) {
  ProcessInFrame(Only24, IEProcCaption("Contrast", amount), [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    // The means are those of the whole image, also when a selection is worked on.
    int meanR, meanG, meanB;
    // Read from FBitmap and not from b, since b can be a copy that holds just the selection.
    IEGetAverageValues(*FBitmap, meanR, meanG, meanB);
    IEContrastWorker(b, amount, meanR, meanG, meanB, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::HistAutoEqualize() {
  ProcessInFrame(Only24, "HistAutoEqualize", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEHistAutoEqualizeWorker(b, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::Merge(TIEBitmap& other, int percent) {
  ProcessInFrame(Only24, IEProcCaption("Merge", percent), [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEMergeWorker(b, other, percent, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::MergeVclBitmap(TBitmap& other, int percent) {
  TIEBitmap wrapper;
  // Merge takes a TIEBitmap, so the VCL bitmap is wrapped for the length of this call; the wrapper
  // must outlive Merge.
  wrapper.EncapsulateVclBitmap(&other, false);
  Merge(wrapper, percent);
  DoFinishWork();
}

void TIEImageProc::GetHistogram(THistogram& histogram) {
  // Cleared before anything can fail, so the caller gets all zeros when the bitmap cannot be
  // prepared.
  histogram.fill(THistogramItem{});
  if (!PrepareBitmap(Only24)) return;
  int x1, y1, x2, y2;
  const TIEPoint* outline;
  int outlineCount;
  TIEMask* mask;
  // Without a selection the mask is dropped, but the bounds are still used below:
  // GetSelectionBounds has to fill them even when it returns false.
  if (!GetSelectionBounds(x1, y1, x2, y2, outline, outlineCount, mask)) mask = nullptr;
  IEHistogram(*FBitmap, histogram, x1, y1, x2, y2, mask);
}
