// The bevelled frame, the text box and the measurement label, by their
// pixels; text sizes come from Qt's font metrics.
#include "display/hints.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "offscreen_app.h"

namespace hints_test {

namespace {
QImage Canvas(int w, int h, QRgb fill) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(fill);
  return image;
}
}  // namespace

TEST(Hints, FrameHasItsLightAndDarkSides) {
  OffscreenApp();
  QImage canvas = Canvas(10, 8, qRgb(50, 50, 50));
  IEDraw3DFrame(canvas, 2, 1, 7, 5, Qt::white, QColor(128, 128, 128));
  EXPECT_EQ(canvas.pixel(2, 3), qRgb(255, 255, 255));  // left
  EXPECT_EQ(canvas.pixel(4, 1), qRgb(255, 255, 255));  // top
  EXPECT_EQ(canvas.pixel(7, 3), qRgb(128, 128, 128));  // right
  EXPECT_EQ(canvas.pixel(4, 5), qRgb(128, 128, 128));  // bottom
  EXPECT_EQ(canvas.pixel(4, 3), qRgb(50, 50, 50));     // inside
  EXPECT_EQ(canvas.pixel(8, 3), qRgb(50, 50, 50));     // outside
}

// Each strip darkened once (corners too), the rectangle itself untouched.
TEST(Hints, ShadowFrameDarkensTheStripsAround) {
  OffscreenApp();
  QImage canvas = Canvas(20, 20, qRgb(200, 200, 200));
  IEDrawShadowFrame(canvas, QRect(5, 5, 8, 6), 1, 2, 3, 4);
  const QRgb dark = qRgb(82, 82, 82);  // 200 x (1 - 150 / 255)
  const auto near = [](QRgb a, QRgb b) { return std::abs(qRed(a) - qRed(b)) <= 1; };
  for (const auto& [x, y] : {std::pair{4, 3}, {13, 10}, {15, 12}, {4, 14}, {8, 3}, {8, 14}})
    EXPECT_TRUE(near(canvas.pixel(x, y), dark)) << x << "," << y << " " << qRed(canvas.pixel(x, y));
  for (const auto& [x, y] : {std::pair{5, 5}, {12, 10}, {3, 8}, {16, 8}, {8, 2}, {8, 15}})
    EXPECT_EQ(canvas.pixel(x, y), qRgb(200, 200, 200)) << x << "," << y;
}

// Raised to 0 and kept inside the area; what it covers is saved first.
TEST(Hints, HintBoxFitsTheAreaAndSavesWhatItCovers) {
  OffscreenApp();
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  const QString text = "128 x 96";
  const int w = QFontMetrics(font).horizontalAdvance(text), h = QFontMetrics(font).boundingRect(text).height();
  for (const auto& [x, y, left, top] : {std::tuple{-5, -9, 0, 0}, std::tuple{300, 20, 200 - w - 13, 20}}) {
    SCOPED_TRACE(x);
    QImage canvas = Canvas(200, 100, qRgb(0, 0, 200));
    canvas.setPixel(left + 1, top + 1, qRgb(1, 2, 3));
    QImage saved;
    IEDrawHintBox(canvas, x, y, 200, 100, &saved, QBrush(QColor(255, 255, 225)), font, text, QColor(250, 250, 250),
                  QColor(64, 64, 64));
    ASSERT_EQ(saved.size(), QSize(w + 12, h + 12));
    EXPECT_EQ(saved.pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(left + 6, top + 8), qRgb(250, 250, 250));
    EXPECT_EQ(canvas.pixel(left + w + 11, top + 8), qRgb(64, 64, 64));
    EXPECT_EQ(canvas.pixel(left + 8, top + h + 11), qRgb(64, 64, 64));
    EXPECT_EQ(canvas.pixel(left + 7, top + 7), qRgb(255, 255, 225));  // the brush, before the text
    EXPECT_EQ(canvas.pixel(left + w + 12, top + 8), qRgb(0, 0, 200));
    // Some of the text is black.
    int dark = 0;
    for (int yy = top + 9; yy < top + h + 9; ++yy)
      for (int xx = left + 9; xx < left + w + 9; ++xx) dark += qGray(canvas.pixel(xx, yy)) < 100;
    EXPECT_GT(dark, 10);
  }
}

// Half-transparent light yellow over the picture, as wide as the wider line.
TEST(Hints, TransparentHintShowsThePictureThrough) {
  OffscreenApp();
  QFont font("Arial");
  font.setPointSize(9);
  const QString first = "a much longer first line", second = "40 px";
  const QFontMetrics metrics(font);
  const int w = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second)) + 12;
  const int h = metrics.boundingRect(second).height() + 12;
  QImage canvas = Canvas(300, 100, qRgb(0, 0, 255));
  IEDrawTransparentHint(canvas, -20, 4, first, second);
  const int x = 6, y = 10;  // the corner: x raised to 0
  EXPECT_EQ(canvas.pixel(x, y + 2), qRgb(255, 255, 255));
  EXPECT_EQ(canvas.pixel(x + w - 1, y + 2), qRgb(128, 128, 128));
  EXPECT_EQ(canvas.pixel(x + 2, y + h - 1), qRgb(128, 128, 128));
  EXPECT_EQ(canvas.pixel(x + w, y + 2), qRgb(0, 0, 255));
  const QColor inside = canvas.pixelColor(x + w - 3, y + h - 3);  // right of the short second line
  EXPECT_NEAR(inside.red(), 128, 1);
  EXPECT_NEAR(inside.green(), 128, 1);
  EXPECT_NEAR(inside.blue(), 175, 1);
}

}  // namespace hints_test
