#pragma once
// Shared by the tests of the GIF, BMP, PBM/PGM/PPM and WBMP codecs: a
// temporary folder, files, the Debian tools used as oracles, a progress record
// with its abort flag, and images as plain RGB bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

namespace gifbmp_fixture {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A shell command line built from our own paths; true on exit status 0.
inline bool Succeeds(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}
inline bool HaveTool(const std::string& name) { return Succeeds("command -v " + name); }

// A python3 that has PIL (the system one first), or empty.
inline const std::string& PythonWithPIL() {
  static const std::string python = [] {
    for (const char* p : {"/usr/bin/python3", "python3"})
      if (Succeeds(std::string(p) + " -c 'import PIL'")) return std::string(p);
    return std::string();
  }();
  return python;
}

class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "morvane-gifbmp-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
  fs::path FPath;
};

// A progress record with its own abort flag and the percentages reported.
struct TProgress {
  bool Aborting = false;
  std::vector<int> Reports;
  TIEProgressRecord Record;
  TProgress() {
    Record.AbortFlag = &Aborting;
    Record.Callback = [this](TObject*, int percent) { Reports.push_back(percent); };
  }
};

inline Bytes StreamBytes(TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Red, green, blue bytes of every pixel, top row first.
inline Bytes BitmapRGB(TIEBitmap& b) {
  Bytes out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}
// The same with the alpha channel (255 without one) as a fourth byte.
inline Bytes BitmapRGBA(TIEBitmap& b) {
  Bytes out;
  TIEBitmap* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel() : nullptr;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, alpha ? alpha->GetPixel_ie8(x, y) : uint8_t{255}});
    }
  return out;
}

// A bitmap of the given format filled by colour(x, y) (ie24RGB pixels; other
// formats through a conversion of that image).
template <class F> void FillRGB(TIEBitmap& b, int w, int h, F colour) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, colour(x, y));
}

// The raster of a P5 or P6 file made by a tool (maxval 255), as RGB bytes.
struct TRaster {
  int Width = 0, Height = 0;
  Bytes RGB;
};
inline TRaster ParsePNM(const Bytes& b) {
  TRaster r;
  size_t p = 0;
  std::vector<long> fields;
  std::string magic;
  while (p < b.size() && fields.size() < 3) {
    if (b[p] == '#') {
      while (p < b.size() && b[p] != '\n') ++p;
    } else if (std::isalnum(b[p])) {
      std::string t;
      while (p < b.size() && std::isalnum(b[p])) t.push_back(static_cast<char>(b[p++]));
      if (magic.empty()) magic = t;
      else fields.push_back(std::stol(t));
      continue;
    }
    ++p;
  }
  ++p;  // the byte after maxval
  if (fields.size() < 3 || (magic != "P5" && magic != "P6")) return r;
  r.Width = static_cast<int>(fields[0]);
  r.Height = static_cast<int>(fields[1]);
  for (size_t i = p; i < b.size(); ++i) {
    if (magic == "P5") r.RGB.insert(r.RGB.end(), {b[i], b[i], b[i]});
    else r.RGB.push_back(b[i]);
  }
  return r;
}

}  // namespace gifbmp_fixture
