// TIEImageProc: rotation of the whole image, its alpha channel alongside.
#include <memory>

#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ierotate.h"

void TIEImageProc::Rotate(double angle, bool antiAlias, int antialiasMode, TColor background) {
  if (angle == 0 || !PrepareBitmap(ieAnyFormat)) return;
  if (FAutoUndo) SaveUndoCaptioned(IEProcCaption("Rotate", angle), ieuImage);
  if (background == TColor(-1)) background = GetBackground();
  const TRGB rgb = IETColor2TRGB(background);
  // The alpha channel is turned on its own, uncovered corners transparent.
  std::unique_ptr<TIEBitmap> alpha;
  if (FBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(FBitmap->GetAlphaChannel());
    FBitmap->RemoveAlphaChannel(false, 0);
  }
  const TIEPixelFormat format = FBitmap->GetPixelFormat();
  if (!antiAlias || (format != ie24RGB && format != ie1g)) {
    if (alpha) IERotateNearest(*alpha, 0, nullptr, nullptr, angle);
    // A 1-bit image takes white corners for a background whose channels are all lit.
    const double fill = format == ie1g ? (rgb.r && rgb.g && rgb.b ? 1 : 0) : background;
    IERotateNearest(*FBitmap, fill, this, OnProgress, angle);
  } else if (antialiasMode != 0 && !IEIsRightAngle(angle) && format == ie24RGB) {
    if (alpha) IERotateSmooth8(*alpha, 0, antialiasMode, angle);
    IERotateSmooth24(*FBitmap, background, antialiasMode, this, OnProgress, angle);
  } else {
    if (alpha && format == ie1g) IERotate8(*alpha, 0, angle);
    else if (alpha) IERotateFast8(*alpha, true, 0, nullptr, nullptr, angle);
    IERotateFast(*FBitmap, true, this, OnProgress, uint32_t{rgb.b} | uint32_t{rgb.g} << 8 | uint32_t{rgb.r} << 16,
                 angle);
  }
  if (alpha) {
    alpha->ComputeFull();
    FBitmap->AttachAlphaChannel(std::move(alpha));
  }
  Update();
  DoFinishWork();
}
