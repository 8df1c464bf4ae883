// TIEImageProc: the effect preview dialog over a copy of the image or of
// the selection, and its result put back through the selection mask.
#include "ieimage/bitmap/iemask.h"
#include "ieimage/proc/ieimageproc.h"

// Runs an effect dialog on a 24-bit copy of the selected rectangle and writes the accepted result
// back. The request carries settings, callbacks and the source to the dialog, and brings back the
// result, its caption and the lock state. FBitmap stays unchanged until a non-empty result
// arrives; only then is undo saved and the bitmap prepared as 24-bit. Without a usable mask the
// result is copied as a rectangle, otherwise through the mask.
bool TIEImageProc::DoPreviews(TPreviewsSelection pages, bool sizeable, int width, int height, int left, int top) {
  // Whatever happens below, the end of the work is reported.
  struct TFinish {
    TIEImageProc& Proc;
    ~TFinish() { Proc.DoFinishWork(); }
  } finish{*this};
  if (!PrepareBitmap(ieAnyFormat) || (FBitmap->GetWidth() < 2 && FBitmap->GetHeight() < 2)) return false;
  int x1, y1, x2, y2;
  const TIEPoint* outline;
  int outlineCount;
  TIEMask* mask;
  // A mask left over after the selection ended does not restrict the work.
  if (!GetSelectionBounds(x1, y1, x2, y2, outline, outlineCount, mask)) mask = nullptr;

  TIEEffectPreviews request;
  request.Pages = pages;
  request.Sizeable = sizeable;
  request.Width = width, request.Height = height, request.Left = left, request.Top = top;
  request.Background = GetBackground();
  request.LockPreview = FPreviewsParams & prppDefaultLockPreview;
  request.ShowResetButton = FPreviewsParams & prppShowResetButton;
  request.HardReset = FPreviewsParams & prppHardReset;
  request.ResetAllTabs = !(FPreviewsParams & prppResetSelectedTab);
  request.Language = FMsgLanguage;
  request.Font = FPreviewFont;
  request.OnProgress = OnProgress;
  request.Sender = this;
  request.FilterFolder = FFilterFolder;
  // The dialog gets pointers to these members, so what it changes there outlives the call.
  request.Params = &FIPDialogParams;
  request.PreviewList = &FPreviewList;
  if (OnPreview) request.OnPreview = [this](void* form) { OnPreview(this, form); };

  // The source: the rectangle of the work bitmap (with its alpha), as 24-bit.
  TIEBitmap source(x2 - x1, y2 - y1, FBitmap->GetPixelFormat());
  if (source.IsEmpty()) return false;
  FBitmap->CopyPaletteTo(&source);
  FBitmap->CopyRectTo(source, x1, y1, 0, 0, x2 - x1, y2 - y1);
  if (FBitmap->HasAlphaChannel()) {
    TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
    alpha.CopyRectTo(*source.GetAlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
    // The flag is taken from the whole image's alpha, not worked out again for the rectangle.
    source.GetAlphaChannel()->SetFull(alpha.GetFull());
  }
  if (source.GetPixelFormat() != ie24RGB && !source.ConvertPixelFormat(ie24RGB)) return false;
  request.Source = &source;

  const auto& dialog = IEProcDialogs().EffectPreviews;
  if (!dialog || !dialog(request)) return false;
  TIEBitmap& result = request.Result;
  // The lock state is stored before the result is checked, so it is kept even when the dialog
  // returns an empty image.
  if (request.LockPreview) FPreviewsParams |= prppDefaultLockPreview;
  else FPreviewsParams &= static_cast<TPRPreviewsParams>(~prppDefaultLockPreview);
  if (result.IsEmpty()) return false;
  // Undo comes before PrepareBitmap, which now accepts 24-bit only, so that it is saved ahead of
  // any change of format.
  if (FAutoUndo) SaveUndoCaptioned(request.Caption, ieuImage);
  if (!PrepareBitmap(IEPixelFormats({ie24RGB}))) return false;
  if (result.GetPixelFormat() != ie24RGB) result.ConvertPixelFormat(ie24RGB);
  const int w = FBitmap->GetWidth(), h = FBitmap->GetHeight();
  if (!mask || mask->IsEmpty() || (x1 <= 0 && y1 <= 0 && x2 > w && y2 > h)) {
    const int rw = result.GetWidth(), rh = result.GetHeight();
    // An effect may change the size: a 100 x 80 image with an 80 x 100 result is resized before
    // the copy.
    if (rw != w || rh != h) FBitmap->Resize(rw, rh, 0, 255, 0, 0);
    result.CopyRectTo(*FBitmap, 0, 0, x1, y1, rw, rh);
    if (result.HasAlphaChannel()) {
      TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
      result.GetAlphaChannel()->CopyRectTo(alpha, 0, 0, x1, y1, rw, rh);
      alpha.SetFull(false);
    }
  } else {
    // Here the small result goes back into the full image, the reverse of the copy in CropSel,
    // hence the opposite flags.
    mask->CopyBitmapThrough(*FBitmap, result, false, true, false);
    if (result.HasAlphaChannel() && !result.GetAlphaChannel()->GetFull()) {
      TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
      mask->CopyBitmapThrough(alpha, *result.GetAlphaChannel(), false, true, false);
      alpha.SetFull(false);
    }
  }
  Update();
  return true;
}
