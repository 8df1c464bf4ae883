#pragma once
// "Rotate image" (Form16): a right angle or a free angle (clockwise), the
// corner colour, antialiasing and its mode. Stored in section "rotate".
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

class TRotateDialog : public QDialog {
  Q_OBJECT

public:
  explicit TRotateDialog(QWidget* parent);
  // The choice; false when the free angle is not a whole number.
  bool Choice(TRotateChoice& choice) const;
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;
  void accept() override;

private:
  QRadioButton* FRadio[4] = {};
  TNumberEdit FAngle;
  QCheckBox* FUseColour = nullptr;
  TColorButton* FColour = nullptr;
  QCheckBox* FAntialias = nullptr;
  QComboBox* FMode = nullptr;
};
