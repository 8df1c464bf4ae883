// TIEImageProc: flip, crop to the selection, canvas size and clearing.
#include "ieimage/bitmap/iemask.h"
#include "ieimage/proc/ieflip.h"
#include "ieimage/proc/ieimageproc.h"

// Whole-image geometry changes and clearing, all working in place on FBitmap. The methods share
// one order: PrepareBitmap may refuse the work, the undo image is saved before a pixel changes,
// and Update then DoFinishWork close the operation. CropSel also depends on the current selection
// and its mask, while ImageResize may run Clear, with its whole sequence, as an inner step.
void TIEImageProc::Flip(int direction) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (FAutoUndo) SaveUndoCaptioned("Flip", ieuImage);
  IEFlipBitmap(*FBitmap, direction);
  Update();
  DoFinishWork();
}

void TIEImageProc::CropSel(bool alphaOnly) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (FAutoUndo) SaveUndoCaptioned("CropSel", ieuImage);
  int x1, y1, x2, y2, count;
  const TIEPoint* outline;
  TIEMask* mask;
  if (GetSelectionBounds(x1, y1, x2, y2, outline, count, mask) && mask && !mask->IsEmpty()) {
    if (alphaOnly) {
      // The mask's levels (a 1-bit mask as 0 and 255) become the alpha channel.
      TIEBitmap alpha;
      alpha.CopyFromTIEMask(mask);
      if (alpha.GetPixelFormat() == ie1g) alpha.SetPixelFormat(ie8g);
      // Alpha must match the image pixel for pixel, so a mask of another size leaves the channel
      // alone.
      if (alpha.GetWidth() == FBitmap->GetWidth() && alpha.GetHeight() == FBitmap->GetHeight()) {
        FBitmap->GetAlphaChannel()->Assign(&alpha);
        FBitmap->GetAlphaChannel()->ComputeFull();
      }
    } else {
      TIEBitmap cropped(x2 - x1, y2 - y1, FBitmap->GetPixelFormat());
      if (!cropped.IsEmpty()) {
        FBitmap->CopyPaletteTo(&cropped);
        // The background goes in first, so pixels that the masked copy does not write keep it.
        cropped.Fill(GetBackground());
        mask->CopyBitmapThrough(cropped, *FBitmap, true, false, true);
        TIEBitmap& alpha = *cropped.GetAlphaChannel();
        alpha.ComputeFull();
        const bool opaque = alpha.GetFull();
        FBitmap->Assign(&cropped);
        if (opaque) FBitmap->RemoveAlphaChannel(false, 0);
      }
    }
  }
  Update();
  DoFinishWork();
}

void TIEImageProc::ImageResize(int newWidth, int newHeight, int horizAlign, int vertAlign, int alphaFill) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (newWidth == 0 || newHeight == 0 || (newWidth == FBitmap->GetWidth() && newHeight == FBitmap->GetHeight()))
    return;
  if (FAutoUndo) SaveUndoCaptioned(IEProcCaption("ImageResize", newWidth, newHeight), ieuImage);
  // Both sides must be under 2: a 1 x 1 image is cleared, a 1 x 5 one is not.
  if (FBitmap->GetWidth() < 2 && FBitmap->GetHeight() < 2) Clear();
  // Called only for its effect: the channel has to exist before Resize can put alphaFill into it.
  if (alphaFill < 255) FBitmap->GetAlphaChannel();
  FBitmap->Resize(newWidth, newHeight, GetBackground(), alphaFill, horizAlign, vertAlign);
  Update();
  DoFinishWork();
}

void TIEImageProc::Clear() {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (FAutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  FBitmap->Fill(GetBackground());
  Update();
  DoFinishWork();
}
