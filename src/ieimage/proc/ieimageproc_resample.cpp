// TIEImageProc: scaling of the whole image.
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"

void TIEImageProc::ResampleTo(TIEBitmap& target, int newWidth, int newHeight, TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (w == 0 || h == 0 || (newWidth < 0 && newHeight < 0)) return;
  if (&target == FBitmap) {
    TIEBitmap scaled;
    scaled.SetMinFileSize(FBitmap->GetMinFileSize());
    ResampleTo(scaled, newWidth, newHeight, filter);
    if (!scaled.IsEmpty()) FBitmap->AssignTaking(scaled);
    return;
  }
  int width, height;
  IEResampledSize(w, h, newWidth, newHeight, width, height);
  target.FreeImage(true);
  // In the format the resampler gives, so that it is not made twice.
  if (!target.Allocate(width, height, IEResampledFormat(FBitmap->GetPixelFormat(), filter))) return;
  IEResampleBitmap(*FBitmap, target, filter, this, OnProgress);
  DoFinishWork();
}

void TIEImageProc::Resample(int newWidth, int newHeight, TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (FBitmap->GetWidth() == 0 || FBitmap->GetHeight() == 0) return;
  if (newWidth == FBitmap->GetWidth() && newHeight == FBitmap->GetHeight()) return;
  if (FAutoUndo) SaveUndoCaptioned(IEProcCaption("Resample", newWidth, newHeight), ieuImage);
  // The result is made beside the image and takes its place without a copy.
  TIEBitmap scaled;
  scaled.SetMinFileSize(FBitmap->GetMinFileSize());
  ResampleTo(scaled, newWidth, newHeight, filter);
  if (!scaled.IsEmpty()) FBitmap->AssignTaking(scaled);
  Update();
  DoFinishWork();
}
