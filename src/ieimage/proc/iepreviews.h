#pragma once
// The effect previews: what the processing object hands to the effect
// preview dialog (the page set, the options, the values each page starts
// from) and what it gets back, and each page's effect as the dialog applies
// it, to its reduced preview copy and, on OK, to the whole source.
//
// The library has no windows: the display fills in the dialog's hook
// (IEProcDialogs().EffectPreviews); tests put a fake there.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieconvolve.h"
#include "platform/object.h"

class TIEMask;

// The dialog's pages: a set of bits.
using TPreviewsSelection = uint16_t;
enum : TPreviewsSelection {
  ppeColorAdjust = 1 << 1,  // brightness and contrast
  ppeHSV = 1 << 2,
  ppeHSL = 1 << 3,
  ppeRGB = 1 << 4,
  ppeUserFilter = 1 << 5,   // 3 x 3 kernels and filter files
  ppeEqualize = 1 << 6,     // automatic equalisation, threshold and levels
  ppeBumpMap = 1 << 7,
  ppeLens = 1 << 8,
  ppeWave = 1 << 9,
  ppeMorphing = 1 << 10,
  ppeFFT = 1 << 12,
  ppeGammaCorrection = 1 << 13,
  ppeSharpen = 1 << 14,
};
// The pages in the order the dialog shows them.
const std::vector<TPreviewsSelection>& IEPreviewPageList();

// PreviewsParams: options of the dialog.
using TPRPreviewsParams = uint8_t;
enum : TPRPreviewsParams {
  prppDefaultLockPreview = 1 << 0,  // previews follow every change (else on request)
  prppShowResetButton = 1 << 1,
  prppHardReset = 1 << 2,           // Reset goes back to the built-in values (else to those the dialog opened with)
  prppResetSelectedTab = 1 << 3,    // Reset acts on the page shown only (else on every page)
};

// The language of the dialog's texts.
enum TMsgLanguage : uint8_t {
  msSystem, msEnglish, msItalian, msGerman, msSpanish, msFrench, msPortuguese, msGreek, msRussian, msDutch,
  msSwedish, msPolish, msJapanese, msCzech, msFinnish, msFarsi, msChinese, msChineseTraditional, msDanish,
  msTurkish, msKorean, msHungarian, msUser
};

// The dialog's font: a family and a size in points (empty, 0: the system's).
struct TIEPreviewFont {
  std::string Name;
  int Size = 0;
};

// Frequencies of the Fourier page that are cleared: a rectangle in cycles
// per source pixel, from the centre of the spectrum (-0.5 .. 0.5 each way).
struct TIEFrequencyZone {
  double U1 = 0, V1 = 0, U2 = 0, V2 = 0;
  friend bool operator==(const TIEFrequencyZone&, const TIEFrequencyZone&) = default;
};

// The values of every page. The dialog starts from them and leaves its last
// ones here when it closes with OK, so that the next call starts with them.
// Sizes are in pixels of the source or in percent of its size.
struct TIPDialogParams {
  // Brightness and contrast.
  int Brightness = 0;  // -255 .. 255, added to each channel
  int Contrast = 0;    // -100 .. 100: the spread about the means times 1 + Contrast / 100
  // Offsets of hue (-180 .. 180), saturation and value or luminosity (-100 .. 100).
  int HSVHue = 0, HSVSat = 0, HSVVal = 0;
  int HSLHue = 0, HSLSat = 0, HSLLum = 0;
  // Channel offsets, -255 .. 255.
  int RGBRed = 0, RGBGreen = 0, RGBBlue = 0;
  // The user filter: the pixel itself.
  TIEFilter3x3 UserFilter{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 1};
  // Equalisation: automatic first, then the threshold (levels at or below
  // Low become 0, above High 255), then the levels (black and white points).
  bool EqualizeAuto = false;
  int ThresholdLow = 0, ThresholdHigh = 255;
  int LevelsBlack = 0, LevelsWhite = 255;
  // Bump map: the light's position and reach in percent of the width and
  // height, the share of the image in the result, the light's colour.
  int BumpLightX = 30, BumpLightY = 30, BumpRadius = 70, BumpMix = 50;
  TColor BumpColor = 0xFFFFFF;
  // Lens: centre and size of the lens's box in percent, its refraction.
  int LensX = 50, LensY = 50, LensWidth = 80, LensHeight = 80;
  double LensRefraction = 2.0;
  // Wave: amplitude and length in source pixels, phase in degrees.
  int WaveAmplitude = 8, WaveLength = 24, WavePhase = 0;
  bool WaveReflective = false;
  // Morphology: 0 maximum, 1 minimum, 2 opening, 3 closing; window half size.
  int MorphFilter = 0, MorphWindow = 1;
  // Fourier transform: colour or gray, and the cleared frequencies.
  bool FFTGray = false;
  std::vector<TIEFrequencyZone> FFTZones;
  // Gamma and the channels it changes (bit 0 red, 1 green, 2 blue).
  double Gamma = 1.0;
  int GammaChannels = 7;
  // Sharpening by the local mean: window size in source pixels, strength (10 = 1x).
  int SharpenSize = 4, SharpenAmount = 10;

  friend bool operator==(const TIPDialogParams&, const TIPDialogParams&) = default;
};

// Resets the values of the pages in pages (the others stay).
void IEResetPreviewParams(TIPDialogParams& params, TPreviewsSelection pages, const TIPDialogParams& to);

// What a page's effect needs besides its values: the width of the bitmap
// it works on over the width of the source (a preview copy is smaller, and
// sizes in source pixels shrink with it) and the source's mean levels.
struct TIEPreviewSource {
  double Scale = 1;
  int MeanR = 128, MeanG = 128, MeanB = 128;
};
// The source's means, as the contrast of the whole image takes them.
TIEPreviewSource IEPreviewSourceOf(TIEBitmap& source);

// The contrast amount of the processing object's Contrast for the page's
// value: the spread becomes 1 + value / 100 times what it was.
double IEPreviewContrastAmount(int value);

// Applies page's effect to all of bitmap (ie24RGB). progress may raise to
// end the work; workers > 1 splits the pure colour maps over bands of rows
// (the bytes are the same). The Fourier page also gives the spectrum
// picture of its cleared transform in spectrum, when not null.
void IEApplyPreviewEffect(TPreviewsSelection page, const TIPDialogParams& params, const TIEPreviewSource& source,
                          TIEBitmap& bitmap, const TIEProgressEvent& progress, int workers = 1,
                          TIEBitmap* spectrum = nullptr);
// The caption of the undo entry of page's effect.
std::string IEPreviewCaption(TPreviewsSelection page, const TIPDialogParams& params);

// The Fourier page: the zone of spectrum pixels x1..x2, y1..y2 (exclusive)
// of an n x n spectrum of a bitmap scale times the source's width; the mask
// (n x n, 1 bit) of the zones, each with its mirror through the centre.
TIEFrequencyZone IEFrequencyZoneOf(int x1, int y1, int x2, int y2, int n, double scale);
void IEFrequencyMask(const std::vector<TIEFrequencyZone>& zones, int n, double scale, TIEMask& mask);

// Dialog sizes: value when at least 1, else the design size at the screen's
// dots per inch (96 = the design's).
int IEPreviewDialogExtent(int value, int designValue, double dotsPerInch);
constexpr int IEPreviewDialogWidth = 536, IEPreviewDialogHeight = 421;

// ---- the dialog's hook

// What DoPreviews hands to the dialog, and what the dialog gives back.
struct TIEEffectPreviews {
  TPreviewsSelection Pages = 0;
  bool Sizeable = true;  // a sizeable window with a maximise button, else a fixed dialog
  int Width = -1, Height = -1, Left = -1, Top = -1;  // as passed: < 1 (or both of Left, Top < 0) for the defaults
  TColor Background = 0;  // of both views
  bool LockPreview = false, ShowResetButton = false, HardReset = false, ResetAllTabs = true;
  TMsgLanguage Language = msSystem;
  TIEPreviewFont Font;
  TIEProgressEvent OnProgress;
  TObject* Sender = nullptr;
  std::string FilterFolder;  // first folder of the filter file dialogs
  TIEBitmap* Source = nullptr;  // ie24RGB: the image or the selection's bounding rectangle
  TIPDialogParams* Params = nullptr;
  std::vector<std::string>* PreviewList = nullptr;
  // Called with the dialog (its window object) before it shows.
  std::function<void(void* form)> OnPreview;

  // ---- back
  // The effect on all of Source, the same size.
  TIEBitmap Result;
  std::string Caption;  // of the undo entry
};

struct TIEProcDialogs {
  // Shows the dialog modally; true when it closed with OK (Result and
  // Caption set, LockPreview as the user left it).
  std::function<bool(TIEEffectPreviews& request)> EffectPreviews;
};
// The hooks in use (process-wide, UI thread).
TIEProcDialogs& IEProcDialogs();
