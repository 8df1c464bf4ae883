// The slideshow's decisions: where each tick goes (forward, reverse, wrap
// around, the end of the list, a file that could not be shown), the effect
// of each step with "Random" drawn from an injected generator, and the
// settings as the Options store them.
#include "app/mainwindow/slideshow.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/inifile.h"

namespace slideshow_test {

namespace {

TSlideshowSettings Settings(bool reverse, bool wrap, int effect = 0) {
  TSlideshowSettings s;
  s.Reverse = reverse;
  s.Wrap = wrap;
  s.Effect = effect;
  return s;
}

int EffectIndexOf(const std::string& text) {
  if (text == "Random") return SlideshowRandomEffect;
  return text == "None" ? 0 : text == "CrossDissolve" ? 1 : text == "RandomBoxes" ? 26 : -1;
}

}  // namespace

TEST(Slideshow, StepDecisionTable) {
  struct Row {
    bool Reverse, Wrap;
    int Shown, Count;
    int Target;  // -1: the slideshow stops
  };
  const Row rows[] = {
      {false, false, 0, 5, 1},  {false, false, 3, 5, 4},  {false, false, 4, 5, -1}, {false, true, 4, 5, 0},
      {false, true, 2, 5, 3},   {true, false, 3, 5, 2},   {true, false, 0, 5, -1},  {true, true, 0, 5, 4},
      {true, true, 1, 5, 0},    {false, false, -1, 5, 0}, {true, true, -1, 5, 4},   {false, true, 0, 1, 0},
      {false, false, 0, 2, 1},  {true, false, 1, 2, 0},   {false, true, -1, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "reverse " << r.Reverse << " wrap " << r.Wrap << " shown " << r.Shown
                                    << " of " << r.Count);
    TSlideshow show;
    show.Start(Settings(r.Reverse, r.Wrap));
    EXPECT_EQ(show.Upcoming(r.Shown, r.Count), r.Target);
    const TSlideshowStep step = show.Step(r.Shown, r.Count);
    EXPECT_EQ(step.Stop, r.Target < 0);
    if (r.Target >= 0) {
      EXPECT_EQ(step.Target, r.Target);
    }
    EXPECT_EQ(show.Active(), r.Target >= 0);  // the end of the list stops it
  }
}

// Forward without wrap-around from the second-to-last file: one step to the
// last, then the next tick stops; started again, it keeps its place.
TEST(Slideshow, EndOfTheListAndRestart) {
  TSlideshow show;
  show.Start(Settings(false, false));
  EXPECT_EQ(show.Step(3, 5).Target, 4);
  EXPECT_TRUE(show.Step(4, 5).Stop);
  EXPECT_FALSE(show.Active());
  EXPECT_EQ(show.Step(2, 5).Target, -1);  // a stopped slideshow does nothing
  EXPECT_FALSE(show.Step(2, 5).Stop);
  show.Start(Settings(true, false));
  EXPECT_EQ(show.Step(4, 5).Target, 3);
}

// A file that could not be shown leaves the old one shown; the next step
// goes on beyond it rather than trying it again.
TEST(Slideshow, PassesOverAFileThatCouldNotBeShown) {
  TSlideshow show;
  show.Start(Settings(false, false));
  EXPECT_EQ(show.Step(1, 5).Target, 2);
  show.Skipped(2);
  EXPECT_EQ(show.Upcoming(1, 5), 3);
  EXPECT_EQ(show.Step(1, 5).Target, 3);
  EXPECT_EQ(show.Step(3, 5).Target, 4);
  show.Skipped(4);  // the last one: without wrap-around the next tick stops
  EXPECT_TRUE(show.Step(3, 5).Stop);
}

TEST(Slideshow, RandomDrawsOneToTwentyNine) {
  // A generator that hands out every value in turn, and one out of range.
  int next = 0;
  std::vector<int> asked;
  TSlideshow show([&](int count) {
    asked.push_back(count);
    return next++ % count;
  });
  show.Start(Settings(false, true, SlideshowRandomEffect));
  std::set<int> effects;
  for (int i = 0; i < 29 * 2; ++i) effects.insert(show.Step(i % 5, 5).Effect);
  EXPECT_EQ(effects.size(), 29u);
  EXPECT_EQ(*effects.begin(), 1);
  EXPECT_EQ(*effects.rbegin(), 29);  // never 0 ("None") nor 30 ("CenterZoom2")
  EXPECT_EQ(asked.front(), 29);
  for (int wild : {-5, 29, 1000}) EXPECT_EQ(SlideshowEffect(SlideshowRandomEffect, [wild](int) { return wild; }),
                                            wild < 0 ? 1 : 29);
  // A chosen effect is taken as it is; no selection is "None".
  bool drawn = false;
  const TSlideshowRandom spy = [&drawn](int) { drawn = true; return 0; };
  EXPECT_EQ(SlideshowEffect(30, spy), 30);
  EXPECT_EQ(SlideshowEffect(0, spy), 0);
  EXPECT_EQ(SlideshowEffect(-1, spy), 0);
  EXPECT_FALSE(drawn);
  // The platform's generator stays within 1 to 29 as well.
  const TSlideshowRandom platform = DefaultSlideshowRandom();
  for (int i = 0; i < 2000; ++i) {
    const int effect = SlideshowEffect(SlideshowRandomEffect, platform);
    ASSERT_GE(effect, 1);
    ASSERT_LE(effect, 29);
  }
}

TEST(Slideshow, SettingsAsTheOptionsStoreThem) {
  TIniFile ini;
  TSlideshowSettings s;
  std::string bad;
  ASSERT_TRUE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));  // the defaults
  EXPECT_FALSE(s.Reverse);
  EXPECT_FALSE(s.Wrap);
  EXPECT_EQ(s.Delay, 5000);
  EXPECT_EQ(s.Duration, 800);
  EXPECT_EQ(s.Effect, 0);
  ini.LoadFromText(
      "[options]\nSequence_ItemIndex=1\nWrap_Checked=True\ndelay_Text=1500\nduration_Text=300\ntrans_Text=Random\n");
  ASSERT_TRUE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));
  EXPECT_TRUE(s.Reverse);
  EXPECT_TRUE(s.Wrap);
  EXPECT_EQ(s.Delay, 1500);
  EXPECT_EQ(s.Duration, 300);
  EXPECT_EQ(s.Effect, SlideshowRandomEffect);
  ini.WriteString("options", "trans_Text", "Sparkle");
  ASSERT_TRUE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));
  EXPECT_EQ(s.Effect, -1);
  EXPECT_EQ(SlideshowEffect(s.Effect, DefaultSlideshowRandom()), 0);  // no selection: "None"
  // A delay or duration that is no number starts nothing and names the text.
  ini.WriteString("options", "duration_Text", "12a");
  EXPECT_FALSE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));
  EXPECT_EQ(bad, "12a");
  ini.WriteString("options", "duration_Text", "0");
  ini.WriteString("options", "delay_Text", "");
  EXPECT_FALSE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));
  EXPECT_EQ(bad, "");
  ini.WriteString("options", "delay_Text", "0");
  ASSERT_TRUE(ReadSlideshowSettings(ini, EffectIndexOf, s, bad));
  EXPECT_EQ(s.Delay, 10);  // a timer needs a moment between ticks
  EXPECT_EQ(s.Duration, 0);
}

}  // namespace slideshow_test
