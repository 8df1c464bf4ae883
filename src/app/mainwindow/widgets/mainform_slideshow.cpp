// The main window's slideshow: the two commands that start and stop it, and
// its timer, which shows the folder's next file with the Options' transition.
// The files a slideshow goes to are decoded in the background, whatever
// their kind; a step whose file is still being decoded waits for it without
// holding up the window.
#include <QAction>
#include <QTimer>

#include "app/mainwindow/prefetch.h"
#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "display/transitions.h"
#include "platform/settings.h"

namespace {

const char* const kSlideshowTexts = R"(
MsgNotAnInteger|x|'%s' is not a valid integer value|'%s' ist kein gültiger ganzzahliger Wert|'%s' не является целым числом
)";

// How often a step looks again whether its file's decode (or an operation) has ended.
constexpr int kSlideshowDecodePollMs = 15;

}  // namespace

void TMainForm::SetupSlideshow() {
  FSlideshowTimer = new QTimer(this);
  FSlideshowTimer->setSingleShot(true);
  connect(FSlideshowTimer, &QTimer::timeout, this, [this] { SlideshowTick(); });
}

bool TMainForm::RunSlideshowCommand(const std::string& name) {
  if (name != "Slideshow" && name != "slideshow2") return false;
  if (FSlideshow.Active()) StopSlideshow();
  else StartSlideshow();
  return true;
}

void TMainForm::StartSlideshow() {
  TSlideshowSettings settings;
  std::string badNumber;
  const auto effectIndex = [](const std::string& text) {
    return text == SlideshowRandomName ? SlideshowRandomEffect : IETransitionIndex(text);
  };
  if (!ReadSlideshowSettings(ReadSettings(), effectIndex, settings, badNumber)) {
    // Nothing starts on a delay or duration that is no number.
    FActions["Slideshow"]->setChecked(false);
    FActions["slideshow2"]->setChecked(false);
    std::string text = TableText(kSlideshowTexts, "MsgNotAnInteger");
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, badNumber);
    Message(text);
    return;
  }
  FSlideshow.Start(settings);
  ++FSlideshowRun;
  FActions["Slideshow"]->setChecked(true);
  FActions["slideshow2"]->setChecked(true);
  DisableCommandsForSlideshow(FStates);
  FActions["PrevPage"]->setVisible(false);
  FActions["NextPage"]->setVisible(false);
  PrefetchAfterOpen();
  FSlideshowTimer->start(settings.Delay);
}

void TMainForm::StopSlideshow() {
  FSlideshow.Stop();
  ++FSlideshowRun;
  FSlideshowTimer->stop();
  FActions["Slideshow"]->setChecked(false);
  FActions["slideshow2"]->setChecked(false);
  EnableCommandsAfterSlideshow(FStates);
  RefreshCommandStates();
}

void TMainForm::SlideshowTick() {
  if (!FSlideshow.Active()) return;
  if (FEffectRun) {  // an operation holds the image: the step comes once it ended
    FSlideshowTimer->start(kSlideshowDecodePollMs);
    return;
  }
  const TSlideshowStep step =
      FSlideshow.Step(FDocument.FolderIndex(), static_cast<int>(FDocument.FolderImages().size()));
  if (step.Stop) {
    StopSlideshow();
    return;
  }
  ShowSlideshowStep(step, FSlideshowRun);
}

void TMainForm::ShowSlideshowStep(const TSlideshowStep& step, int run) {
  if (!FSlideshow.Active() || run != FSlideshowRun) return;  // stopped meanwhile
  const TSlideshowSettings& settings = FSlideshow.Settings();
  const std::vector<std::string>& folder = FDocument.FolderImages();
  if (step.Target < 0 || step.Target >= static_cast<int>(folder.size())) {
    FSlideshowTimer->start(settings.Delay);
    return;
  }
  const std::string target = folder[step.Target];
  if (FDocument.Prefetcher().Pending(target)) {
    QTimer::singleShot(kSlideshowDecodePollMs, this, [this, step, run] { ShowSlideshowStep(step, run); });
    return;
  }
  FView->Transition().Prepare();
  if (OpenImageFile(target)) {
    FMru.Open.Add(target);
  } else {
    FSlideshow.Skipped(step.Target);  // the old picture stays; the next step passes this file
    PrefetchAfterOpen();              // and goes to the one after it
  }
  FView->Transition().Run(step.Effect, settings.Duration);
  // The next image comes a delay after this one is fully shown.
  FSlideshowTimer->start(settings.Delay + (FView->Transition().Running() ? settings.Duration : 0));
}

void TMainForm::PrefetchAfterOpen() {
  if (!FSlideshow.Active()) {
    FDocument.PrefetchNeighbours(FOpenOptions);
    return;
  }
  // The file the next step shows first (the first or last one when the list
  // wraps around), then the other neighbour.
  const std::vector<std::string>& folder = FDocument.FolderImages();
  const int next = FSlideshow.Upcoming(FDocument.FolderIndex(), static_cast<int>(folder.size()));
  const bool reverse = FSlideshow.Settings().Reverse;
  const std::string other = FDocument.FolderTarget(reverse ? TFolderStep::Next : TFolderStep::Previous);
  FDocument.PrefetchFiles({next >= 0 ? folder[next] : std::string(), other}, FOpenOptions);
}
