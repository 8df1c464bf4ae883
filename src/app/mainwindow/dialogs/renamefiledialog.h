#pragma once
// "Rename..." (Form27): the shown file's new name and extension.
#include <QDialog>
#include <string>

#include "app/mainwindow/languages.h"

class QLineEdit;

// The name part (before the last dot; the whole name without one) and the
// extension with its dot of a file name.
void SplitRenameName(const std::string& fileName, std::string& name, std::string& extension);

class TRenameFileDialog : public QDialog {
  Q_OBJECT

public:
  TRenameFileDialog(QWidget* parent, const std::string& fileName);
  // The new file name: name + extension.
  std::string NewFileName() const;
  QLineEdit* NameEdit() const { return FName; }
  QLineEdit* ExtensionEdit() const { return FExtension; }
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLineEdit *FName, *FExtension;
};
