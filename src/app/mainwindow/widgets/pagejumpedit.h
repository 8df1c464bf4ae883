#pragma once
// The page number edit of the Page menu: a caption ("Jump to: ") and a spin
// box that takes page numbers 1 to the page count of the shown source.
// Enter (or leaving the box) asks for the page typed.
#include <QWidgetAction>

class QLabel;
class QSpinBox;

class TPageJumpEdit : public QWidgetAction {
  Q_OBJECT

public:
  explicit TPageJumpEdit(QObject* parent);

  // The pages of the shown source and the one shown (both 1-based); a count
  // below 2 leaves the box at 1.
  void SetPages(int count, int current);
  QSpinBox* SpinBox() const { return FSpin; }
  QLabel* Label() const { return FLabel; }

signals:
  void JumpRequested(int page);

private:
  QWidget* FBox = nullptr;
  QLabel* FLabel = nullptr;
  QSpinBox* FSpin = nullptr;
};
