// Text drawing through Qt's font engine on its offscreen platform: no display
// is needed. A GUI application object is made on first use when the process
// has none, with QT_QPA_PLATFORM set to "offscreen" unless the environment
// names a platform.
#include "app/common/textmodule/textmodule.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int gArgc = 1;
char gProgramName[] = "mvn";
char* gArgv[] = {gProgramName, nullptr};
// Made on first use; freed by MorvaneReleaseText, never by the exit handlers
// (Qt is partly gone then).
QGuiApplication* gApplication = nullptr;

// The handler before ours (Qt's default one when none was set), to which
// everything else goes on.
QtMessageHandler gPreviousHandler = nullptr;

// Without XDG_RUNTIME_DIR (ssh, cron, containers) Qt warns that it made a
// runtime folder of its own; the text needs none, and the command line's
// standard error holds failures only.
void DropRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  gPreviousHandler(type, context, text);
}

void EnsureApplication() {
  if (QGuiApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gPreviousHandler = qInstallMessageHandler(DropRuntimeFolderWarning);
  gApplication = new QGuiApplication(gArgc, gArgv);
}

QFont MakeFont(const char* font, int style, int size) {
  EnsureApplication();
  // A family, or a whole description (QFont::toString(), which holds commas)
  // with its own style and size; its points count at 96 dpi as ours do.
  const QString name = QString::fromUtf8(font);
  QFont qfont(name);
  if (name.contains(',') && qfont.fromString(name) && size == 0 && qfont.pointSizeF() > 0)
    qfont.setPixelSize(static_cast<int>(qfont.pointSizeF() * 96 / 72 + 0.5));
  if (size > 0) qfont.setPixelSize((size * 96 + 36) / 72);
  else if (size < 0) qfont.setPixelSize(-size);
  if (style == 0 || style == 1 || style == 2) {
    qfont.setBold(style == 1);
    qfont.setItalic(style == 2);
  }
  return qfont;
}

QColor ToQColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

}  // namespace

MORVANE_EXPORT void MorvaneDrawText(void* image, TMorvaneTextRow row, int width, int height, int x, int y,
                                    const char* font, int style, int size, uint32_t color, const char* text) {
  const QFont qfont = MakeFont(font, style, size);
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
    painter.setPen(ToQColor(color));
    painter.drawText(x - x1, y - y1 + metrics.ascent(), qtext);
  }
  for (int r = y1; r < y2; ++r)
    std::memcpy(row(image, r) + 3 * x1, area.constScanLine(r - y1), static_cast<size_t>(3 * (x2 - x1)));
}

MORVANE_EXPORT void MorvaneMeasureTextLines(const char* font, int size, const char* const* lines, int count,
                                            int* width, int* lineHeight) {
  const QFontMetrics metrics(MakeFont(font, -1, size));
  *lineHeight = metrics.height();
  *width = 0;
  for (int i = 0; i < count; ++i) *width = std::max(*width, metrics.horizontalAdvance(QString::fromUtf8(lines[i])));
}

MORVANE_EXPORT void MorvaneDrawTextLinesOpaque(void* image, TMorvaneTextRow row, int width, int height, int x, int y,
                                               int boxWidth, int boxHeight, uint32_t background, const char* font,
                                               int size, uint32_t color, const char* const* lines, int count,
                                               int lineHeight, int indent) {
  // Only the part of the box that lands on the image is drawn, with the lines
  // whose glyphs can reach it (two lines more on each side, for glyphs that
  // reach beyond their own line): a box far larger than the image, of many
  // thousands of lines, costs what its visible part costs.
  const int64_t x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int64_t x2 = std::min<int64_t>(width, int64_t{x} + boxWidth);
  const int64_t y2 = std::min<int64_t>(height, int64_t{y} + boxHeight);
  if (x2 <= x1 || y2 <= y1) return;
  const QFont qfont = MakeFont(font, -1, size);
  QImage part(static_cast<int>(x2 - x1), static_cast<int>(y2 - y1), QImage::Format_BGR888);
  part.fill(ToQColor(background));
  int64_t first = 0, last = count;
  if (lineHeight > 0) {
    first = std::max<int64_t>(0, (y1 - y) / lineHeight - 2);
    last = std::min<int64_t>(count, (y2 - y) / lineHeight + 3);
  }
  {
    QPainter painter(&part);
    painter.translate(static_cast<int>(x - x1), static_cast<int>(y - y1));  // box coordinates
    painter.setFont(qfont);
    painter.setPen(ToQColor(color));
    const int ascent = QFontMetrics(qfont).ascent();
    for (int64_t i = first; i < last; ++i)
      painter.drawText(indent, static_cast<int>(i * lineHeight + ascent), QString::fromUtf8(lines[i]));
  }
  const uint8_t back[3] = {static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                           static_cast<uint8_t>(background)};
  for (int64_t r = y1; r < y2; ++r) {
    const uint8_t* src = part.constScanLine(static_cast<int>(r - y1));
    uint8_t* dst = row(image, static_cast<int>(r)) + 3 * x1;
    for (int64_t col = x1; col < x2; ++col, src += 3, dst += 3)
      if (src[0] != back[0] || src[1] != back[1] || src[2] != back[2]) std::memcpy(dst, src, 3);
  }
}

MORVANE_EXPORT void MorvaneReleaseText() {
  delete gApplication;
  gApplication = nullptr;
  if (gPreviousHandler) qInstallMessageHandler(gPreviousHandler);
  gPreviousHandler = nullptr;
}
