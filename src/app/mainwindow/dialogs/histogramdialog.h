#pragma once
// "Histogram" (Form20): the histogram box of the image (or of its
// selection) with the channel and the style. Stored in section "histogram".
#include <QDialog>

#include "app/mainwindow/languages.h"
#include "platform/formstorage.h"

class QButtonGroup;
class TIEHistogramBox;
class TIEView;

class THistogramDialog : public QDialog {
  Q_OBJECT

public:
  // view: the image and its selection; a picture that is not 24-bit is
  // counted from a 24-bit copy (the image itself stays as it is).
  THistogramDialog(QWidget* parent, TIEView& view);
  TIEHistogramBox& Box() { return *FBox; }
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TIEHistogramBox* FBox = nullptr;
  QButtonGroup* FChannel = nullptr;
  QButtonGroup* FStyle = nullptr;
};
