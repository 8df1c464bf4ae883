/*
 * Runs a modal dialog that shows a picture beside a reduced preview of the current page's effect
 * and, on OK, applies that effect at full size. A control writes its value into FParams and calls
 * Changed, which numbers the change and, while the preview is locked on, starts a preview; code
 * that sets values itself goes through SetParams, which also refills the controls. Background jobs
 * gather the source's statistics, make the previews and do the work of OK, and each hands its
 * output to a Finished method through the dialog's event loop. Widgets are touched on the dialog's
 * thread alone, and the source must stay unchanged until the jobs have ended.
 */
#include "display/effectpreviews.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "display/histogrambox.h"
#include "display/imageview.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/ieprocjob.h"
#include "ieimage/proc/ieresample.h"
#include "platform/cpuinfo.h"

// A whole-number value of a page: a slider and a number box kept together.
struct TfPreviews::TIntControl {
  TPreviewsSelection Page;
  // The number the row edits: AddIntRow's handler writes through this pointer and ShowParams reads
  // through it, so one piece of code serves every such row.
  int TIPDialogParams::*Field;
  QSlider* Slider;
  QSpinBox* Box;
};

// What the source job makes.
struct TfPreviews::TSourceOutput {
  TIEPreviewSource Info;
  THistogram Histogram;
};

// What a preview job makes.
struct TfPreviews::TPreviewOutput {
  std::shared_ptr<const TIEBitmap> Copy;  // the reduced copy, when this job made it
  double Scale = 1;  // of Image to the source
  TIEBitmap Image;
  TIEBitmap Spectrum;  // the Fourier page
  // Taken from FChange when the job starts; PreviewFinished drops an output whose number has
  // fallen behind.
  uint64_t Change = 0;  // the change it shows
};

namespace {

// Objects names and captions of the pages, in the order of the page bits.
struct TPageName {
  TPreviewsSelection Page;
  const char* Name;
  const char* Caption;
};
const TPageName kPageNames[] = {
    {ppeColorAdjust, "ContrastPage", "Brightness/Contrast"}, {ppeHSV, "HSVPage", "HSV"},
    {ppeHSL, "HSLPage", "HSL"},                              {ppeRGB, "RGBPage", "RGB"},
    {ppeUserFilter, "UserFilterPage", "User filter"},        {ppeEqualize, "EqualizePage", "Equalization"},
    {ppeBumpMap, "BumpMapPage", "Bump map"},                 {ppeLens, "LensPage", "Lens"},
    {ppeWave, "WavePage", "Wave"},                           {ppeMorphing, "MorphPage", "Morph filters"},
    {ppeFFT, "FFTPage", "FFT"},                              {ppeGammaCorrection, "GammaPage", "Gamma correction"},
    {ppeSharpen, "SharpenPage", "Sharpen"}};

const TPageName& PageName(TPreviewsSelection page) {
  for (const TPageName& p : kPageNames)
    if (p.Page == page) return p;
  // An unlisted page gets the first entry, so callers have a name and a caption without a check.
  return kPageNames[0];
}

QLabel* RowLabel(QWidget* parent, const char* name, const char* caption) {
  auto* label = new QLabel(caption, parent);
  // ApplyTexts cuts this "Label" ending off again to find the control that the label belongs to.
  label->setObjectName(QString(name) + "Label");
  return label;
}

// The longest run of worker bands worth starting for a whole image.
int ApplyWorkers() { return std::max(1, IEGetCoreCount()); }

// target := source (24-bit) resized to w x h, held in memory: several
// threads may read it at once (a file-held bitmap maps one row at a time).
void ReduceTo(const TIEBitmap& source, int w, int h, TIEBitmap& target) {
  auto& from = const_cast<TIEBitmap&>(source);  // only read
  target.SetMinFileSize(std::numeric_limits<int64_t>::max());
  target.Allocate(w, h, ie24RGB);
  // At equal size the pixels are copied as they are and the resampler is left out.
  if (w == source.GetWidth() && h == source.GetHeight()) from.CopyRectTo(target, 0, 0, 0, 0, w, h);
  else IEFastLinear24(from, target, nullptr, {});
}

// The longest side of the Fourier page's preview: the transform grows with
// the square of the padded side, so its preview works on a smaller copy.
constexpr int kFourierPreviewSide = 256;

// Whether threads besides this one may read bitmap while the views show it.
bool SharedReadable(const TIEBitmap& bitmap) { return bitmap.GetLocation() == ieMemory; }

}  // namespace

TfPreviews::TfPreviews(TIEEffectPreviews& request, QWidget* parent) : QDialog(parent), FRequest(request) {
  setObjectName("fPreviews");
  setWindowTitle("Previews");
  if (request.Params) FParams = *request.Params;
  // Reset goes back to these values unless the request asks for a hard reset, which takes the
  // defaults.
  FOpening = FParams;
  IEApplyPreviewFont(*this, request.Font);
  if (request.Sizeable) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
  } else {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  }

  auto* layout = new QVBoxLayout(this);
  // The source and the preview, side by side.
  auto* views = new QHBoxLayout;
  // Each view is a direct child of its group box; ApplyTexts relies on that when it reads the
  // view's accessible name from the box's title.
  const auto makeView = [&](const char* name, const char* caption, const char* boxName) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(boxName);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(2, 2, 2, 2);
    auto* view = new TIEImageView(box);
    view->setObjectName(name);
    view->SetBackground(request.Background);
    view->SetAutoFit(true);
    view->SetCenter(true);
    view->setMinimumSize(80, 60);
    inner->addWidget(view);
    views->addWidget(box);
    return view;
  };
  FSourceView = makeView("SourceView", "Source", "SourceBox");
  FResultView = makeView("ResultView", "Preview", "ResultBox");
  if (request.Source) FSourceView->ShareBitmap(*request.Source);
  layout->addLayout(views, 3);

  FTabs = new QTabWidget(this);
  FTabs->setObjectName("PageControl");
  for (TPreviewsSelection page : IEPreviewPageList())
    if (request.Pages & page) {
      QWidget* w = BuildPage(page);
      // FPages and the tabs grow together, so an index into one is an index into the other;
      // CurrentPage and SetCurrentPage depend on it.
      FPages.emplace_back(page, w);
      FTabs->addTab(w, PageName(page).Caption);
    }
  layout->addWidget(FTabs, 2);
  // Connected after the tabs are in: adding the first one already changes the current index, and
  // Changed reads FLockPreview, which is made further down.
  connect(FTabs, &QTabWidget::currentChanged, this, [this] { Changed(); });

  FMessage = new QLabel(this);
  FMessage->setObjectName("MessageLabel");
  FMessage->setWordWrap(true);
  FMessage->hide();
  layout->addWidget(FMessage);

  // Lock preview, Preview, Reset; the progress of OK with Stop; OK, Cancel.
  auto* bottom = new QHBoxLayout;
  FLockPreview = new QCheckBox("Lock preview", this);
  FLockPreview->setObjectName("LockPreview");
  FLockPreview->setChecked(request.LockPreview);
  bottom->addWidget(FLockPreview);
  FPreviewButton = new QPushButton("Preview", this);
  FPreviewButton->setObjectName("PreviewButton");
  // A dialog's push buttons are auto-default unless told otherwise and would take the Enter key
  // from OK when focused.
  FPreviewButton->setAutoDefault(false);
  FPreviewButton->setEnabled(!request.LockPreview);
  bottom->addWidget(FPreviewButton);
  FResetButton = new QPushButton("Reset", this);
  FResetButton->setObjectName("ResetButton");
  FResetButton->setAutoDefault(false);
  FResetButton->setVisible(request.ShowResetButton);
  bottom->addWidget(FResetButton);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("ProgressBar");
  FProgress->setRange(0, 100);
  FProgress->hide();
  bottom->addWidget(FProgress, 1);
  FStopButton = new QPushButton("Stop", this);
  FStopButton->setObjectName("StopButton");
  FStopButton->setAutoDefault(false);
  FStopButton->hide();
  bottom->addWidget(FStopButton);
  bottom->addStretch();
  FOkButton = new QPushButton("OK", this);
  FOkButton->setObjectName("OkButton");
  FOkButton->setDefault(true);
  bottom->addWidget(FOkButton);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelButton");
  cancel->setAutoDefault(false);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);

  connect(FLockPreview, &QCheckBox::toggled, this, [this](bool on) {
    FPreviewButton->setEnabled(!on);
    // Switching the lock on catches up with changes made while it was off; a preview that already
    // shows the latest change is not made again.
    if (on && !PreviewCurrent()) StartPreview();
  });
  connect(FPreviewButton, &QPushButton::clicked, this, [this] { StartPreview(); });
  connect(FResetButton, &QPushButton::clicked, this, [this] { Reset(); });
  connect(FOkButton, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  // This is a request to the job; the dialog's controls come back in ApplyFinished, once the job
  // has ended.
  connect(FStopButton, &QPushButton::clicked, this, [this] {
    if (FApplyJob) FApplyJob->Stop();
  });

  FResizeTimer = new QTimer(this);
  FResizeTimer->setSingleShot(true);
  // Each resize starts the wait afresh, so dragging the border gives one preview 120 ms after the
  // last step, not one for each step.
  FResizeTimer->setInterval(120);
  connect(FResizeTimer, &QTimer::timeout, this, [this] { StartPreview(); });
  FProgressTimer = new QTimer(this);
  FProgressTimer->setInterval(40);
  // The percentage is polled from the job, so the bar and the caller's OnProgress are both served
  // on the dialog's thread.
  connect(FProgressTimer, &QTimer::timeout, this, [this] {
    if (!FApplyJob) return;
    FProgress->setValue(FApplyJob->Percent());
    if (FRequest.OnProgress) FRequest.OnProgress(FRequest.Sender, FApplyJob->Percent());
  });

  // Size and place: the design size at the screen's resolution; where no
  // corner is given, centred on the window it belongs to, as every dialog
  // (or on the screen when it belongs to none).
  const double dpi = screen() ? screen()->logicalDotsPerInch() : 96;
  const int w = IEPreviewDialogExtent(request.Width, IEPreviewDialogWidth, dpi);
  const int h = IEPreviewDialogExtent(request.Height, IEPreviewDialogHeight, dpi);
  if (request.Sizeable) resize(w, h);
  else setFixedSize(w, h);
  if (request.Left >= 0 || request.Top >= 0) move(request.Left, request.Top);

  // These three need the finished pages: the texts and values go into controls found there, and
  // StartSourceJob looks at which pages exist and may fill the histogram before it returns.
  ApplyTexts();
  ShowParams();
  StartSourceJob();
}

TfPreviews::~TfPreviews() {
  // The jobs end before anything they were handed goes.
  if (FSourceJob) FSourceJob->Stop();
  if (FApplyJob) FApplyJob->Stop();
  if (FPreviewJob) FPreviewJob->Stop();
  FSourceJob.reset();
  FApplyJob.reset();
  FPreviewJob.reset();
  FStoppedJobs.clear();
}

// ---- pages

void TfPreviews::AddIntRow(QGridLayout* grid, QWidget* page, TPreviewsSelection bit, const char* name,
                           const char* caption, int min, int max, int TIPDialogParams::*field) {
  // The new row goes below those already there, so the order of the calls is the order on the
  // page.
  const int row = grid->rowCount();
  grid->addWidget(RowLabel(page, name, caption), row, 0);
  auto* slider = new QSlider(Qt::Horizontal, page);
  slider->setObjectName(QString(name) + "Slider");
  slider->setAccessibleName(caption);
  slider->setRange(min, max);
  grid->addWidget(slider, row, 1);
  auto* box = new QSpinBox(page);
  box->setObjectName(name);
  box->setAccessibleName(caption);
  box->setRange(min, max);
  grid->addWidget(box, row, 2);
  FIntControls.push_back(std::make_unique<TIntControl>(TIntControl{bit, field, slider, box}));
  // The slider drives the box and the box drives the slider. It ends by itself, since setting a
  // value already held sends no signal: the slider moved to 40 sets the box to 40, whose handler
  // sets the slider to 40 again, and nothing more happens.
  connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
  connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, slider, field](int value) {
    // The slider follows before FShowing is looked at, so ShowParams has to set the boxes alone.
    slider->setValue(value);
    if (FShowing || FParams.*field == value) return;
    FParams.*field = value;
    Changed();
  });
}

// Builds one page and returns it without adding it to the tabs. The special controls' pointers are
// set for the pages built, and ShowParams tests them before use.
QWidget* TfPreviews::BuildPage(TPreviewsSelection page) {
  auto* w = new QWidget(FTabs);
  w->setObjectName(PageName(page).Name);
  auto* grid = new QGridLayout(w);
  grid->setColumnStretch(1, 1);
  using P = TIPDialogParams;
  const auto checkBox = [&](const char* name, const char* caption, auto onToggle) {
    auto* box = new QCheckBox(caption, w);
    box->setObjectName(name);
    grid->addWidget(box, grid->rowCount(), 0, 1, 3);
    // The handler keeps its own copy of onToggle, as it runs long after this call has returned.
    connect(box, &QCheckBox::toggled, this, [this, onToggle](bool on) {
      if (FShowing) return;
      onToggle(on);
      Changed();
    });
    return box;
  };
  switch (page) {
    case ppeColorAdjust:
      AddIntRow(grid, w, page, "Brightness", "Brightness:", -255, 255, &P::Brightness);
      AddIntRow(grid, w, page, "Contrast", "Contrast:", -100, 100, &P::Contrast);
      break;
    case ppeHSV:
      AddIntRow(grid, w, page, "HSVHue", "Hue:", -180, 180, &P::HSVHue);
      AddIntRow(grid, w, page, "HSVSat", "Saturation:", -100, 100, &P::HSVSat);
      AddIntRow(grid, w, page, "HSVVal", "Value:", -100, 100, &P::HSVVal);
      break;
    case ppeHSL:
      AddIntRow(grid, w, page, "HSLHue", "Hue:", -180, 180, &P::HSLHue);
      AddIntRow(grid, w, page, "HSLSat", "Saturation:", -100, 100, &P::HSLSat);
      AddIntRow(grid, w, page, "HSLLum", "Luminosity:", -100, 100, &P::HSLLum);
      break;
    case ppeRGB:
      AddIntRow(grid, w, page, "RGBRed", "Red:", -255, 255, &P::RGBRed);
      AddIntRow(grid, w, page, "RGBGreen", "Green:", -255, 255, &P::RGBGreen);
      AddIntRow(grid, w, page, "RGBBlue", "Blue:", -255, 255, &P::RGBBlue);
      break;
    case ppeUserFilter: {
      auto* kernel = new QGroupBox("Kernel", w);
      kernel->setObjectName("KernelBox");
      auto* cells = new QGridLayout(kernel);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          auto* box = new QSpinBox(kernel);
          box->setObjectName(QString("Filter%1%2").arg(r + 1).arg(c + 1));
          box->setRange(-9999, 9999);
          cells->addWidget(box, r, c);
          FFilterValues[r][c] = box;
          // Row and column are captured by value, because the loop counters are gone when the
          // signal comes.
          connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, r, c](int v) {
            if (FShowing) return;
            FParams.UserFilter.Values[r][c] = v;
            Changed();
          });
        }
      grid->addWidget(kernel, 0, 0, 4, 1);
      grid->addWidget(RowLabel(w, "FilterDivisor", "Divisor:"), 0, 1);
      FFilterDivisor = new QSpinBox(w);
      FFilterDivisor->setObjectName("FilterDivisor");
      FFilterDivisor->setAccessibleName("Divisor");
      FFilterDivisor->setRange(0, 99999);
      grid->addWidget(FFilterDivisor, 0, 2);
      connect(FFilterDivisor, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        if (FShowing) return;
        FParams.UserFilter.Divisor = v;
        Changed();
      });
      grid->addWidget(RowLabel(w, "FilterList", "Filter:"), 1, 1);
      FFilterList = new QComboBox(w);
      FFilterList->setObjectName("FilterList");
      FFilterList->setAccessibleName("Filter");
      for (const std::string& name : IENamedFilters().Names()) FFilterList->addItem(QString::fromStdString(name));
      // No name is picked at first, since the kernel in FParams need not be one of the named
      // filters.
      FFilterList->setCurrentIndex(-1);
      grid->addWidget(FFilterList, 1, 2);
      // The activated signal comes from the user's choice alone, and also when the same entry is
      // chosen again, which brings a named filter back after its cells were edited.
      connect(FFilterList, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        TIPDialogParams p = FParams;
        // The list was filled in the order of Names, so its index serves for Get. The copy keeps
        // FParams whole when Get fails.
        if (IENamedFilters().Get(index, p.UserFilter)) SetParams(p);
      });
      auto* load = new QPushButton("Load...", w);
      load->setObjectName("LoadFilter");
      load->setAutoDefault(false);
      auto* save = new QPushButton("Save...", w);
      save->setObjectName("SaveFilter");
      save->setAutoDefault(false);
      grid->addWidget(load, 2, 2);
      grid->addWidget(save, 3, 2);
      const QString filter = "Filter files (*.flt);;All files (*)";
      connect(load, &QPushButton::clicked, this, [this, filter] {
        const QString name = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(FRequest.FilterFolder), filter);
        // An empty name means the file dialog was cancelled; after a failure the message line
        // shows the file's name.
        if (!name.isEmpty() && !LoadFilterFile(name.toStdString())) {
          FMessage->setText(name);
          FMessage->show();
        }
      });
      connect(save, &QPushButton::clicked, this, [this, filter] {
        const QString name = QFileDialog::getSaveFileName(this, QString(), QString::fromStdString(FRequest.FilterFolder), filter);
        if (!name.isEmpty() && !SaveFilterFile(name.toStdString())) {
          FMessage->setText(name);
          FMessage->show();
        }
      });
      break;
    }
    case ppeEqualize: {
      FHistogram = new TIEHistogramBox(w);
      FHistogram->setObjectName("Histogram");
      FHistogram->setAccessibleName("Histogram");
      FHistogram->setMinimumSize(128, 48);  // filled in by the source job
      grid->addWidget(FHistogram, 0, 0, 1, 3);
      FEqualizeAuto = checkBox("EqualizeAuto", "Automatic equalization", [this](bool on) { FParams.EqualizeAuto = on; });
      AddIntRow(grid, w, page, "ThresholdLow", "Threshold low:", 0, 255, &P::ThresholdLow);
      AddIntRow(grid, w, page, "ThresholdHigh", "Threshold high:", 0, 255, &P::ThresholdHigh);
      AddIntRow(grid, w, page, "LevelsBlack", "Black point:", 0, 255, &P::LevelsBlack);
      AddIntRow(grid, w, page, "LevelsWhite", "White point:", 0, 255, &P::LevelsWhite);
      break;
    }
    case ppeBumpMap: {
      AddIntRow(grid, w, page, "BumpLightX", "Light X (%):", 0, 100, &P::BumpLightX);
      AddIntRow(grid, w, page, "BumpLightY", "Light Y (%):", 0, 100, &P::BumpLightY);
      AddIntRow(grid, w, page, "BumpRadius", "Light reach (%):", 1, 200, &P::BumpRadius);
      AddIntRow(grid, w, page, "BumpMix", "Image share (%):", 0, 100, &P::BumpMix);
      FBumpColor = new QPushButton("Light color...", w);
      FBumpColor->setObjectName("BumpColor");
      FBumpColor->setAutoDefault(false);
      grid->addWidget(FBumpColor, grid->rowCount(), 0, 1, 3, Qt::AlignLeft);
      connect(FBumpColor, &QPushButton::clicked, this, [this] {
        const TColor c = FParams.BumpColor;
        const QColor chosen = QColorDialog::getColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF), this);
        // A cancelled colour dialog returns an invalid colour, and the old one stays.
        if (!chosen.isValid()) return;
        TIPDialogParams p = FParams;
        // A TColor holds red in its lowest byte, then green, then blue: red 255, green 128 and
        // blue 0 give 0x0080FF.
        p.BumpColor = static_cast<TColor>(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
        SetParams(p);
      });
      break;
    }
    case ppeLens: {
      AddIntRow(grid, w, page, "LensX", "Centre X (%):", 0, 100, &P::LensX);
      AddIntRow(grid, w, page, "LensY", "Centre Y (%):", 0, 100, &P::LensY);
      AddIntRow(grid, w, page, "LensWidth", "Width (%):", 1, 200, &P::LensWidth);
      AddIntRow(grid, w, page, "LensHeight", "Height (%):", 1, 200, &P::LensHeight);
      const int row = grid->rowCount();
      grid->addWidget(RowLabel(w, "LensRefraction", "Refraction:"), row, 0);
      FLensRefraction = new QDoubleSpinBox(w);
      FLensRefraction->setObjectName("LensRefraction");
      FLensRefraction->setAccessibleName("Refraction");
      FLensRefraction->setRange(-20, 20);
      FLensRefraction->setSingleStep(0.1);
      FLensRefraction->setDecimals(2);
      grid->addWidget(FLensRefraction, row, 2);
      connect(FLensRefraction, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (FShowing) return;
        FParams.LensRefraction = v;
        Changed();
      });
      break;
    }
    case ppeWave:
      AddIntRow(grid, w, page, "WaveAmplitude", "Amplitude:", 0, 200, &P::WaveAmplitude);
      AddIntRow(grid, w, page, "WaveLength", "Wave length:", 1, 1000, &P::WaveLength);
      AddIntRow(grid, w, page, "WavePhase", "Phase:", 0, 359, &P::WavePhase);
      FWaveReflective = checkBox("WaveReflective", "Reflective", [this](bool on) { FParams.WaveReflective = on; });
      break;
    case ppeMorphing: {
      grid->addWidget(RowLabel(w, "MorphFilter", "Filter:"), 0, 0);
      FMorphFilter = new QComboBox(w);
      FMorphFilter->setObjectName("MorphFilter");
      FMorphFilter->setAccessibleName("Filter");
      // The item's index is the value stored in MorphFilter, and ApplyTexts replaces the captions
      // by index too, so the order must not change.
      FMorphFilter->addItems({"Maximum", "Minimum", "Opening", "Closing"});
      grid->addWidget(FMorphFilter, 0, 1, 1, 2);
      // Connected after the items are added, because the first item moves the index from -1 to 0
      // and would count as a change made by the user.
      connect(FMorphFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (FShowing) return;
        FParams.MorphFilter = index;
        Changed();
      });
      AddIntRow(grid, w, page, "MorphWindow", "Window size:", 1, 32, &P::MorphWindow);
      break;
    }
    case ppeFFT: {
      FSpectrumView = new TIEImageView(w);
      FSpectrumView->setObjectName("SpectrumView");
      FSpectrumView->setAccessibleName("Spectrum");
      FSpectrumView->SetAutoFit(true);
      FSpectrumView->SetCenter(true);
      // Dragging on the spectrum selects a rectangle, which ClearSelectedFrequencies turns into a
      // zone.
      FSpectrumView->SetMouseInteract(miSelect);
      FSpectrumView->SetBackground(FRequest.Background);
      FSpectrumView->setMinimumSize(96, 64);
      grid->addWidget(FSpectrumView, 0, 0, 4, 1);
      grid->setColumnStretch(0, 2);
      FFFTGray = new QCheckBox("Gray", w);
      FFFTGray->setObjectName("FFTGray");
      grid->addWidget(FFFTGray, 0, 1, 1, 2);
      connect(FFFTGray, &QCheckBox::toggled, this, [this](bool on) {
        if (FShowing) return;
        FParams.FFTGray = on;
        Changed();
      });
      auto* clear = new QPushButton("Clear selected frequencies", w);
      clear->setObjectName("FFTClear");
      clear->setAutoDefault(false);
      grid->addWidget(clear, 1, 1, 1, 2);
      connect(clear, &QPushButton::clicked, this, [this] { ClearSelectedFrequencies(); });
      auto* restore = new QPushButton("Restore all", w);
      restore->setObjectName("FFTRestore");
      restore->setAutoDefault(false);
      grid->addWidget(restore, 2, 1, 1, 2);
      connect(restore, &QPushButton::clicked, this, [this] {
        TIPDialogParams p = FParams;
        // Without zones, the preview that follows is computed from the full spectrum again.
        p.FFTZones.clear();
        SetParams(p);
      });
      break;
    }
    case ppeGammaCorrection: {
      grid->addWidget(RowLabel(w, "Gamma", "Gamma:"), 0, 0);
      FGamma = new QDoubleSpinBox(w);
      FGamma->setObjectName("Gamma");
      FGamma->setAccessibleName("Gamma");
      FGamma->setRange(0.05, 10);
      FGamma->setSingleStep(0.05);
      FGamma->setDecimals(2);
      grid->addWidget(FGamma, 0, 1, 1, 2, Qt::AlignLeft);
      connect(FGamma, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (FShowing) return;
        FParams.Gamma = v;
        Changed();
      });
      const char* names[] = {"GammaRed", "GammaGreen", "GammaBlue"};
      const char* captions[] = {"Red", "Green", "Blue"};
      for (int i = 0; i < 3; ++i)
        FGammaChannels[i] = checkBox(names[i], captions[i], [this, i](bool on) {
          // Bits 0, 1 and 2 stand for red, green and blue: with all three set (7), switching green
          // off leaves 7 & ~2 = 5.
          FParams.GammaChannels = on ? FParams.GammaChannels | (1 << i) : FParams.GammaChannels & ~(1 << i);
        });
      break;
    }
    case ppeSharpen:
      AddIntRow(grid, w, page, "SharpenSize", "Window size:", 1, 64, &P::SharpenSize);
      AddIntRow(grid, w, page, "SharpenAmount", "Amount:", 1, 100, &P::SharpenAmount);
      break;
    default: break;
  }
  // An empty last row takes the spare height and keeps the controls together at the top.
  grid->setRowStretch(grid->rowCount(), 1);
  return w;
}

TPreviewsSelection TfPreviews::CurrentPage() const {
  const int index = FTabs->currentIndex();
  // Zero, no page's bit, when the dialog has no tab.
  return index >= 0 && index < static_cast<int>(FPages.size()) ? FPages[static_cast<size_t>(index)].first : 0;
}

void TfPreviews::SetCurrentPage(TPreviewsSelection page) {
  // A page that was not asked for has no entry here, and the current tab stays.
  for (size_t i = 0; i < FPages.size(); ++i)
    if (FPages[i].first == page) FTabs->setCurrentIndex(static_cast<int>(i));
}

// Replaces all values at once: the controls are refilled silently and one change is counted,
// however many values differ. FParams must be set first, since ShowParams reads from it.
void TfPreviews::SetParams(const TIPDialogParams& params) {
  FParams = params;
  ShowParams();
  Changed();
}

void TfPreviews::ShowParams() {
  // Filling a control sends the same signal as the user's hand. Without this flag the handlers
  // would write the shown value back, with its limits and rounding: a Gamma of 1.234 appears as
  // 1.23 in a box of two decimals, while FParams keeps 1.234.
  FShowing = true;
  // A value outside a row's range is shown at the nearest limit, and FParams keeps the original
  // until the user changes the box.
  for (const auto& c : FIntControls) c->Box->setValue(FParams.*(c->Field));
  if (FFilterDivisor) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) FFilterValues[r][c]->setValue(FParams.UserFilter.Values[r][c]);
    FFilterDivisor->setValue(FParams.UserFilter.Divisor);
  }
  if (FEqualizeAuto) FEqualizeAuto->setChecked(FParams.EqualizeAuto);
  if (FBumpColor) {
    const TColor c = FParams.BumpColor;
    FBumpColor->setStyleSheet(QString("border-left: 12px solid rgb(%1,%2,%3)").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
  }
  if (FLensRefraction) FLensRefraction->setValue(FParams.LensRefraction);
  if (FWaveReflective) FWaveReflective->setChecked(FParams.WaveReflective);
  // The clamp picks an existing item for a number outside the list; FParams itself is not
  // corrected.
  if (FMorphFilter) FMorphFilter->setCurrentIndex(std::clamp(FParams.MorphFilter, 0, 3));
  if (FFFTGray) FFFTGray->setChecked(FParams.FFTGray);
  if (FGamma) FGamma->setValue(FParams.Gamma);
  for (int i = 0; i < 3; ++i)
    if (FGammaChannels[i]) FGammaChannels[i]->setChecked(FParams.GammaChannels & (1 << i));
  FShowing = false;
}

void TfPreviews::Reset() {
  // The mask has a bit for each page to put back: all of them, or just the one in front.
  const TPreviewsSelection pages = FRequest.ResetAllTabs ? TPreviewsSelection(0xFFFF) : CurrentPage();
  TIPDialogParams p = FParams;
  IEResetPreviewParams(p, pages, FRequest.HardReset ? TIPDialogParams{} : FOpening);
  SetParams(p);
}

bool TfPreviews::LoadFilterFile(const std::string& fileName) {
  // Loading goes into a copy, so a file that fails halfway leaves the current filter and the
  // preview alone.
  TIPDialogParams p = FParams;
  try {
    if (!IELoadFilter(fileName, p.UserFilter)) return false;
  } catch (const std::exception&) {
    return false;
  }
  SetParams(p);
  return true;
}

bool TfPreviews::SaveFilterFile(const std::string& fileName) {
  try {
    IESaveFilter(fileName, FParams.UserFilter);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void TfPreviews::ClearSelectedFrequencies() {
  // Nothing happens without the Fourier page or without a selection.
  if (!FSpectrumView || !FSpectrumView->GetSelected()) return;
  const TIERect r = FSpectrumView->GetSelectionRect();
  // The selection is in pixels of the spectrum on show, so its width goes along to convert the
  // rectangle; it is zero before the first spectrum has arrived.
  const int n = FSpectrumView->GetIEBitmap()->GetWidth();
  if (n <= 0 || r.x2 <= r.x1 || r.y2 <= r.y1) return;
  TIPDialogParams p = FParams;
  // FShownScale belongs to the preview this spectrum came from. The scale of a job still running
  // could differ after a resize and put the zone in the wrong place.
  p.FFTZones.push_back(IEFrequencyZoneOf(r.x1, r.y1, r.x2, r.y2, n, FShownScale));
  // The rectangle has been used; left in place, a second press would add the same zone again.
  FSpectrumView->DeSelect();
  SetParams(p);
}

// ---- previews

void TfPreviews::Changed() {
  // Counted with the lock off as well: this is how PreviewCurrent knows that the shown preview is
  // out of date, and how a job's late output is told from the latest.
  ++FChange;
  if (FLockPreview->isChecked()) StartPreview();
}

QSize TfPreviews::PreviewSize() const {
  const TIEBitmap* source = FRequest.Source;
  // The empty size returned here is invalid; StartPreview turns away an empty source before it
  // asks.
  if (!source || source->IsEmpty()) return {};
  // The largest copy the result view shows whole, never larger than the source.
  const QSize area = FResultView->viewport()->size().expandedTo(QSize(64, 48));
  const int sw = source->GetWidth(), sh = source->GetHeight();
  // The tighter side decides: 4000 x 3000 in an area of 500 x 300 gives min(1, 0.125, 0.1) = 0.1,
  // a copy of 400 x 300.
  const double scale = std::min({1.0, static_cast<double>(area.width()) / sw, static_cast<double>(area.height()) / sh});
  // A very flat picture still gets one row: 10000 x 4 at 0.05 has a height of 0.2, which rounds to
  // 0 and is raised to 1.
  return QSize(std::max(1, static_cast<int>(std::lround(sw * scale))),
               std::max(1, static_cast<int>(std::lround(sh * scale))));
}

// ---- the source's means and histogram

namespace {

// The histogram of the source in bands of rows, reporting between them (a
// Stop ends it there); the counts of the bands add up to the whole's.
void BandedHistogram(TIEBitmap& source, THistogram& histogram, const TIEProgressEvent& progress) {
  histogram.fill(THistogramItem{});
  const int h = source.GetHeight(), band = 256;
  for (int y = 0; y < h; y += band) {
    // The histogram takes the second half of the scale: at row 512 of 1000 it reports 50 + 25 =
    // 75. The product is formed in 64 bits so that a very tall picture cannot overflow it.
    if (progress) progress(nullptr, 50 + static_cast<int>(int64_t{50} * y / h));
    THistogram part;
    // The bottom row is exclusive, so the next band starts where this one ends and no row is
    // counted twice.
    IEHistogram(source, part, 0, y, source.GetWidth(), std::min(h, y + band), nullptr);
    for (size_t i = 0; i < histogram.size(); ++i) {
      histogram[i].R += part[i].R;
      histogram[i].G += part[i].G;
      histogram[i].B += part[i].B;
      histogram[i].Gray += part[i].Gray;
    }
  }
}

}  // namespace

void TfPreviews::StartSourceJob() {
  TIEBitmap* source = FRequest.Source;
  // The means serve the contrast page and the histogram the equalization page; with neither page
  // there is nothing to gather, and previews may start at once.
  const bool means = std::any_of(FPages.begin(), FPages.end(), [](const auto& p) { return p.first == ppeColorAdjust; });
  if (!source || source->IsEmpty() || (!means && !FHistogram)) {
    FSourceReady = true;
    return;
  }
  auto output = std::make_shared<TSourceOutput>();
  // The lambda holds output by shared pointer and touches no member of the dialog, so it can run
  // on either thread.
  const auto work = [source, output, means, histogram = FHistogram != nullptr](const TIEProgressEvent& progress) {
    if (progress) progress(nullptr, 0);
    if (means) output->Info = IEPreviewSourceOf(*source);
    if (histogram) BandedHistogram(*source, output->Histogram, progress);
  };
  if (!SharedReadable(*source)) {  // a file-held source is read here, one row at a time
    // No job exists on this path, so SourceFinished passes its first test and takes the output
    // straight away.
    work({});
    SourceFinished(output);
    return;
  }
  // The source is only read (nobody writes it while the dialog is open).
  FSourceJob = std::make_unique<TIEProcJob>(work, [this, output] {
    // SourceFinished destroys the job, so it is queued to run from the dialog's event loop and not
    // inside the job's own callback.
    QMetaObject::invokeMethod(this, [this, output] { SourceFinished(output); }, Qt::QueuedConnection);
  });
}

void TfPreviews::SourceFinished(std::shared_ptr<TSourceOutput> output) {
  if (FSourceJob && (!FSourceJob->Finished() || FSourceJob->Outcome() != TIEProcJob::jobDone)) return;
  FSourceJob.reset();
  // The values are stored before a waiting preview starts, because StartPreview copies FSourceInfo
  // into its job.
  FSourceInfo = output->Info;
  if (FHistogram) FHistogram->SetHistogram(output->Histogram);
  FSourceReady = true;
  // One flag stands for any number of requests made meanwhile; the preview uses the page and
  // values as they are now.
  if (FPreviewWaiting) {
    FPreviewWaiting = false;
    StartPreview();
  }
}

void TfPreviews::StartPreview() {
  // No preview starts while OK is working.
  if (FApplyJob || !FRequest.Source || FRequest.Source->IsEmpty()) return;
  if (!FSourceReady && CurrentPage() == ppeColorAdjust) {
    FPreviewWaiting = true;  // the contrast needs the source's means: it starts when they are in
    return;
  }
  if (FPreviewJob) {
    // The old job is set aside, not destroyed, because destroying it would wait for its thread and
    // hold up the dialog.
    FPreviewJob->Stop();
    FStoppedJobs.push_back(std::move(FPreviewJob));
  }
  ReapJobs();
  const QSize size = PreviewSize();
  // A copy of another size no longer fits the view. Jobs still using it hold their own reference,
  // so letting go of it here does not take it from them.
  if (FPreviewCopy && (FPreviewCopy->GetWidth() != size.width() || FPreviewCopy->GetHeight() != size.height()))
    FPreviewCopy.reset();
  // A source that other threads may not read is reduced here, so the job below finds a copy and
  // leaves the source's pixels alone.
  if (!FPreviewCopy && !SharedReadable(*FRequest.Source)) {
    auto made = std::make_shared<TIEBitmap>();
    ReduceTo(*FRequest.Source, size.width(), size.height(), *made);
    FPreviewCopy = made;
  }
  auto output = std::make_shared<TPreviewOutput>();
  output->Change = FChange;
  // Remembered so that PreviewFinished can tell this job's output from that of a stopped one with
  // the same change number.
  FPreviewOutput = output;
  const TPreviewsSelection page = CurrentPage();
  // The job reads the source (nobody writes it while the dialog is open) or
  // the reduced copy (never changed once made), and writes only its output.
  FPreviewJob = std::make_unique<TIEProcJob>(
      [page, params = FParams, info = FSourceInfo, source = FRequest.Source, copy = FPreviewCopy, size,
       output](const TIEProgressEvent& progress) mutable {
        // Without a kept copy the job makes one and passes it on through output; later previews of
        // the same size then skip the slow reduction of the full source.
        if (!copy) {
          auto made = std::make_shared<TIEBitmap>();
          ReduceTo(*source, size.width(), size.height(), *made);
          copy = made;
          output->Copy = made;
        }
        // A copy of 512 x 384 gives f = 0.5 and is worked on at 256 x 192; one whose longest side
        // is 256 or less goes the other way, unreduced.
        if (page == ppeFFT && std::max(copy->GetWidth(), copy->GetHeight()) > kFourierPreviewSide) {
          const double f = static_cast<double>(kFourierPreviewSide) / std::max(copy->GetWidth(), copy->GetHeight());
          ReduceTo(*copy, std::max(1, static_cast<int>(copy->GetWidth() * f)),
                   std::max(1, static_cast<int>(copy->GetHeight() * f)), output->Image);
        } else {
          // The effect changes its picture in place, so it gets a duplicate and the shared copy
          // stays clean for the next preview.
          ReduceTo(*copy, copy->GetWidth(), copy->GetHeight(), output->Image);
        }
        // The scale is measured on the picture actually worked on, the smaller Fourier one
        // included: 400 pixels of a source 4000 wide give 0.1.
        info.Scale = static_cast<double>(output->Image.GetWidth()) / source->GetWidth();
        output->Scale = info.Scale;
        // A preview runs with a single worker, where OK uses ApplyWorkers; the spectrum is asked
        // for on the Fourier page alone.
        IEApplyPreviewEffect(page, params, info, output->Image, progress, 1,
                             page == ppeFFT ? &output->Spectrum : nullptr);
      },
      [this, output] {
        QMetaObject::invokeMethod(this, [this, output] { PreviewFinished(output); }, Qt::QueuedConnection);
      });
}

void TfPreviews::PreviewFinished(std::shared_ptr<TPreviewOutput> output) {
  // Jobs stopped earlier are cleared out first, even when this output turns out to be stale.
  ReapJobs();
  // A copy made by a job, even one stopped since, serves the next ones.
  if (output->Copy && !FPreviewCopy && QSize(output->Copy->GetWidth(), output->Copy->GetHeight()) == PreviewSize())
    FPreviewCopy = output->Copy;
  // Only the running job's own output counts: one stopped by a resize
  // followed the same change, and may have ended half done.
  if (!FPreviewJob || !FPreviewJob->Finished() || output != FPreviewOutput || output->Change != FChange) return;
  const TIEProcJob::TOutcome outcome = FPreviewJob->Outcome();
  if (outcome == TIEProcJob::jobDone) {
    FResultView->Assign(output->Image);
    // Kept in step with the picture and the spectrum, as ClearSelectedFrequencies converts
    // selections with it.
    FShownScale = output->Scale;
    if (FSpectrumView && !output->Spectrum.IsEmpty()) FSpectrumView->Assign(output->Spectrum);
    // From here PreviewCurrent holds until the next change. After a failure this stays behind, so
    // switching the lock on tries again.
    FShownChange = output->Change;
    FMessage->hide();
  } else if (outcome == TIEProcJob::jobFailed) {
    // The last good preview stays on show under the message.
    FMessage->setText(QString::fromStdString(FPreviewJob->Error()));
    FMessage->show();
  }
  FPreviewJob.reset();
}

void TfPreviews::ReapJobs() {
  // Just the finished jobs go, so destroying them does not wait; the others are looked at again at
  // the next call.
  std::erase_if(FStoppedJobs, [](const std::unique_ptr<TIEProcJob>& job) { return job->Finished(); });
}

// A preview under way does not count as current, even if it is for the latest change.
bool TfPreviews::PreviewCurrent() const { return !FPreviewJob && FShownChange == FChange; }

// ---- OK

bool TfPreviews::Applying() const { return FApplyJob != nullptr; }

void TfPreviews::Apply() {
  // A second OK while the first is at work is ignored.
  if (FApplyJob || !FRequest.Source) return;
  if (FPreviewJob) {
    FPreviewJob->Stop();
    FStoppedJobs.push_back(std::move(FPreviewJob));
  }
  // With the tabs and Reset disabled, the page and FParams stay as the job received them;
  // ApplyFinished reads both again for the caption and the caller's parameters.
  FTabs->setEnabled(false);
  FOkButton->setEnabled(false);
  FResetButton->setEnabled(false);
  FPreviewButton->setEnabled(false);
  FMessage->hide();
  FProgress->setValue(0);
  FProgress->show();
  FStopButton->show();
  FProgressTimer->start();
  FApplyResult = std::make_shared<TIEBitmap>();
  const bool copyHere = !SharedReadable(*FRequest.Source);
  // A source that cannot be shared is copied before the job starts, and the job then gets a null
  // source and skips its own copy.
  if (copyHere) FApplyResult->Assign(FRequest.Source);
  TIEPreviewSource info = FSourceInfo;
  // The work is done on the picture at its full size, whatever scale the previews had.
  info.Scale = 1;
  FApplyJob = std::make_unique<TIEProcJob>(
      [page = CurrentPage(), params = FParams, info, source = copyHere ? nullptr : FRequest.Source,
       result = FApplyResult, means = !FSourceReady && CurrentPage() == ppeColorAdjust](
          const TIEProgressEvent& progress) mutable {
        if (source) result->Assign(source);  // read only
        if (means) {  // OK came before the source job had them
          // Measured on the result while it is still an untouched copy, so this must come before
          // the effect. The means alone are taken over, which leaves the scale at 1.
          const TIEPreviewSource of = IEPreviewSourceOf(*result);
          info.MeanR = of.MeanR, info.MeanG = of.MeanG, info.MeanB = of.MeanB;
        }
        IEApplyPreviewEffect(page, params, info, *result, progress, ApplyWorkers());
      },
      [this] { QMetaObject::invokeMethod(this, [this] { ApplyFinished(); }, Qt::QueuedConnection); });
}

void TfPreviews::ApplyFinished() {
  // A queued call can arrive after done has already dropped the job; it finds none and leaves.
  if (!FApplyJob || !FApplyJob->Finished()) return;
  // A Stop pressed before the result arrived wins, even when the work had ended.
  const TIEProcJob::TOutcome outcome =
      FApplyJob->StopRequested() ? TIEProcJob::jobStopped : FApplyJob->Outcome();
  // Read now, because the text goes with the job on the next line.
  const std::string error = FApplyJob->Error();
  FApplyJob.reset();
  FProgressTimer->stop();
  FProgress->hide();
  FStopButton->hide();
  FTabs->setEnabled(true);
  FOkButton->setEnabled(true);
  FResetButton->setEnabled(true);
  // The button stays disabled while the lock makes previews by itself.
  FPreviewButton->setEnabled(!FLockPreview->isChecked());
  if (outcome == TIEProcJob::jobDone) {
    // The timer has stopped, perhaps short of the end, so the last step is reported here.
    if (FRequest.OnProgress) FRequest.OnProgress(FRequest.Sender, 100);
    // The pixels are moved, not copied, into the caller's bitmap. It is filled on success alone; a
    // stopped or failed run leaves it and the caller's parameters as they were.
    FApplyResult->MoveContentTo(FRequest.Result);
    FApplyResult.reset();
    FRequest.Caption = IEPreviewCaption(CurrentPage(), FParams);
    FRequest.LockPreview = FLockPreview->isChecked();
    if (FRequest.Params) *FRequest.Params = FParams;
    QDialog::done(Accepted);
    return;
  }
  // After a stop or a failure the half-made picture is dropped and the dialog stays open with its
  // values for another try.
  FApplyResult.reset();
  if (outcome == TIEProcJob::jobFailed) {
    FMessage->setText(QString::fromStdString(error));
    FMessage->show();
  }
}

void TfPreviews::done(int result) {
  if (FApplyJob) {
    // Cancel or Escape while OK works: the work stops and the dialog stays.
    FApplyJob->Stop();
    // An accepting call goes no further than the stop. A rejecting one waits for the job below and
    // then closes, with the caller's result unfilled, since ApplyFinished alone writes it.
    if (result == Accepted) return;
    FApplyJob.reset();  // waits for its thread
    FApplyResult.reset();
  }
  QDialog::done(result);
}

// The first preview comes with the window whether or not the lock is on.
void TfPreviews::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // After the layout: the copy fits the result view as it is shown.
  QTimer::singleShot(0, this, [this] { StartPreview(); });
}

void TfPreviews::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A resize before the window is visible needs no timer, as showEvent starts a preview anyway.
  if (isVisible()) FResizeTimer->start();
}

// ---- texts

void IEApplyPreviewFont(QWidget& dialog, const TIEPreviewFont& font) {
  // A request without a font name and with no positive size keeps the dialog's font; either one
  // alone changes just that property.
  if (font.Name.empty() && font.Size <= 0) return;
  QFont f = dialog.font();
  if (!font.Name.empty()) f.setFamily(QString::fromStdString(font.Name));
  if (font.Size > 0) f.setPointSize(font.Size);
  dialog.setFont(f);
}

int EffectPreviewLanguageColumn(TMsgLanguage language) {
  if (language == msSystem) {
    const QLocale::Language l = QLocale::system().language();
    // A system language other than German or Russian gets the English column.
    return l == QLocale::German ? 1 : l == QLocale::Russian ? 2 : 0;
  }
  return language == msGerman ? 1 : language == msRussian ? 2 : 0;
}

// Puts the texts of the chosen language on widgets found by object name, so an object name set in
// the constructor or in BuildPage must match the table's. A row names the dialog itself, a combo
// box item or a widget.
void TfPreviews::ApplyTexts() {
  const int column = EffectPreviewLanguageColumn(FRequest.Language);
  for (const TPreviewText& row : EffectPreviewTexts()) {
    const char* text = column == 1 ? row.German : column == 2 ? row.Russian : row.English;
    const QString t = QString::fromUtf8(text);
    const QString name = QString::fromUtf8(row.Name);
    if (name == objectName()) {
      setWindowTitle(t);
      setAccessibleName(t);
      continue;
    }
    // A name with a number sign addresses a combo box item: "MorphFilter#2" sets the text of item
    // 2, the third one.
    const int hash = name.indexOf('#');
    if (hash > 0) {
      if (auto* combo = findChild<QComboBox*>(name.left(hash))) combo->setItemText(name.mid(hash + 1).toInt(), t);
      continue;
    }
    QObject* o = findChild<QObject*>(name);
    // The table covers every page, while the dialog may have been asked for a few; rows for the
    // others find nothing.
    if (!o) continue;
    // Tested first, since a page is a plain widget whose caption sits on its tab.
    if (auto* page = qobject_cast<QWidget*>(o); page && FTabs->indexOf(page) >= 0) FTabs->setTabText(FTabs->indexOf(page), t);
    else if (auto* label = qobject_cast<QLabel*>(o)) {
      label->setText(t);
      // The value the label names reads as the label, without its colon.
      const QString control = name.endsWith("Label") ? name.chopped(5) : QString();
      // "BrightnessLabel" with the text "Brightness:" names both the box "Brightness" and the
      // slider "BrightnessSlider" as "Brightness", so the pair is read alike.
      QString spoken = t;
      if (spoken.endsWith(':')) spoken.chop(1);
      for (const QString& n : {control, control + "Slider"})
        if (auto* w = control.isEmpty() ? nullptr : findChild<QWidget*>(n)) w->setAccessibleName(spoken);
    }
    else if (auto* button = qobject_cast<QAbstractButton*>(o)) button->setText(t);
    else if (auto* box = qobject_cast<QGroupBox*>(o)) box->setTitle(t);
    // Labels are left out, as their text already serves; a tab page, button or box is read by its
    // caption.
    if (auto* w = qobject_cast<QWidget*>(o); w && !qobject_cast<QLabel*>(o)) w->setAccessibleName(t);
  }
  // The views read as the boxes they sit in; the kernel's cells by row and column.
  for (TIEImageView* view : {FSourceView, FResultView})
    view->setAccessibleName(qobject_cast<QGroupBox*>(view->parentWidget())->title());
  // Indexed by the same column as the table. The numbers count from 1, so the cell at r = 1, c = 2
  // reads "Weight 2, 3".
  const char* const weight[] = {"Weight %1, %2", "Gewicht %1, %2", "Вес %1, %2"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (FFilterValues[r][c]) FFilterValues[r][c]->setAccessibleName(QString::fromUtf8(weight[column]).arg(r + 1).arg(c + 1));
}

// ---- the hook

bool IEQtEffectPreviews(TIEEffectPreviews& request) {
  TfPreviews dialog(request);
  // The handler gets the dialog fully built but not yet shown, and can still set it up. The
  // pointer is good until this function returns.
  if (request.OnPreview) request.OnPreview(&dialog);
  // Blocks until the dialog closes; true means that ApplyFinished has filled the request's result.
  return dialog.exec() == QDialog::Accepted;
}

// Must run before the library is asked for effect previews, so that it finds this dialog behind
// the hook.
void IERegisterQtEffectPreviews() { IEProcDialogs().EffectPreviews = IEQtEffectPreviews; }

#include "moc_effectpreviews.cpp"
