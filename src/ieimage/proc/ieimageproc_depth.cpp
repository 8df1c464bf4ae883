// TIEImageProc: colour-depth changes, the negative and the colour count.
#include "ieimage/bitmap/iemask.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/ieimageproc.h"

namespace {
// Changes the colour depth of the work bitmap, negates it and counts its colours. The depth
// changes act on the whole image and share one order: prepare, save undo, convert, Update,
// DoFinishWork. ConvertToGray and Negative go through ProcessInFrame instead, which gives them
// bounds to work in.
constexpr TIEPixelFormatSet DepthOnly24 = IEPixelFormats({ie24RGB});
// Every format but ie8p.
constexpr TIEPixelFormatSet NotPalette = static_cast<TIEPixelFormatSet>(
    IEPixelFormats({ie1g, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB}));
}  // namespace

void TIEImageProc::ReduceColors(int n, bool threshold, TRGB* palette, const std::string& caption) {
  if (!PrepareBitmap(DepthOnly24)) return;
  if (FAutoUndo) SaveUndoCaptioned(caption, ieuImage);
  // Fewer than three colours means black and white, by threshold or by ordered dithering; n = 3 to
  // 1024 goes to the quantizer.
  if (n < 3) {
    if (threshold) IEConvertToBWThreshold(*FBitmap, -1, ProgressRecord());
    else IEConvertToBWOrdered(*FBitmap, ProgressRecord());
    // The black-and-white converters return no palette, so it is written here. A caller's array
    // needs room for two entries even when n is 1.
    if (palette) {
      palette[0] = TRGB{0, 0, 0};
      palette[1] = TRGB{255, 255, 255};
    }
  } else if (n <= 1024) {
    IEQuantizeBitmap(*FBitmap, n, palette, OnProgress, this);
  }
  Update();
  DoFinishWork();
}

void TIEImageProc::ConvertTo(int n, bool threshold) { ReduceColors(n, threshold, nullptr, IEProcCaption("ConvertTo", n)); }

void TIEImageProc::ConvertToPalette(int n, TRGB* palette, bool threshold) {
  // Returns before ReduceColors, so a request for no colours leaves neither a change nor an undo
  // entry.
  if (n == 0) return;
  ReduceColors(n, threshold, palette, "ConvertToPalette");
}

void TIEImageProc::ConvertToBWOrdered() {
  if (!PrepareBitmap(DepthOnly24)) return;
  if (FAutoUndo) SaveUndoCaptioned("ConvertToBWOrdered", ieuImage);
  IEConvertToBWOrdered(*FBitmap, ProgressRecord());
  Update();
  DoFinishWork();
}

void TIEImageProc::ConvertToBWThreshold(int threshold) {
  if (!PrepareBitmap(DepthOnly24)) return;
  if (FAutoUndo) SaveUndoCaptioned(IEProcCaption("ConvertToBWThreshold", threshold), ieuImage);
  IEConvertToBWThreshold(*FBitmap, threshold, ProgressRecord());
  Update();
  DoFinishWork();
}

void TIEImageProc::ConvertTo24Bit() {
  // The format is tested before PrepareBitmap runs, so the current bitmap is fetched from the view
  // first.
  if (FView) FBitmap = FView->GetIEBitmap();
  // Only ie1g images are expanded; any other format returns unchanged, without an undo entry.
  if (FBitmap && FBitmap->GetPixelFormat() != ie1g) return;
  if (!PrepareBitmap(IEPixelFormats({ie1g}))) return;
  if (FAutoUndo) SaveUndoCaptioned("ConvertTo24Bit", ieuImage);
  TIEBitmap copy;
  // FBitmap is the destination of the expansion, so its pixels are read from a copy.
  copy.Assign(FBitmap);
  IEExpand1To24Bitmap(copy, *FBitmap, ProgressRecord());
  Update();
  DoFinishWork();
}

void TIEImageProc::ConvertToGray() {
  ProcessInFrame(DepthOnly24, "ConvertToGray", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEConvertToGray(b, x1, y1, x2, y2, OnProgress, this);
  });
}

void TIEImageProc::Negative() {
  // A palette image negates its palette, which a selection copy cannot carry
  // back: with a selection it is worked on as ie24RGB.
  TIEPixelFormatSet allowed = ieAnyFormat;
  int x1, y1, x2, y2, count;
  const TIEPoint* outline;
  TIEMask* mask;
  // This runs before PrepareBitmap, so FBitmap may still be null and is checked here.
  if (GetSelectionBounds(x1, y1, x2, y2, outline, count, mask) && mask && !mask->IsEmpty() && FBitmap &&
      FBitmap->GetPixelFormat() == ie8p)
    allowed = NotPalette;
  ProcessInFrame(allowed, "Negative", [&](TIEBitmap& b, int bx1, int by1, int bx2, int by2) {
    IENegative(b, bx1, by1, bx2, by2, OnProgress, this);
  });
}

int TIEImageProc::CalcImageNumColors() {
  if (!PrepareBitmap(ieAnyFormat)) return 0;
  int x1, y1, x2, y2, count;
  const TIEPoint* outline;
  TIEMask* mask;
  // The result is ignored because the bounds are used with or without a selection.
  GetSelectionBounds(x1, y1, x2, y2, outline, count, mask);
  return IECalcImageNumColors(*FBitmap, x1, y1, x2, y2);
}
