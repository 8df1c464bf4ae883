#pragma once
// The print preview dialog of the I/O object (objectName "fIOPrintPreview"):
// it edits the object's TIOPrintPreviewParams (margins, one of nine
// positions, the size rule, a given size, gamma), shows the printed page
// through DrawPrintPreview and prints through PrintImage on OK. Lengths show
// in the object's DialogsMeasureUnit (the selectable units add "cmbUnit");
// the dialog takes the object's PreviewFont.
#include <QDialog>

#include "ieimage/io/ieiodialogs.h"
#include "ieimage/io/ieprint.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class TIEImageIO;

class TIEPrintPreviewDialog : public QDialog {
  Q_OBJECT
public:
  TIEPrintPreviewDialog(TIEImageIO& io, TIEPrinter* printer, const TIEPrintPreviewRequest& request,
                        QWidget* parent = nullptr);
  // The choices now on the form into the object's parameters.
  void StoreParams();
  // Draws the preview again from the form.
  void RefreshPreview();

private:
  // The lengths of the parameters in the unit shown.
  void ShowLengths();
  double FUnit = 1;  // shown units per inch
  TIEImageIO& FIO;
  TIEPrinter* FPrinter;
  QDoubleSpinBox *FLeft, *FTop, *FRight, *FBottom, *FWidth, *FHeight, *FGamma;
  QButtonGroup* FPositions;
  QComboBox* FSize;
  QLabel* FPreview;
};

// The print preview hook: shows the dialog over the current printer and
// prints the image on OK (as one document named after the request's text).
bool IEQtPrintPreview(TIEImageIO& io, const TIEPrintPreviewRequest& request);

// Installs the Qt dialogs into IEIODialogs() and, when no printer is set,
// the system's default printer as the current one.
void IERegisterQtIODialogs();
