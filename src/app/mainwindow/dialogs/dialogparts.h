#pragma once
// Pieces the main window's small dialogs share: a number edit with its
// up-down arrows (the edit keeps any text; the arrows step its number within
// a range), the OK and Cancel buttons, and a colour button.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/mainwindow/languages.h"
#include "ieimage/core/ieutils.h"

class QBoxLayout;
class QGridLayout;

// AccessibleText for a widget.
inline QString AccessibleName(const char* english) { return QString::fromStdString(AccessibleText(english)); }

// The whole number an edit holds, as the program reads edits; false when it
// holds none.
bool EditInt(const QLineEdit* edit, int& value);

// Up and down arrows beside an edit. Position() is the edit's number held
// in the range, or the last position when the text is no number. The
// arrows take no keyboard focus; the edit's Up and Down keys step instead.
class TUpDown : public QWidget {
  Q_OBJECT

public:
  TUpDown(QLineEdit* edit, int min, int max, int step, QWidget* parent);
  int Position() const;
  // The edit shows position, held in the range.
  void SetPosition(int position);
  void Step(int direction);  // +1 up, -1 down
  int Min() const { return FMin; }
  int Max() const { return FMax; }

signals:
  // The arrows were clicked (after the edit changed): +1 up, -1 down.
  void Clicked(int direction);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* FEdit;
  int FMin, FMax, FStep;
  mutable int FLast;
};

// An edit with its up-down, named edit and upDown, in row of grid with the
// label text before it.
struct TNumberEdit {
  QLineEdit* Edit;
  TUpDown* UpDown;
};
TNumberEdit AddNumberEdit(QGridLayout* grid, int row, const char* labelName, const QString& label, const char* edit,
                          const char* upDown, int min, int max, int step, QWidget* parent);

// The Options' window colours on a dialog: the form in the top colour
// (unless bottomOnly), its button panel (the child bottomPanel) and the
// frames of the named group boxes in the bottom colour. Read from the
// settings at the dialog's first show only (PaintFormColours).
void PaintDialogColours(QDialog* dialog, std::initializer_list<const char*> groups = {},
                        const char* bottomPanel = "RzPanel1", bool bottomOnly = false);

// Waits for work on a worker thread while the window goes on: a
// window-modal progress dialog named name (it shows after 300 ms) with the
// label and a button stopCaption. percent, when given, tells the progress
// (0 to 100); without it the bar only shows that work goes on. The button
// calls stop once; the wait still lasts until finished() is true, so the
// worker has let go of what it works on when this returns.
void WaitWithProgress(QWidget* parent, const char* name, const QString& label, const QString& stopCaption,
                      const std::function<bool()>& finished, const std::function<int()>& percent,
                      const std::function<void()>& stop);

// The bottom panel "RzPanel1" with OK (default, accepts) and Cancel.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout, const char* okName, const char* cancelName);

// A button that shows a colour and picks one with the colour dialog. The
// dialog opens at the button's colour, or, once SetDialogColor was called,
// at the colour last chosen in the dialog (a colour of its own, stored
// apart from the button's).
class TColorButton : public QPushButton {
  Q_OBJECT

public:
  explicit TColorButton(QWidget* parent);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TColor DialogColor() const { return FKeepsDialogColor ? FDialogColor : FColor; }
  void SetDialogColor(TColor color);

signals:
  void ColorChanged(TColor color);

private:
  TColor FColor = 0;
  TColor FDialogColor = 0;
  bool FKeepsDialogColor = false;
};
