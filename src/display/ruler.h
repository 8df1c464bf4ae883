#pragma once
// TIERuler: a ruler box beside an image view. It shows image units from
// ViewPos on at DotsPerUnit screen pixels per unit, a tick every
// TickFrequency units and a number every LabelFrequency units. Ticks closer
// than a few pixels are left out and numbers thinned, so that a ruler over a
// strongly reduced image stays readable.
#include <QWidget>
#include <vector>

struct TIERulerTick {
  int Pos;       // pixels from the ruler's start
  double Value;  // in units
  bool Label;    // a numbered (long) tick
};

// The ticks of a ruler of length pixels (see TIERuler).
std::vector<TIERulerTick> IERulerTicks(double viewPos, double dotsPerUnit, double tickFrequency,
                                       double labelFrequency, int length);

class TIERuler : public QWidget {
  Q_OBJECT

public:
  explicit TIERuler(Qt::Orientation orientation, QWidget* parent = nullptr);

  Qt::Orientation GetOrientation() const { return FOrientation; }
  double GetViewPos() const { return FViewPos; }
  void SetViewPos(double pos);
  double GetDotsPerUnit() const { return FDotsPerUnit; }
  void SetDotsPerUnit(double dots);
  double GetTickFrequency() const { return FTickFrequency; }
  void SetTickFrequency(double units);
  double GetLabelFrequency() const { return FLabelFrequency; }
  void SetLabelFrequency(double units);
  // Follows an image view: position := scroll offset / f and dots per unit :=
  // f, with f = zoom / 100. Above 400 % a tick every unit and a number every
  // ten; these stay when the zoom falls again.
  void FollowView(int scrollOffset, double zoom);
  // The marker: a small triangle at a position in units (the pointer's image
  // column or row); nothing is drawn before it is set.
  double GetMarkerPos() const { return FMarkerPos; }
  void SetMarkerPos(double pos);
  // Its place in pixels from the ruler's start.
  int MarkerPixel() const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Qt::Orientation FOrientation;
  double FViewPos = 0;
  double FDotsPerUnit = 1;
  double FTickFrequency = 10;
  double FLabelFrequency = 40;
  double FMarkerPos = 0;
  bool FHasMarker = false;
};
