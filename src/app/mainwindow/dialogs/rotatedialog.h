#pragma once
// "Rotate image" (Form16): a right angle or a free angle (clockwise), the
// corner colour, antialiasing and its mode (three radio buttons in a row).
// Stored in section "rotate".
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

class QCheckBox;
class QRadioButton;
class TRadioGroup;

class TRotateDialog : public QDialog {
  Q_OBJECT

public:
  explicit TRotateDialog(QWidget* parent);
  // The choice; false when the free angle is not a whole number.
  bool Choice(TRotateChoice& choice) const;
  // The free angle as typed.
  std::string FreeAngleText() const;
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
  TRadioGroup* FMode = nullptr;  // the antialias mode: fast, bilinear, bicubic
};
