// The printer set-up dialog over Qt's print dialog.
#include "display/printsetup.h"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <filesystem>

namespace {

// The file name edit of Qt's dialog (the name of its form's field).
QLineEdit* FileNameEdit(QPrintDialog& dialog) { return dialog.findChild<QLineEdit*>("filename"); }

bool Writable(const std::string& folder) { return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

std::string ProposedPrintFile(const std::string& picture) {
  namespace fs = std::filesystem;
  const std::string stem = picture.empty() ? std::string("print") : fs::path(picture).stem().string();
  const std::string home = QDir::homePath().toStdString();
  const std::string beside = picture.empty() ? std::string() : fs::path(picture).parent_path().string();
  const std::string folder = !Writable(home) && Writable(beside) ? beside : home;
  return (fs::path(folder) / (stem + ".pdf")).string();
}

TIEPrintSetupDialog::TIEPrintSetupDialog(QPrinter* printer, const std::string& picture, QWidget* parent)
    : QPrintDialog(printer, parent) {
  // Qt proposes the document's name under the home folder, a whole path
  // there when the document is named by one. (The name is taken only when
  // the file is chosen to print into.)
  if (QLineEdit* edit = FileNameEdit(*this); edit && printer && printer->outputFileName().isEmpty())
    edit->setText(QString::fromStdString(ProposedPrintFile(picture)));
  // OK runs the folder's check before Qt's own.
  if (auto* buttons = findChild<QDialogButtonBox*>()) {
    QObject::disconnect(buttons, SIGNAL(accepted()), this, nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Confirm(); });
  }
}

void TIEPrintSetupDialog::Confirm() {
  if (QLineEdit* edit = FileNameEdit(*this); edit && edit->isEnabled()) {
    QString path = edit->text();
    if (QDir::isRelativePath(path)) path = QDir::homePath() + "/" + path;  // as Qt takes it
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
      if (OnMissingFolder) OnMissingFolder(folder.toStdString());
      return;
    }
  }
  if (!QMetaObject::invokeMethod(this, "_q_checkFields")) accept();
}
