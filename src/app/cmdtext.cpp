#include "app/cmdtext.h"

#include <dlfcn.h>

#include <mutex>

#include "app/textmodule/textmodule.h"
#include "ieimage/bitmap/iebitmap.h"
#include "platform/exception.h"
#include "platform/sysinfo.h"

namespace {

struct TTextModule {
  void* Handle = nullptr;
  decltype(&MorvaneDrawText) Draw = nullptr;
  decltype(&MorvaneReleaseText) Release = nullptr;
};

std::mutex gTextLock;
TTextModule gText;

// The module beside the program, opened by its absolute path on first use.
const TTextModule& TextModule() {
  if (gText.Handle) return gText;
  const std::string path = SysProgramFolder() + kMorvaneTextModule;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw Exception("text cannot be drawn: " + path + " cannot be loaded");
  TTextModule m{handle, reinterpret_cast<decltype(&MorvaneDrawText)>(::dlsym(handle, "MorvaneDrawText")),
                reinterpret_cast<decltype(&MorvaneReleaseText)>(::dlsym(handle, "MorvaneReleaseText"))};
  if (!m.Draw || !m.Release) {
    ::dlclose(handle);
    throw Exception("text cannot be drawn: " + path + " is not the text module");
  }
  return gText = m;
}

uint8_t* BitmapRow(void* image, int y) { return static_cast<TIEBitmap*>(image)->GetScanline(y); }

}  // namespace

void DrawTextOnBitmap(TIEBitmap& bitmap, int x, int y, const std::string& font, int style, int size,
                      uint32_t color, const std::string& text) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  std::lock_guard<std::mutex> lock(gTextLock);
  TextModule().Draw(&bitmap, BitmapRow, bitmap.GetWidth(), bitmap.GetHeight(), x, y, font.c_str(), style, size,
                    color, text.c_str());
}

void ReleaseTextDrawing() {
  std::lock_guard<std::mutex> lock(gTextLock);
  if (gText.Handle) gText.Release();  // the module stays loaded: Qt does not unload cleanly
}
