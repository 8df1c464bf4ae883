/*
 * Asks for an address in a single edit and hands it out as trimmed text through Address(). Nothing
 * here checks the address or loads it; that is left to the caller.
 */
#include "app/mainwindow/dialogs/urldialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {
const char* const kUrlTexts = R"(
Form14|c|Load from url...|Aus URL laden...|Скачать изображение...
Label1|c|HTTP, HTTPS, FTP protocols supported.|HTTP-, HTTPS-, FTP-Protokolle werden unterstützt.|Поддерживаются протоколы HTTP, HTTPS, FTP.
Label2|c|URL:|URL:|Адрес:
Button1|c|Load|Laden|Скачать
Button2|c|Cancel|Abbrechen|Отмена
)";
}  // namespace

const std::vector<TTextRow>& TUrlDialog::Texts() { return TextRowsOf(kUrlTexts); }

TUrlDialog::TUrlDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form14");
  setWindowTitle("Load from url...");
  // Set before the dialog is first shown, because changing window flags hides a visible window.
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel("HTTP, HTTPS, FTP protocols supported.", this);
  note->setObjectName("Label1");
  layout->addWidget(note);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel("URL:", this);
  label->setObjectName("Label2");
  FEdit = new QLineEdit("http://", this);
  FEdit->setObjectName("Edit1");
  FEdit->setAccessibleName("URL");
  FEdit->setMinimumWidth(380);
  label->setBuddy(FEdit);
  row->addWidget(label);
  row->addWidget(FEdit, 1);
  layout->addLayout(row);
  AddOkCancel(this, layout, "Button1", "Button2");
  // AddOkCancel creates the button, so its English caption can only be changed after that call;
  // the "Button1" row then supplies the translated one.
  findChild<QPushButton*>("Button1")->setText("Load");
}

std::string TUrlDialog::Address() const { return FEdit->text().trimmed().toStdString(); }

void TUrlDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

#include "moc_urldialog.cpp"
