#pragma once
// The view's picture transitions: 30 ways of going from the picture shown to
// the next one, drawn frame by frame between the two grabbed pictures.
//
// TIETransitionRenderer draws one frame of a transition at a progress from 0
// (the old picture, exactly) to 1 (the new picture, exactly); the frames in
// between are the effect's own. TIETransitionPlayer runs a transition on a
// widget: it grabs what the widget shows before and after the change and
// repaints the frames over the transition's duration.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QWidget;

// The effects, by the index the slideshow hands over (0 is none).
enum TIETransitionEffect : int {
  iettNone = 0,
  iettCrossDissolve,
  iettFadeOut,
  iettFadeIn,
  iettFadeOutIn,
  iettLeftRight1,
  iettLeftRight2,
  iettRightLeft1,
  iettRightLeft2,
  iettUpDown1,
  iettUpDown2,
  iettDownUp1,
  iettDownUp2,
  iettFromUpLeft,
  iettFromUpRight,
  iettFromBottomLeft,
  iettFromBottomRight,
  iettMoveLeftRight1,
  iettMoveLeftRight2,
  iettMoveRightLeft1,
  iettMoveRightLeft2,
  iettMoveUpDown1,
  iettMoveUpDown2,
  iettMoveDownUp1,
  iettMoveDownUp2,
  iettRandomPoints,
  iettRandomBoxes,
  iettCenter1,
  iettCenter2,
  iettCenterZoom1,
  iettCenterZoom2,
};
constexpr int IETransitionCount = 31;  // with "None"

// The effects' names as the Options list them, by index.
const std::vector<std::string>& IETransitionNames();
// The index of a name, -1 when it names no effect.
int IETransitionIndex(const std::string& name);

class TIETransitionRenderer {
public:
  // The two pictures as 32-bit RGB; the old one is cut or padded with black
  // to the new one's size.
  void SetPictures(const QImage& from, const QImage& to);
  const QImage& From() const { return FFrom; }
  const QImage& To() const { return FTo; }
  // Draws the frame of effect at progress into frame, which is made the
  // pictures' size and format when it is not. An unknown effect cuts
  // straight to the new picture.
  void Render(int effect, double progress, QImage& frame);

private:
  void Wipe(QPainter& p, bool horizontal, bool reverse, int bands, double t);
  void FromCorner(QPainter& p, bool right, bool bottom, double t);
  void Move(QPainter& p, int ux, int uy, bool push, double t);
  void RandomPoints(double t, QImage& frame);
  void RandomBoxes(double t, QImage& frame);

  QImage FFrom, FTo;
  // The random boxes: their side and each box's place in the order.
  int FBoxSide = 0;
  QSize FBoxGrid;
  std::vector<int32_t> FBoxRank;
};

class TIETransitionPlayer : public QObject {
  Q_OBJECT

public:
  // surface: the widget the transitions show on (its paint calls Paint).
  explicit TIETransitionPlayer(QWidget& surface);

  // Keeps the picture the surface shows now as the next transition's start
  // (a running transition ends first).
  void Prepare();
  // Runs effect over durationMs from the prepared picture to the one the
  // surface shows now. Without a prepared picture, with effect 0 or a
  // duration of 0 the surface just shows the new picture.
  void Run(int effect, int durationMs);
  bool Running() const { return FTimer.isActive(); }
  // Ends a running transition; the surface shows what it shows.
  void Stop();
  // The surface's paint: draws the frame due and returns true while a
  // transition runs; false (the surface paints itself) otherwise.
  bool Paint();
  // Milliseconds of a steady clock (tests set their own).
  std::function<int64_t()> Clock;

signals:
  // A transition ran to its end (not after Stop).
  void Finished();

private:
  QImage Grab() const;
  void Finish();

  QWidget& FSurface;
  TIETransitionRenderer FRenderer;
  QImage FPrepared, FFrame;
  QTimer FTimer;
  int FEffect = 0;
  int64_t FStart = 0, FDuration = 0;
};
