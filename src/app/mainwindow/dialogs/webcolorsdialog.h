#pragma once
// "Web colors" (Form34): the chart of the 140 web colours; a press picks a
// colour and names it, a double click confirms. Starts with white every time.
#include <QDialog>

#include "app/mainwindow/languages.h"
#include "ieimage/core/ieutils.h"

class QLabel;
class QLineEdit;
class TIEImageView;

class TWebColorsDialog : public QDialog {
  Q_OBJECT

public:
  explicit TWebColorsDialog(QWidget* parent);
  TColor Color() const { return FColor; }
  // A pick at chart pixel (x, y).
  void Pick(int x, int y);
  TIEImageView& Chart() { return *FChart; }
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TIEImageView* FChart = nullptr;
  QLabel* FSwatch = nullptr;  // Panel3
  QLineEdit *FName = nullptr, *FRed = nullptr, *FGreen = nullptr, *FBlue = nullptr, *FCode = nullptr;
  TColor FColor = 0xFFFFFF;
};
