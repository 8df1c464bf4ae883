/*
 * Implements the shared number edit, wait loop, button panel and colour button. In a number edit
 * the text is what counts: TUpDown reads it afresh for each step, writes the new number back and
 * keeps the last valid one only as a fallback. Colours travel as a TColor with red in the lowest
 * byte and are split up where Qt needs a QColor. WaitWithProgress holds its caller in a loop but
 * keeps handling window events meanwhile.
 */
#include "app/mainwindow/dialogs/dialogparts.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/batch/window/formwidgets.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "platform/formstorage.h"

// Blanks around the number are ignored. On failure value is left untouched, so a caller can set
// its fallback beforehand.
bool EditInt(const QLineEdit* edit, int& value) {
  int32_t v = 0;
  if (!TFormValues::TextToInt(edit->text().trimmed().toStdString(), v)) return false;
  value = v;
  return true;
}

// FLast starts at min, so the first up step on an empty edit with range 0 to 32000 and step 4
// gives 4.
TUpDown::TUpDown(QLineEdit* edit, int min, int max, int step, QWidget* parent)
    : QWidget(parent), FEdit(edit), FMin(min), FMax(max), FStep(step), FLast(min) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  up->setObjectName("up");
  up->setAccessibleName(AccessibleName("Up"));
  auto* down = new QToolButton(this);
  down->setArrowType(Qt::DownArrow);
  down->setObjectName("down");
  down->setAccessibleName(AccessibleName("Down"));
  // The arrows are for the mouse: Tab goes from edit to edit, and in the edit
  // the Up and Down keys step as the arrows do.
  for (QToolButton* b : {up, down}) {
    b->setFixedSize(16, 11);
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
  FEdit->installEventFilter(this);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  // Disabling the arrows also turns off stepping by keys.
  if (watched == FEdit && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // The key is used up here and does not reach the edit.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int TUpDown::Position() const {
  int32_t value;
  // Remembers the number although the method is const, which is why FLast is mutable. With range 0
  // to 32000, the text 40000 gives 32000, and a later "abc" still gives 32000. The edit itself is
  // not changed.
  if (TFormValues::TextToInt(FEdit->text().trimmed().toStdString(), value)) FLast = std::clamp<int>(value, FMin, FMax);
  return FLast;
}

void TUpDown::SetPosition(int position) {
  FLast = std::clamp(position, FMin, FMax);
  FEdit->setText(QString::number(FLast));
}

void TUpDown::Step(int direction) {
  // SetPosition holds the result in the range: 3 stepped down by 4 with minimum 0 ends at 0.
  // Clicked follows even when the number could not move, and also after a step by key.
  SetPosition(Position() + direction * FStep);
  emit Clicked(direction);
}

TNumberEdit AddNumberEdit(QGridLayout* grid, int row, const char* labelName, const QString& label, const char* edit,
                          const char* upDown, int min, int max, int step, QWidget* parent) {
  auto* caption = new QLabel(label, parent);
  caption->setObjectName(labelName);
  auto* e = new QLineEdit(parent);
  e->setObjectName(edit);
  caption->setBuddy(e);  // the edit is named by its label, in the label's language
  auto* u = new TUpDown(e, min, max, step, parent);
  u->setObjectName(upDown);
  grid->addWidget(caption, row, 0);
  grid->addWidget(e, row, 1);
  grid->addWidget(u, row, 2);
  return {e, u};
}

void PaintDialogColours(QDialog* dialog, std::initializer_list<const char*> groups, const char* bottomPanel,
                        bool bottomOnly) {
  std::vector<QWidget*> frames;
  // Looks the boxes up by objectName, so the constructor must have named them before this runs.
  for (const char* name : groups) frames.push_back(dialog->findChild<QGroupBox*>(name));
  PaintFormColours(bottomOnly ? nullptr : dialog, dialog->findChild<QWidget*>(bottomPanel), frames);
}

void WaitWithProgress(QWidget* parent, const char* name, const QString& label, const QString& stopCaption,
                      const std::function<bool()>& finished, const std::function<int()>& percent,
                      const std::function<void()>& stop) {
  // A maximum of 0 makes Qt show a busy bar without a percentage.
  QProgressDialog progress(label, stopCaption, 0, percent ? 100 : 0, parent);
  progress.setObjectName(name);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  bool stopped = false;
  while (!finished()) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (progress.wasCanceled()) {
      // A cancelled dialog stays cancelled on later rounds; the flag keeps stop from being called
      // again while the worker winds down.
      if (!stopped) stop();
      stopped = true;
    } else if (percent) {
      // Below the maximum: reaching it would close the dialog before the end.
      const int p = std::min(99, percent());
      // The bar only moves forward: a report of 35 after 40 is ignored, and 120 counts as 99.
      if (p > progress.value()) progress.setValue(p);
    }
    // processEvents returns at once when nothing is waiting, so without this pause the loop would
    // keep a processor core busy. The second check saves the pause once the work is done.
    if (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  progress.reset();
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout, const char* okName, const char* cancelName) {
  auto* panel = new QWidget(dialog);
  panel->setObjectName("RzPanel1");
  auto* row = new QHBoxLayout(panel);
  row->addStretch();
  auto* ok = new QPushButton("OK", panel);
  ok->setObjectName(okName);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", panel);
  cancel->setObjectName(cancelName);
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  layout->addWidget(panel);
}

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {
  setFixedSize(48, 22);
  SetColor(0);
  connect(this, &QPushButton::clicked, this, [this] {
    const TColor start = DialogColor();
    // Splits the colour from the low byte up: 0x0080FF is red 255, green 128, blue 0.
    const QColor chosen = QColorDialog::getColor(QColor(start & 0xFF, (start >> 8) & 0xFF, (start >> 16) & 0xFF), this);
    // Cancelling the colour dialog gives an invalid colour, and both stored colours stay as they
    // were.
    if (!chosen.isValid()) return;
    const auto color = static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
    // Set before SetColor, whose signal may lead a listener to read DialogColor().
    if (FKeepsDialogColor) FDialogColor = color;
    SetColor(color);
  });
}

void TColorButton::SetDialogColor(TColor color) {
  FDialogColor = color & 0xFFFFFF;
  FKeepsDialogColor = true;
}

void TColorButton::SetColor(TColor color) {
  // Drops the top byte, so Color() is always a plain RGB value. The signal below is sent for each
  // call, from code as well as from a click, even when the colour is the same.
  FColor = color & 0xFFFFFF;
  const QString name = QColor(FColor & 0xFF, (FColor >> 8) & 0xFF, (FColor >> 16) & 0xFF).name();
  setStyleSheet("background-color: " + name);
  setAccessibleName(AccessibleName("Color") + " " + name);
  emit ColorChanged(FColor);
}

#include "moc_dialogparts.cpp"
