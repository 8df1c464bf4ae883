/*
 * Reads the slideshow options and decides, tick by tick, which file and transition come next.
 * Start activates the show, then each Step asks Upcoming for the index, draws the effect and ends
 * the show when there is no next file. A target reported through Skipped replaces the shown index
 * for one step.
 */
#include "app/mainwindow/slideshow.h"

#include <algorithm>
#include <memory>
#include <random>

#include "platform/formstorage.h"
#include "platform/inifile.h"

bool ReadSlideshowSettings(const TIniFile& settings, const std::function<int(const std::string&)>& effectIndex,
                           TSlideshowSettings& out, std::string& badNumber) {
  // Filled locally and copied at the end, so a bad number leaves out untouched.
  TSlideshowSettings s;
  s.Reverse = settings.ReadInteger("options", "Sequence_ItemIndex", 0) == 1;
  s.Wrap = settings.ReadString("options", "Wrap_Checked", "False") == "True";
  const std::string delay = settings.ReadString("options", "delay_Text", "5000");
  const std::string duration = settings.ReadString("options", "duration_Text", "800");
  if (!TFormValues::TextToInt(delay, s.Delay)) {
    badNumber = delay;
    return false;
  }
  if (!TFormValues::TextToInt(duration, s.Duration)) {
    badNumber = duration;
    return false;
  }
  // A timer needs a moment between ticks; a negative length is none.
  s.Delay = std::max(s.Delay, 10);
  s.Duration = std::max(s.Duration, 0);
  s.Effect = effectIndex(settings.ReadString("options", "trans_Text", "None"));
  out = s;
  return true;
}

TSlideshowRandom DefaultSlideshowRandom() {
  // The engine is shared because std::function copies its target: copies of the generator continue
  // one sequence instead of repeating it.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](int count) { return std::uniform_int_distribution<int>(0, count - 1)(*engine); };
}

int SlideshowEffect(int selected, const TSlideshowRandom& random) {
  if (selected != SlideshowRandomEffect) return std::max(selected, 0);
  const int count = SlideshowRandomLast - SlideshowRandomFirst + 1;
  // With 29 effects the draw is held to 0..28, giving 1..29 even if a supplied generator strays
  // outside its range.
  return SlideshowRandomFirst + std::clamp(random(count), 0, count - 1);
}

void TSlideshow::Start(const TSlideshowSettings& settings) {
  FSettings = settings;
  FActive = true;
  FSkippedAt.reset();
}

void TSlideshow::Stop() {
  FActive = false;
  FSkippedAt.reset();
}

int TSlideshow::Upcoming(int shown, int count) const {
  if (count <= 0) return -1;
  // If 3 could not be shown while 2 is still on screen, counting from 3 leads to 4 instead of
  // trying 3 again.
  const int at = FSkippedAt.value_or(shown);
  const bool atEnd = FSettings.Reverse ? at <= 0 : at >= count - 1;
  if (atEnd && !FSettings.Wrap) return -1;
  // An index past a shrunken list restarts at an end: in reverse, 7 of 5 files gives 4.
  if (FSettings.Reverse) return at > 0 && at < count ? at - 1 : count - 1;
  return at >= 0 && at < count - 1 ? at + 1 : 0;
}

TSlideshowStep TSlideshow::Step(int shown, int count) {
  TSlideshowStep step;
  if (!FActive) return step;
  step.Target = Upcoming(shown, count);
  // Cleared only after Upcoming has used it; Upcoming itself leaves the mark, so asking ahead does
  // not change the next step.
  FSkippedAt.reset();
  if (step.Target < 0) {
    Stop();
    step.Stop = true;
    return step;
  }
  step.Effect = SlideshowEffect(FSettings.Effect, FRandom);
  return step;
}
