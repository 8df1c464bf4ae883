// The ruler: tick positions and numbers, thinning when reduced, the rule of
// one tick per unit above 400 %, and a drawn ruler.
#include "display/ruler.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "viewtestutil.h"

namespace ruler_test {

namespace {

TEST(Ruler, TicksAtTheDesignFrequencies) {
  // 1 dot per unit, a tick every 10, a number every 40, from 0 over 100 pixels.
  const auto t = IERulerTicks(0, 1, 10, 40, 100);
  ASSERT_EQ(t.size(), 10u);
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].Pos, static_cast<int>(i) * 10);
    EXPECT_EQ(t[i].Value, i * 10.0);
    EXPECT_EQ(t[i].Label, i % 4 == 0);
  }
}

TEST(Ruler, FollowsTheViewPositionAndZoom) {
  // At 200 % scrolled by 50 screen pixels: unit 25 at the start, 2 pixels per unit.
  const auto t = IERulerTicks(25, 2, 10, 40, 60);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].Value, 30);
  EXPECT_EQ(t[0].Pos, 10);
  EXPECT_EQ(t[1].Value, 40);
  EXPECT_TRUE(t[1].Label);
  EXPECT_EQ(t[2].Pos, 50);
}

TEST(Ruler, ThinsTicksAndNumbersWhenReduced) {
  // At 5 %: ticks 0.5 pixels apart are left out, numbers at least 40 pixels apart.
  const auto t = IERulerTicks(0, 0.05, 10, 40, 400);
  ASSERT_FALSE(t.empty());
  EXPECT_TRUE(t[0].Label);
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_TRUE(t[i].Label);
    EXPECT_GE(t[i].Pos - t[i - 1].Pos, 40);
  }
  EXPECT_TRUE(IERulerTicks(0, 0, 10, 40, 400).empty());
  EXPECT_TRUE(IERulerTicks(0, 1, 10, 40, 0).empty());
}

TEST(Ruler, AboveFourHundredPercentTicksEveryUnitAndKeepsIt) {
  EnsureQApp();
  TIERuler ruler(Qt::Horizontal);
  // zoom, scroll offset -> tick and label frequency, view position, dots per unit
  struct Step {
    double zoom;
    int scroll;
    double tick, label, pos, dots;
  };
  const Step steps[] = {{100, 0, 10, 40, 0, 1}, {400, 100, 10, 40, 25, 4}, {500, 50, 1, 10, 10, 5},
                        {100, 30, 1, 10, 30, 1}, {33, 0, 1, 10, 0, 0.33}};
  for (const Step& s : steps) {
    if (s.zoom != 100 || s.scroll != 0) ruler.FollowView(s.scroll, s.zoom);
    EXPECT_EQ(ruler.GetTickFrequency(), s.tick) << s.zoom;
    EXPECT_EQ(ruler.GetLabelFrequency(), s.label) << s.zoom;
    EXPECT_DOUBLE_EQ(ruler.GetViewPos(), s.pos) << s.zoom;
    EXPECT_DOUBLE_EQ(ruler.GetDotsPerUnit(), s.dots) << s.zoom;
  }
}

TEST(Ruler, DrawsItsTicks) {
  EnsureQApp();
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    TIERuler ruler(o);
    ruler.resize(o == Qt::Horizontal ? QSize(100, 20) : QSize(20, 100));
    const QImage shot = ruler.grab().toImage();
    const QRgb background = shot.pixel(o == Qt::Horizontal ? QPoint(5, 19) : QPoint(19, 5));
    // The tick at unit 10 reaches the inner edge.
    const QRgb tick = shot.pixel(o == Qt::Horizontal ? QPoint(10, 19) : QPoint(19, 10));
    EXPECT_NE(tick, background);
  }
}

}  // namespace

}  // namespace ruler_test
