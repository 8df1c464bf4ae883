#pragma once
// "Create new image" (Form35): width and height, background colour and
// resolution, with standard sizes, "Half" and "Double". Stored in a section
// of its own, "new_image" (the rotate dialog's "rotate" would share two keys
// with it), whenever it closes.
#include <QDialog>
#include <string>

#include "app/mainwindow/composing.h"
#include "app/mainwindow/dialogs/dialogparts.h"
#include "platform/formstorage.h"

class TNewImageDialog : public QDialog {
  Q_OBJECT

public:
  explicit TNewImageDialog(QWidget* parent);

  // The texts read as integers; false with the first that is none in bad.
  bool Values(TNewImage& image, std::string& bad) const;
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TNumberEdit FWidth, FHeight, FDpiX, FDpiY;
  TColorButton* FColour = nullptr;
};
