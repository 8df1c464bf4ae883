// The ruler: tick positions and numbers, thinning when reduced, the rule of
// one tick per unit above 400 %, and a drawn ruler.
#include "display/ruler.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <string>
#include <vector>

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

// The drawn ruler, read along two lines parallel to its inner edge: the
// edge's own line crosses every tick, a line a quarter of the ruler's depth
// in crosses only the numbered (long) ticks; the numbers stay in the outer
// half. Ticks worked out by hand: 1 pixel per unit from 0 gives a tick
// every 10 pixels and a number every 40; at 200 % scrolled by 30 pixels the
// ruler starts at unit 15, so units 20, 30, ... 60 fall on pixels 10, 30, ...
// 90 and only 40 is numbered.
TEST(Ruler, DrawsItsTicks) {
  EnsureQApp();
  const struct {
    int Scroll;
    double Zoom;
    std::vector<int> Ticks, Numbered;
  } cases[] = {{0, 100, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 40, 80}},
               {30, 200, {10, 30, 50, 70, 90}, {50}}};
  for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(o == Qt::Horizontal ? "horizontal" : "vertical") + " at " + std::to_string(c.Zoom));
      TIERuler ruler(o);
      ruler.resize(o == Qt::Horizontal ? QSize(100, 20) : QSize(20, 100));
      if (c.Scroll != 0 || c.Zoom != 100) ruler.FollowView(c.Scroll, c.Zoom);
      const QImage shot = ruler.grab().toImage();
      ASSERT_EQ(shot.size(), ruler.size());
      const QRgb background = ruler.palette().color(QPalette::Window).rgb();
      // The pixels along the ruler, depth pixels from its outer edge, that are not background.
      const auto marked = [&](int depth) {
        std::vector<int> at;
        for (int i = 0; i < 100; ++i) {
          const QPoint p = o == Qt::Horizontal ? QPoint(i, depth) : QPoint(depth, i);
          if (shot.pixel(p) != background) at.push_back(i);
        }
        return at;
      };
      // Plain ticks are a quarter of the depth long: pixels 15 to 19.
      EXPECT_EQ(marked(19), c.Ticks);
      EXPECT_EQ(marked(15), c.Ticks);
      EXPECT_EQ(marked(14), c.Numbered);
    }
  }
}

}  // namespace

}  // namespace ruler_test
