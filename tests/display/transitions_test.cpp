// The view's picture transitions: every effect's first frame is the old
// picture and its last the new one, and its middle frame shows what the
// effect does (probed pixels); then a transition run on the view, frame by
// frame under a test clock.
#include "display/transitions.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "viewtestutil.h"

namespace transitions_test {

namespace {

constexpr int W = 80, H = 60;

// Every pixel differs between the two, and each tells where it came from.
QImage OldPicture() {
  QImage image(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) image.setPixel(x, y, qRgb(250, x * 3, y * 4));
  return image;
}
QImage NewPicture() {
  QImage image(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) image.setPixel(x, y, qRgb(x * 3, y * 4, 250));
  return image;
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// What a probed pixel of the middle frame shows.
enum class Shows { Old, New, Blend, HalfOld, HalfNew, Black };
struct Probe {
  int X, Y;
  Shows What;
  int Dx = 0, Dy = 0;  // Old and New: the picture's pixel at (X + Dx, Y + Dy)
};
struct EffectCase {
  int Effect;
  std::vector<Probe> Probes;
  double NewShare = -1;  // the share of new pixels, about (random effects)
};

// The middle frames (progress 0.5) of an 80 x 60 transition.
const std::vector<EffectCase> kCases = {
    {iettCrossDissolve, {{40, 30, Shows::Blend}, {3, 57, Shows::Blend}}},
    {iettFadeOut, {{40, 30, Shows::HalfOld}}},
    {iettFadeIn, {{40, 30, Shows::HalfNew}}},
    {iettFadeOutIn, {{40, 30, Shows::Black}, {0, 0, Shows::Black}}},
    {iettLeftRight1, {{10, 30, Shows::New}, {39, 5, Shows::New}, {40, 5, Shows::Old}, {70, 30, Shows::Old}}},
    {iettLeftRight2, {{70, 2, Shows::New}, {10, 57, Shows::Old}}},
    {iettRightLeft1, {{70, 30, Shows::New}, {40, 5, Shows::New}, {39, 5, Shows::Old}, {10, 30, Shows::Old}}},
    {iettRightLeft2, {{10, 2, Shows::New}, {70, 57, Shows::Old}}},
    {iettUpDown1, {{40, 10, Shows::New}, {40, 50, Shows::Old}}},
    {iettUpDown2, {{2, 50, Shows::New}, {77, 10, Shows::Old}}},
    {iettDownUp1, {{40, 50, Shows::New}, {40, 10, Shows::Old}}},
    {iettDownUp2, {{2, 10, Shows::New}, {77, 50, Shows::Old}}},
    {iettFromUpLeft, {{10, 10, Shows::New}, {70, 50, Shows::Old}, {70, 10, Shows::Old}}},
    {iettFromUpRight, {{70, 10, Shows::New}, {10, 50, Shows::Old}, {10, 10, Shows::Old}}},
    {iettFromBottomLeft, {{10, 50, Shows::New}, {70, 10, Shows::Old}, {70, 50, Shows::Old}}},
    {iettFromBottomRight, {{70, 50, Shows::New}, {10, 10, Shows::Old}, {10, 50, Shows::Old}}},
    {iettMoveLeftRight1, {{10, 30, Shows::New, 40, 0}, {70, 30, Shows::Old}}},
    {iettMoveLeftRight2, {{10, 30, Shows::New, 40, 0}, {70, 30, Shows::Old, -40, 0}}},
    {iettMoveRightLeft1, {{70, 30, Shows::New, -40, 0}, {10, 30, Shows::Old}}},
    {iettMoveRightLeft2, {{70, 30, Shows::New, -40, 0}, {10, 30, Shows::Old, 40, 0}}},
    {iettMoveUpDown1, {{40, 10, Shows::New, 0, 30}, {40, 50, Shows::Old}}},
    {iettMoveUpDown2, {{40, 10, Shows::New, 0, 30}, {40, 50, Shows::Old, 0, -30}}},
    {iettMoveDownUp1, {{40, 50, Shows::New, 0, -30}, {40, 10, Shows::Old}}},
    {iettMoveDownUp2, {{40, 50, Shows::New, 0, -30}, {40, 10, Shows::Old, 0, 30}}},
    {iettRandomPoints, {}, 0.5},
    {iettRandomBoxes, {}, 0.5},
    {iettCenter1, {{40, 30, Shows::New}, {2, 2, Shows::Old}, {77, 57, Shows::Old}}},
    {iettCenter2, {{40, 30, Shows::Old}, {2, 2, Shows::New}, {77, 57, Shows::New}}},
    // The new picture at half size in the middle: (24, 19) shows its (8, 8).
    {iettCenterZoom1, {{24, 19, Shows::New, -16, -11}, {2, 2, Shows::Old}}},
    {iettCenterZoom2, {{24, 19, Shows::Old, -16, -11}, {2, 2, Shows::New}}},
};

QRgb Expected(const Probe& p, const QImage& from, const QImage& to) {
  const QRgb a = from.pixel(p.X, p.Y), b = to.pixel(p.X, p.Y);
  switch (p.What) {
    case Shows::Old: return from.pixel(p.X + p.Dx, p.Y + p.Dy);
    case Shows::New: return to.pixel(p.X + p.Dx, p.Y + p.Dy);
    case Shows::Blend:
      return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
    case Shows::HalfOld: return qRgb(qRed(a) / 2, qGreen(a) / 2, qBlue(a) / 2);
    case Shows::HalfNew: return qRgb(qRed(b) / 2, qGreen(b) / 2, qBlue(b) / 2);
    case Shows::Black: return qRgb(0, 0, 0);
  }
  return 0;
}

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
  return true;
}

}  // namespace

TEST(Transitions, NamesAsTheOptionsListThem) {
  ASSERT_EQ(IETransitionNames().size(), size_t(IETransitionCount));
  EXPECT_EQ(IETransitionNames()[0], "None");
  EXPECT_EQ(IETransitionNames()[6], "LeftRight2,");
  EXPECT_EQ(IETransitionNames()[30], "CenterZoom2");
  EXPECT_EQ(IETransitionIndex("RandomBoxes"), iettRandomBoxes);
  EXPECT_EQ(IETransitionIndex("Random"), -1);  // the slideshow's, not an effect
}

TEST(Transitions, FirstMiddleAndLastFrameOfEveryEffect) {
  ASSERT_EQ(kCases.size(), size_t(IETransitionCount - 1));
  const QImage from = OldPicture(), to = NewPicture();
  TIETransitionRenderer renderer;
  renderer.SetPictures(from, to);
  QImage frame;
  for (const EffectCase& c : kCases) {
    SCOPED_TRACE(IETransitionNames()[c.Effect]);
    renderer.Render(c.Effect, 0, frame);
    EXPECT_TRUE(SamePixels(frame, from));
    renderer.Render(c.Effect, 1, frame);
    EXPECT_TRUE(SamePixels(frame, to));
    renderer.Render(c.Effect, 0.5, frame);
    EXPECT_FALSE(SamePixels(frame, from));
    EXPECT_FALSE(SamePixels(frame, to));
    for (const Probe& p : c.Probes) {
      const int tolerance = p.What == Shows::Old || p.What == Shows::New ? (p.Dx == -16 ? 4 : 0) : 2;
      EXPECT_TRUE(Near(frame.pixel(p.X, p.Y), Expected(p, from, to), tolerance))
          << "(" << p.X << ", " << p.Y << "): " << std::hex << frame.pixel(p.X, p.Y) << " expected "
          << Expected(p, from, to);
    }
    if (c.NewShare >= 0) {  // every pixel is the old or the new one, about half each
      int news = 0, others = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const QRgb f = frame.pixel(x, y);
          news += f == to.pixel(x, y);
          others += f != to.pixel(x, y) && f != from.pixel(x, y);
        }
      EXPECT_EQ(others, 0);
      EXPECT_NEAR(news / double(W * H), c.NewShare, 0.1);
    }
  }
}

TEST(Transitions, AnOldPictureOfAnotherSizeIsCutOrPadded) {
  TIETransitionRenderer renderer;
  QImage small(40, 30, QImage::Format_RGB32);
  small.fill(qRgb(250, 0, 0));
  renderer.SetPictures(small, NewPicture());
  QImage frame;
  renderer.Render(iettCrossDissolve, 0, frame);
  ASSERT_EQ(frame.size(), QSize(W, H));
  EXPECT_EQ(frame.pixel(10, 10), qRgb(250, 0, 0));
  EXPECT_EQ(frame.pixel(70, 50), qRgb(0, 0, 0));
}

// A transition on the view: the old picture at its start, a blend half-way,
// the new picture at the end, then Finished.
TEST(Transitions, RunsOnTheViewFrameByFrame) {
  auto view = MakeView(64, 48);
  TIEBitmap red(64, 48, ie24RGB), blue(64, 48, ie24RGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      reinterpret_cast<TRGB*>(red.GetScanline(y))[x] = TRGB{0, 0, 255};  // blue, green, red
      reinterpret_cast<TRGB*>(blue.GetScanline(y))[x] = TRGB{255, 0, 0};
    }
  view->Assign(red);
  view->Update();
  int64_t now = 1000;
  TIETransitionPlayer& player = view->Transition();
  player.Clock = [&now] { return now; };
  int finished = 0;
  QObject::connect(&player, &TIETransitionPlayer::Finished, [&finished] { ++finished; });
  // The slideshow's order: prepare, show the next picture, run.
  const auto change = [&](TIEBitmap& next, int effect) {
    player.Prepare();
    view->Assign(next);
    view->Update();
    player.Run(effect, 800);
  };
  change(blue, iettCrossDissolve);
  ASSERT_TRUE(player.Running());
  EXPECT_EQ(Screenshot(*view).pixel(30, 20), qRgb(255, 0, 0));
  now += 400;
  EXPECT_TRUE(Near(Screenshot(*view).pixel(30, 20), qRgb(128, 0, 127), 2));
  now += 400;
  EXPECT_EQ(Screenshot(*view).pixel(30, 20), qRgb(0, 0, 255));
  EXPECT_FALSE(player.Running());
  QApplication::processEvents();
  EXPECT_EQ(finished, 1);
  // "None" shows the new picture at once.
  change(red, iettNone);
  EXPECT_FALSE(player.Running());
  EXPECT_EQ(Screenshot(*view).pixel(30, 20), qRgb(255, 0, 0));
  // A change of the view ends a running transition.
  change(blue, iettLeftRight1);
  ASSERT_TRUE(player.Running());
  view->Update();
  EXPECT_FALSE(player.Running());
  EXPECT_EQ(Screenshot(*view).pixel(2, 20), qRgb(0, 0, 255));
}

}  // namespace transitions_test
