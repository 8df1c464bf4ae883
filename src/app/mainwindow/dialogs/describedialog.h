#pragma once
// "Describe..." (Form25): the one-line description of the shown file.
#include <QDialog>
#include <string>

#include "app/mainwindow/languages.h"

class QLineEdit;

class TDescribeDialog : public QDialog {
  Q_OBJECT

public:
  TDescribeDialog(QWidget* parent, const std::string& fileName, const std::string& description);
  std::string Description() const;
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLineEdit* FEdit;
};
