// The main window's folder steps (Home, End, Page Up, Page Down and their
// menu items): a step opens its file in the background and the window goes
// on meanwhile, its status panes on the file being read (no other file's
// picture size, byte count or line) and the progress bar on its reader's
// progress. The next step, an open, closing the image or the window drop
// that file's read (its reader stops, a decoder host's worker is killed)
// without waiting for it.
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include "app/mainwindow/widgets/mainform.h"

namespace {

// How often the window looks whether a step's file has been read.
constexpr int kStepOpenPollMs = 15;

}  // namespace

void TMainForm::SetupStepOpen() {
  FOpenTimer = new QTimer(this);
  FOpenTimer->setInterval(kStepOpenPollMs);
  connect(FOpenTimer, &QTimer::timeout, this, [this] { StepOpenTick(); });
}

void TMainForm::FolderStep(TFolderStep step) {
  const std::string target = FDocument.FolderTarget(step);
  if (target.empty()) return;
  PrepareOpen(target);
  FProgress->setValue(0);
  FDocument.StartOpen(target, FOpenOptions);
  // A file decoded ahead shows at once, the panes going straight from the
  // last picture's to its own: no progress bar and no panes of a file being
  // read come and go first (each widget shown is laid out and drawn anew,
  // and costs a round trip to the display for the pointer's position).
  if (StepOpenTick()) return;
  // Where the window stands: the steps go on from the file being read, and
  // every pane speaks of it (a line about the file left goes).
  FProgress->show();
  ShowBrowseStates();
  FStatusMessage->clear();
  ShowPanes(FDocument.OpeningPanes());
  FOpenTimer->start();
}

bool TMainForm::StepOpenTick() {
  const std::string name = FDocument.Opening();
  if (name.empty()) {
    FOpenTimer->stop();
    return true;
  }
  const std::optional<bool> opened = FDocument.PollOpen();
  if (!opened) {
    FProgress->setValue(FDocument.OpenProgress());
    return false;
  }
  FOpenTimer->stop();
  ShowOpenOutcome(name, *opened);
  if (*opened) FMru.Open.Add(name);
  return true;
}

void TMainForm::StopOpenTimer() {
  if (FOpenTimer) FOpenTimer->stop();
}

void TMainForm::CancelStepOpen() {
  if (FDocument.Opening().empty()) return;
  StopOpenTimer();
  FDocument.CancelOpen();
  FProgress->hide();
  FProgress->setValue(0);
  ShowBrowseStates();
  if (FDocument.HasImage() || !FDocument.FolderPosition().empty()) ShowPanes();
  RefreshCommandStates();
}
