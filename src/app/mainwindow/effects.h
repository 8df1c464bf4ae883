#pragma once
// The main window's effect commands without widgets: the 56 items of the
// Effects menu (with Make tile, Remove Red Eyes and Autocrop of the Image
// and Edit menus), each in its frame: a direct operation, the effect
// preview dialog on one page, or a prompt first. A command's operation runs
// through TEffectOperations: the processing object in the window, a
// recorder in tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ieimage/core/ieutils.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/iepreviews.h"

class TIEImageProc;

// The processing object's operations the commands call, with its arguments.
class TEffectOperations {
public:
  virtual ~TEffectOperations() = default;
  virtual void AdjustGainOffset() = 0;
  virtual void HistAutoEqualize() = 0;
  virtual void AutoSharp(int intensity, double ratio) = 0;
  virtual void ConvertTo24Bit() = 0;
  virtual void ConvertTo(int n, bool threshold) = 0;
  virtual void ConvertToBWOrdered() = 0;
  virtual void ConvertToBWThreshold(int threshold) = 0;
  virtual void ApplyFilter(const TIEFilter3x3& filter) = 0;
  virtual void Maximum(int n) = 0;
  virtual void Minimum(int n) = 0;
  virtual void Opening(int n) = 0;
  virtual void Closing(int n) = 0;
  virtual void PaintMark(int frequency, TRGB color) = 0;
  virtual void AddInnerShadow(double radius, int offsetX, int offsetY, TColor color) = 0;
  virtual void AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize, TColor color, int intensity) = 0;
  virtual void EdgeDetect(int windowSize, int thinning, double ratio, double smoothing, bool hysteresis) = 0;
  virtual void RemoveNoise(int iterations, int invert) = 0;
  virtual void RemoveIsolatedPixels(int colorBit, int n) = 0;
  virtual void AutoImageEnhance1(int targetWidth, int slope, int limit, int radius) = 0;
  virtual void AutoImageEnhance2(int scales, int distribution, double variance, int largestScale,
                                 bool luminanceOnly) = 0;
  virtual void AutoImageEnhance3(int saturation, double exponent) = 0;
  virtual void AdjustLumSatHistogram(double saturation, double value) = 0;
  virtual void Contrast2(double x) = 0;
  virtual void WhiteBalance_AutoWhite() = 0;
  virtual void WhiteBalance_GrayWorld() = 0;
  virtual void MakeTile(int columns, int rows) = 0;
  virtual void RemoveRedEyes() = 0;
  virtual void AutoCrop(int tolerance, bool doCrop, TRGB background) = 0;
};

// The operations of a processing object.
class TProcEffectOperations : public TEffectOperations {
public:
  explicit TProcEffectOperations(TIEImageProc& proc) : FProc(proc) {}
  void AdjustGainOffset() override;
  void HistAutoEqualize() override;
  void AutoSharp(int intensity, double ratio) override;
  void ConvertTo24Bit() override;
  void ConvertTo(int n, bool threshold) override;
  void ConvertToBWOrdered() override;
  void ConvertToBWThreshold(int threshold) override;
  void ApplyFilter(const TIEFilter3x3& filter) override;
  void Maximum(int n) override;
  void Minimum(int n) override;
  void Opening(int n) override;
  void Closing(int n) override;
  void PaintMark(int frequency, TRGB color) override;
  void AddInnerShadow(double radius, int offsetX, int offsetY, TColor color) override;
  void AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize, TColor color, int intensity) override;
  void EdgeDetect(int windowSize, int thinning, double ratio, double smoothing, bool hysteresis) override;
  void RemoveNoise(int iterations, int invert) override;
  void RemoveIsolatedPixels(int colorBit, int n) override;
  void AutoImageEnhance1(int targetWidth, int slope, int limit, int radius) override;
  void AutoImageEnhance2(int scales, int distribution, double variance, int largestScale, bool luminanceOnly) override;
  void AutoImageEnhance3(int saturation, double exponent) override;
  void AdjustLumSatHistogram(double saturation, double value) override;
  void Contrast2(double x) override;
  void WhiteBalance_AutoWhite() override;
  void WhiteBalance_GrayWorld() override;
  void MakeTile(int columns, int rows) override;
  void RemoveRedEyes() override;
  void AutoCrop(int tolerance, bool doCrop, TRGB background) override;

private:
  TIEImageProc& FProc;
};

enum class TEffectFrame { Direct, Preview, Prompt };

struct TEffectCommand {
  std::string Item;             // the menu item's component name
  TEffectFrame Frame;
  TPreviewsSelection Page = 0;  // the preview dialog's page (frame Preview)
};
// The 56 commands in the order of the menus.
const std::vector<TEffectCommand>& EffectCommands();
// nullptr when item is not an effect command.
const TEffectCommand* FindEffectCommand(const std::string& item);

// The 12 kernels of the Filters menu, by item.
const TIEFilter3x3* MenuFilterKernel(const std::string& item);

// The questions of the prompt frame; tests answer them.
class TEffectPrompts {
public:
  virtual ~TEffectPrompts() = default;
  // The one-line input box; nothing on Cancel.
  virtual std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                           const std::string& text) = 0;
  // The make tile dialog, starting at columns and rows; false on Cancel.
  virtual bool TileSize(int& columns, int& rows) = 0;
};

// What the commands read of the window.
struct TEffectInputs {
  TColor DrawingColor = 0;
  int AutocropTolerance = 90;  // the Options' autocrop tolerance
  // The shared message strings of the custom colour depth's input box.
  std::string ReduceColorsCaption = "Reduce Colors";
  std::string InsertColorsPrompt = "Insert colors of image:";
};

// A direct or prompt command once its prompt is answered.
struct TEffectPlan {
  std::function<void(TEffectOperations&)> Operation;
  bool SizeChanges = false;   // the size and zoom panes follow (autocrop, make tile)
  bool Autocrop = false;      // the popup's Undo2 is offered and Crop1 withdrawn
  bool SilentFailure = false; // make tile: a failure is not reported
  bool Deselects = false;     // composing: the selection goes when the result is in
  int TileColumns = 0, TileRows = 0;  // make tile: the size grows by these factors
};
// Asks the command's prompt; nothing when it was cancelled, and for a
// preview command.
std::optional<TEffectPlan> PlanEffect(const TEffectCommand& command, const TEffectInputs& inputs,
                                      TEffectPrompts& prompts);

// The whole number a prompt's text holds (an optional sign, digits, blanks
// around), 0 when it holds none or one beyond 32 bits.
int PromptNumber(const std::string& text);

// The dialog's language for a window language ("Deutsch", "Russian", else English).
TMsgLanguage EffectDialogLanguage(const std::string& language);
