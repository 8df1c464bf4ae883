#pragma once
// TfPreviews: the effect preview dialog (objectName "fPreviews") that the
// processing object's DoPreviews opens. One page per bit of the page set,
// each with the controls of its effect; the source and a live preview side
// by side; lock preview, reset, OK and Cancel.
//
// Previews are computed on a thread of their own, on a copy of the source
// reduced to the preview view's size: each change stops the preview that
// runs and starts the next. OK applies the effect to the whole source on a
// thread of its own (split over the cores where the effect allows it) with a
// progress bar and Stop; the dialog closes when the result is there. Stop
// and Cancel leave everything as it was. No thread touches a widget.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/proc/iepreviews.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class TIEImageView;
class TIEHistogramBox;
class TIEProcJob;

class TfPreviews : public QDialog {
  Q_OBJECT

public:
  // request outlives the dialog: its Source is shown and worked on, its
  // Params give the starting values; OK fills its Result, Caption and
  // LockPreview and leaves the values in Params.
  explicit TfPreviews(TIEEffectPreviews& request, QWidget* parent = nullptr);
  ~TfPreviews() override;

  TPreviewsSelection CurrentPage() const;
  void SetCurrentPage(TPreviewsSelection page);
  // The values the controls show.
  const TIPDialogParams& Params() const { return FParams; }
  // Shows values on the controls (a preview follows).
  void SetParams(const TIPDialogParams& params);
  // The user filter page's files (its Load and Save buttons); false when
  // the file cannot be read or written.
  bool LoadFilterFile(const std::string& fileName);
  bool SaveFilterFile(const std::string& fileName);
  // The Fourier page: clears the frequencies selected on its spectrum.
  void ClearSelectedFrequencies();

  // The preview shown follows the controls and no preview is computed.
  bool PreviewCurrent() const;
  // OK was pressed and the result is being computed.
  bool Applying() const;
  TIEImageView& SourceView() { return *FSourceView; }
  TIEImageView& ResultView() { return *FResultView; }
  // Scale of the preview copy to the source (1: the source itself).
  double PreviewScale() const { return FShownScale; }

  // The source's means and histogram are in place.
  bool SourceReady() const { return FSourceReady; }
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  struct TIntControl;
  struct TPreviewOutput;
  struct TSourceOutput;
  QWidget* BuildPage(TPreviewsSelection page);
  void AddIntRow(class QGridLayout* grid, QWidget* page, TPreviewsSelection bit, const char* name,
                 const char* caption, int min, int max, int TIPDialogParams::*field);
  void ShowParams();
  void Changed();
  // The source's means (the contrast page) and histogram (the equalize
  // page) are worked out on a worker as the dialog opens.
  void StartSourceJob();
  void SourceFinished(std::shared_ptr<TSourceOutput> output);
  void StartPreview();
  void PreviewFinished(std::shared_ptr<TPreviewOutput> output);
  // The size of the reduced copy for the result view as it is.
  QSize PreviewSize() const;
  void Apply();
  void ApplyFinished();
  void ApplyTexts();
  void ReapJobs();
  void Reset();

  TIEEffectPreviews& FRequest;
  TIPDialogParams FParams, FOpening;
  TIEPreviewSource FSourceInfo;
  std::unique_ptr<TIEProcJob> FSourceJob;
  bool FSourceReady = false;    // FSourceInfo holds the source's means
  bool FPreviewWaiting = false;  // a preview asked for before they were
  // The source reduced to the result view's size, made by a preview job.
  std::shared_ptr<const TIEBitmap> FPreviewCopy;
  double FShownScale = 1;  // of the preview shown to the source
  std::vector<std::unique_ptr<TIntControl>> FIntControls;
  std::vector<std::pair<TPreviewsSelection, QWidget*>> FPages;
  QTabWidget* FTabs = nullptr;
  TIEImageView* FSourceView = nullptr;
  TIEImageView* FResultView = nullptr;
  TIEImageView* FSpectrumView = nullptr;
  TIEHistogramBox* FHistogram = nullptr;
  QCheckBox *FLockPreview = nullptr, *FEqualizeAuto = nullptr, *FWaveReflective = nullptr, *FFFTGray = nullptr;
  QCheckBox* FGammaChannels[3] = {};
  QDoubleSpinBox *FLensRefraction = nullptr, *FGamma = nullptr;
  QComboBox *FMorphFilter = nullptr, *FFilterList = nullptr;
  QSpinBox* FFilterValues[3][3] = {};
  QSpinBox* FFilterDivisor = nullptr;
  QPushButton *FBumpColor = nullptr, *FPreviewButton = nullptr, *FResetButton = nullptr, *FOkButton = nullptr,
              *FStopButton = nullptr;
  QProgressBar* FProgress = nullptr;
  QLabel* FMessage = nullptr;
  QTimer* FResizeTimer = nullptr;
  QTimer* FProgressTimer = nullptr;
  // The running preview, and the ones stopped that have not ended yet.
  std::unique_ptr<TIEProcJob> FPreviewJob;
  std::shared_ptr<TPreviewOutput> FPreviewOutput;  // what FPreviewJob makes
  std::vector<std::unique_ptr<TIEProcJob>> FStoppedJobs;
  // Changes of the controls, counted; the one the preview shown follows.
  uint64_t FChange = 1, FShownChange = 0;
  // OK's job and what it makes.
  std::unique_ptr<TIEProcJob> FApplyJob;
  std::shared_ptr<TIEBitmap> FApplyResult;
  bool FShowing = false;  // controls being set from FParams: no change events
};

// The hook of DoPreviews: the dialog, modal; true on OK.
bool IEQtEffectPreviews(TIEEffectPreviews& request);
// Installs it into IEProcDialogs().
void IERegisterQtEffectPreviews();

// The dialog's texts: objectName, then English, German and Russian; a combo
// box's items follow its name and "#" and the index.
struct TPreviewText {
  const char* Name;
  const char* English;
  const char* German;
  const char* Russian;
};
const std::vector<TPreviewText>& EffectPreviewTexts();
// The language of the texts: German or Russian, else English (msSystem
// takes the system's language).
int EffectPreviewLanguageColumn(TMsgLanguage language);
// A preview dialog's font (nothing for the system's: no name, no size).
void IEApplyPreviewFont(QWidget& dialog, const TIEPreviewFont& font);
