// The effect preview dialog offscreen: each page's controls set through
// their widgets, the preview on the reduced copy, OK's result on the whole
// source bit for bit the page's effect with the same values, the values
// kept for the next call; Cancel and Stop give nothing back; reset; the
// texts in each language; a screenshot of each page (kept in the test's
// temporary folder unless MORVANE_SCREENSHOTS names a folder) with a
// preview that is not blank.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdlib>
#include <set>

#include "display/effectpreviews.h"
#include "display/histogrambox.h"
#include "display/imageview.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/iepreviews.h"
#include "offscreen_app.h"
#include "processortime.h"
#include "samepixels.h"
#include "tempdir.h"
#include "waituntil.h"

namespace {

// A picture with gradients and edges in every channel.
void Pattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel_ie24RGB(x, y, TRGB{uint8_t((x * 255) / w), uint8_t(((x / 16 + y / 16) % 2) * 160 + 40),
                                    uint8_t((y * 255) / h)});
}

template <class W> W* Child(QWidget& parent, const char* name) {
  W* w = parent.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Sets each page's controls away from the values that change nothing.
void SetControls(TfPreviews& d, TPreviewsSelection page) {
  const auto spin = [&](const char* name, int v) {
    if (auto* w = Child<QSpinBox>(d, name)) w->setValue(v);
  };
  switch (page) {
    case ppeColorAdjust: spin("Brightness", 25), spin("Contrast", 30); break;
    case ppeHSV: spin("HSVHue", 40), spin("HSVSat", -30), spin("HSVVal", 10); break;
    case ppeHSL: spin("HSLHue", -60), spin("HSLSat", 20), spin("HSLLum", -10); break;
    case ppeRGB: spin("RGBRed", 50), spin("RGBGreen", -20), spin("RGBBlue", 5); break;
    case ppeUserFilter: {
      auto* list = Child<QComboBox>(d, "FilterList");
      ASSERT_GT(list->count(), 0);
      list->setCurrentIndex(0);
      emit list->activated(0);
      spin("Filter22", 9), spin("FilterDivisor", 3);
      break;
    }
    case ppeEqualize:
      Child<QCheckBox>(d, "EqualizeAuto")->setChecked(true);
      spin("ThresholdLow", 30), spin("ThresholdHigh", 220), spin("LevelsBlack", 10), spin("LevelsWhite", 200);
      break;
    case ppeBumpMap: spin("BumpLightX", 40), spin("BumpMix", 30); break;
    case ppeLens: spin("LensWidth", 60), Child<QDoubleSpinBox>(d, "LensRefraction")->setValue(3.5); break;
    case ppeWave: spin("WaveAmplitude", 6), spin("WaveLength", 20), spin("WavePhase", 90); break;
    case ppeMorphing: Child<QComboBox>(d, "MorphFilter")->setCurrentIndex(3), spin("MorphWindow", 2); break;
    case ppeFFT: {
      Child<QCheckBox>(d, "FFTGray")->setChecked(true);
      // A selection on the spectrum, then its frequencies cleared.
      ASSERT_TRUE(WaitUntil([&] { return d.PreviewCurrent(); }));
      auto* spectrum = Child<TIEImageView>(d, "SpectrumView");
      const int n = spectrum->GetIEBitmap()->GetWidth();
      ASSERT_GT(n, 8);
      spectrum->Select(n / 2 + 2, n / 2 - 3, n / 2 + 6, n / 2 + 3);
      Child<QPushButton>(d, "FFTClear")->click();
      ASSERT_EQ(d.Params().FFTZones.size(), 1u);
      break;
    }
    case ppeGammaCorrection:
      Child<QDoubleSpinBox>(d, "Gamma")->setValue(1.8);
      Child<QCheckBox>(d, "GammaBlue")->setChecked(false);
      break;
    case ppeSharpen: spin("SharpenSize", 6), spin("SharpenAmount", 25); break;
    default: FAIL() << page;
  }
}

struct Request {
  TIEBitmap Source;
  TIPDialogParams Params;
  std::vector<std::string> List;
  TIEEffectPreviews R;
  Request(TPreviewsSelection pages, int w = 300, int h = 200) {
    Pattern(Source, w, h);
    R.Pages = pages;
    R.Source = &Source;
    R.Params = &Params;
    R.PreviewList = &List;
    R.LockPreview = true;
    R.ShowResetButton = true;
    R.Background = 0x808080;
  }
};

bool Blank(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

}  // namespace

TEST(EffectPreviewsDialog, EachPageOkGivesItsEffectOnTheWholeSource) {
  OffscreenApp();
  TempDir dir;
  const char* keep = std::getenv("MORVANE_SCREENSHOTS");
  const std::string folder = keep ? std::string(keep) + "/" : dir.File("");
  std::set<std::string> captions;
  for (TPreviewsSelection page : IEPreviewPageList()) {
    SCOPED_TRACE(page);
    Request q(page, 700, 460);  // larger than the preview view: a reduced copy
    TfPreviews dialog(q.R);
    dialog.show();
    ASSERT_EQ(dialog.CurrentPage(), page);
    ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
    EXPECT_LT(dialog.PreviewScale(), 1.0);
    SetControls(dialog, page);
    const TIPDialogParams chosen = dialog.Params();
    EXPECT_FALSE(chosen == TIPDialogParams{});
    ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
    // The preview shows the effect on the reduced copy: the same size as it, not the source.
    TIEBitmap& preview = *dialog.ResultView().GetIEBitmap();
    EXPECT_LT(preview.GetWidth(), q.Source.GetWidth());
    const QImage shot = dialog.grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(folder + "effect-page-" + std::to_string(page) + ".png")));
    EXPECT_FALSE(Blank(dialog.ResultView().grab().toImage()));
    Child<QPushButton>(dialog, "OkButton")->click();
    ASSERT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    TIEBitmap expected;
    expected.Assign(&q.Source);
    IEApplyPreviewEffect(page, chosen, IEPreviewSourceOf(q.Source), expected, {});
    ASSERT_EQ(q.R.Result.GetWidth(), 700);
    EXPECT_TRUE(SamePixels(q.R.Result, expected));
    EXPECT_FALSE(SamePixels(q.R.Result, q.Source));
    EXPECT_TRUE(q.Params == chosen);  // kept for the next call
    EXPECT_TRUE(q.R.LockPreview);
    EXPECT_FALSE(q.R.Caption.empty());
    captions.insert(q.R.Caption);
  }
  EXPECT_EQ(captions.size(), IEPreviewPageList().size());
}

TEST(EffectPreviewsDialog, CancelGivesNothingAndKeepsTheValues) {
  OffscreenApp();
  Request q(ppeRGB | ppeHSV);
  TfPreviews dialog(q.R);
  dialog.show();
  EXPECT_EQ(Child<QTabWidget>(dialog, "PageControl")->count(), 2);
  Child<QSpinBox>(dialog, "HSVHue")->setValue(20);
  Child<QPushButton>(dialog, "CancelButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(q.R.Result.IsEmpty());
  EXPECT_TRUE(q.Params == TIPDialogParams{});
}

TEST(EffectPreviewsDialog, StopKeepsTheDialogOpenAndGivesNothing) {
  OffscreenApp();
  Request q(ppeSharpen, 2400, 1800);
  TfPreviews dialog(q.R);
  dialog.show();
  Child<QSpinBox>(dialog, "SharpenSize")->setValue(20);
  Child<QPushButton>(dialog, "OkButton")->click();
  ASSERT_TRUE(dialog.Applying());
  EXPECT_TRUE(Child<QPushButton>(dialog, "StopButton")->isVisible());
  Child<QPushButton>(dialog, "StopButton")->click();
  ASSERT_TRUE(WaitUntil([&] { return !dialog.Applying(); }));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(q.R.Result.IsEmpty());
  EXPECT_FALSE(Child<QPushButton>(dialog, "StopButton")->isVisible());
  dialog.reject();
}

TEST(EffectPreviewsDialog, LockOffPreviewsOnRequestAndResetGoesBack) {
  OffscreenApp();
  Request q(ppeColorAdjust | ppeRGB);
  q.R.LockPreview = false;
  q.R.HardReset = true;
  TfPreviews dialog(q.R);
  dialog.show();
  auto* previewButton = Child<QPushButton>(dialog, "PreviewButton");
  EXPECT_TRUE(previewButton->isEnabled());
  QApplication::processEvents();
  Child<QSpinBox>(dialog, "Brightness")->setValue(40);
  QApplication::processEvents();
  EXPECT_FALSE(dialog.PreviewCurrent());
  previewButton->click();
  ASSERT_TRUE(WaitUntil([&] { return dialog.PreviewCurrent(); }));
  dialog.SetCurrentPage(ppeRGB);
  Child<QSpinBox>(dialog, "RGBRed")->setValue(-40);
  Child<QPushButton>(dialog, "ResetButton")->click();  // every page, to the built-in values
  EXPECT_TRUE(dialog.Params() == TIPDialogParams{});
  EXPECT_EQ(Child<QSpinBox>(dialog, "Brightness")->value(), 0);
  EXPECT_EQ(Child<QSlider>(dialog, "BrightnessSlider")->value(), 0);
  dialog.reject();
}

TEST(EffectPreviewsDialog, TextsInEachLanguageAndTheDesignSize) {
  OffscreenApp();
  const struct {
    TMsgLanguage Language;
    const char* Title;
    const char* Ok;
    const char* Cancel;
    // what the accessibility tree reads for the pictures and a kernel cell
    const char* Source;
    const char* Result;
    const char* Weight;
  } cases[] = {{msEnglish, "Previews", "OK", "Cancel", "Source", "Preview", "Weight 2, 3"},
               {msGerman, "Vorschau", "OK", "Abbrechen", "Original", "Vorschau", "Gewicht 2, 3"},
               {msRussian, "Предварительный просмотр", "OK", "Отмена", "Исходное", "Просмотр", "Вес 2, 3"}};
  const auto spoken = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
  };
  for (const auto& c : cases) {
    Request q(0xFFFF);
    q.R.Language = c.Language;
    TfPreviews dialog(q.R);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.Title);
    EXPECT_EQ(Child<QPushButton>(dialog, "CancelButton")->text().toStdString(), c.Cancel);
    EXPECT_EQ(spoken(&dialog), c.Title);
    EXPECT_EQ(spoken(Child<QWidget>(dialog, "SourceView")), c.Source);
    EXPECT_EQ(spoken(Child<QWidget>(dialog, "ResultView")), c.Result);
    EXPECT_EQ(spoken(Child<QWidget>(dialog, "Filter23")), c.Weight);
    EXPECT_EQ(Child<QTabWidget>(dialog, "PageControl")->count(), 13);
    // Every text row names a widget of the dialog.
    for (const TPreviewText& row : EffectPreviewTexts()) {
      std::string name = row.Name;
      name = name.substr(0, name.find('#'));
      EXPECT_TRUE(name == "fPreviews" || dialog.findChild<QObject*>(QString::fromStdString(name))) << name;
    }
    const double dpi = dialog.screen() ? dialog.screen()->logicalDotsPerInch() : 96;
    EXPECT_EQ(dialog.width(), IEPreviewDialogExtent(-1, 536, dpi));
    EXPECT_EQ(dialog.height(), IEPreviewDialogExtent(-1, 421, dpi));
  }
}

// The source's means (the contrast page) and histogram (the equalize page)
// come from a worker: the dialog opens without them and fills them in; a
// contrast preview asked for meanwhile waits for the means and then shows
// the contrast around them; a dialog closed at once stops the worker.
TEST(EffectPreviewsDialog, MeansAndHistogramComeFromAWorker) {
  OffscreenApp();
  {
    // Closed at once, the dialog costs less than half of one left to fill
    // them in (taken in turns with it): its destructor stopped the worker.
    Request q(ppeColorAdjust | ppeEqualize, 3000, 2000);
    const TCosts costs = InterleavedCosts(
        [&] { return SecondsOf([&] { TfPreviews closedAtOnce(q.R); }); },
        [&] {
          return SecondsOf([&] {
            TfPreviews filled(q.R);
            EXPECT_TRUE(WaitUntil([&] { return filled.SourceReady(); }));
          });
        });
    EXPECT_LT(costs.Work, costs.Reference / 2) << costs;
  }
  Request q(ppeColorAdjust | ppeEqualize, 1200, 900);
  TfPreviews dialog(q.R);
  dialog.show();
  Child<QSpinBox>(dialog, "Contrast")->setValue(60);
  ASSERT_TRUE(WaitUntil([&] { return dialog.SourceReady() && dialog.PreviewCurrent(); }));
  THistogram expected;
  IEHistogram(q.Source, expected, 0, 0, q.Source.GetWidth(), q.Source.GetHeight(), nullptr);
  const THistogram& shown = Child<TIEHistogramBox>(dialog, "Histogram")->Histogram();
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(shown[i].R, expected[i].R) << i;
    ASSERT_EQ(shown[i].G, expected[i].G) << i;
    ASSERT_EQ(shown[i].B, expected[i].B) << i;
    ASSERT_EQ(shown[i].Gray, expected[i].Gray) << i;
  }
  // The preview is the reduced copy with the contrast around the whole source's means.
  TIEBitmap& preview = *dialog.ResultView().GetIEBitmap();
  TIEBitmap reduced;
  reduced.Allocate(preview.GetWidth(), preview.GetHeight(), ie24RGB);
  IEFastLinear24(q.Source, reduced, nullptr, {});
  TIEPreviewSource info = IEPreviewSourceOf(q.Source);
  info.Scale = static_cast<double>(reduced.GetWidth()) / q.Source.GetWidth();
  IEApplyPreviewEffect(ppeColorAdjust, dialog.Params(), info, reduced, {});
  EXPECT_TRUE(SamePixels(preview, reduced));
  dialog.reject();
}
