#pragma once
// Shared by the JPEG 2000, DICOM and camera RAW tests: binary PNM/PAM files
// (what the Debian tools read and write), a read through a codec into a
// bitmap, and bitmap-to-samples comparisons.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace j2kdcm_fixture {
// Runs a command line built only from our own paths; true on exit 0.
inline bool RunTool(const std::string& command) { return RunQuiet(command) == 0; }
using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) { return ReadWholeFile<Bytes>(path); }
inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A PGM (depth 1), PPM (depth 3) or PAM (any depth) image; samples row after
// row, interleaved.
struct Pnm {
  int width = 0, height = 0, depth = 0, maxval = 255;
  std::vector<uint32_t> samples;
  uint32_t At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * depth + c]; }
};

inline Pnm ReadPnm(const std::string& path) {
  Bytes b = ReadFile(path);
  Pnm p;
  if (b.size() < 3 || b[0] != 'P') return p;
  size_t at = 2;
  auto token = [&]() {
    std::string t;
    while (at < b.size()) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
      } else if (isspace(b[at])) {
        if (!t.empty()) break;
        ++at;
      } else {
        t += char(b[at++]);
      }
    }
    return t;
  };
  if (b[1] == '7') {
    for (std::string t = token(); !t.empty() && t != "ENDHDR"; t = token()) {
      if (t == "WIDTH") p.width = std::stoi(token());
      else if (t == "HEIGHT") p.height = std::stoi(token());
      else if (t == "DEPTH") p.depth = std::stoi(token());
      else if (t == "MAXVAL") p.maxval = std::stoi(token());
      else if (t == "TUPLTYPE") token();
    }
  } else {
    p.depth = b[1] == '5' ? 1 : 3;
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    p.maxval = std::stoi(token());
  }
  ++at;  // the single white-space byte before the samples
  const size_t n = size_t(p.width) * p.height * p.depth;
  const int bytes = p.maxval > 255 ? 2 : 1;
  if (at + n * bytes > b.size()) return Pnm{};
  p.samples.resize(n);
  for (size_t i = 0; i < n; ++i)
    p.samples[i] = bytes == 1 ? b[at + i] : uint32_t(b[at + 2 * i]) << 8 | b[at + 2 * i + 1];
  return p;
}

inline void WritePnm(const std::string& path, const Pnm& p) {
  std::ostringstream h;
  if (p.depth == 1 || p.depth == 3)
    h << (p.depth == 1 ? "P5\n" : "P6\n") << p.width << " " << p.height << "\n" << p.maxval << "\n";
  else
    h << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH " << p.depth << "\nMAXVAL " << p.maxval
      << "\nTUPLTYPE " << (p.depth == 4 ? "RGB_ALPHA" : "GRAYSCALE_ALPHA") << "\nENDHDR\n";
  std::string s = h.str();
  Bytes b(s.begin(), s.end());
  for (uint32_t v : p.samples) {
    if (p.maxval > 255) b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  WriteFile(path, b);
}

// A reader's outcome: the bitmap, the record and whether it aborted.
struct Loaded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord Progress() {
    TIEProgressRecord r;
    r.AbortFlag = &aborted;
    return r;
  }
};

// A JPEG 2000 encoding of bitmap (format 0 JP2, 1 code stream) and whether
// the writer aborted.
struct J2000Written {
  Bytes bytes;
  bool aborted = false;
};
inline J2000Written WriteJ2000(TIEBitmap& bitmap, TIOParamsVals& params, int format) {
  J2000Written out;
  TMemoryStream s;
  TIEProgressRecord progress;
  progress.AbortFlag = &out.aborted;
  WriteJ2000Stream(s, bitmap, params, format, progress);
  out.bytes = s.Bytes();
  return out;
}
// Reads JPEG 2000 bytes into a Loaded.
inline void ReadJ2000(Loaded& out, const Bytes& bytes, bool parametersOnly = false) {
  TMemoryStream s(bytes);
  TIEProgressRecord progress = out.Progress();
  ReadJ2000Stream(s, out.bitmap, out.params, progress, parametersOnly);
}

// Red, green, blue (or the gray level three times) of pixel (x, y) of an
// ie24RGB bitmap as the PNM sample order has them.
inline uint32_t BitmapSample(TIEBitmap& bmp, int x, int y, int c) {
  const uint8_t* px = bmp.GetScanline(y) + 3 * x;
  return px[2 - c];
}

// Number of samples of the ie24RGB bitmap that differ from the PPM's (or, for
// a PGM, from its gray level in every channel) by more than tolerance.
inline int CountDifferences(TIEBitmap& bmp, const Pnm& ref, int tolerance = 0) {
  if (bmp.GetWidth() != ref.width || bmp.GetHeight() != ref.height) return -1;
  int bad = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int want = int(ref.At(x, y, ref.depth >= 3 ? c : 0));
        if (std::abs(int(BitmapSample(bmp, x, y, c)) - want) > tolerance) ++bad;
      }
  return bad;
}

}  // namespace j2kdcm_fixture
