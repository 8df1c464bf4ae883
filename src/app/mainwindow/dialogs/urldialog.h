#pragma once
// "Load from URL..." (Form14): the address to load a picture from.
#include <QDialog>
#include <string>

#include "app/mainwindow/languages.h"

class QLineEdit;

class TUrlDialog : public QDialog {
  Q_OBJECT

public:
  explicit TUrlDialog(QWidget* parent);
  std::string Address() const;
  QLineEdit* AddressEdit() const { return FEdit; }
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  QLineEdit* FEdit;
};
