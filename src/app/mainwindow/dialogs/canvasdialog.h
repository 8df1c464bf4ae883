#pragma once
// "Canvas size" (Form24): the new width and height, the anchor of the old
// picture (a1..a9), the colour of the new canvas and the standard sizes.
// Stored in section "canvas"; the sizes show the image's size at every opening.
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "platform/formstorage.h"

class QToolButton;

class TCanvasDialog : public QDialog {
  Q_OBJECT

public:
  TCanvasDialog(QWidget* parent, int origWidth, int origHeight);

  // The sizes as typed (0 for a text that is not a number).
  int NewWidth() const;
  int NewHeight() const;
  int Anchor() const;  // 1..9
  TColor Colour() const { return FColour->Color(); }
  // The stored values, from the controls; saved when the dialog closes with OK.
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TNumberEdit FWidth, FHeight;
  TUpDown* FBoth = nullptr;  // UpDown3: both sizes by 4
  QToolButton* FAnchors[9] = {};
  TColorButton* FColour = nullptr;
  int FOrigWidth, FOrigHeight;
};
