/*
 * Turns a menu item's name into an effect operation that can be run later. FindEffectCommand finds
 * the item's row, whose frame tells how it starts; PlanEffect asks the prompt if there is one and
 * returns a closure that holds its own copies of the arguments. The closure works on a
 * TEffectOperations, and TProcEffectOperations forwards each call unchanged to a TIEImageProc. The
 * item name is the only link between the command table, the kernels and the direct operations, so
 * it must be spelled alike in each.
 */
#include "app/mainwindow/effects.h"

#include <map>

#include "app/mainwindow/languages.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/formstorage.h"

// ---- the processing object's operations

void TProcEffectOperations::AdjustGainOffset() { FProc.AdjustGainOffset(); }
void TProcEffectOperations::HistAutoEqualize() { FProc.HistAutoEqualize(); }
void TProcEffectOperations::AutoSharp(int intensity, double ratio) { FProc.AutoSharp(intensity, ratio); }
void TProcEffectOperations::ConvertTo24Bit() { FProc.ConvertTo24Bit(); }
void TProcEffectOperations::ConvertTo(int n, bool threshold) { FProc.ConvertTo(n, threshold); }
void TProcEffectOperations::ConvertToBWOrdered() { FProc.ConvertToBWOrdered(); }
void TProcEffectOperations::ConvertToBWThreshold(int threshold) { FProc.ConvertToBWThreshold(threshold); }
void TProcEffectOperations::ApplyFilter(const TIEFilter3x3& filter) { FProc.ApplyFilter(filter); }
void TProcEffectOperations::Maximum(int n) { FProc.Maximum(n); }
void TProcEffectOperations::Minimum(int n) { FProc.Minimum(n); }
void TProcEffectOperations::Opening(int n) { FProc.Opening(n); }
void TProcEffectOperations::Closing(int n) { FProc.Closing(n); }
// PaintMark and AutoCrop take the colour as a TRGB, the two shadow operations as a TColor;
// PlanEffect converts the drawing colour for the first two.
void TProcEffectOperations::PaintMark(int frequency, TRGB color) { FProc.PaintMark(frequency, color); }
void TProcEffectOperations::AddInnerShadow(double radius, int offsetX, int offsetY, TColor color) {
  FProc.AddInnerShadow(radius, offsetX, offsetY, color);
}
void TProcEffectOperations::AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize, TColor color,
                                          int intensity) {
  FProc.AddSoftShadow(radius, offsetX, offsetY, adaptSize, color, intensity);
}
void TProcEffectOperations::EdgeDetect(int windowSize, int thinning, double ratio, double smoothing, bool hysteresis) {
  FProc.EdgeDetect(windowSize, thinning, ratio, smoothing, hysteresis);
}
void TProcEffectOperations::RemoveNoise(int iterations, int invert) { FProc.RemoveNoise(iterations, invert); }
void TProcEffectOperations::RemoveIsolatedPixels(int colorBit, int n) { FProc.RemoveIsolatedPixels(colorBit, n); }
void TProcEffectOperations::AutoImageEnhance1(int targetWidth, int slope, int limit, int radius) {
  FProc.AutoImageEnhance1(targetWidth, slope, limit, radius);
}
void TProcEffectOperations::AutoImageEnhance2(int scales, int distribution, double variance, int largestScale,
                                              bool luminanceOnly) {
  FProc.AutoImageEnhance2(scales, distribution, variance, largestScale, luminanceOnly);
}
void TProcEffectOperations::AutoImageEnhance3(int saturation, double exponent) {
  FProc.AutoImageEnhance3(saturation, exponent);
}
void TProcEffectOperations::AdjustLumSatHistogram(double saturation, double value) {
  FProc.AdjustLumSatHistogram(saturation, value);
}
void TProcEffectOperations::Contrast2(double x) { FProc.Contrast2(x); }
void TProcEffectOperations::WhiteBalance_AutoWhite() { FProc.WhiteBalance_AutoWhite(); }
void TProcEffectOperations::WhiteBalance_GrayWorld() { FProc.WhiteBalance_GrayWorld(); }
void TProcEffectOperations::MakeTile(int columns, int rows) { FProc.MakeTile(columns, rows); }
void TProcEffectOperations::RemoveRedEyes() { FProc.RemoveRedEyes(); }
void TProcEffectOperations::AutoCrop(int tolerance, bool doCrop, TRGB background) {
  FProc.AutoCrop(tolerance, doCrop, background);
}

// ---- the commands

namespace {

using F = TEffectFrame;

// A Direct or Prompt row also needs its operation: a kernel, a row of kDirect or a branch of
// PlanEffect. Without one PlanEffect returns nothing, just as for a cancelled prompt. Those rows
// leave Page at 0, which has no meaning for them. FindEffectCommand hands out pointers into this
// vector, which hold because it is const and never grows.
const std::vector<TEffectCommand> kCommands = {
    // Colors
    {"TBXItem61", F::Preview, ppeColorAdjust},
    {"TBXItem62", F::Preview, ppeHSV},
    {"TBXItem63", F::Preview, ppeHSL},
    {"TBXItem64", F::Preview, ppeRGB},
    {"gamma", F::Preview, ppeGammaCorrection},
    {"TBXItem44", F::Direct},
    {"TBXItem60", F::Preview, ppeEqualize},
    {"TBXItem43", F::Direct},
    {"TBXItem45", F::Direct},
    {"fft", F::Preview, ppeFFT},
    {"TBXItem65", F::Direct},
    {"TBXItem66", F::Direct},
    {"TBXItem67", F::Direct},
    {"TBXItem68", F::Direct},
    {"TBXItem69", F::Direct},
    {"TBXItem70", F::Prompt},
    // Filters
    {"TBXItem76", F::Preview, ppeUserFilter},
    {"TBXItem86", F::Preview, ppeSharpen},
    {"TBXItem77", F::Direct},
    {"TBXItem78", F::Direct},
    {"TBXItem79", F::Direct},
    {"TBXItem80", F::Direct},
    {"TBXItem81", F::Direct},
    {"TBXItem82", F::Direct},
    {"TBXItem83", F::Direct},
    {"TBXItem84", F::Direct},
    {"TBXItem85", F::Direct},
    {"TBXItem87", F::Direct},
    {"TBXItem89", F::Direct},
    {"TBXItem88", F::Direct},
    // Morphing, Distort, Black/White, Automatic, White balance
    {"morph", F::Preview, ppeMorphing},
    {"TBXItem90", F::Direct},
    {"TBXItem91", F::Direct},
    {"TBXItem92", F::Direct},
    {"TBXItem93", F::Direct},
    {"TBXItem94", F::Preview, ppeBumpMap},
    {"TBXItem95", F::Preview, ppeLens},
    {"TBXItem39", F::Prompt},
    {"TBXItem96", F::Preview, ppeWave},
    {"inner_shadow", F::Direct},
    {"soft_shadow", F::Direct},
    {"TBXItem97", F::Direct},
    {"TBXItem40", F::Direct},
    {"TBXItem41", F::Direct},
    {"enh1", F::Direct},
    {"enh2", F::Direct},
    {"enh3", F::Direct},
    {"enh4", F::Direct},
    {"enh5", F::Direct},
    {"enh6", F::Direct},
    {"TBXItem37", F::Direct},
    {"TBXItem42", F::Direct},
    {"SpTBXItem7", F::Direct},
    // Image and Edit menus
    {"maketile", F::Prompt},
    {"removered", F::Direct},
    {"Autocrop", F::Prompt},
};

// Fills Values in index order, so the first three numbers go to Values[0]. v must hold at least
// nine numbers, since the loop takes nine without looking at the length.
TIEFilter3x3 Kernel(std::initializer_list<int> v, int divisor) {
  TIEFilter3x3 f;
  auto it = v.begin();
  for (auto& row : f.Values)
    for (auto& c : row) c = *it++;
  f.Divisor = divisor;
  return f;
}

// In a plain weighted sum, the total of the values over the divisor tells what becomes of an
// evenly coloured area. Gaussian soft adds up to 16 and divides by 16, which keeps the brightness;
// the two Find kernels add up to 0, which leaves only differences between neighbours; Sun adds up
// to 12 and divides by 5, which brightens 2.4 times. When changing a value, adjust the divisor to
// keep that ratio. Enhance and Focus hold equal numbers in separate rows, so a change to one does
// not reach the other.
const std::map<std::string, TIEFilter3x3> kKernels = {
    {"TBXItem77", Kernel({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9)},          // Blur
    {"TBXItem78", Kernel({1, 0, 1, 0, 0, 0, 1, 0, -2}, 1)},         // Emboss
    {"TBXItem79", Kernel({2, 0, 2, 0, 1, 0, 2, 0, -6}, 1)},         // Emboss more
    {"TBXItem80", Kernel({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1)},      // Enhance
    {"TBXItem81", Kernel({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1)},  // Find all
    {"TBXItem82", Kernel({1, 1, 1, 1, -2, 1, -1, -1, -1}, 1)},      // Find vertically
    {"TBXItem83", Kernel({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1)},      // Focus
    {"TBXItem84", Kernel({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16)},         // Gaussian soft
    {"TBXItem85", Kernel({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1)},  // Hi pass
    {"TBXItem87", Kernel({0, 1, 0, 1, 2, 1, 0, 1, 0}, 6)},          // Soften
    {"TBXItem89", Kernel({2, 2, 2, 2, 0, 2, 2, 2, 2}, 16)},         // Soften more
    {"TBXItem88", Kernel({1, 2, 1, 2, 0, 2, 1, 2, 1}, 5)},          // Sun
};

using TOp = std::function<void(TEffectOperations&)>;

// The operations of the direct commands with their fixed arguments (the
// filters and those that need the drawing colour are below).
const std::map<std::string, TOp> kDirect = {
    {"TBXItem44", [](TEffectOperations& o) { o.AdjustGainOffset(); }},
    {"SpTBXItem7", [](TEffectOperations& o) { o.AdjustGainOffset(); }},
    {"TBXItem43", [](TEffectOperations& o) { o.HistAutoEqualize(); }},
    {"TBXItem45", [](TEffectOperations& o) { o.AutoSharp(68, 0.035); }},
    {"enh6", [](TEffectOperations& o) { o.AutoSharp(68, 0.035); }},
    {"TBXItem65", [](TEffectOperations& o) { o.ConvertTo24Bit(); }},
    {"TBXItem66", [](TEffectOperations& o) { o.ConvertTo(256, false); }},
    {"TBXItem67", [](TEffectOperations& o) { o.ConvertTo(16, false); }},
    {"TBXItem68", [](TEffectOperations& o) { o.ConvertToBWOrdered(); }},
    {"TBXItem69", [](TEffectOperations& o) { o.ConvertToBWThreshold(-1); }},
    {"TBXItem90", [](TEffectOperations& o) { o.Maximum(1); }},
    {"TBXItem91", [](TEffectOperations& o) { o.Minimum(1); }},
    {"TBXItem92", [](TEffectOperations& o) { o.Opening(1); }},
    {"TBXItem93", [](TEffectOperations& o) { o.Closing(1); }},
    {"TBXItem97", [](TEffectOperations& o) { o.EdgeDetect(7, 0, 0.99, 0.9, true); }},
    {"TBXItem40", [](TEffectOperations& o) { o.RemoveNoise(2, 0); }},
    {"TBXItem41", [](TEffectOperations& o) { o.RemoveIsolatedPixels(0, 1); }},
    {"enh1", [](TEffectOperations& o) { o.AutoImageEnhance1(60, 20, 25, 2); }},
    // The integers 3, 2, 200 and 1 in this order, then the real 1.8.
    {"enh2", [](TEffectOperations& o) { o.AutoImageEnhance2(3, 2, 1.8, 200, true); }},
    {"enh3", [](TEffectOperations& o) { o.AutoImageEnhance3(80, 0.35); }},
    {"enh4", [](TEffectOperations& o) { o.AdjustLumSatHistogram(0.1, 0.3); }},
    {"enh5", [](TEffectOperations& o) { o.Contrast2(0.3); }},
    {"TBXItem37", [](TEffectOperations& o) { o.WhiteBalance_AutoWhite(); }},
    {"TBXItem42", [](TEffectOperations& o) { o.WhiteBalance_GrayWorld(); }},
    {"removered", [](TEffectOperations& o) { o.RemoveRedEyes(); }},
};

}  // namespace

const std::vector<TEffectCommand>& EffectCommands() { return kCommands; }

// Compares names exactly, case included: "Autocrop" is found, "autocrop" is not. The pointer
// refers to the static table, so the caller must not delete it.
const TEffectCommand* FindEffectCommand(const std::string& item) {
  for (const TEffectCommand& c : kCommands)
    if (c.Item == item) return &c;
  return nullptr;
}

// Also serves PlanEffect as the test for a filter command: null is the ordinary answer for the
// other items.
const TIEFilter3x3* MenuFilterKernel(const std::string& item) {
  const auto it = kKernels.find(item);
  return it == kKernels.end() ? nullptr : &it->second;
}

int PromptNumber(const std::string& text) {
  int32_t value = 0;
  // On a refused text the result is a literal 0, not value, so nothing a failed parse may have
  // left there gets out. "16" gives 16, "abc" gives 0.
  return TFormValues::TextToInt(text, value) ? value : 0;
}

// Tries the kernels first, then kDirect, then the items that need a colour, a prompt or the
// options. Prompts are answered here, before the plan exists, so running Operation later asks
// nothing. An empty result stands for a preview command, a cancelled prompt or an item without an
// operation, and the caller can't tell these apart from the result alone.
std::optional<TEffectPlan> PlanEffect(const TEffectCommand& command, const TEffectInputs& inputs,
                                      TEffectPrompts& prompts) {
  // Tested before anything else, so a preview command never reaches a prompt.
  if (command.Frame == TEffectFrame::Preview) return std::nullopt;
  TEffectPlan plan;
  const std::string& item = command.Item;
  // Copied by value: the closures keep the colour of this moment, even if the inputs change or are
  // gone when the operation runs.
  const TColor color = inputs.DrawingColor;
  if (const TIEFilter3x3* kernel = MenuFilterKernel(item)) {
    // The closure owns a copy of the kernel, so the plan does not depend on the pointer.
    plan.Operation = [filter = *kernel](TEffectOperations& o) { o.ApplyFilter(filter); };
  } else if (const auto it = kDirect.find(item); it != kDirect.end()) {
    // Takes a copy of the stored function, its arguments already fixed: "TBXItem45" ends as
    // AutoSharp(68, 0.035).
    plan.Operation = it->second;
  } else if (item == "inner_shadow") {
    plan.Operation = [color](TEffectOperations& o) { o.AddInnerShadow(3.0, 2, 2, color); };
  } else if (item == "soft_shadow") {
    plan.Operation = [color](TEffectOperations& o) { o.AddSoftShadow(5.0, 4, 4, true, color, 100); };
  } else if (item == "TBXItem70") {
    const auto text = prompts.Input(inputs.ReduceColorsCaption, inputs.InsertColorsPrompt, "");
    // Only Cancel ends here. An empty text confirmed with OK is still an answer and goes on as the
    // number 0.
    if (!text) return std::nullopt;
    // The text is parsed while the closure is made, so only the number is carried along: "64"
    // becomes ConvertTo(64, false).
    plan.Operation = [n = PromptNumber(*text)](TEffectOperations& o) { o.ConvertTo(n, false); };
  } else if (item == "TBXItem39") {
    // The box starts with "1", so OK without typing gives a frequency of 1.
    const auto text = prompts.Input("Paint mark", "Frequency:", "1");
    if (!text) return std::nullopt;
    plan.Operation = [n = PromptNumber(*text), c = IETColor2TRGB(color)](TEffectOperations& o) { o.PaintMark(n, c); };
  } else if (item == "maketile") {
    // These are the dialog's starting values and also receive its answer, so they must be set
    // before the call.
    int columns = 1, rows = 1;
    if (!prompts.TileSize(columns, rows)) return std::nullopt;
    plan.Operation = [columns, rows](TEffectOperations& o) { o.MakeTile(columns, rows); };
    plan.SizeChanges = true;
    plan.SilentFailure = true;
    // The factors are repeated in the plan because the caller can't read them out of the closure.
    // With 2 columns and 3 rows, a 100 x 80 image is to become 200 x 240.
    plan.TileColumns = columns;
    plan.TileRows = rows;
  } else if (item == "Autocrop") {
    // Asks nothing although its row has the Prompt frame: the tolerance comes from the inputs, and
    // the drawing colour is passed as the background.
    plan.Operation = [tolerance = inputs.AutocropTolerance, c = IETColor2TRGB(color)](TEffectOperations& o) {
      o.AutoCrop(tolerance, true, c);
    };
    plan.SizeChanges = true;
    plan.Autocrop = true;
  } else {
    // Reached by an item that no table or branch above knows, for instance a new Direct row whose
    // operation has not been added.
    return std::nullopt;
  }
  return plan;
}

// Window languages other than these two get English dialogs, so a further translation needs its
// own line here.
TMsgLanguage EffectDialogLanguage(const std::string& language) {
  if (language == LangGerman) return msGerman;
  if (language == LangRussian) return msRussian;
  return msEnglish;
}
