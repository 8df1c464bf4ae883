#include "app/common/textdraw.h"

#include <dlfcn.h>

#include <mutex>

#include "app/common/textmodule/textmodule.h"
#include "ieimage/bitmap/iebitmap.h"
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

std::mutex gTextLock;
TTextModule gText;

// The module beside the program, opened by its absolute path on first use.
const TTextModule& TextModule() {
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

uint8_t* BitmapRow(void* image, int y) { return static_cast<TIEBitmap*>(image)->GetScanline(y); }

std::vector<const char*> LinePointers(const std::vector<std::string>& lines) {
  std::vector<const char*> pointers;
  for (const std::string& line : lines) pointers.push_back(line.c_str());
  return pointers;
}

}  // namespace

void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text) {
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

void ReleaseTextDrawing() {
  std::lock_guard<std::mutex> lock(gTextLock);
  if (gText.Handle) gText.Release();  // the module stays loaded: Qt does not unload cleanly
}
