// The main window's effect commands: the preview dialog's commands, and the
// direct and prompted operations, which run on a copy of the image on a
// thread of their own with the status bar's progress bar and Stop; the
// window stays live and its commands wait until the result is in place.
#include <QAction>
#include <QInputDialog>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/mainwindow/dialogs/resolutiondialog.h"
#include "app/mainwindow/effectrun.h"
#include "app/mainwindow/effects.h"
#include "app/mainwindow/reasons.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/settings.h"

namespace {

// The prompts through the window's dialogs.
class TWindowPrompts : public TEffectPrompts {
public:
  // Keeps references only, so it must not outlive the form or its dialogs; RunEffectCommand makes
  // one on the stack for a single PlanEffect call.
  TWindowPrompts(TMainForm& form, TMainDialogs& dialogs) : FForm(form), FDialogs(dialogs) {}
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& text) override {
    return FDialogs.Input(FForm, caption, prompt, text);
  }
  bool TileSize(int& columns, int& rows) override {
    auto dialog = TResolutionDialog::MakeTile(&FForm);
    // Any other way of closing the dialog returns false with columns and rows untouched.
    if (FDialogs.Run(*dialog) != QDialog::Accepted) return false;
    // The tile form of the resolution dialog carries its numbers in the two DPI fields: X holds
    // the columns and Y the rows.
    columns = dialog->DpiX();
    rows = dialog->DpiY();
    return true;
  }

private:
  TMainForm& FForm;
  TMainDialogs& FDialogs;
};

}  // namespace

// True from StartEffectRun until EffectFinished takes the run away, so also for the moment between
// the end of the work and the placing of its result.
bool TMainForm::EffectRunning() const { return FEffectRun != nullptr; }

// Only asks the run to stop. The run object, the progress bar and the button are cleared later by
// EffectFinished, as after any other end.
void TMainForm::StopEffect() {
  if (FEffectRun) FEffectRun->Stop();
}

void TMainForm::SetupEffects() {
  FEffectStop = new QToolButton(statusBar());
  FEffectStop->setObjectName("EffectStop");
  FEffectStop->hide();
  statusBar()->addPermanentWidget(FEffectStop);
  connect(FEffectStop, &QToolButton::clicked, this, [this] { StopEffect(); });
  FEffectTimer = new QTimer(this);
  FEffectTimer->setInterval(50);
  // Polls every 50 ms while a run exists. The end can be noticed here or through the run's queued
  // callback, whichever comes first.
  connect(FEffectTimer, &QTimer::timeout, this, [this] {
    if (!FEffectRun) return;
    FProgress->setValue(FEffectRun->Percent());
    if (FEffectRun->Finished()) EffectFinished();
  });
}

// False means only that the name is no effect command. A refused edit, a cancelled prompt or a
// result that would be too large still returns true, because the command was recognised.
bool TMainForm::RunEffectCommand(const std::string& name) {
  const TEffectCommand* command = FindEffectCommand(name);
  if (!command) return false;
  if (!PrepareEdit()) return true;
  if (command->Frame == TEffectFrame::Preview) {
    TIEImageProc& proc = FEditor->Proc();
    proc.SetPreviewsParams(prppDefaultLockPreview);
    proc.SetMsgLanguage(EffectDialogLanguage(FLanguage));
    FEditor->StepByProc([page = command->Page](TIEImageProc& p) { return p.DoPreviews(page, true, -1, -1, -1, -1); });
    return true;
  }
  TEffectInputs inputs;
  inputs.DrawingColor = FDrawingColor;
  // A missing setting gives 90, and a stored 250 is brought down to 100.
  inputs.AutocropTolerance = std::clamp(ReadSettings().ReadInteger("options", "UpDown6_Position", 90), 0, 100);
  inputs.ReduceColorsCaption = FMessages.Get("MsgReduceColors");
  inputs.InsertColorsPrompt = FMessages.Get("MsgInsertColors");
  TWindowPrompts prompts(*this, *FDialogs);
  std::optional<TEffectPlan> plan = PlanEffect(*command, inputs, prompts);
  if (!plan) return true;
  if (plan->TileColumns > 0) {  // tiles of a large image can ask for more than the memory holds
    const TIEBitmap& image = FDocument.Bitmap();
    // Bytes for each pixel: 24 bits with an alpha channel give 24 / 8 + 1 = 4, while a 1-bit image
    // gives 0, raised to 1.
    const int bytes = std::max(1, image.GetBitCount() / 8) + (image.HasAlphaChannel() ? 1 : 0);
    // Widened to 64 bits before multiplying: a width of 50000 in 50000 columns is 2,500,000,000,
    // more than a 32-bit int holds.
    if (!SizeAllowed(int64_t{image.GetWidth()} * plan->TileColumns, int64_t{image.GetHeight()} * plan->TileRows, bytes))
      return true;
  }
  StartEffectRun(std::move(*plan), {});
  return true;
}

// An empty operation means that the plan's own is run; a given one replaces it, while the plan's
// flags still steer what EffectFinished does.
void TMainForm::StartEffectRun(TEffectPlan plan, std::function<void(TIEImageProc&)> operation) {
  FEffectPlan = std::move(plan);
  // Reads FEffectPlan because the parameter has been moved from. The effect is captured by value,
  // so the run does not depend on FEffectPlan staying unchanged.
  if (!operation)
    operation = [effect = FEffectPlan.Operation](TIEImageProc& proc) {
      TProcEffectOperations operations(proc);
      effect(operations);
    };
  // The callback does not touch the window itself: it posts EffectFinished to the event loop of
  // the window's thread.
  FEffectRun = std::make_unique<TEffectRun>(
      *FView, std::move(operation),
      [this] { QMetaObject::invokeMethod(this, [this] { EffectFinished(); }, Qt::QueuedConnection); });
  FProgress->setValue(0);
  FProgress->show();
  FEffectStop->setText(QString::fromStdString(EditText("EffectStop")));
  FEffectStop->setAccessibleName(FEffectStop->text());
  FEffectStop->show();
  FEffectTimer->start();
}

void TMainForm::EffectFinished() {
  // The timer and the posted callback can both arrive for one run; the later one finds no run, or
  // a newer one still working, and leaves.
  if (!FEffectRun || !FEffectRun->Finished()) return;
  FEffectTimer->stop();
  FProgress->hide();
  FProgress->setValue(0);
  FEffectStop->hide();
  // Taken out of the member first, so EffectRunning is already false while the result is placed
  // and a message is shown. The local destroys the run on return.
  const std::unique_ptr<TEffectRun> run = std::move(FEffectRun);
  if (run->Finish(*FEditor)) {
    if (run->SizeChanged() || FEffectPlan.Deselects) FView->DeSelect();  // it was made on the image before
    if (FEffectPlan.Autocrop) {
      FStates["Undo2"] = true;
      FStates["Crop1"] = false;
    }
    if (FEffectPlan.SizeChanges) ShowSizePanes();
  } else if (run->Outcome() == TIEProcJob::jobFailed && !FEffectPlan.SilentFailure) {
    Message(ReasonText(run->Error(), FLanguage));
  }
  // Drops the stored operation and flags, so none of them carries over to the next run.
  FEffectPlan = {};
  RefreshCommandStates();
}
