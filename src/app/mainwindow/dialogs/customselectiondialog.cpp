/*
 * Edits a rectangle as four free texts, which the constructor restores from section
 * "custom_selection" and StoreSettings writes back. The texts become numbers only in Rectangle,
 * which reports whether all four could be read. Whether the rectangle fits an image is not checked
 * here, so that is left to the caller.
 */
#include "app/mainwindow/dialogs/customselectiondialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"

namespace {

const char* const kCustomSelectionTexts = R"(
Form6|c|Custom selection|Benutzerdefinierte Auswahl|Точное выделение
GroupBox1|c|Position/size|Position/Größe|Положение/размер
Label10|c|X-coord:|X-Koord:|X-коорд:
Label1|c|Y-coord:|Y-Koord:|Y-коорд:
Label2|c|Width:|Breite:|Ширина:
Label3|c|Height:|Höhe:|Высота:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

constexpr int kCustomSelectionFormVersion = 1;

}  // namespace

const std::vector<TTextRow>& TCustomSelectionDialog::Texts() { return TextRowsOf(kCustomSelectionTexts); }

TFormValues TCustomSelectionDialog::Settings() {
  using K = TFormPropertyKind;
  // The first use offers a 100 x 100 rectangle at 0, 0. Each edit has a text and an up-down
  // position, whose defaults agree.
  return TFormValues("custom_selection",
                     {{"x1_Text", K::Text, "0"},
                      {"x2_Text", K::Text, "100"},
                      {"y1_Text", K::Text, "0"},
                      {"y2_Text", K::Text, "100"},
                      {"UpDown1_Position", K::Int, "0"},
                      {"UpDown2_Position", K::Int, "100"},
                      {"UpDown3_Position", K::Int, "0"},
                      {"UpDown4_Position", K::Int, "100"}},
                     {}, kCustomSelectionFormVersion);
}

TCustomSelectionDialog::TCustomSelectionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form6");
  setWindowTitle("Custom selection");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Position/size", this);
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);
  // The names mislead: x2 and y2 hold the width and height, not a second corner, and the up-down
  // numbers do not follow the rows. StoreSettings repeats this pairing, so both places must change
  // together. The arrows move a coordinate by 1 and a size by 4.
  FX = AddNumberEdit(grid, 0, "Label10", "X-coord:", "x1", "UpDown3", 0, 32767, 1, group);
  FY = AddNumberEdit(grid, 1, "Label1", "Y-coord:", "y1", "UpDown1", 0, 32767, 1, group);
  FWidth = AddNumberEdit(grid, 2, "Label2", "Width:", "x2", "UpDown2", 0, 32767, 4, group);
  FHeight = AddNumberEdit(grid, 3, "Label3", "Height:", "y2", "UpDown4", 0, 32767, 4, group);
  layout->addWidget(group);
  AddOkCancel(this, layout, "Button1", "Button2");
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // Restoring the text is enough, since each TUpDown takes its position from its edit. A text that
  // is no number comes back as it was typed.
  FX.Edit->setText(QString::fromStdString(stored.Text("x1_Text")));
  FY.Edit->setText(QString::fromStdString(stored.Text("y1_Text")));
  FWidth.Edit->setText(QString::fromStdString(stored.Text("x2_Text")));
  FHeight.Edit->setText(QString::fromStdString(stored.Text("y2_Text")));
}

void TCustomSelectionDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  // The group box is found by its objectName, so this must match the name set in the constructor.
  PaintDialogColours(this, {"GroupBox1"});
  QDialog::showEvent(event);
}

bool TCustomSelectionDialog::Rectangle(int& x, int& y, int& width, int& height) const {
  // Stops at the first text that is no number, so the arguments may be partly filled on false:
  // with a bad Y, x is already set while y, width and height keep their old values. The arrows'
  // range is not applied.
  return EditInt(FX.Edit, x) && EditInt(FY.Edit, y) && EditInt(FWidth.Edit, width) && EditInt(FHeight.Edit, height);
}

void TCustomSelectionDialog::StoreSettings() {
  TFormValues stored = Settings();
  stored.SetText("x1_Text", FX.Edit->text().toStdString());
  stored.SetText("x2_Text", FWidth.Edit->text().toStdString());
  stored.SetText("y1_Text", FY.Edit->text().toStdString());
  stored.SetText("y2_Text", FHeight.Edit->text().toStdString());
  // A position is held in 0 to 32767 even when the text saved above is not: 40000 is stored as the
  // text 40000 and the position 32767.
  stored.SetInt("UpDown1_Position", FY.UpDown->Position());
  stored.SetInt("UpDown2_Position", FWidth.UpDown->Position());
  stored.SetInt("UpDown3_Position", FX.UpDown->Position());
  stored.SetInt("UpDown4_Position", FHeight.UpDown->Position());
  stored.StoreToSettings();
}

#include "moc_customselectiondialog.cpp"
