// The folder steps never wait on a file: a step to a picture that takes
// long to read (a legitimate SVG whose blur keeps its decoder busy for
// seconds) returns at once with the window standing on it, the next step
// drops that read (its decoder host worker ends, and what it held with it)
// and goes on, and so does closing the window; a neighbour decoded ahead
// never holds a step up.
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <string>

#include "app/mainwindow/prefetch.h"
#include "metafilegen.h"
#include "platform/childdecoder.h"
#include "platform/processclock.h"
#include "waituntil.h"
#include "windowfixture.h"

using namespace window_test;

namespace steps_window_test {

namespace {

double ThreadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A blurred disc over 5000 x 4000: seconds of the decoder's processor time,
// well within what its picture may take.
void WriteSlowSVG(const std::string& path) {
  std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='4000'><defs><filter id='b'>"
                         "<feGaussianBlur stdDeviation='30'/></filter></defs><circle cx='2500' cy='2000' r='1500' "
                         "fill='#4080c0' filter='url(#b)'/></svg>";
}

// MakeWMF's picture drawn at 3000 x 1500 pixels and covered by 3000
// ellipses: its drawing outlasts what such a picture may take, and reports
// no progress on the way.
void WriteSlowWMF(const std::string& path) {
  std::vector<uint8_t> wmf = MakeWMF();
  wmf[14] = 32, wmf[15] = 0;  // units per inch: 1000 x 500 units at 96 pixels per inch
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= wmf[i] | wmf[i + 1] << 8;
  wmf[20] = uint8_t(sum), wmf[21] = uint8_t(sum >> 8);
  wmf.resize(wmf.size() - 6);  // the end record comes again below
  for (int i = 0; i < 3000; ++i) {
    Put32(wmf, 7), Put16(wmf, 0x0418);  // Ellipse: bottom, right, top, left
    for (int v : {500 - i % 50, 1000 - i % 70, i % 50, i % 70}) Put16(wmf, v);
  }
  Put32(wmf, 3), Put16(wmf, 0);
  const uint32_t words = static_cast<uint32_t>((wmf.size() - 22) / 2);  // the header's size in words
  for (int b = 0; b < 4; ++b) wmf[22 + 6 + b] = static_cast<uint8_t>(words >> (8 * b));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), std::streamsize(wmf.size()));
}

// The decoder host's worker that has used more than seconds of processor
// time (a picture file's are not hosted, the SVG's is); 0 when none has.
int BusyWorker(double seconds = 0.2) {
  const int server = ChildHostProcess();
  if (server <= 0) return 0;
  for (int worker : ChildProcesses(server)) {
    TProcessClock clock;
    if (ReadProcessClock(worker, clock) && double(clock.Ticks) > seconds * double(sysconf(_SC_CLK_TCK)))
      return worker;
  }
  return 0;
}

// The process has ended (its memory, and its picture cache, gone with it).
bool Ended(int pid) {
  TProcessClock clock;
  return !ReadProcessClock(pid, clock) || clock.State == 'Z' || clock.State == 'X';
}

std::string PaneText(TMainForm& form, int pane) { return form.Pane(pane)->text().toStdString(); }

class WindowSteps : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    if (ChildHostPath().empty()) GTEST_SKIP() << "the decoder host is not built";
    Folder = Dir.File("steps/");
    fs::create_directories(Folder);
    // The window at actual pixels, where the slow file is drawn whole (a
    // fitted view would have it drawn at the view's size, at once).
    std::ofstream(Dir.File("home/settings.ini"), std::ios::app)
        << "[main_window]\nFormVersion=1\nfit1_Checked=False\nfit3_Checked=True\n";
  }
  std::unique_ptr<TMainForm> Shown(const std::string& file) {
    auto form = Start(file);
    form->activateWindow();
    EXPECT_TRUE(WaitUntilActive(form.get()));
    return form;
  }
  // Folder holds 64 x 48 pictures of the names and the slow file named slow
  // (an SVG or a WMF); the slow file's path.
  std::string Fill(std::initializer_list<const char*> pictures, const std::string& slow) {
    for (const char* name : pictures)
      EXPECT_TRUE(Succeeds("convert -size 64x48 xc:red '" + Folder + name + "'")) << name;
    if (slow.ends_with(".wmf")) WriteSlowWMF(Folder + slow);
    else WriteSlowSVG(Folder + slow);
    return Folder + slow;
  }
  // A key pressed on the view; the processor time the window's thread took
  // is kept for CheapBesideTheRead.
  void Press(TMainForm& form, Qt::Key key) {
    const double before = ThreadSeconds();
    QTest::keyClick(&form.View(), key);
    Keys.push_back(ThreadSeconds() - before);
  }
  // The slow file's worker once it is busy (0 until then); the processor
  // time it has spent is kept for CheapBesideTheRead.
  int SlowWorker() {
    const int worker = BusyWorker();
    TProcessClock clock;
    if (worker != 0 && ReadProcessClock(worker, clock))
      ReadSeconds = std::max(ReadSeconds, double(clock.Ticks) / double(sysconf(_SC_CLK_TCK)));
    return worker;
  }
  // Every key pressed through Press (and the close) took the window's thread
  // less than half the processor time the slow file's worker had spent on
  // its read when it was seen busy: the same machine's measure of the work
  // the window does not do (the read itself costs seconds), whatever the
  // machine's load.
  void TearDown() override {
    if (!IsSkipped() && !Keys.empty()) {
      EXPECT_GT(ReadSeconds, 0) << "no read of the slow file was seen";
      for (size_t i = 0; i < Keys.size(); ++i)
        EXPECT_LT(Keys[i], ReadSeconds / 2) << "key " << i << " beside a read of " << ReadSeconds << " s";
    }
    MainWindow::TearDown();
  }
  std::string Folder;
  std::vector<double> Keys;
  double ReadSeconds = 0;
};

}  // namespace

// 1.png, 2.svg (slow) and 3.png: each key steps at once, the window standing
// on the file being read (position and name, the picture shown before
// staying) and going on from it; the read dropped ends its worker.
TEST_F(WindowSteps, StepPastASlowFileAndBackAtOnce) {
  const std::string slow = Fill({"1.png", "3.png"}, "2.svg");
  auto form = Shown(Folder + "1.png");
  ASSERT_EQ(form->Document().FileName(), Folder + "1.png");
  const struct {
    Qt::Key Key;
    const char* Opening;  // the file read after the key ("": none)
    const char* Position;
  } keys[] = {{Qt::Key_PageDown, "2.svg", "2/3"}, {Qt::Key_PageDown, "3.png", "3/3"},
              {Qt::Key_PageUp, "2.svg", "2/3"},   {Qt::Key_PageUp, "1.png", "1/3"},
              {Qt::Key_End, "3.png", "3/3"},      {Qt::Key_PageUp, "2.svg", "2/3"},
              {Qt::Key_Home, "1.png", "1/3"}};
  int worker = 0;  // the SVG's
  for (const auto& k : keys) {
    SCOPED_TRACE(std::string("to ") + k.Opening);
    const std::string before = form->Document().FileName();
    Press(*form, k.Key);
    const std::string opening = form->Document().Opening();
    if (opening.empty()) {  // read ahead already: shown at once
      EXPECT_EQ(form->Document().FileName(), Folder + k.Opening);
    } else {
      EXPECT_EQ(opening, Folder + k.Opening);
      EXPECT_EQ(form->Document().FileName(), before);  // the picture shown stays until the new one is read
      EXPECT_TRUE(form->findChild<QWidget*>("ProgressBar1")->isVisible());
    }
    EXPECT_EQ(PaneText(*form, 3), k.Position);
    EXPECT_EQ(PaneText(*form, 4), k.Opening);
    if (std::string(k.Opening) == "2.svg") {
      // Its decoder is at work before the next key drops it, and ends then.
      ASSERT_TRUE(WaitUntil([&] { return (worker = SlowWorker()) != 0; }));
      EXPECT_EQ(form->Document().Opening(), slow);
    } else if (worker != 0) {
      EXPECT_TRUE(WaitUntil([&] { return Ended(worker); })) << "the dropped read's worker runs on";
      worker = 0;
    }
  }
  WaitForWorker(*form);
  EXPECT_EQ(form->Document().FileName(), Folder + "1.png");
  EXPECT_EQ(form->Document().Bitmap().GetWidth(), 64);
  EXPECT_TRUE(form->StatusMessage().empty()) << form->StatusMessage();
  EXPECT_EQ(PaneText(*form, 3), "1/3");
}

// While the slow file is read, Escape and closing the window take the
// window's thread no longer than a step, and the read ends with the window.
TEST_F(WindowSteps, ClosingWhileAFileIsReadDoesNotWait) {
  Fill({"1.png"}, "2.svg");
  auto form = Shown(Folder + "1.png");
  Press(*form, Qt::Key_PageDown);
  ASSERT_EQ(form->Document().Opening(), Folder + "2.svg");
  int worker = 0;
  ASSERT_TRUE(WaitUntil([&] { return (worker = SlowWorker()) != 0; }));
  // Escape leaves and enters full screen meanwhile, at once too.
  for (bool fullScreen : {true, false}) {
    Press(*form, Qt::Key_Escape);
    EXPECT_EQ(form->Action("fullscreen")->isChecked(), fullScreen);
    EXPECT_EQ(form->Document().Opening(), Folder + "2.svg");
  }
  const double before = ThreadSeconds();
  form->close();
  Keys.push_back(ThreadSeconds() - before);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->Document().Opening(), "");
  EXPECT_EQ(form->Document().FileName(), Folder + "1.png");
  form.reset();
  EXPECT_TRUE(WaitUntil([&] { return Ended(worker); }));
}

// 1.png, 2.wmf (slow), 3.png: the step past the metafile being drawn ends
// its worker at once, though the drawing tells no progress, rather than
// when the worker reaches its limit.
TEST_F(WindowSteps, AStepPastAMetafileBeingDrawnEndsItsWorker) {
  Fill({"1.png", "3.png"}, "2.wmf");
  auto form = Shown(Folder + "1.png");
  Press(*form, Qt::Key_PageDown);
  EXPECT_EQ(PaneText(*form, 3), "2/3");
  int worker = 0;
  ASSERT_TRUE(WaitUntil([&] { return (worker = SlowWorker()) != 0; }));
  ASSERT_EQ(form->Document().Opening(), Folder + "2.wmf");
  TProcessClock clock;
  ASSERT_TRUE(ReadProcessClock(worker, clock));
  const uint64_t atDrop = clock.Ticks;
  Press(*form, Qt::Key_PageDown);
  uint64_t last = atDrop;  // the worker's processor time when last seen
  EXPECT_TRUE(WaitUntil([&] {
    if (Ended(worker)) return true;
    if (ReadProcessClock(worker, clock)) last = clock.Ticks;
    return false;
  }));
  // It drew on for less than twice what it had drawn when seen busy (the
  // worker's own measure), not to its limit.
  EXPECT_LT(double(last - atDrop) / double(sysconf(_SC_CLK_TCK)), 2 * ReadSeconds) << "the worker drew on after the step";
  WaitForWorker(*form);
  EXPECT_EQ(form->Document().FileName(), Folder + "3.png");
}

// 1.png, 2.png shown, 3.svg (slow) decoded ahead, first as the next file:
// the step back to 1.png, whose decode waits its turn, reads it at once and
// drops the slow decode, and the step to the slow file and away from it
// again costs no more.
TEST_F(WindowSteps, ASlowNeighbourHoldsNoStepUp) {
  const std::string slow = Fill({"1.png", "2.png"}, "3.svg");
  auto form = Shown(Folder + "2.png");
  const TFolderPrefetcher& ahead = form->Document().Prefetcher();
  int worker = 0;
  ASSERT_TRUE(WaitUntil([&] { return ahead.Pending(slow) && (worker = SlowWorker()) != 0; }));
  Press(*form, Qt::Key_PageUp);
  EXPECT_EQ(PaneText(*form, 3), "1/3");
  WaitForWorker(*form);
  EXPECT_EQ(form->Document().FileName(), Folder + "1.png");
  EXPECT_TRUE(WaitUntil([&] { return Ended(worker); }));  // the slow decode dropped
  Press(*form, Qt::Key_End);
  EXPECT_EQ(form->Document().Opening(), slow);
  EXPECT_EQ(PaneText(*form, 3), "3/3");
  Press(*form, Qt::Key_Home);
  WaitForWorker(*form);
  EXPECT_EQ(form->Document().FileName(), Folder + "1.png");
  EXPECT_TRUE(form->StatusMessage().empty()) << form->StatusMessage();
}

// Counts the Show and Hide events of the status bar's widgets.
class TShownCounter : public QObject {
public:
  explicit TShownCounter(QWidget& bar) {
    for (QWidget* child : bar.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int Changes = 0;
  std::string Last;  // the objectName of the last widget shown or hidden

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) ++Changes, Last = watched->objectName().toStdString();
    return false;
  }
};

// A step to a neighbour decoded ahead shows it at once, its panes going
// straight from the last picture's to its own: no progress bar and no pane
// of a file being read comes and goes on the way, each a layout and a
// drawing of the status bar and a round trip to the display.
TEST_F(WindowSteps, AStepToANeighbourDecodedAheadShowsNoWidgetAnew) {
  for (const char* name : {"1.png", "2.png", "3.png"})
    ASSERT_TRUE(Succeeds("convert -size 64x48 xc:red '" + Folder + name + "'")) << name;
  auto form = Shown(Folder + "1.png");
  const TFolderPrefetcher& ahead = form->Document().Prefetcher();
  for (const char* next : {"2.png", "3.png"}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(WaitUntil([&] { return ahead.Ready(Folder + next); }));
    TShownCounter counter(*form->statusBar());
    QTest::keyClick(&form->View(), Qt::Key_PageDown);
    EXPECT_EQ(form->Document().Opening(), "");
    EXPECT_EQ(form->Document().FileName(), Folder + next);
    EXPECT_EQ(counter.Changes, 0) << counter.Last;
    EXPECT_FALSE(form->findChild<QWidget*>("ProgressBar1")->isVisible());
  }
}

// a1.png, b_slow.svg (slow), c_bad.png (no picture) and d.png, stepped
// through in each language: at once after each key, and once the file is
// read, every status pane speaks of the file stepped to: its position, name
// and own byte size, a picture size only once its picture is shown, and a
// refused file's line only while the window stands on it.
TEST_F(WindowSteps, EveryPaneNamesTheFileSteppedTo) {
  Fill({"a1.png"}, "b_slow.svg");
  ASSERT_TRUE(Succeeds("convert -size 96x16 gradient: '" + Folder + "d.png'"));
  std::ofstream(Folder + "c_bad.png") << std::string(3000, 'x');  // no picture, a size of its own
  auto form = Shown(Folder + "a1.png");
  const auto visible = [&](int pane) { return !form->Pane(pane)->isHidden() && !PaneText(*form, pane).empty(); };
  // The panes of name at position; size: its picture's ("" while none is
  // shown); refused: its line stands.
  std::string notReadable;  // the refused file's line begins so in the language
  const auto expectPanes = [&](const char* position, const std::string& name, const std::string& size, bool refused) {
    SCOPED_TRACE(name + (form->Document().Opening().empty() ? " shown" : " being read"));
    EXPECT_EQ(PaneText(*form, 3), position);
    EXPECT_EQ(PaneText(*form, 4), name);
    EXPECT_EQ(PaneText(*form, 6), FileSizeText(int64_t(fs::file_size(Folder + name)), form->Document().BytesText));
    EXPECT_EQ(visible(5), !size.empty());
    if (!size.empty()) { EXPECT_EQ(PaneText(*form, 5), size); }
    EXPECT_EQ(visible(7), !size.empty());  // the zoom of its picture
    EXPECT_EQ(visible(8), !size.empty());  // the time its picture took
    if (!size.empty()) { EXPECT_EQ(PaneText(*form, 8).rfind(form->Document().LoadedInText, 0), 0u); }
    const std::string line = form->StatusMessage();
    if (refused) {
      EXPECT_EQ(line.rfind(notReadable + name + ": ", 0), 0u) << line;
    } else {
      EXPECT_EQ(line, "");
    }
  };
  // A key, the panes at once (the slow file being read, or read ahead
  // already) and once the file is read (the slow one is left while read).
  const auto step = [&](Qt::Key key, const char* position, const std::string& name, const std::string& size,
                        bool refused) {
    QTest::keyClick(&form->View(), key);
    const bool slow = name == "b_slow.svg";
    if (!form->Document().Opening().empty()) {
      EXPECT_EQ(form->Document().Opening(), Folder + name);
      expectPanes(position, name, "", false);  // nothing of the picture still shown, no line of the file left
      if (slow) return;
    }
    WaitForWorker(*form);
    expectPanes(position, name, slow ? "5000 x 4000" : size, refused);
  };
  for (const auto& [language, line] : {std::pair{LangEnglish, "File not readable: "},
                                       {LangGerman, "Datei nicht lesbar: "}, {LangRussian, "Файл не читается: "}}) {
    SCOPED_TRACE(language);
    form->SetLanguage(language);
    notReadable = line;
    step(Qt::Key_Home, "1/4", "a1.png", "64 x 48", false);
    step(Qt::Key_PageDown, "2/4", "b_slow.svg", "", false);
    step(Qt::Key_PageDown, "3/4", "c_bad.png", "", true);
    step(Qt::Key_PageDown, "4/4", "d.png", "96 x 16", false);
    step(Qt::Key_PageUp, "3/4", "c_bad.png", "", true);
    step(Qt::Key_PageUp, "2/4", "b_slow.svg", "", false);
    step(Qt::Key_End, "4/4", "d.png", "96 x 16", false);
  }
  form->SetLanguage(LangEnglish);
}

}  // namespace steps_window_test
