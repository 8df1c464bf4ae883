#pragma once
// TIEHistogramBox: a plot of the 256 levels of one channel of a histogram,
// as bars or as a line, scaled to the largest count.
#include <QWidget>

#include "ieimage/proc/iecoloradjust.h"

enum class TIEHistogramKind { Gray, Red, Green, Blue };
enum class TIEHistogramStyle { Bars, Lines };

class TIEHistogramBox : public QWidget {
  Q_OBJECT

public:
  explicit TIEHistogramBox(QWidget* parent = nullptr);
  void SetHistogram(const THistogram& histogram);
  const THistogram& Histogram() const { return FHistogram; }
  TIEHistogramKind Kind() const { return FKind; }
  void SetKind(TIEHistogramKind kind);
  TIEHistogramStyle Style() const { return FStyle; }
  void SetStyle(TIEHistogramStyle style);
  // The count of level for the current kind.
  uint32_t Count(int level) const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  THistogram FHistogram{};
  TIEHistogramKind FKind = TIEHistogramKind::Gray;
  TIEHistogramStyle FStyle = TIEHistogramStyle::Bars;
};
