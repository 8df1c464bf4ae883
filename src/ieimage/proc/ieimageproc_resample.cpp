// TIEImageProc: scaling of the whole image.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"

namespace {
// A side's new size by the rules of ResampleTo; 64-bit products, at least 1.
int NewSide(int asked, int current, int64_t otherNew, int otherCurrent) {
  int64_t side;
  if (asked == -1) side = int64_t{current} * otherNew / otherCurrent;
  else if (asked == 0) side = current;
  else side = std::llabs(int64_t{asked});
  return static_cast<int>(std::clamp<int64_t>(side, 1, INT32_MAX));
}
}  // namespace

void TIEImageProc::ResampleTo(TIEBitmap& target, int newWidth, int newHeight, TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (w == 0 || h == 0 || (newWidth < 0 && newHeight < 0)) return;
  if (&target == FBitmap) {
    TIEBitmap scaled;
    ResampleTo(scaled, newWidth, newHeight, filter);
    if (!scaled.IsEmpty()) FBitmap->Assign(&scaled);
    return;
  }
  // -1 with 0 for the height keeps the current height (and so the width).
  const int width = NewSide(newWidth, w, newHeight == 0 ? h : newHeight, h);
  const int height = NewSide(newHeight, h, width, w);
  target.FreeImage(true);
  if (!target.Allocate(width, height, FBitmap->GetPixelFormat())) return;
  IEResampleBitmap(*FBitmap, target, filter, this, OnProgress);
  DoFinishWork();
}

void TIEImageProc::Resample(int newWidth, int newHeight, TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (FBitmap->GetWidth() == 0 || FBitmap->GetHeight() == 0) return;
  if (newWidth == FBitmap->GetWidth() && newHeight == FBitmap->GetHeight()) return;
  if (FAutoUndo) SaveUndoCaptioned(IEProcCaption("Resample", newWidth, newHeight), ieuImage);
  TIEBitmap scaled;
  ResampleTo(scaled, newWidth, newHeight, filter);
  if (!scaled.IsEmpty()) FBitmap->Assign(&scaled);
  Update();
  DoFinishWork();
}
