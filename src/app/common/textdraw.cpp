/*
 * Passes text drawing and measuring to the text module, which is loaded on the first call that
 * needs it and then kept in gText. A caption goes through TextBoxRect, which measures the lines
 * and places the box; AddTextBox then blends the box colour into the image and has
 * DrawTextLinesOpaque put the glyphs on top. Calls into the module run under gTextLock.
 */
#include "app/common/textdraw.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "app/common/imagecompose.h"
#include "app/common/textmodule/textmodule.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iecoloradjust.h"
#include "platform/exception.h"
#include "platform/plugin.h"

namespace {

struct TTextModule {
  void* Handle = nullptr;
  decltype(&MorvaneDrawText) Draw = nullptr;
  decltype(&MorvaneMeasureTextLines) Measure = nullptr;
  decltype(&MorvaneDrawTextLinesOpaque) DrawLines = nullptr;
  decltype(&MorvaneReleaseText) Release = nullptr;
};

// Guards gText and the module's own state. It is not recursive, so TextBoxRect and AddTextBox,
// which call functions that take it, must not hold it themselves.
std::mutex gTextLock;
TTextModule gText;

// The module beside the program, opened by its absolute path on first use.
const TTextModule& TextModule() {
  // gText is assigned only after all four functions are found, so a failed load leaves it empty
  // and the next call tries again. The caller holds gTextLock.
  if (gText.Handle) return gText;
  std::string path;
  void* handle = IEOpenProgramModule(kMorvaneTextModule, path);
  if (!handle) throw Exception("text cannot be drawn: " + path + " cannot be loaded");
  TTextModule m;
  m.Handle = handle;
  const auto find = [handle](auto& function, const char* name) { return IEFindSymbol(handle, function, name); };
  if (!find(m.Draw, "MorvaneDrawText") || !find(m.Measure, "MorvaneMeasureTextLines") ||
      !find(m.DrawLines, "MorvaneDrawTextLinesOpaque") || !find(m.Release, "MorvaneReleaseText")) {
    ::dlclose(handle);
    throw Exception("text cannot be drawn: " + path + " is not the text module");
  }
  return gText = m;
}

// The module reaches pixels only through this callback and counts 3 bytes to a pixel, which is why
// the drawing functions turn away formats other than ie24RGB.
uint8_t* BitmapRow(void* image, int y) { return static_cast<TIEBitmap*>(image)->GetScanline(y); }

// The pointers borrow from lines, which must stay unchanged until the module call returns.
std::vector<const char*> LinePointers(const std::vector<std::string>& lines) {
  std::vector<const char*> pointers;
  for (const std::string& line : lines) pointers.push_back(line.c_str());
  return pointers;
}

}  // namespace

void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text) {
  // Another format is left undrawn without an error, and the module is not loaded for it.
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  std::lock_guard<std::mutex> lock(gTextLock);
  TextModule().Draw(&bitmap, BitmapRow, bitmap.GetWidth(), bitmap.GetHeight(), x, y, font.c_str(), style, size,
                    color, text.c_str());
}

TTextBoxMetrics MeasureTextLines(const std::string& font, int size, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(gTextLock);
  const std::vector<const char*> pointers = LinePointers(lines);
  TTextBoxMetrics result;
  TextModule().Measure(font.c_str(), size, pointers.data(), static_cast<int>(pointers.size()), &result.Width,
                       &result.LineHeight);
  return result;
}

void DrawTextLinesOpaque(TIEBitmap& bitmap, int x, int y, int boxWidth, int boxHeight, uint32_t background,
                         const std::string& font, int size, uint32_t color, const std::vector<std::string>& lines,
                         int lineHeight, int indent) {
  if (bitmap.GetPixelFormat() != ie24RGB || boxWidth <= 0 || boxHeight <= 0) return;
  std::lock_guard<std::mutex> lock(gTextLock);
  const std::vector<const char*> pointers = LinePointers(lines);
  TextModule().DrawLines(&bitmap, BitmapRow, bitmap.GetWidth(), bitmap.GetHeight(), x, y, boxWidth, boxHeight,
                         background, font.c_str(), size, color, pointers.data(), static_cast<int>(pointers.size()),
                         lineHeight, indent);
}

TTextBoxRect TextBoxRect(const TTextBox& box, int imageWidth, int imageHeight) {
  // A full-width box needs only the line height: its lines are not measured.
  const TTextBoxMetrics metrics = MeasureTextLines(box.Font, box.Size, box.FullWidth ? std::vector<std::string>() : box.Lines);
  TTextBoxRect r;
  // The 8 pixels are the indent of 4 that AddTextBox passes, once on each side.
  r.Width = box.FullWidth ? imageWidth : metrics.Width + 8;
  r.Height = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(box.Lines.size()) * metrics.LineHeight, INT32_MAX));
  // Three lines of 20 on an image 100 high give Top 40; a box taller than the image gets a
  // negative Top, which AddTextBox clips.
  if (box.Place == TTextBoxPlace::Bottom) r.Top = imageHeight - r.Height;
  if (box.Place == TTextBoxPlace::Custom) {
    r.Left = box.X;
    r.Top = box.Y;
  }
  return r;
}

TTextBoxRect AddTextBox(TIEBitmap& image, const TTextBox& box) {
  const TTextBoxRect r = TextBoxRect(box, image.GetWidth(), image.GetHeight());
  if (r.Width <= 0 || r.Height <= 0) return r;
  // Must come before the drawing, which ignores other formats; an empty box has already returned,
  // leaving the image's format alone.
  To24Bit(image);
  // The box blends with the part of the image under it (outside it the
  // blend would give the image back unchanged).
  const int x1 = std::max(r.Left, 0), y1 = std::max(r.Top, 0);
  // The sums are 64-bit so that a far-off custom place cannot overflow. With Left -10, Width 50
  // and an image 30 wide, x1 is 0 and x2 is min(30, 40) = 30.
  const int x2 = static_cast<int>(std::min<int64_t>(image.GetWidth(), int64_t{r.Left} + r.Width));
  const int y2 = static_cast<int>(std::min<int64_t>(image.GetHeight(), int64_t{r.Top} + r.Height));
  if (x2 > x1 && y2 > y1) {
    TIEBitmap fill;
    NewPicture(fill, x2 - x1, y2 - y1, box.BoxColor);
    IEMergeWorker(image, fill, box.Transparency, x1, y1, x2, y2, {}, nullptr);
  }
  // Gives back the measured line height without measuring again: 3 lines of 20 make 60, and 60 / 3
  // is 20.
  const int lineHeight = box.Lines.empty() ? 0 : r.Height / static_cast<int>(box.Lines.size());
  // Takes the whole box, not the clipped one, so that lines keep their places when the box starts
  // outside the image.
  DrawTextLinesOpaque(image, r.Left, r.Top, r.Width, r.Height, box.BoxColor, box.Font, box.Size, box.TextColor,
                      box.Lines, lineHeight, 4);
  return r;
}

void ReleaseTextDrawing() {
  std::lock_guard<std::mutex> lock(gTextLock);
  // The handle and function pointers stay valid, so a later draw reuses them and the module makes
  // a new application object.
  if (gText.Handle) gText.Release();  // the module stays loaded: Qt does not unload cleanly
}
