/*
 * Runs an operation on a thread of its own against a private snapshot of a view, then moves the
 * result into the shown image as one editing step. The constructor takes the snapshot on the
 * calling thread before the job exists, the job attaches a fresh TIEImageProc to it, and Finish
 * hands the pixels over. The job and Finish share the snapshot without a lock, so Finish touches
 * it only after the job has reported its end.
 */
#include "app/mainwindow/effectrun.h"

#include <cstring>
#include <vector>

#include "app/mainwindow/editing.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"
#include "ieimage/proc/ieimageproc.h"

// The image and the selection of a view, copied: what the operation sees
// as its view on the job's thread.
class TEffectRun::TCopyView : public TIEView {
public:
  explicit TCopyView(TIEView& view)
      : FBackground(view.GetBackground()), FDpiX(view.GetDpiX()), FDpiY(view.GetDpiY()),
        FImageView(view.IsImageView()) {
    FBitmap.Assign(view.GetIEBitmap());
    // A view that is no image view keeps the selection fields empty, and GetSelectionMask then
    // answers null.
    if (!FImageView) return;
    FSelected = view.GetSelected();
    if (const TIEPoint* points = view.GetPolySel()) FOutline.assign(points, points + view.GetPolySelCount());
    if (TIEMask* mask = view.GetSelectionMask(); mask && mask->GetWidth() > 0 &&
                                                  FMask.Allocate(mask->GetWidth(), mask->GetHeight(), mask->GetBitsPerPixel())) {
      // Copying whole rows by the source's row length relies on both masks having the same width
      // and bit depth, as passed to Allocate.
      for (int y = 0; y < mask->GetHeight(); ++y)
        std::memcpy(FMask.GetScanline(y), mask->GetScanline(y), static_cast<size_t>(mask->GetRowLen()));
      // memcpy writes past the mask's own methods, so its bounds and full flag are brought in line
      // afterwards.
      FMask.SyncBounds();
      FMask.SetFull(mask->GetFull());
    }
  }
  // Notifies from the destructor's body because FBitmap and FMask still exist there; members are
  // destroyed after it.
  ~TCopyView() override { NotifyDestroying(); }

  TIEBitmap* GetIEBitmap() override { return &FBitmap; }
  TColor GetBackground() override { return FBackground; }
  void SetBackground(TColor color) override { FBackground = color; }
  int GetDpiX() override { return FDpiX; }
  int GetDpiY() override { return FDpiY; }
  void SetDpiX(int dpi) override { FDpiX = dpi; }
  void SetDpiY(int dpi) override { FDpiY = dpi; }
  void Update() override {}
  bool IsImageView() override { return FImageView; }
  bool GetSelected() override { return FSelected; }
  TIEMask* GetSelectionMask() override { return FImageView ? &FMask : nullptr; }
  // For an empty outline data() may or may not be null: GetPolySelCount tells whether there is
  // one.
  const TIEPoint* GetPolySel() override { return FOutline.data(); }
  int GetPolySelCount() override { return static_cast<int>(FOutline.size()); }

  TIEBitmap FBitmap;

private:
  TIEMask FMask;
  std::vector<TIEPoint> FOutline;
  TColor FBackground;
  int FDpiX, FDpiY;
  bool FImageView, FSelected = false;
};

TEffectRun::TEffectRun(TIEView& view, std::function<void(TIEImageProc&)> operation, std::function<void()> onFinished)
    : FCopy(std::make_unique<TCopyView>(view)) {
  // The job holds a bare pointer to the copy, so FCopy must outlive FJob.
  FJob = std::make_unique<TIEProcJob>(
      [copy = FCopy.get(), operation = std::move(operation)](const TIEProgressEvent& progress) {
        TIEImageProc proc;  // no undo of its own: the editing step keeps it
        proc.SetAttachedIEImage(copy);
        proc.OnProgress = progress;
        operation(proc);
      },
      std::move(onFinished));
}

TEffectRun::~TEffectRun() { FJob.reset(); }

bool TEffectRun::Finish(TImageEditor& editor) {
  // A Stop pressed before the result is in place wins, even when the work had ended.
  if (!FJob->Finished() || FJob->Outcome() != TIEProcJob::jobDone || FJob->StopRequested()) return false;
  TIEBitmap& result = FCopy->FBitmap;
  // Compared before the step, while both bitmaps still have their own sizes; the move below
  // replaces the image's.
  FSizeChanged = result.GetWidth() != editor.Image().GetWidth() || result.GetHeight() != editor.Image().GetHeight();
  editor.Step([&result, &editor](TIEImageProc& proc) {
    result.MoveContentTo(editor.Image());
    proc.Update();
  });
  return true;
}
