#include "app/cmdtext.h"

#include "ieimage/bitmap/iebitmap.h"
#include "platform/exception.h"

#ifdef MORVANE_HAS_QT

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

void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  EnsureApplication();
  QFont qfont(QString::fromStdString(font));
  if (size > 0) qfont.setPixelSize((size * 96 + 36) / 72);
  else if (size < 0) qfont.setPixelSize(-size);
  if (style == 0 || style == 1 || style == 2) {
    qfont.setBold(style == 1);
    qfont.setItalic(style == 2);
  }
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(qfont);
  const int cellWidth = metrics.horizontalAdvance(qtext), cellHeight = metrics.height();

  // Only the part of the image under the text's cell goes through Qt.
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(bitmap.GetWidth(), x + cellWidth), y2 = std::min(bitmap.GetHeight(), y + cellHeight);
  if (x2 <= x1 || y2 <= y1) return;
  QImage area(x2 - x1, y2 - y1, QImage::Format_BGR888);
  for (int row = y1; row < y2; ++row)
    std::memcpy(area.scanLine(row - y1), bitmap.GetScanline(row) + 3 * x1, static_cast<size_t>(3 * (x2 - x1)));
  {
    QPainter painter(&area);
    painter.setFont(qfont);
    painter.fillRect(x - x1, y - y1, cellWidth, cellHeight, Qt::white);
    painter.setPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    painter.drawText(x - x1, y - y1 + metrics.ascent(), qtext);
  }
  for (int row = y1; row < y2; ++row)
    std::memcpy(bitmap.GetScanline(row) + 3 * x1, area.constScanLine(row - y1), static_cast<size_t>(3 * (x2 - x1)));
}

void ReleaseTextDrawing() { gApplication.reset(); }

#else

void DrawTextOnBitmap(TIEBitmap&, int, int, const std::string&, int, int, uint32_t, const std::string&) {
  throw Exception("text cannot be drawn: this build has no Qt");
}

void ReleaseTextDrawing() {}

#endif
