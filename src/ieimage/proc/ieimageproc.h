#pragma once
// TIEImageProc: the processing object. It applies image operations to one work
// bitmap (its own, one handed to it, or the bitmap of an attached view) and
// keeps an undo and a redo history of it.
//
// Every operation runs in the same frame: bring the work bitmap to a pixel
// format the operation accepts, save a captioned undo entry, work on a copy of
// the selection's bounding rectangle, copy the result back through the
// selection mask, refresh the view and report the end of the work.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/ieview.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/iecrop.h"
#include "ieimage/proc/iepreviews.h"
#include "platform/object.h"
#include "platform/stream.h"

class TIEMask;
class TIELayers;

// A set of pixel formats: bit f stands for format f (codes 0..15); empty = any.
using TIEPixelFormatSet = uint16_t;
constexpr TIEPixelFormatSet IEPixelFormats(std::initializer_list<TIEPixelFormat> formats) {
  TIEPixelFormatSet set = 0;
  for (TIEPixelFormat f : formats) set = static_cast<TIEPixelFormatSet>(set | (1u << f));
  return set;
}
constexpr TIEPixelFormatSet ieAnyFormat = 0;

enum TIEUndoSource : uint8_t {
  ieuUnknown = 0,
  ieuImage = 1,
  ieuSelection = 2,
  ieuObject = 3,
  ieuLayer = 4,
  ieuFullLayer = 5,
  ieuObjectsAndLayers = 6,
};

using TIESaveUndoEvent = std::function<void(TObject* sender, TIEUndoSource source)>;

// An undo caption: the operation's name, then its arguments in call order,
// separated by commas; reals in the general form with "." as the separator.
template <class... Args> std::string IEProcCaption(const std::string& name, const Args&... args) {
  std::string caption = name;
  char separator = ' ';
  [[maybe_unused]] auto add = [&](const auto& v) {
    caption += separator;
    separator = ',';
    if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) caption += IEFloatToStr(v);
    else caption += IEIntToStr(v);
  };
  (add(args), ...);
  return caption;
}

class TIEImageProc : public TObject {
public:
  // ---- construction and attachment
  // AutoUndo is on when an owner is given (the owner does not free the
  // processor; the holder of the object does).
  explicit TIEImageProc(TObject* owner = nullptr);
  // The owner conversions pass (the command line, the batch): nothing can
  // undo there, so no operation copies the image for undo first.
  static constexpr TObject* NoUndo = nullptr;
  // Works on bitmap without owning it; AutoUndo off.
  static std::unique_ptr<TIEImageProc> CreateFromBitmap(TIEBitmap* bitmap);
  ~TIEImageProc() override;
  TIEImageProc(const TIEImageProc&) = delete;
  TIEImageProc& operator=(const TIEImageProc&) = delete;

  // Makes bitmap the work bitmap (not owned) and detaches a view. nullptr
  // while a view is attached leaves the view in place.
  void SetAttachedBitmap(TIEBitmap* bitmap);
  // Works on the view's image and follows it; nullptr detaches and gives the
  // processor an own empty bitmap, as does the view going away.
  void SetAttachedIEImage(TIEView* view);
  TIEView* GetAttachedIEImage() const { return FView; }
  // The bitmap operations work on (nullptr when none was handed).
  TIEBitmap* GetBitmap() const { return FBitmap; }

  bool GetAutoUndo() const { return FAutoUndo; }
  void SetAutoUndo(bool on) { FAutoUndo = on; }
  bool GetAutoConvertFormat() const { return FAutoConvertFormat; }
  void SetAutoConvertFormat(bool on) { FAutoConvertFormat = on; }
  // The view's background while a view is attached, else the processor's own.
  TColor GetBackground() const;
  void SetBackground(TColor color);

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;

  // ---- operation frame
  // False without a work bitmap or when no allowed format can be reached.
  bool PrepareBitmap(TIEPixelFormatSet allowed);
  // Converts the work bitmap to an allowed format when AutoConvertFormat is on.
  bool CheckPixelFormat(TIEPixelFormatSet allowed);
  // The selection's bounding rectangle (x2, y2 exclusive) or the whole image,
  // its outline and the view's mask (nullptr without an image view). True
  // when the view has a selection.
  bool GetSelectionBounds(int& x1, int& y1, int& x2, int& y2, const TIEPoint*& polyPoints, int& polyCount,
                          TIEMask*& mask);
  // Saves undo (AutoUndo), prepares the bitmap and gives the bitmap and the
  // rectangle to work on: the work bitmap itself, or a copy of the selection's
  // bounding rectangle. False: the operation ends at once.
  bool BeginImageProcessing(TIEPixelFormatSet allowed, int& x1, int& y1, int& x2, int& y2,
                            const std::string& caption, TIEBitmap*& procBitmap, TIEMask*& mask);
  // Copies a selection copy back through the mask, then Update.
  void EndImageProcessing(TIEBitmap* procBitmap, TIEMask* mask);
  // Refreshes the attached view.
  void Update();
  // Progress 100, then OnFinishWork.
  void DoFinishWork();

  // ---- undo and redo
  // Positions count from the newest entry (0).
  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  int UndoCount() const { return static_cast<int>(FUndo.size()); }
  int RedoCount() const { return static_cast<int>(FRedo.size()); }
  std::string GetUndoCaption(int position) const;
  std::string GetRedoCaption(int position) const;
  void SaveUndo(TIEUndoSource source);
  void SaveUndoCaptioned(const std::string& caption, TIEUndoSource source);
  void ClearUndo();
  void ClearAllUndo();
  void Undo(bool saveRedo) { UndoAt(0, saveRedo); }
  void UndoAt(int position, bool saveRedo);
  void SaveRedo(TIEUndoSource source);
  void SaveRedoCaptioned(const std::string& caption, TIEUndoSource source);
  void ClearAllRedo();
  void ClearRedo();
  void Redo() { RedoAt(0); }
  void RedoAt(int position);
  void ClearUndoAt(int position);
  // By list index, 0 the oldest.
  TIEUndoSource GetUndoSource(int index) const;
  // Bounds each history; takes effect at the next save. Below 1 nothing is saved.
  int GetUndoLimit() const { return FUndoLimit; }
  void SetUndoLimit(int limit) { FUndoLimit = limit; }

  // ---- colour depth
  // n < 3: black and white (threshold: automatic threshold, else ordered
  // dither); up to 1024: at most n colours, the image staying ie24RGB; above:
  // no change.
  void ConvertTo(int n, bool threshold = false);
  // As ConvertTo; palette receives the colours (black and white below 3).
  // Nothing for n = 0.
  void ConvertToPalette(int n, TRGB* palette, bool threshold = false);
  void ConvertToBWOrdered();
  // 0..255, -1 automatic, -2 maximum entropy.
  void ConvertToBWThreshold(int threshold);
  // An ie1g image becomes ie24RGB (set bits white); any other is left alone.
  void ConvertTo24Bit();
  void ConvertToGray();
  void Negative();
  // Distinct colours of the selection's bounding rectangle (or the image):
  // 2 for ie1g, 0 for formats other than ie24RGB. No undo, no events.
  int CalcImageNumColors();

  // ---- colour adjustments
  void HSLvar(int hue, int sat, int lum);
  void HSVvar(int hue, int sat, int val);
  void IntensityRGBall(int r, int g, int b);
  void Contrast(double amount);
  void HistAutoEqualize();
  // Blends other, stretched over the selection, into it: v p/100 + o (100-p)/100.
  void Merge(TIEBitmap& other, int percent);
  // Merge with a plain bitmap; the finish is reported a second time.
  void MergeVclBitmap(TBitmap& other, int percent);
  // Of the selection (or the image); converts the image when AutoConvertFormat is on.
  void GetHistogram(THistogram& histogram);

  // ---- Resampling
  // Scales the image in place (whole image, any format; caption "Resample w,h"
  // with the sizes as passed). Nothing when both sizes equal the current ones.
  void Resample(int newWidth, int newHeight, TResampleFilter filter);
  // Target becomes the image scaled to: -1 the side that keeps the aspect
  // ratio, 0 the current side, other negatives by magnitude, at least 1.
  // Nothing for an empty image or both sizes negative. No undo.
  void ResampleTo(TIEBitmap& target, int newWidth, int newHeight, TResampleFilter filter);

  // ---- convolution
  // The 3 x 3 filter on the selection of an ie24RGB image ("ApplyFilter").
  void ApplyFilter(const TIEFilter3x3& filter);

  // ---- flip, crop to selection, canvas size
  // 0 left-right, 1 top-bottom; whole image with its alpha channel.
  void Flip(int direction);
  // The image becomes the selection's bounding rectangle, Background and alpha
  // 0 outside the selection; alphaOnly: the selection becomes the alpha
  // channel, the size stays. Without a selection nothing changes.
  void CropSel(bool alphaOnly = false);
  // New canvas size without scaling: the content at the alignment (0 left or
  // top, 1 centre, 2 right or bottom), Background and alphaFill around it.
  void ImageResize(int newWidth, int newHeight, int horizAlign = 0, int vertAlign = 0, int alphaFill = 255);
  // Every pixel becomes Background.
  void Clear();

  // ---- crop, automatic crop, tiling
  // Keeps the rectangle of inclusive corners; a part outside the image takes
  // Background. Nothing for the whole image or an inverted rectangle.
  void Crop(int x1, int y1, int x2, int y2);
  void Crop(const TIECropRect& rect);
  // The rectangle of what differs from background by more than tolerance in
  // some channel (the whole image when nothing does), cropped to when doCrop.
  TIECropRect AutoCrop(int tolerance, bool doCrop, TRGB background);
  // The image repeated columns x rows times.
  void MakeTile(int columns, int rows);
  // Crop to the pixels of non-zero alpha, without undo.
  void CropToAlphaBounds();

  // ---- rotation
  // Turns the image counter-clockwise by angle degrees about its centre; the
  // canvas grows to hold it and the corners take background (-1: Background).
  // antiAlias off: nearest neighbour; on: antialiasMode 0 three shears with
  // blending, 1 bilinear, 2 bicubic. Whole turns of 90 are exact.
  void Rotate(double angle, bool antiAlias = true, int antialiasMode = 0, TColor background = TColor(-1));

  // ---- transparency, red eyes, colour fill
  // Pixels (ie24RGB) whose red, green and blue lie within the two colours get
  // the alpha; ie1g: the black pixels when minColor's red is 0, else the white ones.
  void SetTransparentColors(TRGB minColor, TRGB maxColor, int alpha);
  void RemoveRedEyes();
  // Fills the region 4-connected to (x, y) (image coordinates) whose channels
  // each differ from the pixel's by at most tolerance.
  void CastColor(int x, int y, TRGB color, int tolerance);

  // ---- white balance and gain
  void WhiteBalance_GrayWorld();
  void WhiteBalance_AutoWhite();
  // ie24RGB and ieRGB48: each channel stretched to the full range.
  void AdjustGainOffset();

  // ---- effects: shadows, rank filters, edges, fill and gamma, black-and-white
  // clean-up, distortions, sharpening, histogram contrast, enhancement and the
  // Fourier transform (workers in ieblur, iemorph, ieedge, iefill, ienoise,
  // iedistort, iesharp, ieenhance, iefft)
  // The whole image, any format; ie24RGB and ie1g take the shadow's colour,
  // other formats become ie24RGB.
  void AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize = true, TColor color = 0,
                     int intensity = 100);
  void AddInnerShadow(double radius, int offsetX, int offsetY, TColor color = 0);
  // ie24RGB by gray level over a (2n + 1)-square window; ie1g with the black
  // pixels as the foreground.
  void Maximum(int n);
  void Minimum(int n);
  void Opening(int n);
  void Closing(int n);
  // The whole image becomes an ie1g edge map (black edges on white).
  void EdgeDetect(int windowSize = 7, int thinning = 0, double ratio = 0.99, double smoothing = 0.9,
                  bool hysteresis = true);
  void Fill(TRGB color);
  void PaintMark(int distance, TRGB color);
  // channels: bit 0 red, 1 green, 2 blue; ie24RGB and ieRGB48.
  void GammaCorrect(double gamma, int channels = 7);
  // ie1g: pixels of colorBit with at most n of their colour in their 3 x 3
  // neighbourhood flip. Nothing (no undo) for n = 0.
  void RemoveIsolatedPixels(int colorBit, int n);
  // ie1g: kFill; nothing for iterations 0.
  void RemoveNoise(int iterations, int invert);
  void Lens(int x, int y, int width, int height, double refraction);
  void Wave(int amplitude, int waveLength, int phase, bool reflective);
  void AutoSharp(int intensity = 68, double ratio = 0.035);
  void Contrast2(double x = 0.3);
  void AdjustLumSatHistogram(double saturation = 0.1, double value = 0.3);
  void AutoImageEnhance1(int targetWidth = 60, int slope = 20, int limit = 25, int radius = 2);
  void AutoImageEnhance2(int scales = 3, int distribution = 2, double variance = 1.8, int largestScale = 200,
                         bool luminanceOnly = true);
  void AutoImageEnhance3(int saturation = 80, double exponent = 0.35);
  // The spectrum picture, or the inverse transform, replaces the image (no undo).
  void FTCreateImage(class TIEFtImage& ft);
  void FTConvertFrom(class TIEFtImage& ft);

  // ---- effect previews (iepreviews.h, ieimageproc_previews.cpp)
  // Opens the effect preview dialog on pages over a copy of the image, or of
  // the selection's bounding rectangle; on OK the dialog's result replaces
  // the image (through the selection mask) with one undo entry (AutoUndo).
  // Width, Height below 1 give the design size at the screen's resolution;
  // Left and Top both negative centre the dialog. False when cancelled, and
  // for an image that cannot be prepared or of at most 1 x 1 pixel.
  bool DoPreviews(TPreviewsSelection pages, bool sizeable = true, int width = -1, int height = -1, int left = -1,
                  int top = -1);
  TMsgLanguage GetMsgLanguage() const { return FMsgLanguage; }
  void SetMsgLanguage(TMsgLanguage language) { FMsgLanguage = language; }
  TPRPreviewsParams GetPreviewsParams() const { return FPreviewsParams; }
  void SetPreviewsParams(TPRPreviewsParams params) { FPreviewsParams = params; }
  const TIEPreviewFont& GetPreviewFont() const { return FPreviewFont; }
  void SetPreviewFont(const TIEPreviewFont& font) { FPreviewFont = font; }
  // First folder of the dialog's "Load filter" and "Save filter" file dialogs.
  const std::string& GetFilterFolder() const { return FFilterFolder; }
  void SetFilterFolder(const std::string& folder) { FFilterFolder = folder; }
  // The values the dialog starts from, and keeps its last ones in.
  TIPDialogParams& GetIPDialogParams() { return FIPDialogParams; }
  std::vector<std::string>& GetPreviewList() { return FPreviewList; }
  // Called with the processor and the dialog (its window object) before it shows.
  std::function<void(TObject* sender, void* form)> OnPreview;

  // ---- clipboard (ieimageproc_clipboard.cpp), through the clipboard the
  // display sets (core/ieclipboard.h). Copies always place a DIB, with raw
  // also the raw form; pastes take the raw form, else a PNG, else a DIB.
  // Pasted data is checked whole before anything changes: a damaged block is
  // refused (the next format is tried) and leaves no undo entry.
  bool CopyToClipboard(bool raw = true);
  // The selection's bounding rectangle, the background outside a shaped
  // selection (the raw form carries the shape in its alpha channel); without
  // a selection CopyToClipboard.
  bool SelCopyToClip(bool raw = true);
  // SelCopyToClip, then the selection takes Background. False, without undo,
  // when nothing is selected.
  bool SelCutToClip(bool raw = true);
  void PasteFromClipboard();
  // The clipboard's image stretched over the selection's bounding rectangle
  // in the work bitmap's pixel format: the raw form through the selection
  // (maskByAlpha: its transparent pixels leave the selection), a DIB over the
  // whole rectangle. Without a selection PasteFromClipboard.
  void SelPasteFromClipStretch(bool maskByAlpha = false);
  // The resolution of copies: the view's, else the library's default.
  int GetDPIX() const;
  int GetDPIY() const;

private:
  struct TUndoEntry {
    TIEUndoSource Source = ieuUnknown;
    std::string Caption;
    std::unique_ptr<TIEBitmap> Image;  // ieuImage
    int LayerIndex = -1;               // the view's current layer when saved
    std::unique_ptr<TMemoryStream> Stream;  // the other sources
  };
  using THistory = std::vector<TUndoEntry>;

  // ---- attachment
  void DetachView();
  void SetOwnBitmap();
  void ViewChange(bool destroying);

  // ---- frame
  // Runs worker(procBitmap, x1, y1, x2, y2) in the operation frame.
  template <class Worker> void ProcessInFrame(TIEPixelFormatSet allowed, const std::string& caption, Worker worker);
  // OnProgress for the routines that take a progress record.
  TIEProgressRecord ProgressRecord();

  // ---- undo
  // A save of source may be made at all (a limit above 0, a work bitmap).
  bool MaySave(TIEUndoSource source);
  // A captioned save may be made: a work bitmap of at least 2 x 2 pixels.
  bool MayCaption();
  // SaveUndo; true when an entry was appended.
  bool SaveUndoEntry(TIEUndoSource source);
  // Appends an entry of source to history; false when nothing was stored.
  bool SaveEntry(THistory& history, TIEUndoSource source);
  void Push(THistory& history, TUndoEntry entry);
  void Restore(TUndoEntry& entry);
  // Loads each layer record of stream into the layer of the same GUID.
  void RestoreLayerRecords(TIELayers& layers, TMemoryStream& stream);

  // ---- colour depth
  void ReduceColors(int n, bool threshold, TRGB* palette, const std::string& caption);

  bool FAutoUndo;
  bool FAutoConvertFormat = true;
  TIEView* FView = nullptr;
  TIEViewChangeHandle FViewHandle = 0;
  TColor FBackground = 0;
  TIEBitmap* FBitmap = nullptr;
  std::unique_ptr<TIEBitmap> FOwnedBitmap;  // set when FBitmap is the processor's own
  std::unique_ptr<TIEBitmap> FSelectionCopy;  // between Begin- and EndImageProcessing
  THistory FUndo, FRedo;
  // Image entries each live in a temporary file of their own, whatever their size.
  static constexpr TIELocation UndoLocation = ieFile;
  int FUndoLimit = 1;
  TMsgLanguage FMsgLanguage = msSystem;
  TPRPreviewsParams FPreviewsParams = prppShowResetButton | prppHardReset;
  TIEPreviewFont FPreviewFont;
  std::string FFilterFolder;
  TIPDialogParams FIPDialogParams;
  std::vector<std::string> FPreviewList;
};

template <class Worker>
void TIEImageProc::ProcessInFrame(TIEPixelFormatSet allowed, const std::string& caption, Worker worker) {
  int x1, y1, x2, y2;
  TIEBitmap* procBitmap;
  TIEMask* mask;
  if (!BeginImageProcessing(allowed, x1, y1, x2, y2, caption, procBitmap, mask)) return;
  worker(*procBitmap, x1, y1, x2, y2);
  EndImageProcessing(procBitmap, mask);
  DoFinishWork();
}
