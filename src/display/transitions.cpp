/*
 * Blends two equally sized pictures into the frames of a transition and plays them on a widget
 * against a clock. Prepare grabs the old picture, the caller changes the surface, and Run grabs
 * the new one and starts the timer. Ticks only ask for a repaint; the surface's paint calls Paint,
 * which turns elapsed time into progress and has the renderer draw into a reused frame. The active
 * timer is the sole sign of a running transition, so it must be stopped during a grab, or the grab
 * would catch a transition frame.
 */
#include "display/transitions.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace {

// Each pixel's turn in the random points: a 256 x 256 tile holding every
// rank 0..65535 once, laid over the picture.
constexpr int PointTileBits = 8, PointTileSide = 1 << PointTileBits, PointRanks = PointTileSide * PointTileSide;

// Shuffled once, on first use, with a fixed seed. The ranks must stay the same from frame to
// frame, or pixels already switched would flicker back.
const std::vector<uint16_t>& TransitionPointTile() {
  static const std::vector<uint16_t> tile = [] {
    std::vector<uint16_t> ranks(PointRanks);
    std::iota(ranks.begin(), ranks.end(), 0);
    std::shuffle(ranks.begin(), ranks.end(), std::mt19937(0x5EED));
    return ranks;
  }();
  return tile;
}

// Rounds halves away from zero: 0.5 of 101 is 51.
int TransitionLength(double t, int length) { return static_cast<int>(std::lround(t * length)); }

// Copies src's pixels into dst (same size and format), keeping dst's buffer.
void TransitionCopy(const QImage& src, QImage& dst) {
  // Four bytes a pixel, which holds for RGB32, the format of both pictures and of the frame.
  const size_t bytes = static_cast<size_t>(src.width()) * 4;
  for (int y = 0; y < src.height(); ++y) std::memcpy(dst.scanLine(y), src.constScanLine(y), bytes);
}

QRect TransitionCentred(const QSize& size, double t) {
  // For 101 x 60 at 0.5 this gives 51 x 30 at (25, 15).
  const int w = TransitionLength(t, size.width()), h = TransitionLength(t, size.height());
  return QRect((size.width() - w) / 2, (size.height() - h) / 2, w, h);
}

}  // namespace

const std::vector<std::string>& IETransitionNames() {
  static const std::vector<std::string> names = {
      "None",           "CrossDissolve",  "FadeOut",        "FadeIn",         "FadeOutIn",       "LeftRight1",
      "LeftRight2,",    "RightLeft1",     "RightLeft2",     "UpDown1",        "UpDown2",         "DownUp1",
      "DownUp2",        "FromUpLeft",     "FromUpRight",    "FromBottomLeft", "FromBottomRight", "MoveLeftRight1",
      "MoveLeftRight2", "MoveRightLeft1", "MoveRightLeft2", "MoveUpDown1",    "MoveUpDown2",     "MoveDownUp1",
      "MoveDownUp2",    "RandomPoints",   "RandomBoxes",    "Center1",        "Center2",         "CenterZoom1",
      "CenterZoom2"};
  return names;
}

int IETransitionIndex(const std::string& name) {
  const std::vector<std::string>& names = IETransitionNames();
  // The match is exact, including case: "FadeIn" gives 3, "fadein" gives -1.
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// ---- frames

void TIETransitionRenderer::SetPictures(const QImage& from, const QImage& to) {
  // The new picture comes first because its size decides that of the old one. The pixel ratio is
  // set to 1 so that painting counts in plain pixels.
  FTo = to.convertToFormat(QImage::Format_RGB32);
  FTo.setDevicePixelRatio(1);
  if (from.size() == FTo.size()) {
    FFrom = from.convertToFormat(QImage::Format_RGB32);
    FFrom.setDevicePixelRatio(1);
  } else {
    // An old picture of 100 x 50 before a new one of 80 x 60 loses its right 20 columns and gets
    // 10 black rows at the bottom.
    FFrom = QImage(FTo.size(), QImage::Format_RGB32);
    FFrom.fill(Qt::black);
    QPainter p(&FFrom);
    QImage old = from;
    old.setDevicePixelRatio(1);
    p.drawImage(0, 0, old);
  }
}

void TIETransitionRenderer::Render(int effect, double t, QImage& frame) {
  const QSize size = FTo.size();
  if (frame.size() != size || frame.format() != QImage::Format_RGB32) frame = QImage(size, QImage::Format_RGB32);
  // The player sets the screen's ratio on this same image after each frame, so it is put back
  // before drawing.
  frame.setDevicePixelRatio(1);
  if (size.isEmpty()) return;
  // NaN would fail both range tests, so it is caught here and counts as the start. Progress is
  // tested before the effect: at 0 even an unknown effect shows the old picture.
  if (t <= 0 || std::isnan(t)) return TransitionCopy(FFrom, frame);
  if (t >= 1 || effect <= iettNone || effect >= IETransitionCount) return TransitionCopy(FTo, frame);
  // These two write the scan lines themselves and so run before a painter is opened on the frame.
  if (effect == iettRandomPoints) return RandomPoints(t, frame);
  if (effect == iettRandomBoxes) return RandomBoxes(t, frame);
  QPainter p(&frame);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  switch (effect) {
    case iettCrossDissolve:
      p.drawImage(0, 0, FFrom);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // The new picture at opacity t over the opaque old one gives old * (1 - t) + new * t: at
      // 0.25, values 100 and 200 mix to 125.
      p.setOpacity(t);
      p.drawImage(0, 0, FTo);
      break;
    case iettFadeOut:  // the old picture sinks into black; the new one comes at the end
    case iettFadeIn:   // the new picture rises from black
    case iettFadeOutIn: {
      const bool old = effect == iettFadeOut || (effect == iettFadeOutIn && t < 0.5);
      // For iettFadeOutIn the light falls from 1 to 0 and rises again: 0.5 at t = 0.25, 0 at 0.5,
      // 0.5 at 0.75. The pictures change over at 0.5, where the frame is black and the swap can't
      // be seen.
      const double light = effect == iettFadeOut ? 1 - t : effect == iettFadeIn ? t : std::abs(1 - 2 * t);
      p.fillRect(frame.rect(), Qt::black);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.setOpacity(light);
      p.drawImage(0, 0, old ? FFrom : FTo);
      break;
    }
    // The variants ending in 1 wipe in one piece, those ending in 2 in eight staggered bands.
    case iettLeftRight1: Wipe(p, true, false, 1, t); break;
    case iettLeftRight2: Wipe(p, true, false, 8, t); break;
    case iettRightLeft1: Wipe(p, true, true, 1, t); break;
    case iettRightLeft2: Wipe(p, true, true, 8, t); break;
    case iettUpDown1: Wipe(p, false, false, 1, t); break;
    case iettUpDown2: Wipe(p, false, false, 8, t); break;
    case iettDownUp1: Wipe(p, false, true, 1, t); break;
    case iettDownUp2: Wipe(p, false, true, 8, t); break;
    case iettFromUpLeft: FromCorner(p, false, false, t); break;
    case iettFromUpRight: FromCorner(p, true, false, t); break;
    case iettFromBottomLeft: FromCorner(p, false, true, t); break;
    case iettFromBottomRight: FromCorner(p, true, true, t); break;
    // The two numbers are the direction of travel: (1, 0) enters from the left edge, (0, -1) from
    // the bottom. The flag makes the old picture move along.
    case iettMoveLeftRight1: Move(p, 1, 0, false, t); break;
    case iettMoveLeftRight2: Move(p, 1, 0, true, t); break;
    case iettMoveRightLeft1: Move(p, -1, 0, false, t); break;
    case iettMoveRightLeft2: Move(p, -1, 0, true, t); break;
    case iettMoveUpDown1: Move(p, 0, 1, false, t); break;
    case iettMoveUpDown2: Move(p, 0, 1, true, t); break;
    case iettMoveDownUp1: Move(p, 0, -1, false, t); break;
    case iettMoveDownUp2: Move(p, 0, -1, true, t); break;
    case iettCenter1: {  // the new picture opens from the centre
      const QRect r = TransitionCentred(size, t);
      p.drawImage(0, 0, FFrom);
      // Source and target are the same rectangle, so the picture is uncovered in place and doesn't
      // move.
      p.drawImage(r.topLeft(), FTo, r);
      break;
    }
    case iettCenter2: {  // the old picture closes into the centre
      const QRect r = TransitionCentred(size, 1 - t);
      p.drawImage(0, 0, FTo);
      p.drawImage(r.topLeft(), FFrom, r);
      break;
    }
    case iettCenterZoom1:  // the new picture grows from the centre
      p.drawImage(0, 0, FFrom);
      // Here the whole picture is scaled into the rectangle, unlike iettCenter1, which shows a
      // part at full size.
      p.drawImage(TransitionCentred(size, t), FTo);
      break;
    case iettCenterZoom2:  // the old picture shrinks into the centre
      p.drawImage(0, 0, FTo);
      p.drawImage(TransitionCentred(size, 1 - t), FFrom);
      break;
    default: break;
  }
}

// The new picture uncovers the old one from an edge: in one piece, or in
// bands that start one after the other (the last one half-way through).
void TIETransitionRenderer::Wipe(QPainter& p, bool horizontal, bool reverse, int bands, double t) {
  const int w = FTo.width(), h = FTo.height();
  const int across = horizontal ? h : w, along = horizontal ? w : h;
  p.drawImage(0, 0, FFrom);
  for (int i = 0; i < bands; ++i) {
    // Each band runs for half the time. Of eight, band 0 is done at t = 0.5 just as band 7 starts;
    // band 3 starts at about 0.214 and stands at about 0.571 then. A single band is handled apart
    // because bands - 1 would be 0.
    const double local = bands == 1 ? t : std::clamp((t - 0.5 * i / (bands - 1)) * 2, 0.0, 1.0);
    const int extent = TransitionLength(local, along);
    // Multiplying before dividing makes neighbours share an edge and leaves no gaps: 100 pixels in
    // eight bands split at 0, 12, 25, 37 and so on up to 100.
    const int a1 = across * i / bands, a2 = across * (i + 1) / bands;
    const int b1 = reverse ? along - extent : 0;
    const QRect r = horizontal ? QRect(b1, a1, extent, a2 - a1) : QRect(a1, b1, a2 - a1, extent);
    // A band that hasn't started has extent 0 and is skipped.
    if (!r.isEmpty()) p.drawImage(r.topLeft(), FTo, r);
  }
}

// The new picture spreads from a corner.
void TIETransitionRenderer::FromCorner(QPainter& p, bool right, bool bottom, double t) {
  const int w = FTo.width(), h = FTo.height();
  const int rw = TransitionLength(t, w), rh = TransitionLength(t, h);
  // In a 200 x 100 picture at 0.25, the bottom right corner gives 50 x 25 at (150, 75).
  const QRect r(right ? w - rw : 0, bottom ? h - rh : 0, rw, rh);
  p.drawImage(0, 0, FFrom);
  if (!r.isEmpty()) p.drawImage(r.topLeft(), FTo, r);
}

// The new picture slides in, travelling (ux, uy): over the old one, or
// pushing it out.
void TIETransitionRenderer::Move(QPainter& p, int ux, int uy, bool push, double t) {
  const int w = FTo.width(), h = FTo.height();
  const int dx = TransitionLength(t, w), dy = TransitionLength(t, h);
  if (push) {
    p.fillRect(0, 0, w, h, Qt::black);
    p.drawImage(ux * dx, uy * dy, FFrom);
  } else {
    p.drawImage(0, 0, FFrom);
  }
  // The new picture starts one full length outside and ends at 0. With a width of 200 at 0.25,
  // travelling right puts it at -150, so its right edge meets a pushed old picture at 50. An axis
  // with direction 0 stays at 0.
  p.drawImage(ux * (dx - w), uy * (dy - h), FTo);
}

// Pixel by pixel in a scattered order.
void TIETransitionRenderer::RandomPoints(double t, QImage& frame) {
  const std::vector<uint16_t>& tile = TransitionPointTile();
  // Ranks below this number show the new picture, 16384 of the 65536 at 0.25. It can round up to
  // 65536, which wouldn't fit the tile's 16-bit type.
  const uint32_t due = static_cast<uint32_t>(std::lround(t * PointRanks));
  const int w = FTo.width(), h = FTo.height();
  for (int y = 0; y < h; ++y) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(FFrom.constScanLine(y));
    const uint32_t* to = reinterpret_cast<const uint32_t*>(FTo.constScanLine(y));
    uint32_t* out = reinterpret_cast<uint32_t*>(frame.scanLine(y));
    // The tile repeats downwards through the mask: row 300 uses tile row 44. The loop below goes
    // across in strips one tile wide, so the inner index needs no wrapping.
    const uint16_t* ranks = tile.data() + ((y & (PointTileSide - 1)) << PointTileBits);
    for (int x0 = 0; x0 < w; x0 += PointTileSide) {
      const int n = std::min(PointTileSide, w - x0);
      for (int i = 0; i < n; ++i) out[x0 + i] = ranks[i] < due ? to[x0 + i] : from[x0 + i];
    }
  }
}

// Square boxes in a random order (the order is kept for the picture size).
void TIETransitionRenderer::RandomBoxes(double t, QImage& frame) {
  const int w = FTo.width(), h = FTo.height();
  // For 800 x 600 the side is 600 / 20 = 30 and the grid, rounded up, 27 x 20. Boxes never get
  // smaller than 4 pixels.
  const int side = std::max(4, std::min(w, h) / 20);
  const QSize grid((w + side - 1) / side, (h + side - 1) / side);
  // The order is shuffled again only when the side or grid changes; the frames of one transition
  // share it, so a box once switched stays switched.
  if (side != FBoxSide || grid != FBoxGrid) {
    FBoxSide = side;
    FBoxGrid = grid;
    FBoxRank.resize(static_cast<size_t>(grid.width()) * grid.height());
    std::iota(FBoxRank.begin(), FBoxRank.end(), 0);
    std::shuffle(FBoxRank.begin(), FBoxRank.end(), std::mt19937(0xB0C5));
  }
  const int32_t due = static_cast<int32_t>(std::lround(t * static_cast<double>(FBoxRank.size())));
  for (int y = 0; y < h; ++y) {
    const uint32_t* from = reinterpret_cast<const uint32_t*>(FFrom.constScanLine(y));
    const uint32_t* to = reinterpret_cast<const uint32_t*>(FTo.constScanLine(y));
    uint32_t* out = reinterpret_cast<uint32_t*>(frame.scanLine(y));
    const int32_t* ranks = FBoxRank.data() + static_cast<size_t>(y / side) * grid.width();
    for (int bx = 0; bx < grid.width(); ++bx) {
      // The last column may be cut: at 800 wide, box 26 starts at 780 and copies 20 pixels, not
      // 30.
      const int x0 = bx * side, n = std::min(side, w - x0);
      std::memcpy(out + x0, (ranks[bx] < due ? to : from) + x0, static_cast<size_t>(n) * 4);
    }
  }
}

// ---- running on a widget

TIETransitionPlayer::TIETransitionPlayer(QWidget& surface) : FSurface(surface) {
  // The default clock is started on first use and shared by the players; only differences between
  // its readings matter.
  Clock = [] {
    static QElapsedTimer clock = [] {
      QElapsedTimer c;
      c.start();
      return c;
    }();
    return static_cast<int64_t>(clock.elapsed());
  };
  FTimer.setInterval(15);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    // Finish stops the timer first, so the update that follows makes Paint return false and the
    // surface draws its own, final picture.
    if (Clock() - FStart >= FDuration) Finish();  // also when no paint comes (a hidden surface)
    FSurface.update();
  });
}

QImage TIETransitionPlayer::Grab() const {
  QImage picture = FSurface.grab().toImage();
  return picture.convertToFormat(QImage::Format_RGB32);
}

void TIETransitionPlayer::Prepare() {
  // Stopped before the grab so that the surface paints itself and not a frame of the old
  // transition.
  Stop();
  FPrepared = Grab();
}

void TIETransitionPlayer::Run(int effect, int durationMs) {
  Stop();
  // The prepared picture serves one run only; it is given up even when the checks below turn the
  // transition down.
  const QImage from = std::move(FPrepared);
  FPrepared = QImage();
  // Refusing a duration of 0 or less also keeps Paint from dividing by 0.
  if (from.isNull() || effect <= iettNone || effect >= IETransitionCount || durationMs <= 0) {
    FSurface.update();
    return;
  }
  const QImage to = Grab();
  FRenderer.SetPictures(from, to);
  FEffect = effect;
  FDuration = durationMs;
  // Read after the grab and the conversion, so the time they take doesn't eat into the transition.
  FStart = Clock();
  FTimer.start();
  FSurface.update();
}

void TIETransitionPlayer::Stop() {
  // With nothing running this does nothing, not even a repaint, and it leaves a prepared picture
  // in place.
  if (!FTimer.isActive()) return;
  FTimer.stop();
  FSurface.update();
}

void TIETransitionPlayer::Finish() {
  // With the timer stopped first, Paint and the tick handler can't both report the same end, and
  // Running() is already false when Finished arrives.
  FTimer.stop();
  // Told once the paint under way is over.
  QMetaObject::invokeMethod(this, &TIETransitionPlayer::Finished, Qt::QueuedConnection);
}

bool TIETransitionPlayer::Paint() {
  if (!FTimer.isActive()) return false;
  // Progress comes from the clock and not from counting ticks, so late repaints skip frames but
  // don't lengthen the transition.
  const double t = static_cast<double>(Clock() - FStart) / static_cast<double>(FDuration);
  const qreal ratio = FSurface.devicePixelRatioF();
  // Compared in device pixels, since the grabbed pictures are counted in those.
  const QSize device(static_cast<int>(std::ceil(FSurface.width() * ratio)),
                     static_cast<int>(std::ceil(FSurface.height() * ratio)));
  if (t >= 1) {
    Finish();
    return false;
  }
  if (device != FRenderer.To().size()) {  // the surface changed size: the new picture at once
    FTimer.stop();
    return false;
  }
  FRenderer.Render(FEffect, t, FFrame);
  // Lets the frame, made in device pixels, cover the surface's logical size when drawn at (0, 0).
  FFrame.setDevicePixelRatio(ratio);
  QPainter painter(&FSurface);
  painter.drawImage(QPointF(0, 0), FFrame);
  return true;
}

#include "moc_transitions.cpp"
