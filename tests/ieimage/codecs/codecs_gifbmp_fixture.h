#pragma once
// Shared by the tests of the GIF, BMP, PBM/PGM/PPM and WBMP codecs and their
// I/O members: files, the Debian tools used as oracles, a progress record with
// its abort flag, images as plain RGB bytes, and GIF files built by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/gif/giflzw.h"
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace gifbmp_fixture {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const fs::path& p) { return ReadWholeFile<Bytes>(p); }
inline void WriteBytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}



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

// ---- GIF files built block by block

struct TFrameSpec {
  int X = 0, Y = 0, W = 1, H = 1;
  Bytes Indexes;             // W x H
  Bytes LocalTable;          // r, g, b per entry; empty: none
  bool Interlaced = false;
  bool Control = false;      // a graphic control extension in front
  uint8_t Packed = 0;        // its packed byte
  uint16_t Delay = 0;
  uint8_t Transparent = 0;
  int Bits = 2;              // LZW code size
};

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline int TableBits(size_t entries) {
  int n = 1;
  while ((size_t{1} << n) < entries) ++n;
  return n;
}

inline Bytes LZW(const Bytes& indexes, int w, int h, bool interlaced, int bits) {
  TMemoryStream s;
  GIFLZWCompress(s, h, w, interlaced, indexes.data(), bits);
  return StreamBytes(s);
}

inline void AppendFrame(Bytes& b, const TFrameSpec& f) {
  if (f.Control) {
    b.insert(b.end(), {0x21, 0xF9, 4, f.Packed});
    Put16(b, f.Delay);
    b.insert(b.end(), {f.Transparent, 0});
  }
  b.push_back(0x2C);
  Put16(b, f.X);
  Put16(b, f.Y);
  Put16(b, f.W);
  Put16(b, f.H);
  uint8_t packed = f.Interlaced ? 0x40 : 0;
  if (!f.LocalTable.empty()) packed |= 0x80 | (TableBits(f.LocalTable.size() / 3) - 1);
  b.push_back(packed);
  b.insert(b.end(), f.LocalTable.begin(), f.LocalTable.end());
  const Bytes data = LZW(f.Indexes, f.W, f.H, f.Interlaced, f.Bits);
  b.insert(b.end(), data.begin(), data.end());
}

// Header, logical screen and global table (r, g, b per entry, padded to a power of two).
inline Bytes GIFHead(int w, int h, Bytes table, uint8_t background = 0, uint8_t ratio = 0, const char* version = "GIF89a") {
  Bytes b(version, version + 6);
  Put16(b, w);
  Put16(b, h);
  uint8_t packed = 0;
  if (!table.empty()) {
    const int n = TableBits(table.size() / 3);
    table.resize(size_t{3} << n, 0);
    packed = static_cast<uint8_t>(0x80 | (n - 1));
  }
  b.insert(b.end(), {packed, background, ratio});
  b.insert(b.end(), table.begin(), table.end());
  return b;
}

inline void Comment(Bytes& b, const std::vector<std::string>& subBlocks) {
  b.insert(b.end(), {0x21, 0xFE});
  for (const auto& s : subBlocks) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  b.push_back(0);
}

}  // namespace gifbmp_fixture
