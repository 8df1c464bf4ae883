#pragma once
// "Add watermark image" (Form37): the picture's file, its transparent
// colour, the overall transparency (0 transparent to 255 opaque) and the
// position (centred, or X and Y). Stored in section "add_image" whenever it
// closes.
#include <QDialog>
#include <string>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "platform/formstorage.h"

class QRadioButton;

class TAddImageDialog : public QDialog {
  Q_OBJECT

public:
  explicit TAddImageDialog(QWidget* parent);

  std::string FileName() const;
  TColor TransparentColor() const { return FColour->Color(); }
  int Transparency() const { return FTransparency.UpDown->Position(); }
  bool Centre() const;
  int X() const { return FX.UpDown->Position(); }
  int Y() const { return FY.UpDown->Position(); }
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Browse();
  QLineEdit* FFile = nullptr;
  TColorButton* FColour = nullptr;
  TNumberEdit FTransparency, FX, FY;
  QRadioButton *FCentre = nullptr, *FCustom = nullptr;
};
