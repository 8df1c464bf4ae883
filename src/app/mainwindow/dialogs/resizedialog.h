#pragma once
// "Resize image" (Form8): the widgets over TResizeModel. Stored in section
// "resize"; the pixel edits show the image's size at every opening.
#include <QDialog>

#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/resizemodel.h"
#include "platform/formstorage.h"

class QCheckBox;
class QComboBox;
class QLabel;

class TResizeDialog : public QDialog {
  Q_OBJECT

public:
  TResizeDialog(QWidget* parent, int width, int height);
  const TResizeModel& Model() const { return FModel; }
  int Filter() const;
  void StoreSettings();
  static TFormValues Settings();
  static const std::vector<TTextRow>& Texts();

protected:
  void showEvent(QShowEvent* event) override;

private:
  // The controls from the model (texts, enabled states, readouts).
  void ShowModel();

  TResizeModel FModel;
  TNumberEdit FEdits[4];
  QCheckBox* FPixels = nullptr;   // GroupBox1
  QCheckBox* FPercent = nullptr;  // GroupBox2
  QCheckBox* FLock = nullptr;     // CheckBox1
  QComboBox* FFilter = nullptr;
  QLabel* FOld = nullptr;
  QLabel* FNew = nullptr;
  std::string FCurrentSizeText = "Current size: ", FNewSizeText = "New size: ";
  int FWidth, FHeight;
};
