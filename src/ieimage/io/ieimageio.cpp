// TIEImageIO: construction, attachment, the operation steps and square-pixel
// resampling.
#include "ieimage/io/ieimageio.h"

#include <cmath>

#include "ieimage/codecs/jpeg/jpegahead.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample.h"

// Marks one of the object's events running: calls made meanwhile are refused.
class TIEEventScope {
public:
  // A count rather than a flag, because one event can run inside another and the outer one must
  // still be marked when the inner ends. The destructor lowers it even when a handler raises.
  explicit TIEEventScope(TIEImageIO& io) : FIO(io) { ++FIO.FEventDepth; }
  ~TIEEventScope() { --FIO.FEventDepth; }
  TIEEventScope(const TIEEventScope&) = delete;
  TIEEventScope& operator=(const TIEEventScope&) = delete;

private:
  TIEImageIO& FIO;
};

// The comma expression sets the library up before the first bitmap is made. Params comes last
// because it is handed this object, whose bitmap pointers must be valid by then.
TIEImageIO::TIEImageIO()
    : FOwnedBitmap((IEEnsureInitialized(), std::make_unique<TIEBitmap>())),
      FWorkingBitmap(FOwnedBitmap.get()),
      Params(this) {
  ProgressHandler = [this](TObject* sender, int percent) { DoProgress(sender, percent); };
}

std::unique_ptr<TIEImageIO> TIEImageIO::CreateForBitmap(TIEBitmap* bitmap) {
  auto io = std::make_unique<TIEImageIO>();
  io->SetAttachedBitmap(bitmap);
  return io;
}

TIEImageIO::~TIEImageIO() {
  // Workers are waited for first, without being asked to stop, since they use the members released
  // below. The view is detached before the object goes, so that it does not call ViewChange on a
  // destroyed one.
  WaitThreads(false);
  CloseMediaFile();
  CloseAVIFile();
  DetachView();
  try {
    ClosePDFFile();
  } catch (...) {  // a destructor cannot report it; the target stays as it was
  }
}

// ---- attachment

void TIEImageIO::OwnNewBitmap() {
  FOwnedBitmap = std::make_unique<TIEBitmap>();
  FWorkingBitmap = FOwnedBitmap.get();
}

// FWorkingBitmap still points at the view's image afterwards; a caller that goes on using the
// object has to give it a new target.
void TIEImageIO::DetachView() {
  if (FView) FView->RemoveBitmapChangeEvent(FViewHandle);
  FView = nullptr;
  FViewHandle = 0;
}

void TIEImageIO::ReplaceBitmap(TIEBitmap* bitmap) {
  FAttachedVclBitmap = nullptr;
  FOwnedBitmap.reset();
  FWorkingBitmap = bitmap;
}

void TIEImageIO::SetAttachedBitmap(TIEBitmap* bitmap) {
  if (!bitmap && (FView || FAttachedVclBitmap)) return;
  DetachView();
  ReplaceBitmap(bitmap);
}

void TIEImageIO::SetAttachedIEImage(TIEView* view) {
  DetachView();
  FAttachedVclBitmap = nullptr;
  if (!view) {
    OwnNewBitmap();
    return;
  }
  FOwnedBitmap.reset();
  FWorkingBitmap = view->GetIEBitmap();
  if (!FWorkingBitmap) OwnNewBitmap();
  FView = view;
  // DetachView above removed an earlier registration, so attaching the same view again leaves one
  // handler.
  FViewHandle = view->RegisterBitmapChangeEvent([this](TIEView*, bool destroying) { ViewChange(destroying); });
}

void TIEImageIO::ViewChange(bool destroying) {
  if (destroying) {
    // The view frees its image with itself.
    FView = nullptr;
    FViewHandle = 0;
    OwnNewBitmap();
    return;
  }
  FWorkingBitmap = FView->GetIEBitmap();
  if (!FWorkingBitmap) OwnNewBitmap();
  FAttachedVclBitmap = nullptr;
  Params.SetDpiX(FView->GetDpiX());
  Params.SetDpiY(FView->GetDpiY());
}

void TIEImageIO::SetAttachedVclBitmap(TBitmap* bitmap) {
  const bool hadView = FView;
  DetachView();
  if (hadView || !FWorkingBitmap) OwnNewBitmap();  // never touch the view's image
  if (bitmap) FWorkingBitmap->EncapsulateVclBitmap(bitmap, true);
  else if (FAttachedVclBitmap) FWorkingBitmap->FreeImage(true);
  // Stored last because the branch above tests the former attachment.
  FAttachedVclBitmap = bitmap;
}

TBitmap* TIEImageIO::GetTBitmap() {
  if (FWorkingBitmap && FWorkingBitmap->GetLocation() == ieTBitmap) return FWorkingBitmap->GetVclBitmap();
  return FAttachedVclBitmap;
}

TColor TIEImageIO::GetBackground() const { return FView ? FView->GetBackground() : FBackground; }

void TIEImageIO::SetBackground(TColor color) {
  if (!FView) FBackground = color;
}

void TIEImageIO::SetOneBitMethod(uint8_t method) {
  FOneBitMethod = method;
  if (FWorkingBitmap) FWorkingBitmap->SetBWConversion(method);
}

bool TIEImageIO::GetBitmapSize(int& width, int& height) {
  if (!FWorkingBitmap) return false;
  width = FWorkingBitmap->GetWidth();
  height = FWorkingBitmap->GetHeight();
  return true;
}

void TIEImageIO::ViewDpiXChanged(int dpi) {
  if (FView) FView->SetDpiX(dpi);
}

void TIEImageIO::ViewDpiYChanged(int dpi) {
  if (FView) FView->SetDpiY(dpi);
}

// ---- operation steps

bool TIEImageIO::Reentered() {
  if (FEventDepth == 0) return false;
  // The same flag that MakeProgress hands to the codecs, so the refused call also shows in the
  // operation in progress.
  Aborting = true;
  return true;
}

TIEProgressRecord TIEImageIO::MakeProgress(bool report) {
  TIEProgressRecord progress;
  // A pointer, not a copy: setting Aborting during the operation reaches the codec. The record
  // must not outlive this object.
  progress.AbortFlag = &Aborting;
  if (report) {
    progress.Callback = ProgressHandler;
    progress.Sender = this;
  }
  return progress;
}

bool TIEImageIO::PrepareBitmap(TIEPixelFormatSet allowed) {
  if (!FWorkingBitmap) return false;
  if (FAttachedVclBitmap) FWorkingBitmap->EncapsulateVclBitmap(FAttachedVclBitmap, false);
  if (allowed == ieAnyFormat) return true;
  const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
  // Bit n of the set admits the format with value n: for format 3, allowed 8 passes (8 >> 3 is 1)
  // and allowed 4 does not. The test below 16 comes first and keeps the shift in range.
  return format < 16 && (allowed >> format & 1);
}

void TIEImageIO::Update() {
  if (FAttachedVclBitmap && FWorkingBitmap) FWorkingBitmap->RemoveAlphaChannel(false, 0);
  if (FView && !IsInsideWorkerThread()) {  // a worker never repaints the view
    // Operations the repaint starts on this object are refused through Reentered while the scope
    // lives.
    TIEEventScope scope(*this);
    FView->Update();
  }
}

void TIEImageIO::CheckDPI() {
  // The default stands in for the image's resolution; the file's EXIF values stay as they were.
  const double exifX = Params.EXIF_XRESOLUTION, exifY = Params.EXIF_YRESOLUTION;
  // Each axis is tested alone: 1 by 300 gets the default horizontally and keeps 300 vertically.
  if (Params.DPIX < 2) Params.SetDpiX(IEDefaultDPIX);
  if (Params.DPIY < 2) Params.SetDpiY(IEDefaultDPIY);
  if (Params.EXIF_HASEXIF) {
    Params.EXIF_XRESOLUTION = exifX;
    Params.EXIF_YRESOLUTION = exifY;
  }
}

void TIEImageIO::DoProgress(TObject* sender, int percent) {
  if (!OnProgress) return;
  TIEEventScope scope(*this);
  OnProgress(sender, percent);
}

void TIEImageIO::DoFinishWork() {
  // Goes through ProgressHandler, by default DoProgress, whose event scope has closed before the
  // one for OnFinishWork opens.
  if (ProgressHandler) ProgressHandler(this, 100);
  if (!OnFinishWork) return;
  TIEEventScope scope(*this);
  OnFinishWork(this);
}

void TIEImageIO::UpdateViewDPI() {
  if (!FView || !FView->IsImageView()) return;
  FView->SetDpiX(Params.DPIX);
  FView->SetDpiY(Params.DPIY);
}

// ---- square pixels

namespace {

constexpr int kMaxAdjustedSide = 65535;

// Source resampled into a new bitmap of the given size.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& source, int width, int height, bool filtered) {
  auto target = std::make_unique<TIEBitmap>();
  if (filtered) {
    if (source.GetPixelFormat() != ie24RGB) source.SetPixelFormat(ie24RGB);
    target->Allocate(width, height, ie24RGB);
    _ResampleEx(source, *target, rfFastLinear, nullptr, nullptr);
  } else {
    target->Allocate(width, height, source.GetPixelFormat());
    _IEBmpStretchEx(source, *target, nullptr, nullptr);
  }
  return target;
}

}  // namespace

// Recomputes the side with fewer pixels (the width when both are equal) so that its printed length
// holds at the other axis' resolution. 200 x 100 pixels at 200 x 100 dpi give a height of 100 /
// 100 * 200 = 200; at 100 x 200 dpi the height shrinks to 100 / 200 * 100 = 50.
bool IEAdjustDPISize(const TIOParamsVals& params, int& width, int& height) {
  if (params.DPIX == params.DPIY || params.DPIX <= 0 || params.DPIY <= 0) return false;
  width = params.WIDTH;
  height = params.HEIGHT;
  const double side = params.HEIGHT < params.WIDTH
                          ? std::trunc(static_cast<double>(params.HEIGHT) / params.DPIY * params.DPIX)
                          : std::trunc(static_cast<double>(params.WIDTH) / params.DPIX * params.DPIY);
  // Checked as a double, before the cast, so a huge result cannot overflow int. width and height
  // are already filled by then, so callers use them only on true.
  if (!(side >= 1 && side <= kMaxAdjustedSide)) return false;
  (params.HEIGHT < params.WIDTH ? height : width) = static_cast<int>(side);
  return true;
}

std::unique_ptr<TIEBitmap> IEAdjustDPIBitmap(TIEBitmap& bitmap, TIOParamsVals& params, bool filtered) {
  int width, height;
  if (bitmap.IsEmpty() || !IEAdjustDPISize(params, width, height)) return nullptr;
  // Repeats the choice of side made in IEAdjustDPISize, so the two tests must stay alike, and this
  // one must come before HEIGHT or WIDTH changes.
  if (params.HEIGHT < params.WIDTH) {
    params.SetDpiY(params.DPIX);
    params.HEIGHT = height;
  } else {
    params.SetDpiX(params.DPIY);
    params.WIDTH = width;
  }
  return Resampled(bitmap, width, height, filtered);
}

void TIEImageIO::AdjustDPI() {
  int width, height;
  if (!FWorkingBitmap || FWorkingBitmap->IsEmpty() || !IEAdjustDPISize(Params, width, height)) return;
  if (Params.HEIGHT < Params.WIDTH) Params.DPIY = Params.DPIX, Params.HEIGHT = height;
  else Params.DPIX = Params.DPIY, Params.WIDTH = width;
  std::unique_ptr<TIEBitmap> alpha;
  // Resampled builds its target from the pixels alone, so the alpha channel is put aside here and
  // stretched to the new size into the new bitmap's channel at the end.
  if (FWorkingBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(FWorkingBitmap->GetAlphaChannel());
  }
  FWorkingBitmap->Assign(Resampled(*FWorkingBitmap, width, height, FilteredAdjustDPI).get());
  if (alpha) _IEBmpStretchEx(*alpha, *FWorkingBitmap->GetAlphaChannel(), nullptr, nullptr);
}

std::unique_ptr<TIEMask> IEAlphaChannelMask(TIEBitmap& bitmap) {
  if (!bitmap.HasAlphaChannel()) return nullptr;
  auto mask = std::make_unique<TIEMask>();
  bitmap.GetAlphaChannel()->CopyToTIEMask(*mask);
  return mask;
}
