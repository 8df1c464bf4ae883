#include "app/mainwindow/editing.h"

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/ieview.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/sysinfo.h"

void SetImageSizeLimit(int64_t bytes) { IESetImageMemoryLimit(bytes); }

bool ImageSizeAllowed(int64_t width, int64_t height, int bytesPerPixel) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
  // The new image is made while the shown one (and its undo copy, kept in a
  // temporary file) still exist: it must fit in what the process can still
  // use, not in the machine's whole memory.
  const int64_t limit = IEImageMemoryLeft();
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
  FProc->SaveUndo(ieuImage);
  UndoPointSaved();
}

void TImageEditor::UndoPointSaved() {
  FUndoCopy.reset();
  FUndoFromCopy = false;
  FUndoEnabled = true;
  FModified = true;
}

bool TImageEditor::StepByProc(const std::function<bool(TIEImageProc&)>& change) {
  bool saved = false;
  struct TAutoUndo {  // on for the change only, whatever happens in it
    TIEImageProc& Proc;
    ~TAutoUndo() {
      Proc.SetAutoUndo(false);
      Proc.OnSaveUndo = nullptr;
    }
  } autoUndo{*FProc};
  FProc->SetAutoUndo(true);
  FProc->OnSaveUndo = [&saved](TObject*, TIEUndoSource) { saved = true; };
  const bool changed = change(*FProc);
  if (saved) UndoPointSaved();
  if (changed) Changed();
  return changed;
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
