// The main window's folder steps (Home, End, Page Up, Page Down and their
// menu items): a step opens its file in the background and the window goes
// on meanwhile, its position and name panes on the file being read and the
// progress bar on its reader's progress. The next step, an open, closing the
// image or the window drop that file's read (its reader stops, a decoder
// host's worker is killed) without waiting for it.
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>

#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/core/ieutils.h"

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
  // Where the window stands: the steps go on from the file being read.
  ShowBrowseStates();
  FPanes[3]->setText(QString::fromStdString(FDocument.PositionPane()));
  FPanes[4]->setText(QString::fromStdString(IELowerCase(std::filesystem::path(target).filename().string())));
  FPanes[8]->clear();
  FPanes[8]->hide();
  for (int pane : {3, 4}) FPanes[pane]->show();
  FOpenTimer->start();
  StepOpenTick();  // a file decoded ahead shows at once
}

void TMainForm::StepOpenTick() {
  const std::string name = FDocument.Opening();
  if (name.empty()) {
    FOpenTimer->stop();
    return;
  }
  const std::optional<bool> opened = FDocument.PollOpen();
  if (!opened) {
    FProgress->setValue(FDocument.OpenProgress());
    return;
  }
  FOpenTimer->stop();
  ShowOpenOutcome(name, *opened);
  if (*opened) FMru.Open.Add(name);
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
