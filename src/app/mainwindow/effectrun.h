#pragma once
// An effect command's operation on a thread of its own. It works on a copy
// of the image and of the selection made when it starts, so the window keeps
// showing (and painting) the image meanwhile; only when the operation is
// done does the editing step put the result in place. Stop, or a failure,
// leaves the image and its undo point as they were.
#include <functional>
#include <memory>
#include <string>

#include "ieimage/proc/ieprocjob.h"

class TIEImageProc;
class TIEView;
class TImageEditor;

class TEffectRun {
public:
  // Copies view's image and selection (on the calling thread), then runs
  // operation on them on a thread of its own. onFinished, when given, runs
  // on that thread once the operation ended.
  TEffectRun(TIEView& view, std::function<void(TIEImageProc&)> operation, std::function<void()> onFinished = {});
  // Stops the operation and waits for its thread.
  ~TEffectRun();
  TEffectRun(const TEffectRun&) = delete;
  TEffectRun& operator=(const TEffectRun&) = delete;

  int Percent() const { return FJob->Percent(); }
  bool Finished() const { return FJob->Finished(); }
  void Stop() { FJob->Stop(); }
  TIEProcJob::TOutcome Wait() { return FJob->Wait(); }
  TIEProcJob::TOutcome Outcome() const { return FJob->Outcome(); }
  std::string Error() const { return FJob->Error(); }

  // When the operation is done: one editing step of editor whose change
  // puts the result in place of the image. False, with nothing changed,
  // for an operation stopped (also after it ended), failed or still running.
  bool Finish(TImageEditor& editor);
  // The size of the result differs from the image's (the selection is gone).
  bool SizeChanged() const { return FSizeChanged; }

private:
  class TCopyView;
  std::unique_ptr<TCopyView> FCopy;
  std::unique_ptr<TIEProcJob> FJob;
  bool FSizeChanged = false;
};
