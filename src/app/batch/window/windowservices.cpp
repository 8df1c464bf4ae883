#include "app/batch/window/windowservices.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QUrl>

std::string TWindowServices::ChooseFolder(QWidget* parent, const std::string& title, const std::string& label,
                                          const std::string& start) {
  QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(start));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(label));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

std::string TWindowServices::OpenFileName(QWidget* parent, const std::string& title, const std::string& filter) {
  return QFileDialog::getOpenFileName(parent, QString::fromStdString(title), {}, QString::fromStdString(filter))
      .toStdString();
}

std::string TWindowServices::SaveFileName(QWidget* parent, const std::string& title, const std::string& filter) {
  return QFileDialog::getSaveFileName(parent, QString::fromStdString(title), {}, QString::fromStdString(filter))
      .toStdString();
}

std::optional<TColor> TWindowServices::ChooseColor(QWidget* parent, TColor initial) {
  const QColor chosen = QColorDialog::getColor(QColor(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF),
                                               parent, {}, QColorDialog::DontUseNativeDialog);
  if (!chosen.isValid()) return std::nullopt;
  return static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
}

bool TWindowServices::ChooseFont(QWidget* parent, QFont& font) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, parent);
  if (ok) font = chosen;
  return ok;
}

void TWindowServices::Message(QWidget* parent, const std::string& text) {
  QMessageBox::information(parent, QApplication::applicationDisplayName(), QString::fromStdString(text));
}

void TWindowServices::OpenInShell(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TWindowServices::Beep() { QApplication::beep(); }

int TWindowServices::Run(QDialog& dialog) { return dialog.exec(); }
