#pragma once
// "Resolution..." (Form9): the horizontal and vertical resolution with
// presets. It stores nothing. "Make tile..." uses it for columns and rows.
#include <QDialog>
#include <memory>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/imageedits.h"
#include "platform/formstorage.h"

class TResolutionDialog : public QDialog {
  Q_OBJECT

public:
  TResolutionDialog(QWidget* parent, int dpiX, int dpiY);
  // The form as "Make tile..." changes it: "Columns:" and "Rows:" from 1,
  // no presets, 136 pixels high; of its texts only Cancel follows the language.
  static std::unique_ptr<TResolutionDialog> MakeTile(QWidget* parent);
  int DpiX() const { return FX.UpDown->Position(); }
  int DpiY() const { return FY.UpDown->Position(); }
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TNumberEdit FX, FY;
  bool FTile = false;
};
