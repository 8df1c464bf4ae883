// The window and the decoder host: the image plug-ins are there from the
// start without MagickCore in the window's process, a file that crashes its
// decoder, opened or prefetched as a neighbour, is that file's failure,
// named with its reason, and the folder steps go on past it.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/mainwindow/prefetch.h"
#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "waituntil.h"
#include "windowfixture.h"

namespace decoderhost_window_test {

namespace {

using namespace window_test;

bool MagickCoreInThisProcess() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libMagickCore") != std::string::npos) return true;
  return false;
}

// With the start picture off and nothing opened, a pasted picture converts
// to a plug-in's format.
TEST_F(MainWindow, APastedPictureConvertsToAPluginFormatFromTheStart) {
  auto form = Start();
  EXPECT_TRUE(IEIsExtIOPluginLoaded("imagemagick.so"));
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(QColor(0, 128, 255));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  auto* data = new QMimeData;
  data->setData("image/png", png);
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(WaitUntil([&] { return form->Action("Paste1")->isEnabled(); }));
  form->Action("Paste1")->trigger();
  ASSERT_EQ(form->Document().Bitmap().GetWidth(), 6);
  Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File("pasted"), 42, false, false};  // ".xpm"
  form->RunCommand("TBXItem9");
  ASSERT_TRUE(fs::exists(Dir.File("pasted.xpm"))) << form->StatusMessage();
  EXPECT_EQ(RunOutput("identify -format '%w %h %[pixel:p{5,3}]' '" + Dir.File("pasted.xpm") + "'"),
            "6 4 srgb(0,128,255)");
  EXPECT_FALSE(MagickCoreInThisProcess());
}

// A neighbour that crashes its decoder (jxrlib, LibRaw) is decoded in the
// background without harm; going to it tells that it cannot be read, the
// picture shown stays, and the window goes on.
TEST_F(MainWindow, ANeighbourThatCrashesItsDecoderIsTold) {
  const std::string folder = Dir.File("pictures/");
  fs::copy_file(Picture, folder + "z.png");
  const std::pair<std::string, std::string> crashers[] = {{"hdphoto/abort_in_jxrlib.jxr", "m.wdp"},
                                                          {"cameraraw/segv_in_libraw.dng", "m.dng"},
                                                          {"cameraraw/abort_in_libraw.3fr", "m.fff"}};
  for (const auto& [crashing, name] : crashers) {
    SCOPED_TRACE(crashing);
    const std::string neighbour = folder + name;
    fs::copy_file(std::string(MORVANE_TEST_DATA) + "/" + crashing, neighbour);
    auto form = Start(Picture);  // halves.png, then the neighbour, then z.png
    const TFolderPrefetcher& prefetcher = form->Document().Prefetcher();
    const auto decoded = [&] {
      const std::vector<std::string> names = prefetcher.Names();
      return std::find(names.begin(), names.end(), neighbour) != names.end() && !prefetcher.Pending(neighbour);
    };
    ASSERT_TRUE(WaitUntil(decoded));
    Step(*form, "Next1");
    EXPECT_EQ(form->StatusMessage(), "File not readable: " + name + ": the decoder crashed or was killed at a limit");
    EXPECT_EQ(form->Document().Bitmap().GetPixel_ie24RGB(300, 75), (TRGB{255, 0, 0}));  // still the blue half shown
    EXPECT_TRUE(form->OpenImageFile(folder + "z.png"));
    EXPECT_TRUE(form->StatusMessage().empty()) << form->StatusMessage();
    form.reset();
    fs::remove(neighbour);
  }
}


std::string PaneText(TMainForm& form, const char* name) {
  const QLabel* pane = form.findChild<QLabel*>(name);
  return pane && pane->isVisible() ? pane->text().toStdString() : std::string();
}

// In a folder of a.png, b.svg and c.wdp (files that crash MagickCore's SVG
// parser and jxrlib) and d.png, the folder steps go past the files that
// cannot be read, both ways: each such step tells the file's name and
// reason, the position and name panes stand on it, the picture shown stays,
// and the next step goes on from there.
TEST_F(MainWindow, FolderStepsGoPastFilesThatCannotBeRead) {
  const std::string folder = Dir.File("walk/");
  fs::create_directories(folder);
  fs::copy_file(Picture, folder + "a.png");
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<g>";
  for (int i = 0; i < 1000; ++i) nested += "</g>";
  std::ofstream(folder + "b.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" << nested
                                  << "</svg>";
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/hdphoto/abort_in_jxrlib.jxr", folder + "c.wdp");
  fs::copy_file(Picture, folder + "d.png");
  auto form = Start(folder + "a.png");
  const std::string crashed = ": the decoder crashed or was killed at a limit";
  struct TStep {
    const char* Command;
    const char* Position;
    const char* Name;
    std::string Message;
  };
  const TStep steps[] = {
      {"Next1", "2/4", "b.svg", "File not readable: b.svg" + crashed},
      {"Next1", "3/4", "c.wdp", "File not readable: c.wdp" + crashed},
      {"Next1", "4/4", "d.png", ""},
      {"Previous1", "3/4", "c.wdp", "File not readable: c.wdp" + crashed},
      {"Previous1", "2/4", "b.svg", "File not readable: b.svg" + crashed},
      {"Previous1", "1/4", "a.png", ""},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.Command) + " to " + step.Name);
    ASSERT_TRUE(Enabled(*form, step.Command));
    Step(*form, step.Command);
    EXPECT_EQ(form->StatusMessage(), step.Message);
    EXPECT_EQ(PaneText(*form, "RzStatusPane3"), step.Position);
    EXPECT_EQ(PaneText(*form, "RzStatusPane4"), step.Name);
    EXPECT_EQ(PaneText(*form, "RzStatusPane8").empty(), !step.Message.empty());  // a failure took no "Loaded in"
    EXPECT_EQ(form->Document().Bitmap().GetWidth(), 400);  // a picture shown all the way
  }
  EXPECT_FALSE(Enabled(*form, "Previous1"));
  EXPECT_EQ(form->Document().FileName(), folder + "a.png");
}

// A file the decoder host cannot read for want of its private temporary
// folder (a temporary folder no one may make folders in) says so, named.
// It lies in a folder of its own: as the shown picture's neighbour it
// would be decoded ahead, before the folder is taken away.
TEST_F(MainWindow, AFileTheHostCannotTakeTellsWhy) {
  const std::string svg = Dir.File("apart/s.svg");
  fs::create_directories(Dir.File("apart"));
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  auto form = Start(Picture);
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", "/proc", 1);
  StopChildHost();
  EXPECT_FALSE(form->OpenImageFile(svg));
  const std::string message = form->StatusMessage();
  StopChildHost();
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  EXPECT_EQ(message.rfind("File not readable: s.svg: no private temporary folder for the decoder host (", 0), 0u)
      << message;
  EXPECT_EQ(PaneText(*form, "RzStatusPane4"), "s.svg");
}

}  // namespace

}  // namespace decoderhost_window_test
