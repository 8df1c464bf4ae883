// TIEImageProc: crop to a rectangle, automatic crop, tiling and the crop to
// the non-transparent pixels. They work on the whole image, any format.
#include <algorithm>
#include <climits>

#include "ieimage/proc/iecrop.h"
#include "ieimage/proc/ieimageproc.h"

void TIEImageProc::Crop(int x1, int y1, int x2, int y2) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1) return;
  if (x2 < x1 || y2 < y1 || int64_t{x2} - x1 >= INT_MAX || int64_t{y2} - y1 >= INT_MAX) return;
  TIEBitmap cropped;
  cropped.SetMinFileSize(FBitmap->GetMinFileSize());
  cropped.SetRowAlign(FBitmap->GetRowAlign());
  cropped.Allocate(x2 - x1 + 1, y2 - y1 + 1, FBitmap->GetPixelFormat());
  if (cropped.IsEmpty()) return;
  if (FAutoUndo) SaveUndoCaptioned("Crop", ieuImage);
  // What lies outside the image takes the background (opaque), never old memory.
  FBitmap->CopyPaletteTo(&cropped);
  cropped.Fill(GetBackground());
  // The part of the rectangle inside the image, and where it lands.
  const int sx = std::max(x1, 0), sy = std::max(y1, 0);
  const int cw = std::min(x2, w - 1) - sx + 1, ch = std::min(y2, h - 1) - sy + 1;
  auto copyInside = [&](TIEBitmap& from, TIEBitmap& to) {
    if (cw > 0 && ch > 0) from.CopyRectTo(to, sx, sy, sx - x1, sy - y1, cw, ch);
  };
  copyInside(*FBitmap, cropped);
  if (FBitmap->HasAlphaChannel()) {
    TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
    TIEBitmap& croppedAlpha = *cropped.GetAlphaChannel();
    copyInside(alpha, croppedAlpha);
    croppedAlpha.ComputeFull();
    const bool full = croppedAlpha.GetFull();
    FBitmap->TakeImage(cropped);  // without a copy where it can (the alpha channel stays cropped's)
    FBitmap->GetAlphaChannel()->AssignTaking(croppedAlpha);
    FBitmap->GetAlphaChannel()->SetFull(full);
  } else {
    FBitmap->TakeImage(cropped);
  }
  Update();
  DoFinishWork();
}

void TIEImageProc::Crop(const TIECropRect& rect) { Crop(rect.Left, rect.Top, rect.Right, rect.Bottom); }

TIECropRect TIEImageProc::AutoCrop(int tolerance, bool doCrop, TRGB background) {
  TIECropRect bounds;
  if (!PrepareBitmap(ieAnyFormat)) return bounds;
  // An image of background only keeps its size.
  if (IEContentBounds(*FBitmap, tolerance, background, bounds) && doCrop) Crop(bounds);
  return bounds;
}

void TIEImageProc::MakeTile(int columns, int rows) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (columns < 1 || rows < 1 || int64_t{columns} * w > INT_MAX || int64_t{rows} * h > INT_MAX) return;
  if (FAutoUndo) SaveUndoCaptioned("MakeTile", ieuImage);
  if (FBitmap->Resize(columns * w, rows * h, 0, 255, 0, 0)) {
    TIEBitmap* alpha = FBitmap->HasAlphaChannel() ? FBitmap->GetAlphaChannel() : nullptr;
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r) {
        if (c == 0 && r == 0) continue;
        FBitmap->CopyRectTo(*FBitmap, 0, 0, c * w, r * h, w, h);
        if (alpha) alpha->CopyRectTo(*alpha, 0, 0, c * w, r * h, w, h);
      }
  }
  Update();
  DoFinishWork();
}

void TIEImageProc::CropToAlphaBounds() {
  if (!PrepareBitmap(ieAnyFormat)) return;
  TIECropRect bounds{0, 0, FBitmap->GetWidth() - 1, FBitmap->GetHeight() - 1};
  // Every pixel transparent: nothing to hold, no crop.
  if (FBitmap->HasAlphaChannel() && !IEAlphaBounds(*FBitmap->GetAlphaChannel(), bounds)) return;
  const bool autoUndo = FAutoUndo;
  FAutoUndo = false;
  Crop(bounds);
  FAutoUndo = autoUndo;
}
