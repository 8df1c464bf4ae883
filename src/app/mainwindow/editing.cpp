#include "app/mainwindow/editing.h"

#include <atomic>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/ieview.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/sysinfo.h"

namespace {
std::atomic<int64_t> gSizeLimit{0};
}

void SetImageSizeLimit(int64_t bytes) { gSizeLimit = bytes; }

bool ImageSizeAllowed(int64_t width, int64_t height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
  const int64_t limit = gSizeLimit > 0 ? gSizeLimit.load() : SysTotalMemory();
  // width and height come from 32-bit values: the product of the three fits
  // in 64 bits only when each factor is checked against the limit in turn.
  if (width > limit || height > limit / width) return false;
  return width * height <= limit / bytesPerPixel;
}

TImageEditor::TImageEditor(TIEView& view) : FView(view), FProc(std::make_unique<TIEImageProc>()) {
  FProc->SetAttachedIEImage(&view);
  FProc->SetAutoUndo(false);  // the editor saves the one undo point itself
  FProc->SetUndoLimit(1);
}

TImageEditor::~TImageEditor() = default;

TIEImageProc& TImageEditor::Proc() { return *FProc; }

TIEBitmap& TImageEditor::Image() { return *FView.GetIEBitmap(); }

void TImageEditor::SaveUndo() {
  FUndoCopy.reset();
  FProc->SaveUndo(ieuImage);
  FUndoFromCopy = false;
  FUndoEnabled = true;
  FModified = true;
}

void TImageEditor::SaveUndoCopy() {
  FProc->ClearUndo();
  auto copy = std::make_unique<TIEBitmap>();
  copy->SetLocation(ieFile);
  copy->Assign(&Image());
  FUndoCopy = std::move(copy);
  FUndoFromCopy = true;
  FUndoEnabled = true;
  FModified = true;
}

void TImageEditor::Step(const std::function<void(TIEImageProc&)>& change) {
  SaveUndo();
  change(*FProc);
  Changed();
}

void TImageEditor::Undo() {
  if (!FUndoEnabled) return;
  if (FUndoFromCopy && FUndoCopy) {
    Image().Assign(FUndoCopy.get());
    FView.Update();
  } else {
    FProc->Undo(false);
    FProc->ClearUndo();  // one level: the entry is spent
  }
  FUndoEnabled = false;
  Changed();
}

void TImageEditor::Forget() {
  FProc->ClearAllUndo();
  FUndoCopy.reset();
  FUndoFromCopy = false;
  FUndoEnabled = false;
  FModified = false;
}

void TImageEditor::Changed() {
  if (OnChanged) OnChanged();
}
