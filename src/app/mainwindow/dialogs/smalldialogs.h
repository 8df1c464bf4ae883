#pragma once
// The small dialogs of the Image and Edit menus: "Resolution..." (Form9),
// "Rotate image" (Form16, section "rotate") and "Custom selection" (Form6,
// section "custom_selection"). Each is made for one use; its texts follow
// the stored language when shown.
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

class TResolutionDialog : public QDialog {
  Q_OBJECT

public:
  TResolutionDialog(QWidget* parent, int dpiX, int dpiY);
  int DpiX() const { return FX.UpDown->Position(); }
  int DpiY() const { return FY.UpDown->Position(); }
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TNumberEdit FX, FY;
};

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
