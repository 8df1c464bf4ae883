// The main window's clipboard with another program, over a real X server
// (Xvfb, the xcb platform), xclip being the other program: Copy and Cut give
// xclip the pixels (Cut leaves the drawing colour behind), and what xclip
// offers pastes into a selection and as a new image.
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <thread>

#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "windowfixture.h"
#include "xvfb.h"
#include "waituntil.h"

namespace clipboard_window_test {

namespace {

using namespace window_test;

TRGB Rgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

// Runs a shell command while this program's event loop keeps serving its
// clipboard; its exit status.
int RunServing(const std::string& command) {
  int status = -1;
  bool done = false;
  std::thread runner([&] {
    status = std::system(command.c_str());
    done = true;
  });
  while (!done) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  runner.join();
  return status;
}

// The colour of pixel (x, y) of a picture file and its size, as ImageMagick reads them.
std::string Probe(const std::string& file) {
  return RunOutput("convert '" + file + "' -format '%w x %h %[pixel:p{0,0}]' info:");
}

class EditorClipboardChild : public MainWindow {};

}  // namespace

// Runs only when started by the test below, under Xvfb.
TEST_F(EditorClipboardChild, Run) {
  const char* folder = getenv("MORVANE_EDITCLIP_DIR");
  if (!folder) GTEST_SKIP() << "started by EditorClipboard.WithAnotherProgram only";
  const std::string dir = folder;
  auto form = Start(Picture);
  TIEBitmap& image = form->Document().Bitmap();
  // Copy: the selection as PNG for xclip.
  form->View().Select(0, 0, 10, 10);
  form->Action("Copy1")->trigger();
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/png -o > '" + dir + "/copied.png'"), 0);
  EXPECT_EQ(Probe(dir + "/copied.png"), "10 x 10 srgb(255,0,0)");
  // Cut: the blue square goes out, the drawing colour stays.
  form->findChild<QLineEdit*>("Hex")->setText("00FF00");
  form->View().Select(300, 0, 310, 10);
  form->Action("Cut1")->trigger();
  EXPECT_EQ(image.GetPixel_ie24RGB(305, 5), Rgb(0, 255, 0));
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/png -o > '" + dir + "/cut.png'"), 0);
  EXPECT_EQ(Probe(dir + "/cut.png"), "10 x 10 srgb(0,0,255)");
  // Paste what xclip offers: into a selection, then as a new image.
  ASSERT_TRUE(Succeeds("convert -size 4x3 xc:yellow '" + dir + "/offered.png'"));
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/png -i '" + dir + "/offered.png'"), 0);
  // xclip forks to serve the selection, and a loaded machine may take seconds
  // to announce it: until it owns the clipboard, the window's own Cut is there.
  WaitUntil([&] { return !QApplication::clipboard()->ownsClipboard() && form->Action("Paste1")->isEnabled(); });
  ASSERT_FALSE(QApplication::clipboard()->ownsClipboard());
  ASSERT_TRUE(form->Action("Paste1")->isEnabled());
  form->View().Select(100, 100, 120, 120);
  form->Action("Paste1")->trigger();
  EXPECT_EQ(image.GetWidth(), 400);
  EXPECT_EQ(image.GetPixel_ie24RGB(110, 110), Rgb(255, 255, 0));
  form->View().DeSelect();
  form->Action("Paste1")->trigger();
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(image.GetHeight(), 3);
  EXPECT_EQ(image.GetPixel_ie24RGB(3, 2), Rgb(255, 255, 0));
  EXPECT_TRUE(form->Document().FileName().empty());
}

TEST(EditorClipboard, WithAnotherProgram) {
  if (!HaveTool("Xvfb") || !HaveTool("xclip") || !HaveTool("convert")) GTEST_SKIP() << "xvfb, xclip or convert missing";
  TempDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::ofstream(dir.File("run.sh")) << "MORVANE_EDITCLIP_DIR='" << dir.File("") << "' QT_QPA_PLATFORM=xcb '" << self
                                    << "' --gtest_filter=EditorClipboardChild.Run > '" << dir.File("child.log")
                                    << "' 2>&1\n";
  const int status = RunOnXvfb(dir.File("run.sh"));
  EXPECT_EQ(status, 0) << RunOutput("cat '" + dir.File("child.log") + "'");
  EXPECT_NE(RunOutput("cat '" + dir.File("child.log") + "'").find("[  PASSED  ] 1 test"), std::string::npos)
      << RunOutput("cat '" + dir.File("child.log") + "'");
}

}  // namespace clipboard_window_test
