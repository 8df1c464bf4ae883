// The window and the decoder host: the image plug-ins are there from the
// start without MagickCore in the window's process, and a file that crashes
// its decoder, opened or prefetched as a neighbour, is that file's failure.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QThread>

#include <algorithm>
#include <fstream>

#include "app/mainwindow/prefetch.h"
#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/io/ieplugins.h"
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
  for (int i = 0; i < 500 && !form->Action("Paste1")->isEnabled(); ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(form->Action("Paste1")->isEnabled());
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
    for (int i = 0; i < 3000 && !decoded(); ++i) {
      QApplication::processEvents();
      QThread::msleep(2);
    }
    ASSERT_TRUE(decoded());
    form->RunCommand("Next1");
    EXPECT_EQ(form->StatusMessage().rfind("File not readable: ", 0), 0u) << form->StatusMessage();
    EXPECT_EQ(form->Document().Bitmap().GetPixel_ie24RGB(300, 75), (TRGB{255, 0, 0}));  // still the blue half shown
    EXPECT_TRUE(form->OpenImageFile(folder + "z.png"));
    EXPECT_TRUE(form->StatusMessage().empty()) << form->StatusMessage();
    form.reset();
    fs::remove(neighbour);
  }
}

}  // namespace

}  // namespace decoderhost_window_test
