// The clipboard between two programs: a copy made in one process is pasted
// in another and a copy made there comes back, over a real X server (Xvfb,
// the xcb platform). The test starts two children of this test program, each
// running the Child test in a role.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "display/clipboard.h"
#include "ieimage/proc/ieimageproc.h"
#include "metafilegen.h"
#include "offscreen_app.h"
#include "tempdir.h"
#include "toolrun.h"
#include "wbmpclip.h"
#include "xvfb.h"

namespace clipboard_process_test {

namespace {
// An 8-bit gray image with an alpha channel: only the raw form keeps both.
void GrayPattern(TIEBitmap& b) {
  b.Allocate(7, 5, ie8g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) b.SetPixel_ie8(x, y, static_cast<uint8_t>(30 * x + 7 * y));
  b.GetAlphaChannel()->Fill(255);
  b.GetAlphaChannel()->SetPixel_ie8(3, 2, 9);
}

void ColourPattern(TIEBitmap& b) {
  b.Allocate(4, 6, ie24RGB);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(50 * x), uint8_t(40 * y), 99});
}

bool Same(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  return true;
}

// Keeps the event loop running (so that the other process can read this
// one's clipboard) until the file exists; false after ten minutes (a hang
// guard: the other process takes a second or two).
bool WaitFor(const std::string& file) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Touch(const std::string& file) { std::ofstream{file}; }
}  // namespace

// One side of the exchange; runs only when started by the test below.
TEST(QtClipboardChild, Run) {
  const char* role = getenv("MORVANE_CLIP_ROLE");
  const char* folder = getenv("MORVANE_CLIP_DIR");
  if (!role || !folder) GTEST_SKIP() << "started by QtClipboardAcrossProcesses only";
  const std::string dir = folder;
  OffscreenApp();  // QT_QPA_PLATFORM=xcb from the environment
  TIEQtClipboard clipboard;
  TIEBitmap gray, colour;
  GrayPattern(gray);
  ColourPattern(colour);
  if (role == std::string("first")) {
    auto copier = TIEImageProc::CreateFromBitmap(&gray);
    ASSERT_TRUE(copier->CopyToClipboard(true));
    Touch(dir + "/first-copied");
    ASSERT_TRUE(WaitFor(dir + "/second-copied"));
    // The second program's copy: no raw form, so the PNG.
    TIEBitmap pasted;
    auto paster = TIEImageProc::CreateFromBitmap(&pasted);
    paster->PasteFromClipboard();
    EXPECT_EQ(pasted.GetPixelFormat(), ie24RGB);
    EXPECT_TRUE(Same(pasted, colour));
    Touch(dir + "/done");
  } else {
    ASSERT_TRUE(WaitFor(dir + "/first-copied"));
    TIEBitmap pasted;
    auto paster = TIEImageProc::CreateFromBitmap(&pasted);
    paster->PasteFromClipboard();
    // The raw form: format and alpha channel kept.
    EXPECT_EQ(pasted.GetPixelFormat(), ie8g);
    EXPECT_TRUE(Same(pasted, gray));
    EXPECT_TRUE(pasted.HasAlphaChannel() && pasted.GetAlphaChannel()->GetPixel_ie8(3, 2) == 9);
    auto copier = TIEImageProc::CreateFromBitmap(&colour);
    ASSERT_TRUE(copier->CopyToClipboard(false));
    Touch(dir + "/second-copied");
    ASSERT_TRUE(WaitFor(dir + "/done"));
  }
}

TEST(QtClipboardAcrossProcesses, CopyHerePasteThereAndBack) {
  if (!HaveTool("Xvfb")) GTEST_SKIP() << "xvfb is not installed";
  TempDir dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string child = "MORVANE_CLIP_DIR='" + dir.File("") + "' QT_QPA_PLATFORM=xcb '" + self +
                            "' --gtest_filter=QtClipboardChild.Run";
  std::ofstream(dir.File("run.sh")) << "MORVANE_CLIP_ROLE=first " << child << " > '" << dir.File("first.log")
                                    << "' 2>&1 &\nfirst=$!\nMORVANE_CLIP_ROLE=second " << child << " > '"
                                    << dir.File("second.log") << "' 2>&1\nsecond=$?\nwait $first\n"
                                    << "test $? -eq 0 -a $second -eq 0\n";
  const int status = RunOnXvfb(dir.File("run.sh"), "1280x1024x24");
  EXPECT_EQ(status, 0) << RunOutput("cat '" + dir.File("first.log") + "' '" + dir.File("second.log") + "'");
}

namespace {
// Runs a shell command while the event loop keeps serving this program's
// clipboard; its exit status.
int RunServing(const std::string& command) {
  int status = -1;
  std::atomic<bool> done = false;
  std::thread runner([&] {
    status = std::system(command.c_str());
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  runner.join();
  return status;
}

// Waits (serving events) until the clipboard offers mime; false after ten
// minutes (a hang guard).
bool WaitForOffer(const char* mime) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (std::chrono::steady_clock::now() < end) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data && data->hasFormat(mime)) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return false;
}
}  // namespace

// Runs only when started by the test below, on its X server.
TEST(QtClipboardXclipChild, Run) {
  const char* folder = getenv("MORVANE_XCLIP_DIR");
  if (!folder) GTEST_SKIP() << "started by QtClipboardWithXclip only";
  const std::string dir = folder;
  OffscreenApp();  // QT_QPA_PLATFORM=xcb from the environment
  TIEQtClipboard clipboard;
  // xclip offers an enhanced metafile: it pastes drawn.
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/emf -i '" + dir + "/red.emf'"), 0);
  ASSERT_TRUE(WaitForOffer("image/emf"));
  TIEBitmap pasted;
  auto paster = TIEImageProc::CreateFromBitmap(&pasted);
  paster->PasteFromClipboard();
  ASSERT_EQ(pasted.GetWidth(), 100);
  EXPECT_EQ(pasted.GetPixelAsRGB(50, 25), (TRGB{0, 0, 255}));
  // The WBMP picture's forms reach xclip: its file as it is, its pixels as a BMP.
  CopyWBMPPicture(clipboard, kSmallWBMP);
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/vnd.wap.wbmp -o > '" + dir + "/out.wbmp'"), 0);
  EXPECT_EQ(RunOutput("od -An -tx1 '" + dir + "/out.wbmp'"), " 00 00 03 02 a0 40\n");
  ASSERT_EQ(RunServing("xclip -selection clipboard -t image/bmp -o > '" + dir + "/out.bmp'"), 0);
  EXPECT_EQ(RunOutput("convert '" + dir + "/out.bmp' -format '%w x %h %[pixel:p{1,0}] %[pixel:p{1,1}]' info:"),
            "3 x 2 srgb(0,0,0) srgb(255,255,255)");
}

// The X server picks a free display itself (-displayfd), so that this test
// and others on Xvfb can start their servers at the same time.
TEST(QtClipboardWithXclip, MetafileInPictureFormsOut) {
  if (!HaveTool("Xvfb") || !HaveTool("xclip") || !HaveTool("convert")) GTEST_SKIP() << "Xvfb, xclip or convert missing";
  TempDir dir;
  const std::vector<uint8_t> emf = MakeEMF();
  std::ofstream(dir.File("red.emf"), std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), emf.size());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::ofstream(dir.File("run.sh"))
      << "Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp -noreset 3> '" << dir.File("display")
      << "' 2>/dev/null &\nserver=$!\n"
      << "until [ -s '" << dir.File("display") << "' ]; do kill -0 $server || exit 1; sleep 0.05; done\n"
      << "export DISPLAY=:$(cat '" << dir.File("display") << "')\n"
      << "MORVANE_XCLIP_DIR='" << dir.File("") << "' QT_QPA_PLATFORM=xcb '" << self
      << "' --gtest_filter=QtClipboardXclipChild.Run > '" << dir.File("child.log") << "' 2>&1\nstatus=$?\n"
      << "kill $server\nexit $status\n";
  const int status = std::system(("sh '" + dir.File("run.sh") + "' >/dev/null 2>&1").c_str());
  const std::string log = RunOutput("cat '" + dir.File("child.log") + "'");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace clipboard_process_test
