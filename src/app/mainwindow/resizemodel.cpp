/*
 * Keeps four edit texts, their held positions and the resulting size in step. Each text change
 * goes through SetText, which updates the position and calls SyncFrom; that rewrites the partner
 * edit through SetText again and then derives the new size. FSyncing ends this recursion, so a
 * partner never writes back to the edit that caused it.
 */
#include "app/mainwindow/resizemodel.h"

#include <algorithm>
#include <cmath>

#include "platform/formstorage.h"
#include "ieimage/core/ieutils.h"

namespace {


bool ToInt(const std::string& text, int& value) {
  int32_t v = 0;
  if (!TFormValues::TextToInt(text, v)) return false;
  value = v;
  return true;
}

// The up-downs' ranges: pixels 0..32000, percent 1..32000.
int HoldInRange(TResizeModel::TEdit edit, int value) {
  return std::clamp(value, edit <= TResizeModel::Height ? 0 : 1, 32000);
}

}  // namespace

TResizeModel::TResizeModel() = default;

// FSyncing stays set so that the four texts do not rescale one another. The new size is assigned
// directly at the end because positions stop at 32000: an image 40000 wide would otherwise start
// as 32000.
void TResizeModel::Show(int origWidth, int origHeight) {
  FOrigWidth = origWidth;
  FOrigHeight = origHeight;
  FSyncing = true;
  SetText(Width, std::to_string(origWidth));
  SetText(Height, std::to_string(origHeight));
  SetText(WidthPercent, "100");
  SetText(HeightPercent, "100");
  FSyncing = false;
  FNewWidth = origWidth;
  FNewHeight = origHeight;
}

void TResizeModel::SetText(TEdit edit, const std::string& text) {
  if (FText[edit] == text) return;  // an edit signals only a change
  FText[edit] = text;
  int value;
  if (ToInt(text, value)) FPosition[edit] = HoldInRange(edit, value);
  SyncFrom(edit);
}

void TResizeModel::SyncFrom(TEdit edit) {
  int value = 0;
  const bool number = ToInt(FText[edit], value);
  if (AspectLock && !FSyncing) {
    FSyncing = true;
    // With a 1000 x 750 image, width 500 gives 500 * 750 / 1000 = 375. A text that is no number
    // counts as 0, and an original side of 0 skips the division.
    if (edit == Width && FOrigWidth != 0)
      SetText(Height, std::to_string(IERoundHalfEven(static_cast<double>(number ? value : 0) * FOrigHeight / FOrigWidth)));
    else if (edit == Height && FOrigHeight != 0)
      SetText(Width, std::to_string(IERoundHalfEven(static_cast<double>(number ? value : 0) * FOrigWidth / FOrigHeight)));
    else if (edit == WidthPercent) SetText(HeightPercent, FText[edit]);
    else if (edit == HeightPercent) SetText(WidthPercent, FText[edit]);
    FSyncing = false;
  }
  if (edit <= Height) {
    FNewWidth = FPosition[Width];
    FNewHeight = FPosition[Height];
  } else {
    // 50 percent of 1001 pixels is 500.5, which rounds to 500.
    FNewWidth = IERoundHalfEven(static_cast<double>(FPosition[WidthPercent]) * FOrigWidth / 100);
    FNewHeight = IERoundHalfEven(static_cast<double>(FPosition[HeightPercent]) * FOrigHeight / 100);
  }
}

void TResizeModel::Preset(int width, int height) {
  SetText(Width, std::to_string(width));
  // Under the lock SetText has already derived the height: on a 1000 x 500 image the preset 640 x
  // 480 becomes 640 x 320.
  if (!AspectLock) SetText(Height, std::to_string(height));
  PixelMode = true;
}

bool TResizeModel::Half() {
  int w, h = 0;
  // Both texts are tested before either is written, so a bad height cannot leave just the width
  // halved.
  if (!ToInt(FText[Width], w) || (!AspectLock && !ToInt(FText[Height], h))) return false;
  SetText(Width, std::to_string(IERoundHalfEven(w / 2.0)));
  if (!AspectLock) SetText(Height, std::to_string(IERoundHalfEven(h / 2.0)));
  PixelMode = true;
  return true;
}

bool TResizeModel::Double() {
  int w, h = 0;
  if (!ToInt(FText[Width], w) || (!AspectLock && !ToInt(FText[Height], h))) return false;
  // Widened to 64 bits because twice 2000000000 does not fit an int.
  SetText(Width, std::to_string(static_cast<int64_t>(w) * 2));
  if (!AspectLock) SetText(Height, std::to_string(static_cast<int64_t>(h) * 2));
  PixelMode = true;
  return true;
}

std::string TResizeModel::OldSizeText(const std::string& prefix) const {
  return prefix + std::to_string(FOrigWidth) + " x " + std::to_string(FOrigHeight);
}

std::string TResizeModel::NewSizeText(const std::string& prefix) const {
  return prefix + std::to_string(FNewWidth) + " x " + std::to_string(FNewHeight);
}

std::string TResizeModel::Entry() const { return std::to_string(FNewWidth) + "x" + std::to_string(FNewHeight); }

std::optional<std::pair<int, int>> ParseResizeEntry(const std::string& entry) {
  const size_t x = entry.find('x');
  // Without this return, x + 1 would wrap to 0 and the whole text would be read as both numbers.
  if (x == std::string::npos) return std::nullopt;
  int w = 0, h = 0;
  if (!ToInt(entry.substr(0, x), w)) w = 0;
  if (!ToInt(entry.substr(x + 1), h)) h = 0;
  return std::make_pair(w, h);
}
