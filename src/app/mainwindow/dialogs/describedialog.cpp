/*
 * Shows a file name above a one-line edit holding its description, and gives the edited text back
 * through Description, leaving it to the caller to save it.
 */
#include "app/mainwindow/dialogs/describedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {
const char* const kDescribeTexts = R"(
Form25|c|Edit Description|Beschreibung bearbeiten|Добавить/Редактировать описание
Label3|c|Description for:|Beschreibung für:|Описание для:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";
}  // namespace

const std::vector<TTextRow>& TDescribeDialog::Texts() { return TextRowsOf(kDescribeTexts); }

TDescribeDialog::TDescribeDialog(QWidget* parent, const std::string& fileName, const std::string& description)
    : QDialog(parent) {
  setObjectName("Form25");
  setWindowTitle("Edit Description");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  auto* caption = new QLabel("Description for:", this);
  caption->setObjectName("Label3");
  auto* name = new QLabel(QString::fromStdString(fileName), this);
  // Label1 has no row in kDescribeTexts, so the table holds no caption that could replace the file
  // name.
  name->setObjectName("Label1");
  row->addWidget(caption);
  // The stretch gives the file name all the width its caption leaves over.
  row->addWidget(name, 1);
  layout->addLayout(row);
  FEdit = new QLineEdit(QString::fromStdString(description), this);
  FEdit->setObjectName("Edit1");
  FEdit->setAccessibleName(AccessibleName("Description"));
  FEdit->setMinimumWidth(360);
  layout->addWidget(FEdit);
  AddOkCancel(this, layout, "Button1", "Button2");
}

// Returns the current text whether the dialog was accepted or cancelled, so the caller has to
// check the result first.
std::string TDescribeDialog::Description() const { return FEdit->text().toStdString(); }

void TDescribeDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
  // Typing can start at once at every show, and Enter still presses OK, the default button.
  FEdit->setFocus();
}

#include "moc_describedialog.cpp"
