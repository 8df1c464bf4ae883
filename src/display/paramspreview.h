#pragma once
// The parameters preview dialog of the I/O object ("fIOPreviews"): one page
// per format of the requested page set (JPEG 4, TIFF 8, GIF 16, BMP 32,
// PCX 64, PNG 128, TGA 256, JPEG 2000 512) with the save options of that
// format, the image beside its look once written with them, and the size of
// the written file. The test write and its reading back run on a worker; a
// change of the options stops the one under way and starts another. OK
// leaves the options in the object's record.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTabWidget;
class TIEBitmap;
class TIEImageIO;
class TIEProcJob;

class TIEParamsPreviewDialog : public QDialog {
  Q_OBJECT
public:
  // locked: the preview follows every change (else on the Preview button).
  TIEParamsPreviewDialog(TIEImageIO& io, uint32_t pages, bool locked, QWidget* parent = nullptr);
  // Stops the preview under way and waits for it.
  ~TIEParamsPreviewDialog() override;
  // Starts writing the image with the options now on the form (the one
  // under way stops); the result shows when it is done.
  void RefreshPreview();
  // No preview is under way and the one shown has the options on the form.
  bool PreviewCurrent() const;
  // The size in bytes of the last preview's file (-1: it could not be written).
  int64_t PreviewSize() const { return FPreviewSize; }

private:
  struct TPreviewOutput;
  void AddPage(uint32_t page);
  void Changed();
  void PreviewFinished(std::shared_ptr<TPreviewOutput> output);
  TIEImageIO& FIO;
  // What the previews read: the object's bitmap, or a copy of it held in
  // memory when the bitmap is kept in a file (read a row at a time).
  TIEBitmap* FSource = nullptr;
  std::unique_ptr<TIEBitmap> FSourceCopy;
  QTabWidget* FPages;
  QLabel* FOriginal;
  QLabel* FResult;
  QLabel* FSize;
  bool FLocked;
  bool FOriginalShown = false;
  int64_t FPreviewSize = -1;
  // The preview under way, and those stopped that have not ended yet.
  std::unique_ptr<TIEProcJob> FJob;
  std::shared_ptr<TPreviewOutput> FJobOutput;  // what FJob makes
  std::vector<std::unique_ptr<TIEProcJob>> FStoppedJobs;
  // Changes of the options, counted; the one the preview shown follows.
  uint64_t FChange = 1, FShownChange = 0;
};

// The dialogs' language ("English", "Deutsch", "Russian"), set by the program.
void IESetParamsPreviewLanguage(const std::string& language);
// The hook of IEIODialogs().ParamsPreview: shows the dialog modally.
bool IEQtParamsPreview(TIEImageIO& io, uint32_t pages);
