#pragma once
// Shared by the icon tool's tests: the Qt application, the fixture modules,
// files and PIL read-backs.
#include <QApplication>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pefixture.h"
#include "tempdir.h"
#include "toolrun.h"

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "icontool_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A test folder with the fixture modules (i686.dll, x86_64.dll), a.ico (16,
// 32, 48, 256), b.ico (32), p32.png and q24.bmp, built once per process.
class IconFixtures {
public:
  static const IconFixtures* Get() {
    static IconFixtures* fixtures = [] {
      auto* f = new IconFixtures;
      f->Built = HavePEFixtureTools() && BuildPEFixtures(f->Dir);
      return f;
    }();
    return fixtures->Built ? fixtures : nullptr;
  }
  std::string File(const std::string& name) const { return Dir.File(name); }

private:
  TempDir Dir;
  bool Built = false;
};

#define REQUIRE_ICON_FIXTURES(f)                                                   \
  const IconFixtures* f = IconFixtures::Get();                                     \
  if (!f) GTEST_SKIP() << "mingw-w64 binutils, icoutils or ImageMagick missing"

// "w h r g b a" of every pixel of image index of a file, as PIL decodes it
// (ICO: the entry of that size).
inline std::string PILPixels(const std::string& file, int size = 0) {
  const std::string py = PythonWithPIL();
  if (py.empty()) return {};
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
      "s = int(sys.argv[2])\n"
      "if s: im = im.ico.getimage((s, s))\n"
      "im = im.convert('RGBA')\nprint(im.size[0], im.size[1])\n"
      "print(' '.join('%d,%d,%d,%d' % p for p in im.getdata()))\n";
  const std::string scriptFile = file + ".pil.py";
  WriteText(scriptFile, script);
  return RunOutput(py + " " + scriptFile + " '" + file + "' " + std::to_string(size));
}
