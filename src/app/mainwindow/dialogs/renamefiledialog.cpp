/*
 * Edits a file name as two fields, the part before the last dot and the extension including its
 * dot, and joins them again on request. Renaming on disk is left to the caller, who reads
 * NewFileName afterwards.
 */
#include "app/mainwindow/dialogs/renamefiledialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {
const char* const kRenameTexts = R"(
Form27|c|Rename file|Datei umbenennen|Переименование файла
Label1|c|Filename:|Dateiname:|Имя файла:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";
}  // namespace

// "photo.tar.gz" gives "photo.tar" and ".gz", while ".profile" gives an empty name and ".profile".
// The dot stays with the extension so that joining both parts restores the input. Pass a bare file
// name, since a dot in a folder name would be found too. Neither output may be the same string as
// fileName, which is still read after name is set.
void SplitRenameName(const std::string& fileName, std::string& name, std::string& extension) {
  const size_t dot = fileName.rfind('.');
  name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
}

const std::vector<TTextRow>& TRenameFileDialog::Texts() { return TextRowsOf(kRenameTexts); }

TRenameFileDialog::TRenameFileDialog(QWidget* parent, const std::string& fileName) : QDialog(parent) {
  setObjectName("Form27");
  setWindowTitle("Rename file");
  std::string name, extension;
  SplitRenameName(fileName, name, extension);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel("Filename:", this);
  label->setObjectName("Label1");
  FName = new QLineEdit(QString::fromStdString(name), this);
  FName->setObjectName("Edit1");
  FName->setAccessibleName(AccessibleName("Name"));
  FName->setMinimumWidth(260);
  FExtension = new QLineEdit(QString::fromStdString(extension), this);
  FExtension->setObjectName("Edit2");
  FExtension->setAccessibleName(AccessibleName("Extension"));
  FExtension->setMaximumWidth(80);
  label->setBuddy(FName);
  row->addWidget(label);
  row->addWidget(FName, 1);
  row->addWidget(FExtension);
  layout->addLayout(row);
  AddOkCancel(this, layout, "Button1", "Button2");
}

// Joins the texts as they stand: no dot is added if the user removed it, and an empty or
// unsuitable name is not rejected here.
std::string TRenameFileDialog::NewFileName() const { return (FName->text() + FExtension->text()).toStdString(); }

void TRenameFileDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
  // Done after the language and colours are applied, so typing starts in the name rather than the
  // extension.
  FName->setFocus();
}

#include "moc_renamefiledialog.cpp"
