#pragma once
// The editing step of the main window, without any widget. Every command
// that changes the pixels of the shown image goes through it: it keeps one
// undo point (a copy of the whole image), runs the change, marks the image
// modified and offers Undo; the owner refreshes what shows the image.
//
//   TImageEditor editor(view);                 // the view that shows the image
//   editor.Step([](TIEImageProc& p) { p.Flip(1); });
//   editor.Undo();                             // the image before the flip
//
// There is one level of Undo, with two sources: the processing object's
// undo entry (every step), or a copy kept by SaveUndoCopy for commands that
// build their result elsewhere (adding an image). The owner reads UndoEnabled
// for the Undo commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TIEBitmap;
class TIEImageProc;
class TIEView;

// Largest image a command may make: width x height x bytes per pixel within
// the memory this process can still use (IEImageMemoryLeft: what the machine
// has available, its control group's and the process's own limits). Checked
// before anything is allocated or changed.
bool ImageSizeAllowed(int64_t width, int64_t height, int bytesPerPixel);
// The memory the guard allows (0: what the process can still use); for
// tests. The library's guard (IESetImageMemoryLimit) follows it.
void SetImageSizeLimit(int64_t bytes);

class TImageEditor {
public:
  // view shows the image and holds the selection; it must outlive the editor.
  explicit TImageEditor(TIEView& view);
  ~TImageEditor();
  TImageEditor(const TImageEditor&) = delete;
  TImageEditor& operator=(const TImageEditor&) = delete;

  // The processing object that works on the view's image (no undo of its own:
  // the editor saves the one undo point).
  TIEImageProc& Proc();
  TIEBitmap& Image();
  TIEView& View() { return FView; }

  // One undoable step: the undo point, then change, then OnChanged.
  void Step(const std::function<void(TIEImageProc&)>& change);
  // The first half of a step, for commands that change the image over
  // several events (a pencil stroke) or test a condition first: the undo
  // point, Undo offered, the image marked modified.
  void SaveUndo();
  // Undo point from a copy of the image, for a change made by replacing the
  // image (adding an image).
  void SaveUndoCopy();
  // A step whose change saves the undo point itself, through the processing
  // object's automatic undo, at the moment it changes the image (the effect
  // preview dialog on OK); change tells whether it changed the image. When
  // it did not (Cancel), nothing is saved, offered or marked.
  bool StepByProc(const std::function<bool(TIEImageProc&)>& change);
  bool UndoFromCopy() const { return FUndoFromCopy; }

  bool UndoEnabled() const { return FUndoEnabled; }
  // Restores the image before the last step and withdraws Undo until the
  // next step. Nothing when Undo is not offered.
  void Undo();
  // After a new image (open, paste as a new image): no undo, not modified.
  void Forget();

  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }

  // After every step and every undo: the owner repaints and refreshes panes.
  std::function<void()> OnChanged;

private:
  void Changed();
  // Undo offered from the processing object's entry, the image modified.
  void UndoPointSaved();

  TIEView& FView;
  std::unique_ptr<TIEImageProc> FProc;
  std::unique_ptr<TIEBitmap> FUndoCopy;
  bool FUndoFromCopy = false;
  bool FUndoEnabled = false;
  bool FModified = false;
};
