// Text drawing through Qt's font engine on its offscreen platform: no display
// is needed. A GUI application object is made on first use when the process
// has none, with QT_QPA_PLATFORM set to "offscreen" unless the environment
// names a platform.
#include "app/textmodule/textmodule.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int gArgc = 1;
char gProgramName[] = "mvn";
char* gArgv[] = {gProgramName, nullptr};
std::unique_ptr<QGuiApplication> gApplication;

void EnsureApplication() {
  if (QGuiApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gApplication = std::make_unique<QGuiApplication>(gArgc, gArgv);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void MorvaneDrawText(void* image, TMorvaneTextRow row, int width,
                                                                       int height, int x, int y, const char* font,
                                                                       int style, int size, uint32_t color,
                                                                       const char* text) {
  EnsureApplication();
  QFont qfont(QString::fromUtf8(font));
  if (size > 0) qfont.setPixelSize((size * 96 + 36) / 72);
  else if (size < 0) qfont.setPixelSize(-size);
  if (style == 0 || style == 1 || style == 2) {
    qfont.setBold(style == 1);
    qfont.setItalic(style == 2);
  }
  const QString qtext = QString::fromUtf8(text);
  const QFontMetrics metrics(qfont);
  const int cellWidth = metrics.horizontalAdvance(qtext), cellHeight = metrics.height();

  // Only the part of the image under the text's cell goes through Qt.
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(width, x + cellWidth), y2 = std::min(height, y + cellHeight);
  if (x2 <= x1 || y2 <= y1) return;
  QImage area(x2 - x1, y2 - y1, QImage::Format_BGR888);
  for (int r = y1; r < y2; ++r) std::memcpy(area.scanLine(r - y1), row(image, r) + 3 * x1, static_cast<size_t>(3 * (x2 - x1)));
  {
    QPainter painter(&area);
    painter.setFont(qfont);
    painter.fillRect(x - x1, y - y1, cellWidth, cellHeight, Qt::white);
    painter.setPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    painter.drawText(x - x1, y - y1 + metrics.ascent(), qtext);
  }
  for (int r = y1; r < y2; ++r)
    std::memcpy(row(image, r) + 3 * x1, area.constScanLine(r - y1), static_cast<size_t>(3 * (x2 - x1)));
}

extern "C" __attribute__((visibility("default"))) void MorvaneReleaseText() { gApplication.reset(); }
