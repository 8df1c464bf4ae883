#pragma once
// The parameters preview dialog of the I/O object ("fIOPreviews"): one page
// per format of the requested page set (JPEG 4, TIFF 8, GIF 16, BMP 32,
// PCX 64, PNG 128, TGA 256, JPEG 2000 512) with the save options of that
// format, the image beside its look once written with them, and the size of
// the written file. OK leaves the options in the object's record.
#include <QDialog>
#include <cstdint>
#include <string>

class QLabel;
class QTabWidget;
class QTimer;
class TIEImageIO;

class TIEParamsPreviewDialog : public QDialog {
  Q_OBJECT
public:
  // locked: the preview follows every change (else on the Preview button).
  TIEParamsPreviewDialog(TIEImageIO& io, uint32_t pages, bool locked, QWidget* parent = nullptr);
  // Writes the image with the options now on the form and shows the result.
  void RefreshPreview();
  // The size in bytes of the last preview's file (-1: it could not be written).
  int64_t PreviewSize() const { return FPreviewSize; }

private:
  void AddPage(uint32_t page);
  void Changed();
  TIEImageIO& FIO;
  QTabWidget* FPages;
  QLabel* FOriginal;
  QLabel* FResult;
  QLabel* FSize;
  QTimer* FDelay;
  bool FLocked;
  int64_t FPreviewSize = -1;
};

// The dialogs' language ("English", "Deutsch", "Russian"), set by the program.
void IESetParamsPreviewLanguage(const std::string& language);
// The hook of IEIODialogs().ParamsPreview: shows the dialog modally.
bool IEQtParamsPreview(TIEImageIO& io, uint32_t pages);
