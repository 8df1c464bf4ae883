// The capture commands on a real X display (Xvfb, the xcb platform): the
// desktop set by xsetroot gives its colour, the window in the foreground its
// size, an area dragged on the still desktop and a window clicked at give
// those parts, and Escape cancels without a change.
#include <QAction>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ieimage/bitmap/iebitmap.h"
#include "samepixels.h"
#include "windowfixture.h"
#include "xvfb.h"

using namespace window_test;

namespace {

TRGB CaptureRgb(int r, int g, int b) { return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)}; }

class CaptureChild : public MainWindow {};

// Once the still desktop shows, act on it.
void OnOverlay(std::function<void(QWidget&)> act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "CaptureOverlay" && w->isVisible()) {
        poll->stop();
        poll->deleteLater();
        act(*w);
        return;
      }
  });
  poll->start(50);
}

}  // namespace

// Runs only when started by the test below, under Xvfb.
TEST_F(CaptureChild, Run) {
  if (!getenv("MORVANE_CAPTURE_CHILD")) GTEST_SKIP() << "started by Capture.OnAnX11Display only";
  auto form = Start(Picture);
  TIEBitmap& image = form->Document().Bitmap();

  form->Action("TBXItem55")->trigger();  // Desktop
  ASSERT_EQ(image.GetWidth(), 640);
  ASSERT_EQ(image.GetHeight(), 480);
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}})
    EXPECT_EQ(image.GetPixel_ie24RGB(x, y), CaptureRgb(0x12, 0x34, 0x56)) << x << "," << y;
  EXPECT_TRUE(form->Document().FileName().empty());
  EXPECT_TRUE(form->isVisible());

  QWidget other;
  other.setWindowTitle("other");
  other.setStyleSheet("background-color: #00ff00");
  other.setAutoFillBackground(true);
  other.setGeometry(300, 200, 300, 200);
  other.show();
  ASSERT_TRUE(WaitUntilExposed(&other));
  ASSERT_TRUE(WaitUntil([] {  // and painted on the screen
    const QImage middle = QGuiApplication::primaryScreen()->grabWindow(0, 450, 300, 1, 1).toImage();
    return !middle.isNull() && middle.pixel(0, 0) == qRgb(0, 255, 0);
  }));
  form->Action("TBXItem57")->trigger();  // Window: ours hides, the other is in front
  EXPECT_EQ(image.GetWidth(), 300);
  EXPECT_EQ(image.GetHeight(), 200);
  EXPECT_EQ(image.GetPixel_ie24RGB(150, 100), CaptureRgb(0, 255, 0));

  OnOverlay([](QWidget& overlay) {
    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&overlay, QPoint(60, 40));
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(110, 60));
  });
  form->Action("TBXItem56")->trigger();  // Area
  EXPECT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(image.GetHeight(), 50);
  EXPECT_EQ(image.GetPixel_ie24RGB(50, 25), CaptureRgb(0x12, 0x34, 0x56));

  OnOverlay([](QWidget& overlay) { QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(350, 250)); });
  form->Action("TBXItem58")->trigger();  // Object: the window clicked at
  EXPECT_EQ(image.GetWidth(), 300);
  EXPECT_EQ(image.GetHeight(), 200);
  EXPECT_EQ(image.GetPixel_ie24RGB(10, 10), CaptureRgb(0, 255, 0));

  TIEBitmap before;
  before.Assign(&image);
  OnOverlay([](QWidget& overlay) { QTest::keyClick(&overlay, Qt::Key_Escape); });
  form->Action("TBXItem56")->trigger();  // cancelled
  EXPECT_TRUE(SamePixels(image, before));
  EXPECT_TRUE(form->isVisible());
}

TEST(Capture, OnAnX11Display) {
  if (!HaveTool("Xvfb") || !HaveTool("xsetroot") || !HaveTool("convert"))
    GTEST_SKIP() << "Xvfb, xsetroot or convert missing";
  TempDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::ofstream(dir.File("run.sh"))
      << "xsetroot -solid '#123456'\n"
      << "MORVANE_CAPTURE_CHILD=1 QT_QPA_PLATFORM=xcb '" << self << "' --gtest_filter=CaptureChild.Run > '"
      << dir.File("child.log") << "' 2>&1\n";
  const int status = RunOnXvfb(dir.File("run.sh"), "640x480x24");
  const std::string log = RunOutput("cat '" + dir.File("child.log") + "'");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}
