#pragma once
// Shared by the icon tool's tests: the Qt application, the fixture modules,
// files and PIL read-backs.
#include <QApplication>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pefixture.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"
#include "ieimage/bitmap/iebitmap.h"

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "icontool_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A test folder with the fixture modules (i686.dll, x86_64.dll), a.ico (16,
// 32, 48, 256), b.ico (32), p32.png and q24.bmp, built once per process.
class IconFixtures {
public:
  static const IconFixtures* Get() {
    static const IconFixtures fixtures;  // its folder goes when the program ends
    return fixtures.Built ? &fixtures : nullptr;
  }
  std::string File(const std::string& name) const { return Dir.File(name); }

private:
  IconFixtures() : Built(HavePEFixtureTools() && BuildPEFixtures(Dir)) {}
  TempDir Dir;
  bool Built = false;
};

#define REQUIRE_ICON_FIXTURES(f)                                                   \
  const IconFixtures* f = IconFixtures::Get();                                     \
  if (!f) GTEST_SKIP() << "mingw-w64 binutils, icoutils or ImageMagick missing"

// What PIL decodes: for each (file, size) the image as RGBA bytes (ICO: the
// entry of that size; size 0: the file's image), all in one run. Empty when
// PIL is missing.
struct TPILImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> RGBA;
};
inline std::vector<TPILImage> PILDecode(const std::vector<std::pair<std::string, int>>& images) {
  const std::string py = PythonWithPIL();
  if (py.empty() || images.empty()) return {};
  const std::string script = images[0].first + ".pil.py";
  WriteText(script,
            "import sys\nfrom PIL import Image\na = sys.argv[1:]\n"
            "for i in range(0, len(a), 3):\n"
            "    im = Image.open(a[i])\n    s = int(a[i + 1])\n"
            "    if s: im = im.ico.getimage((s, s))\n"
            "    im = im.convert('RGBA')\n    open(a[i + 2], 'wb').write(im.tobytes())\n"
            "    print(im.size[0], im.size[1])\n");
  std::string args;
  for (size_t i = 0; i < images.size(); ++i)
    args += " '" + images[i].first + "' " + std::to_string(images[i].second) + " '" + script + std::to_string(i) + ".rgba'";
  std::istringstream sizes(RunOutput(py + " " + script + args));
  std::vector<TPILImage> out(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    sizes >> out[i].Width >> out[i].Height;
    out[i].RGBA = ReadWholeFile<std::vector<uint8_t>>(script + std::to_string(i) + ".rgba");
  }
  return out;
}

// The RGBA bytes of a picture with its alpha channel (255 without one).
inline std::vector<uint8_t> RGBABytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB p = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {p.r, p.g, p.b, static_cast<uint8_t>(b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255)});
    }
  return out;
}
