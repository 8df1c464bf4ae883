// TIEImageProc: attachment and the operation frame.
#include "ieimage/proc/ieimageproc.h"

#include "ieimage/bitmap/iemask.h"

// ---- construction and attachment

TIEImageProc::TIEImageProc(TObject* owner) : FAutoUndo(owner != nullptr) { SetOwnBitmap(); }

// Passing no owner leaves AutoUndo off. Attaching then frees the empty bitmap the constructor
// made, and the caller must keep bitmap alive while the processor uses it.
std::unique_ptr<TIEImageProc> TIEImageProc::CreateFromBitmap(TIEBitmap* bitmap) {
  auto proc = std::make_unique<TIEImageProc>();
  proc->SetAttachedBitmap(bitmap);
  return proc;
}

// The handler registered with the view captures this, so it has to be removed before the processor
// is gone.
TIEImageProc::~TIEImageProc() { DetachView(); }

void TIEImageProc::DetachView() {
  if (FView) FView->RemoveBitmapChangeEvent(FViewHandle);
  FView = nullptr;
  FViewHandle = 0;
}

void TIEImageProc::SetOwnBitmap() {
  FOwnedBitmap = std::make_unique<TIEBitmap>();
  FBitmap = FOwnedBitmap.get();
}

void TIEImageProc::SetAttachedBitmap(TIEBitmap* bitmap) {
  // The view stays attached and registered, so that its going away is still heard.
  if (!bitmap && FView) return;
  // With no view attached, a null bitmap gets this far and leaves the processor without a work
  // bitmap; PrepareBitmap then returns false.
  DetachView();
  FOwnedBitmap.reset();
  FBitmap = bitmap;
}

void TIEImageProc::SetAttachedIEImage(TIEView* view) {
  DetachView();
  if (!view) {
    SetOwnBitmap();
    return;
  }
  FView = view;
  FOwnedBitmap.reset();
  FBitmap = view->GetIEBitmap();
  FViewHandle = view->RegisterBitmapChangeEvent([this](TIEView*, bool destroying) { ViewChange(destroying); });
}

void TIEImageProc::ViewChange(bool destroying) {
  if (!destroying) {
    FBitmap = FView->GetIEBitmap();
    return;
  }
  // The view's bitmap goes with it: the processor falls back to an own one.
  FView = nullptr;
  // The handle is dropped without RemoveBitmapChangeEvent because the view is being destroyed;
  // with FView null, a later DetachView makes no call on it.
  FViewHandle = 0;
  SetOwnBitmap();
}

TColor TIEImageProc::GetBackground() const { return FView ? FView->GetBackground() : FBackground; }

// While a view is attached FBackground keeps its value, so the processor's own colour applies
// again after detaching.
void TIEImageProc::SetBackground(TColor color) {
  if (FView) FView->SetBackground(color);
  else FBackground = color;
}

// ---- operation frame

namespace {

// The range test comes first so that the shift count stays within the 16 bits of the set.
bool InSet(TIEPixelFormatSet set, int format) { return format >= 0 && format <= 15 && (set >> format) & 1; }

// Formats to convert to, best first, by current format.
constexpr TIEPixelFormat Preferences[IEPixelFormatCount][7] = {
    /* ieNull   */ {},
    /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB},
    /* ie8p     */ {ie24RGB, ieCMYK, ieRGB48, ieCIELab},
    /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48},
    /* ie16g    */ {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK},
    /* ie24RGB  */ {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g},
    /* ie32f    */ {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab},
    /* ieCMYK   */ {ie24RGB, ieRGB48, ieCIELab, ie8g},
    /* ieRGB48  */ {ie24RGB, ieCMYK, ieCIELab, ie16g},
    /* ieCIELab */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
    /* ie32RGB  */ {ie24RGB, ieCMYK, ieRGB48, ie8g},
};

}  // namespace

bool TIEImageProc::PrepareBitmap(TIEPixelFormatSet allowed) {
  if (FView) FBitmap = FView->GetIEBitmap();
  if (!FBitmap) return false;
  return CheckPixelFormat(allowed);
}

// FBitmap must not be null here, which PrepareBitmap checks first. One target format is chosen and
// tried once: ie8g with ie24RGB and ie8p allowed passes over ie16g and ie32f and converts to
// ie24RGB. If that conversion fails, no other format is tried.
bool TIEImageProc::CheckPixelFormat(TIEPixelFormatSet allowed) {
  const TIEPixelFormat current = FBitmap->GetPixelFormat();
  if (allowed == ieAnyFormat || InSet(allowed, current)) return true;
  if (!FAutoConvertFormat) return false;
  auto convert = [&](TIEPixelFormat format) {
    FBitmap->SetPixelFormat(format);
    return FBitmap->GetPixelFormat() == format;  // false when the conversion could not be made
  };
  // Shorter rows of the table are padded with zero entries, which the ieNull test skips.
  if (current < IEPixelFormatCount)
    for (TIEPixelFormat f : Preferences[current])
      if (f != ieNull && InSet(allowed, f)) return convert(f);
  // Reached when no preferred format is allowed, such as ie1g with just ieCMYK accepted; the
  // highest allowed code wins.
  for (int f = IEPixelFormatCount - 1; f >= 0; --f)
    if (InSet(allowed, f)) return convert(static_cast<TIEPixelFormat>(f));
  return false;
}

bool TIEImageProc::GetSelectionBounds(int& x1, int& y1, int& x2, int& y2, const TIEPoint*& polyPoints, int& polyCount,
                                      TIEMask*& mask) {
  if (FView) FBitmap = FView->GetIEBitmap();
  polyPoints = nullptr;
  polyCount = 0;
  mask = nullptr;
  x1 = y1 = 0;
  x2 = FBitmap ? FBitmap->GetWidth() : 0;
  y2 = FBitmap ? FBitmap->GetHeight() : 0;
  if (!FView || !FView->IsImageView()) return false;
  mask = FView->GetSelectionMask();
  if (!FView->GetSelected()) return false;
  // The mask's corners are inclusive, hence the + 1: columns 10 to 19 give x1 = 10 and x2 = 20. A
  // selection with an empty mask keeps the whole-image rectangle and still returns true.
  if (mask && !mask->IsEmpty()) {
    x1 = mask->GetX1();
    y1 = mask->GetY1();
    x2 = mask->GetX2() + 1;
    y2 = mask->GetY2() + 1;
  }
  polyPoints = FView->GetPolySel();
  polyCount = FView->GetPolySelCount();
  return true;
}

bool TIEImageProc::BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2,
                                        const std::string& caption, TIEBitmap*& procBitmap, TIEMask*& mask) {
  procBitmap = nullptr;
  mask = nullptr;
  // Saved before PrepareBitmap, which may convert the pixel format, so the entry is taken from the
  // image as it was.
  if (FAutoUndo) SaveUndoCaptioned(caption, ieuImage);
  if (!PrepareBitmap(allowed)) return false;
  const TIEPoint* outline;
  int outlineCount;
  // A mask left over after the selection ended does not restrict the work.
  if (!GetSelectionBounds(x1, y1, x2, y2, outline, outlineCount, mask)) mask = nullptr;
  if (!mask || mask->IsEmpty()) {
    mask = nullptr;
    procBitmap = FBitmap;
    return true;
  }
  const int w = mask->GetX2() - mask->GetX1() + 1, h = mask->GetY2() - mask->GetY1() + 1;
  FSelectionCopy = std::make_unique<TIEBitmap>(w, h, FBitmap->GetPixelFormat());
  // The caller skips EndImageProcessing after a false return, so the failed copy is released here.
  if (FSelectionCopy->IsEmpty()) {
    FSelectionCopy.reset();
    return false;
  }
  // Palette entries go along with the pixels, so that palette indices in the copy mean the same
  // colours.
  FBitmap->CopyPaletteTo(FSelectionCopy.get());
  FBitmap->CopyRectTo(*FSelectionCopy, mask->GetX1(), mask->GetY1(), 0, 0, w, h);
  if (FBitmap->HasAlphaChannel()) {
    TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
    TIEBitmap& copy = *FSelectionCopy->GetAlphaChannel();
    alpha.CopyRectTo(copy, mask->GetX1(), mask->GetY1(), 0, 0, w, h);
    // The full flag is carried over because EndImageProcessing reads it from the copy to decide
    // whether alpha is written back.
    copy.SetFull(alpha.GetFull());
  }
  // The rectangle is now relative to the copy: a mask over columns 10 to 19 and rows 5 to 9 gives
  // 0, 0, 10, 5.
  x1 = y1 = 0;
  x2 = w;
  y2 = h;
  procBitmap = FSelectionCopy.get();
  return true;
}

// When the work was done in place, procBitmap equals FBitmap and there is nothing to copy back.
// After the call a selection copy is freed, so procBitmap must not be used again.
void TIEImageProc::EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask) {
  if (procBitmap && procBitmap != FBitmap && mask) {
    mask->CopyBitmapThrough(*FBitmap, *procBitmap, false, true, false);
    if (procBitmap->HasAlphaChannel() && !procBitmap->GetAlphaChannel()->GetFull()) {
      TIEBitmap& alpha = *FBitmap->GetAlphaChannel();
      mask->CopyBitmapThrough(alpha, *procBitmap->GetAlphaChannel(), false, true, false);
      alpha.SetFull(false);
    }
  }
  if (procBitmap && procBitmap == FSelectionCopy.get()) FSelectionCopy.reset();
  Update();
}

void TIEImageProc::Update() {
  if (FView) FView->Update();
}

// Sender is the processor, so a worker's progress reaches the handler as if the processor had
// raised it.
TIEProgressRecord TIEImageProc::ProgressRecord() {
  TIEProgressRecord record;
  record.Callback = OnProgress;
  record.Sender = this;
  return record;
}

// ProcessInFrame calls this after EndImageProcessing, so the handlers find the result already in
// the work bitmap.
void TIEImageProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}
