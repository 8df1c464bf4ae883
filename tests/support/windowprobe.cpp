// A probe that tests load into a program (LD_PRELOAD) to see its window from
// inside: once the application object exists it looks, at each turn of a
// timer, for a shown main window of ours ("Form1", mvn's; "FrmIcon",
// Perdix's) whose picture holds the colour $MORVANE_PROBE_COLOUR
// ("#rrggbb"). Then it saves the window's picture to $MORVANE_PROBE_SHOT,
// prints "NAME shown icon=0|1" (whether the window has an icon) and ends
// the program with status 0; when the program has spent a minute of
// processor time without it, "not shown" and status 3.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool HoldsColour(const QImage& image, QRgb colour) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if ((row[x] & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  }
  return false;
}

void Look(QTimer* timer) {
  const QRgb colour = QColor(QString::fromUtf8(std::getenv("MORVANE_PROBE_COLOUR"))).rgb();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const QString name = window->objectName();
    if (!window->isVisible() || (name != "Form1" && name != "FrmIcon")) continue;
    const QImage shot = window->grab().toImage();
    if (!HoldsColour(shot, colour)) continue;
    timer->stop();
    if (const char* file = std::getenv("MORVANE_PROBE_SHOT")) shot.save(QString::fromUtf8(file));
    std::printf("%s shown icon=%d\n", name.toUtf8().constData(), window->windowIcon().isNull() ? 0 : 1);
    std::fflush(stdout);
    QCoreApplication::exit(0);
    return;
  }
  if (std::clock() > 60 * CLOCKS_PER_SEC) {
    timer->stop();
    std::printf("not shown\n");
    std::fflush(stdout);
    QCoreApplication::exit(3);
  }
}

void StartProbe() {
  if (!std::getenv("MORVANE_PROBE_COLOUR")) return;
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer] { Look(timer); });
  timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
