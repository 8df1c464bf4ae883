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
// Made on first use; freed by ReleaseTextDrawing, never by the exit
// handlers (Qt is partly gone then).
QGuiApplication* gApplication = nullptr;

void EnsureApplication() {
  if (QGuiApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gApplication = new QGuiApplication(gArgc, gArgv);
}

QFont MakeFont(const std::string& font, int style, int size) {
  EnsureApplication();
  QFont qfont(QString::fromStdString(font));
  if (size > 0) qfont.setPixelSize((size * 96 + 36) / 72);
  else if (size < 0) qfont.setPixelSize(-size);
  if (style == 0 || style == 1 || style == 2) {
    qfont.setBold(style == 1);
    qfont.setItalic(style == 2);
  }
  return qfont;
}

QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ToQColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

}  // namespace

void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const QFont qfont = MakeFont(font, style, size);
  const QString qtext = ToQString(text);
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
    painter.setPen(ToQColor(color));
    painter.drawText(x - x1, y - y1 + metrics.ascent(), qtext);
  }
  for (int row = y1; row < y2; ++row)
    std::memcpy(bitmap.GetScanline(row) + 3 * x1, area.constScanLine(row - y1), static_cast<size_t>(3 * (x2 - x1)));
}

TTextBoxMetrics MeasureTextLines(const std::string& font, int size, const std::vector<std::string>& lines) {
  const QFontMetrics metrics(MakeFont(font, -1, size));
  TTextBoxMetrics result;
  result.LineHeight = metrics.height();
  for (const std::string& line : lines) result.Width = std::max(result.Width, metrics.horizontalAdvance(ToQString(line)));
  return result;
}

void DrawTextLinesOpaque(TIEBitmap& bitmap, int x, int y, int boxWidth, int boxHeight, uint32_t background,
                         const std::string& font, int size, uint32_t color, const std::vector<std::string>& lines,
                         int lineHeight, int indent) {
  if (bitmap.GetPixelFormat() != ie24RGB || boxWidth <= 0 || boxHeight <= 0) return;
  const QFont qfont = MakeFont(font, -1, size);
  QImage box(boxWidth, boxHeight, QImage::Format_BGR888);
  box.fill(ToQColor(background));
  {
    QPainter painter(&box);
    painter.setFont(qfont);
    painter.setPen(ToQColor(color));
    const int ascent = QFontMetrics(qfont).ascent();
    for (size_t i = 0; i < lines.size(); ++i)
      painter.drawText(indent, static_cast<int>(i) * lineHeight + ascent, ToQString(lines[i]));
  }
  const uint8_t back[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                           static_cast<uint8_t>(background)};
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(bitmap.GetWidth(), x + boxWidth), y2 = std::min(bitmap.GetHeight(), y + boxHeight);
  for (int row = y1; row < y2; ++row) {
    const uint8_t* src = box.constScanLine(row - y) + 3 * (x1 - x);
    uint8_t* dst = bitmap.GetScanline(row) + 3 * x1;
    for (int col = x1; col < x2; ++col, src += 3, dst += 3)
      if (src[0] != back[0] || src[1] != back[1] || src[2] != back[2]) std::memcpy(dst, src, 3);
  }
}

void ReleaseTextDrawing() {
  delete gApplication;
  gApplication = nullptr;
}

#else

void DrawTextOnBitmap(TIEBitmap&, int, int, const std::string&, int, int, uint32_t, const std::string&) {
  throw Exception("text cannot be drawn: this build has no Qt");
}

TTextBoxMetrics MeasureTextLines(const std::string&, int, const std::vector<std::string>&) {
  throw Exception("text cannot be measured: this build has no Qt");
}

void DrawTextLinesOpaque(TIEBitmap&, int, int, int, int, uint32_t, const std::string&, int, uint32_t,
                         const std::vector<std::string>&, int, int) {
  throw Exception("text cannot be drawn: this build has no Qt");
}

void ReleaseTextDrawing() {}

#endif
