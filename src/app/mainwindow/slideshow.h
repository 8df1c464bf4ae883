#pragma once
// The slideshow's decisions, without any widget: its settings as the Options
// store them, and for each tick whether it stops, which file of the folder
// comes next and which transition leads there.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TIniFile;

// "Random" in the Options' transition list: one of the effects 1 to 29 at
// each step (never "None" nor the last effect).
constexpr int SlideshowRandomEffect = 31;
constexpr const char* SlideshowRandomName = "Random";
constexpr int SlideshowRandomFirst = 1, SlideshowRandomLast = 29;

struct TSlideshowSettings {
  bool Reverse = false;  // Sequence: 0 forward, 1 reverse
  bool Wrap = false;     // "Wrap around"
  int32_t Delay = 5000;  // milliseconds between images
  int32_t Duration = 800;  // milliseconds of a transition
  // The transition's index in the Options' list (0 to 31); -1 when the
  // stored text is none of its items.
  int Effect = 0;
};

// Reads the Options' slideshow settings (section "options"); effectIndex
// gives the index of the stored transition text. Fails with the message of
// a delay or duration that is no number (error holds the text at fault).
bool ReadSlideshowSettings(const TIniFile& settings, const std::function<int(const std::string&)>& effectIndex,
                           TSlideshowSettings& out, std::string& badNumber);

// A uniform random number from 0 to count - 1.
using TSlideshowRandom = std::function<int(int count)>;
TSlideshowRandom DefaultSlideshowRandom();

// The effect of one step: the selected one, "None" for no selection, and for
// "Random" one drawn from 1 to 29.
int SlideshowEffect(int selected, const TSlideshowRandom& random);

struct TSlideshowStep {
  bool Stop = false;  // the end of the list without wrap-around
  int Target = -1;    // the folder index to show
  int Effect = 0;
};

class TSlideshow {
public:
  explicit TSlideshow(TSlideshowRandom random = DefaultSlideshowRandom()) : FRandom(std::move(random)) {}

  bool Active() const { return FActive; }
  const TSlideshowSettings& Settings() const { return FSettings; }
  void Start(const TSlideshowSettings& settings);
  void Stop();
  // One tick, with shown the folder index of the file shown (-1 when it is
  // not in the list) and count the files of the folder. At the end of the
  // list without wrap-around, or without a list, the slideshow stops.
  TSlideshowStep Step(int shown, int count);
  // The folder index the next step goes to, -1 when it stops there.
  int Upcoming(int shown, int count) const;
  // The step's target could not be shown: the next step goes on from it,
  // so that an unreadable file is passed over.
  void Skipped(int target) { FSkippedAt = target; }

private:
  TSlideshowRandom FRandom;
  TSlideshowSettings FSettings;
  bool FActive = false;
  std::optional<int> FSkippedAt;
};
