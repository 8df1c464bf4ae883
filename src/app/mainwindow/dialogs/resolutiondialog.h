#pragma once
// "Resolution..." (Form9): the horizontal and vertical resolution with
// presets. It stores nothing.
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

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
