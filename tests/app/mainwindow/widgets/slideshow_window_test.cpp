// The slideshow in the main window: the two commands start and stop it
// together, each tick shows the folder's next file through the Options'
// transition (a screenshot half-way and at the end), the end of the list
// stops it and gives the commands back; reverse with wrap-around; a delay
// that is no number; metafiles, PostScript and videos decoded in the
// background.
#include <QAction>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "app/mainwindow/prefetch.h"
#include "display/transitions.h"
#include "metafilegen.h"
#include "platform/settings.h"
#include "platform/stream.h"
#include "spoilfile.h"
#include "windowfixture.h"
#include "waituntil.h"

namespace slideshow_window_test {

using namespace window_test;

class SlideshowWindow : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(Dir.File("show"));
    for (const char* name : {"a:red", "b:lime", "c:blue"}) {
      const std::string n(name);
      ASSERT_TRUE(Succeeds("convert -size 200x150 xc:" + n.substr(2) + " '" + File(n.substr(0, 1)) + "'"));
    }
  }
  std::string File(const std::string& letter) { return Dir.File("show/" + letter + ".png"); }
  static void Options(const std::map<std::string, std::string>& values) {
    UpdateSettings([&](TIniFile& ini) {
      for (const auto& [key, value] : values) ini.WriteString("options", key, value);
    });
  }
  // One tick, and the events until its file is shown (its decode may still run).
  static void Tick(TMainForm& form, const std::string& expected) {
    form.SlideshowTick();
    WaitUntil([&] { return form.Document().FileName() == expected; });
    EXPECT_EQ(form.Document().FileName(), expected);
  }
  // What the window shows at image pixel (x, y).
  static QColor Shown(TMainForm& form, int x, int y) { return ShownAt(form, form.grab().toImage(), x, y); }
  static QColor Centre(TMainForm& form) { return Shown(form, 100, 75); }
};

TEST_F(SlideshowWindow, StepsThroughTheFolderWithTheTransitionAndStopsAtTheEnd) {
  Options({{"trans_Text", "CrossDissolve"}, {"duration_Text", "800"}});
  auto form = Start(File("a"));
  int64_t now = 0;
  form->View().Transition().Clock = [&now] { return now; };
  ASSERT_TRUE(Enabled(*form, "slideshow2"));
  ASSERT_TRUE(Enabled(*form, "Slideshow"));
  EXPECT_EQ(form->Action("slideshow2")->shortcut(), QKeySequence("F9"));
  form->Action("slideshow2")->trigger();
  EXPECT_TRUE(form->Slideshow().Active());
  EXPECT_TRUE(form->Action("Slideshow")->isChecked());
  EXPECT_TRUE(form->Action("slideshow2")->isChecked());
  EXPECT_FALSE(Enabled(*form, "TBXItem13"));  // no Exit while it runs
  EXPECT_TRUE(Enabled(*form, "Slideshow"));

  Tick(*form, File("b"));
  now += 400;  // half-way from red to lime
  const QColor half = Centre(*form);
  EXPECT_NEAR(half.red(), 128, 3);
  EXPECT_NEAR(half.green(), 127, 3);
  EXPECT_EQ(half.blue(), 0);
  now += 400;
  EXPECT_EQ(Centre(*form), QColor(0, 255, 0));
  EXPECT_EQ(form->MruLists().Open.Items().front(), File("b"));

  Tick(*form, File("c"));
  now += 800;
  EXPECT_EQ(Centre(*form), QColor(0, 0, 255));
  form->SlideshowTick();  // the last file without wrap-around: it stops
  EXPECT_FALSE(form->Slideshow().Active());
  EXPECT_FALSE(form->Action("Slideshow")->isChecked());
  EXPECT_FALSE(form->Action("slideshow2")->isChecked());
  EXPECT_TRUE(Enabled(*form, "TBXItem13"));
  EXPECT_EQ(form->Document().FileName(), File("c"));
}

TEST_F(SlideshowWindow, ReverseWrapsAroundAndRandomDrawsItsEffect) {
  Options({{"Sequence_ItemIndex", "1"}, {"Wrap_Checked", "True"}, {"trans_Text", "Random"}});
  auto form = Start(File("a"));
  std::vector<int> asked;
  form->SetSlideshowRandom([&asked](int count) {
    asked.push_back(count);
    return 4;  // the fifth of 1..29: "LeftRight1"
  });
  int64_t now = 0;
  form->View().Transition().Clock = [&now] { return now; };
  form->Action("Slideshow")->trigger();
  EXPECT_TRUE(form->Action("slideshow2")->isChecked());
  Tick(*form, File("c"));  // from the first file to the last
  EXPECT_EQ(asked, std::vector<int>{29});
  now += 400;  // the left half already blue, the right still red
  EXPECT_EQ(Shown(*form, 5, 75), QColor(0, 0, 255));
  EXPECT_EQ(Shown(*form, 195, 75), QColor(255, 0, 0));
  now += 400;
  Tick(*form, File("b"));
  form->Action("Slideshow")->trigger();  // stopped by the user where it is
  EXPECT_FALSE(form->Slideshow().Active());
  EXPECT_FALSE(form->Action("slideshow2")->isChecked());
  EXPECT_EQ(form->Document().FileName(), File("b"));
}

// The kinds the library's own decoders do not read (a metafile, a PostScript
// page, a video frame) are decoded in the background as well: each step
// shows the decode made before it (its file spoiled since, with its size and
// time kept), and a timer of the window keeps firing all along.
TEST_F(SlideshowWindow, MetafilesPostScriptAndVideosAreDecodedInTheBackground) {
  Options({{"delay_Text", "600000"}});  // the test ticks itself
  const std::string folder = Dir.File("mixed/");
  fs::create_directories(folder);
  ASSERT_TRUE(Succeeds("convert -size 200x150 xc:white '" + folder + "a.png'"));
  const std::vector<uint8_t> wmf = MakeWMF();  // a red rectangle in the middle
  WriteFileBytesAtomic(folder + "b.wmf", wmf.data(), wmf.size());
  struct TStep {
    std::string File;
    TRGB Centre;
  };
  std::vector<TStep> steps = {{folder + "b.wmf", {0, 0, 255}}};
  if (HaveTool("gs")) {
    std::ofstream(folder + "c.ps") << "%!PS\n<</PageSize [200 150]>> setpagedevice\n"
                                      "0 0 1 setrgbcolor 0 0 200 150 rectfill showpage\n";
    steps.push_back({folder + "c.ps", {255, 0, 0}});
  }
  if (HaveTool("ffmpeg")) {
    ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=lime:s=64x48:r=10:d=0.3' -c:v ffv1 '" + folder +
                         "d.avi'"));
    steps.push_back({folder + "d.avi", {0, 255, 0}});
  }
  auto form = Start(folder + "a.png");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(1);
  form->Action("slideshow2")->trigger();
  ASSERT_TRUE(form->Slideshow().Active());
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.File);
    const TFolderPrefetcher& prefetcher = form->Document().Prefetcher();
    const auto decoded = [&] {
      const std::vector<std::string> names = prefetcher.Names();
      return std::find(names.begin(), names.end(), step.File) != names.end() && !prefetcher.Pending(step.File);
    };
    ASSERT_TRUE(WaitUntil(decoded));
    SpoilKeepingStamp(step.File);
    Tick(*form, step.File);  // at once: the decode is there
    TIEBitmap& image = form->Document().Bitmap();
    const TRGB centre = image.GetPixelAsRGB(image.GetWidth() / 2, image.GetHeight() / 2);
    EXPECT_NEAR(centre.r, step.Centre.r, 3);
    EXPECT_NEAR(centre.g, step.Centre.g, 3);
    EXPECT_NEAR(centre.b, step.Centre.b, 3);
  }
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(Dialogs->Messages.empty());
}

TEST_F(SlideshowWindow, ADelayThatIsNoNumberStartsNothing) {
  Options({{"delay_Text", "5s"}});
  auto form = Start(File("a"));
  form->Action("slideshow2")->trigger();
  EXPECT_FALSE(form->Slideshow().Active());
  EXPECT_FALSE(form->Action("slideshow2")->isChecked());
  EXPECT_FALSE(form->Action("Slideshow")->isChecked());
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0], "'5s' is not a valid integer value");
  EXPECT_TRUE(Enabled(*form, "TBXItem13"));
}

TEST_F(SlideshowWindow, OneFileInItsFolderHasNoSlideshow) {
  auto form = Start(Picture);
  EXPECT_FALSE(Enabled(*form, "slideshow2"));
  EXPECT_FALSE(Enabled(*form, "Slideshow"));
}

}  // namespace slideshow_window_test
