// Effect previews without a window: what DoPreviews hands to the dialog and
// how it puts the dialog's result back (whole image, or through the
// selection mask only), each page's effect against the operation called
// directly, worker bands, the Fourier page's zones, and jobs on a thread of
// their own with Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "../fakeview.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/iedistort.h"
#include "ieimage/proc/iefft.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iepreviews.h"
#include "ieimage/proc/ieprocjob.h"
#include "ieimage/proc/ietransparency.h"
#include "proc_testing.h"
#include "samepixels.h"

namespace {

// Installs a dialog for one test and takes it away again.
struct FakeDialog {
  std::function<bool(TIEEffectPreviews&)> Answer;
  int Calls = 0;
  TIEEffectPreviews* Last = nullptr;
  FakeDialog() {
    IEProcDialogs().EffectPreviews = [this](TIEEffectPreviews& r) {
      ++Calls;
      Last = &r;
      return Answer ? Answer(r) : false;
    };
  }
  ~FakeDialog() { IEProcDialogs().EffectPreviews = nullptr; }
};

// The dialog's OK: the page's effect on the source as the dialog applies it.
bool ApplyPage(TIEEffectPreviews& r, TPreviewsSelection page) {
  r.Result.Assign(r.Source);
  IEApplyPreviewEffect(page, *r.Params, IEPreviewSourceOf(*r.Source), r.Result, {});
  r.Caption = IEPreviewCaption(page, *r.Params);
  return true;
}

bool Same(TIEBitmap& a, TIEBitmap& b) { return a.GetPixelFormat() == b.GetPixelFormat() && SamePixels(a, b); }

}  // namespace

TEST(EffectPreviews, DialogGetsTheImageAndItsResultReplacesItWithOneUndoEntry) {
  FakeView view;
  TIEBitmap& image = view.Bitmap();
  image.Allocate(23, 17, ie24RGB);
  FillPattern(image, 1);
  TIEBitmap expected;
  expected.Assign(&image);
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedIEImage(&view);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  proc.GetIPDialogParams().HSLHue = 40;
  proc.GetIPDialogParams().HSLLum = -10;
  proc.SetPreviewsParams(prppDefaultLockPreview | prppResetSelectedTab);
  FakeDialog dialog;
  dialog.Answer = [&](TIEEffectPreviews& r) {
    EXPECT_EQ(r.Pages, ppeHSL);
    EXPECT_TRUE(r.Sizeable);
    EXPECT_EQ(r.Width, -1);
    EXPECT_EQ(r.Left, 5);
    EXPECT_TRUE(r.LockPreview);
    EXPECT_FALSE(r.ShowResetButton);
    EXPECT_FALSE(r.ResetAllTabs);  // the dialog's flag is the option's opposite
    EXPECT_EQ(r.Sender, &proc);
    EXPECT_TRUE(Same(*r.Source, image));
    r.LockPreview = false;  // the user's choice comes back
    return ApplyPage(r, ppeHSL);
  };
  ASSERT_TRUE(proc.DoPreviews(ppeHSL, true, -1, -1, 5, -1));
  TProcOn direct;
  direct.Bitmap.Assign(&expected);
  direct.Proc.HSLvar(40, 0, -10);
  EXPECT_TRUE(Same(image, direct.Bitmap));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.GetUndoCaption(0), "HSLvar 40,0,-10");
  EXPECT_EQ(proc.GetPreviewsParams() & prppDefaultLockPreview, 0);
  EXPECT_EQ(finished, 1);
  proc.Undo(false);
  EXPECT_TRUE(Same(image, expected));
}

// The user filter's undo entry is named by the filter itself: each of the
// nine coefficients over the divisor.
TEST(EffectPreviews, UserFilterCaptionIsTheFilterAsText) {
  FakeView view;
  view.Bitmap().Allocate(9, 7, ie24RGB);
  FillPattern(view.Bitmap(), 3);
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedIEImage(&view);
  TIEFilter3x3& filter = proc.GetIPDialogParams().UserFilter;
  const int values[3][3] = {{0, -1, 0}, {-1, 12, -1}, {0, -1, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) filter.Values[r][c] = values[r][c];
  filter.Divisor = 8;
  FakeDialog dialog;
  dialog.Answer = [](TIEEffectPreviews& r) { return ApplyPage(r, ppeUserFilter); };
  ASSERT_TRUE(proc.DoPreviews(ppeUserFilter, true, -1, -1, -1, -1));
  EXPECT_EQ(proc.GetUndoCaption(0), "0/8-1/80/8-1/812/8-1/80/8-1/80/8");
}

TEST(EffectPreviews, ASelectionGivesItsRectangleAndTheResultGoesBackThroughTheMaskOnly) {
  FakeView view;
  TIEBitmap& image = view.Bitmap();
  image.Allocate(20, 16, ie24RGB);
  FillPattern(image, 2);
  TIEBitmap before;
  before.Assign(&image);
  // An L-shaped selection: its bounding rectangle is 4..11 x 3..9.
  view.SelectRect(4, 3, 11, 5);
  for (int y = 6; y <= 9; ++y)
    for (int x = 4; x <= 6; ++x) view.Mask.SetPixel(x, y, 1);
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  FakeDialog dialog;
  dialog.Answer = [&](TIEEffectPreviews& r) {
    EXPECT_EQ(r.Source->GetWidth(), 8);
    EXPECT_EQ(r.Source->GetHeight(), 7);
    EXPECT_EQ(r.Source->GetPixelAsRGB(0, 0), before.GetPixelAsRGB(4, 3));
    r.Result.Allocate(8, 7, ie24RGB);
    r.Result.Fill(0xFFFFFF);
    return true;
  };
  ASSERT_TRUE(proc.DoPreviews(ppeRGB));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool selected = view.Mask.GetPixel(x, y) != 0;
      const TRGB want = selected ? TRGB{255, 255, 255} : before.GetPixelAsRGB(x, y);
      ASSERT_EQ(image.GetPixelAsRGB(x, y), want) << x << "," << y;
    }
}

TEST(EffectPreviews, CancelChangesNothingAndTinyImagesShowNoDialog) {
  FakeView view;
  view.Bitmap().Allocate(6, 5, ie8g);
  FillPattern(view.Bitmap(), 3);
  TIEBitmap before;
  before.Assign(&view.Bitmap());
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedIEImage(&view);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  FakeDialog dialog;
  dialog.Answer = [](TIEEffectPreviews& r) {
    EXPECT_EQ(r.Source->GetPixelFormat(), ie24RGB);  // the dialog works on 24 bits
    return false;
  };
  EXPECT_FALSE(proc.DoPreviews(ppeHSV));
  EXPECT_TRUE(Same(view.Bitmap(), before));
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(finished, 1);
  view.Bitmap().Allocate(1, 1, ie24RGB);
  EXPECT_FALSE(proc.DoPreviews(ppeHSV));
  EXPECT_EQ(dialog.Calls, 1);
  EXPECT_EQ(finished, 2);  // reported on every path
}

TEST(EffectPreviews, DialogExtentAtTheScreensResolution) {
  EXPECT_EQ(IEPreviewDialogExtent(-1, IEPreviewDialogWidth, 96), 536);
  EXPECT_EQ(IEPreviewDialogExtent(0, IEPreviewDialogHeight, 96), 421);
  EXPECT_EQ(IEPreviewDialogExtent(-1, IEPreviewDialogWidth, 120), 670);
  EXPECT_EQ(IEPreviewDialogExtent(-1, IEPreviewDialogHeight, 120), 526);
  EXPECT_EQ(IEPreviewDialogExtent(300, IEPreviewDialogWidth, 120), 300);
}

// Every page on the whole bitmap against the operation called directly with
// the same arguments; the colour maps also split over four bands.
TEST(EffectPreviews, EachPageIsItsOperation) {
  TIPDialogParams p;
  p.Brightness = -20, p.Contrast = 35;
  p.HSVHue = 30, p.HSVSat = -20, p.HSVVal = 15;
  p.HSLHue = -60, p.HSLSat = 25, p.HSLLum = 5;
  p.RGBRed = 40, p.RGBGreen = -30, p.RGBBlue = 300;
  p.UserFilter = TIEFilter3x3{{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16};
  p.EqualizeAuto = true, p.ThresholdLow = 30, p.ThresholdHigh = 220, p.LevelsBlack = 10, p.LevelsWhite = 200;
  p.BumpLightX = 25, p.BumpLightY = 75, p.BumpRadius = 50, p.BumpMix = 30, p.BumpColor = 0x00FFC0;
  p.LensX = 40, p.LensY = 60, p.LensWidth = 50, p.LensHeight = 70, p.LensRefraction = 3.5;
  p.WaveAmplitude = 3, p.WaveLength = 7, p.WavePhase = 45, p.WaveReflective = true;
  p.MorphFilter = 2, p.MorphWindow = 2;
  p.FFTGray = true;
  p.Gamma = 1.7, p.GammaChannels = 5;
  p.SharpenSize = 5, p.SharpenAmount = 25;
  using Direct = std::function<void(TIEImageProc&, TIEBitmap&)>;
  const struct {
    TPreviewsSelection Page;
    Direct Call;
  } cases[] = {
      {ppeColorAdjust,
       [&](TIEImageProc& proc, TIEBitmap&) {
         proc.Contrast(IEPreviewContrastAmount(35));
         proc.IntensityRGBall(-20, -20, -20);
       }},
      {ppeHSV, [](TIEImageProc& proc, TIEBitmap&) { proc.HSVvar(30, -20, 15); }},
      {ppeHSL, [](TIEImageProc& proc, TIEBitmap&) { proc.HSLvar(-60, 25, 5); }},
      {ppeRGB, [](TIEImageProc& proc, TIEBitmap&) { proc.IntensityRGBall(40, -30, 300); }},
      {ppeUserFilter, [&](TIEImageProc& proc, TIEBitmap&) { proc.ApplyFilter(p.UserFilter); }},
      {ppeEqualize,
       [](TIEImageProc& proc, TIEBitmap& b) {
         proc.HistAutoEqualize();
         IEThresholdColorsWorker(b, 0, 0, 0x1E1E1E, 0xDCDCDC, 0, 0xFFFFFF, b.GetWidth(), b.GetHeight(), {}, nullptr);
         IELevelsWorker(b, 0, 0, 0x0A0A0A, 0xC8C8C8, b.GetWidth(), b.GetHeight(), {}, nullptr);
       }},
      {ppeBumpMap,
       [](TIEImageProc&, TIEBitmap& b) {
         // 25 % and 75 % of 41 x 30, reach 50 % of each side; the colour as blue, green, red.
         IEBumpMapWorker(b, 10, 22, 20, 15, 30, 0xC0FF00, 0, 0, 41, 30);
       }},
      {ppeLens, [](TIEImageProc& proc, TIEBitmap&) { proc.Lens(16, 18, 20, 21, 3.5); }},
      {ppeWave, [](TIEImageProc& proc, TIEBitmap&) { proc.Wave(3, 7, 45, true); }},
      {ppeMorphing, [](TIEImageProc& proc, TIEBitmap&) { proc.Opening(2); }},
      {ppeFFT,
       [](TIEImageProc&, TIEBitmap& b) {
         TIEFtImage ft;
         ASSERT_TRUE(ft.BuildFT(b, TIEFtImage::ieGray));
         ft.GetImage(b);
       }},
      {ppeGammaCorrection, [](TIEImageProc& proc, TIEBitmap&) { proc.GammaCorrect(1.7, 5); }},
      {ppeSharpen, [](TIEImageProc&, TIEBitmap& b) { IESharpenLocalMean(b, 0, 0, 41, 30, 5, 25); }},
  };
  TIEBitmap source(41, 30, ie24RGB);
  FillPattern(source, 4);
  ASSERT_EQ(std::size(cases), IEPreviewPageList().size());
  for (const auto& c : cases) {
    SCOPED_TRACE(IEPreviewCaption(c.Page, p));
    TIEBitmap ours;
    ours.Assign(&source);
    IEApplyPreviewEffect(c.Page, p, IEPreviewSourceOf(source), ours, {});
    TProcOn direct;
    direct.Bitmap.Assign(&source);
    c.Call(direct.Proc, direct.Bitmap);
    EXPECT_TRUE(Same(ours, direct.Bitmap));
    TIEBitmap bands(41, 300, ie24RGB);  // tall enough for four bands
    FillPattern(bands, 5);
    TIEBitmap one;
    one.Assign(&bands);
    IEApplyPreviewEffect(c.Page, p, IEPreviewSourceOf(bands), one, {}, 1);
    IEApplyPreviewEffect(c.Page, p, IEPreviewSourceOf(bands), bands, {}, 4);
    EXPECT_TRUE(Same(one, bands));
  }
}

TEST(EffectPreviews, DefaultValuesLeaveTheImageAlone) {
  TIEBitmap source(19, 13, ie24RGB);
  FillPattern(source, 6);
  const TIPDialogParams defaults;
  for (TPreviewsSelection page : {ppeColorAdjust, ppeRGB, ppeUserFilter, ppeEqualize, ppeGammaCorrection}) {
    TIEBitmap b;
    b.Assign(&source);
    IEApplyPreviewEffect(page, defaults, IEPreviewSourceOf(source), b, {});
    EXPECT_TRUE(Same(b, source)) << IEPreviewCaption(page, defaults);
  }
}

TEST(EffectPreviews, ResetTakesOnlyThePagesAsked) {
  TIPDialogParams p;
  p.HSLHue = 10, p.Gamma = 2, p.FFTZones = {{0.1, 0.1, 0.2, 0.2}};
  const TIPDialogParams defaults;
  IEResetPreviewParams(p, ppeHSL | ppeFFT, defaults);
  EXPECT_EQ(p.HSLHue, 0);
  EXPECT_TRUE(p.FFTZones.empty());
  EXPECT_EQ(p.Gamma, 2);
  IEResetPreviewParams(p, 0xFFFF, defaults);
  EXPECT_EQ(p, defaults);
}

// A zone picked on the spectrum of a half-size preview clears the same
// frequencies of the whole image's spectrum, and its mirror.
TEST(EffectPreviews, FrequencyZonesScaleFromThePreviewToTheImage) {
  const TIEFrequencyZone z = IEFrequencyZoneOf(40, 30, 44, 34, 64, 0.5);  // 64-point spectrum of a half-size copy
  EXPECT_DOUBLE_EQ(z.U1, 0.0625);  // 8 pixels from the centre: 1/8 cycle per copy pixel, 1/16 per image pixel
  TIEMask mask;
  // On the image's 128-point spectrum the same frequencies lie 8..11 right of
  // the centre and 2 either side of it: both the size and the scale doubled.
  IEFrequencyMask({z}, 128, 1.0, mask);
  EXPECT_NE(mask.GetPixel(72, 62), 0);
  EXPECT_NE(mask.GetPixel(75, 65), 0);
  EXPECT_EQ(mask.GetPixel(76, 62), 0);
  EXPECT_EQ(mask.GetPixel(71, 62), 0);
  EXPECT_EQ(mask.GetPixel(72, 66), 0);
  // The mirror: pixel k and 128 - k.
  EXPECT_NE(mask.GetPixel(128 - 72, 128 - 62), 0);
  EXPECT_NE(mask.GetPixel(128 - 75, 128 - 65), 0);
  IEFrequencyMask({z}, 64, 0.5, mask);  // back on the preview's own spectrum: the picked pixels
  for (int y = 28; y < 36; ++y)
    for (int x = 38; x < 46; ++x) EXPECT_EQ(mask.GetPixel(x, y) != 0, x >= 40 && x < 44 && y >= 30 && y < 34) << x << "," << y;
}

TEST(EffectPreviews, ClearingAZoneChangesTheFourierResult) {
  TIEBitmap source(32, 24, ie24RGB);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t v = static_cast<uint8_t>(128 + 100 * std::sin(x * 3.14159 / 2));  // 4-pixel stripes
      source.SetPixel_ie24RGB(x, y, TRGB{v, v, v});
    }
  TIPDialogParams p;
  TIEBitmap plain, cleared, spectrum;
  plain.Assign(&source);
  IEApplyPreviewEffect(ppeFFT, p, {}, plain, {}, 1, &spectrum);
  EXPECT_EQ(spectrum.GetWidth(), 32);
  // The stripes' frequency, a quarter of a cycle per pixel, and its mirror.
  p.FFTZones = {IEFrequencyZoneOf(32 / 2 + 6, 14, 32 / 2 + 10, 18, 32, 1.0)};
  cleared.Assign(&source);
  IEApplyPreviewEffect(ppeFFT, p, {}, cleared, {});
  int differ = 0;
  for (int x = 0; x < 32; ++x) differ += plain.GetPixelAsRGB(x, 5).r != cleared.GetPixelAsRGB(x, 5).r;
  EXPECT_GT(differ, 8);
}

TEST(ProcJob, RunsOnItsOwnThreadAndStopsAtTheNextReport) {
  std::atomic<bool> release{false};
  std::thread::id worker;
  int reported = 0;
  TIEProcJob job([&](const TIEProgressEvent& progress) {
    worker = std::this_thread::get_id();
    progress(nullptr, 10);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    progress(nullptr, 50);  // raises: Stop was asked
    reported = 1;
  });
  while (job.Percent() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(job.Finished());
  job.Stop();
  release = true;
  EXPECT_EQ(job.Wait(), TIEProcJob::jobStopped);
  EXPECT_EQ(reported, 0);
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(ProcJob, DoneAndFailedOutcomes) {
  std::atomic<int> finishedCalls{0};
  TIEProcJob done([](const TIEProgressEvent& progress) { progress(nullptr, 30); }, [&] { ++finishedCalls; });
  EXPECT_EQ(done.Wait(), TIEProcJob::jobDone);
  EXPECT_EQ(done.Percent(), 100);
  TIEProcJob failed([](const TIEProgressEvent&) { throw Exception("no memory"); }, [&] { ++finishedCalls; });
  EXPECT_EQ(failed.Wait(), TIEProcJob::jobFailed);
  EXPECT_EQ(failed.Error(), "no memory");
  EXPECT_EQ(finishedCalls, 2);
}
