#pragma once
// "Custom selection" (Form6): position and size of the rectangle to
// select. Stored in section "custom_selection".
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

class TCustomSelectionDialog : public QDialog {
  Q_OBJECT

public:
  explicit TCustomSelectionDialog(QWidget* parent);
  // X, Y, width, height; false when a text is not a whole number.
  bool Rectangle(int& x, int& y, int& width, int& height) const;
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TNumberEdit FX, FY, FWidth, FHeight;
};
