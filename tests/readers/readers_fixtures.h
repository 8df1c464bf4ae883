#pragma once
// Helpers of the readers' tests: pictures as plain RGB(A) bytes, files
// written in the simple netpbm forms, and the oracles' view of a file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "toolrun.h"

namespace readers_test {

using Bytes = std::vector<uint8_t>;

// A test picture: w x h pixels of n samples (1 gray, 3 RGB, 4 RGBA).
struct Picture {
  int W = 0, H = 0, N = 3;
  Bytes Data;
  uint8_t At(int x, int y, int c) const { return Data[(static_cast<size_t>(y) * W + x) * N + c]; }
};

// A picture whose samples differ from pixel to pixel and from row to row.
inline Picture Pattern(int w, int h, int n) {
  Picture p{w, h, n, Bytes(static_cast<size_t>(w) * h * n)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        p.Data[(static_cast<size_t>(y) * w + x) * n + c] =
            static_cast<uint8_t>(c == 3 ? 40 + 20 * ((x + y) % 10) : (x * 37 + y * 11 + c * 80) % 256);
  return p;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// PGM, PPM or PAM (with alpha) of the picture.
inline void WriteNetpbm(const std::string& path, const Picture& p) {
  std::string header;
  if (p.N == 4)
    header = "P7\nWIDTH " + std::to_string(p.W) + "\nHEIGHT " + std::to_string(p.H) +
             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  else
    header = (p.N == 1 ? "P5\n" : "P6\n") + std::to_string(p.W) + " " + std::to_string(p.H) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), p.Data.begin(), p.Data.end());
  WriteBytes(path, bytes);
}

// The file as ImageMagick reads it: RGB (or RGBA) bytes, 8 bits a sample.
inline Bytes OracleRGB(const std::string& path, bool alpha = false) {
  const std::string out = RunOutput("convert '" + path + "' -depth 8 " + (alpha ? "rgba:-" : "rgb:-"));
  return Bytes(out.begin(), out.end());
}

// The file as PIL reads it, as RGB bytes (empty without PIL).
inline Bytes PILRGB(const std::string& path) {
  if (PythonWithPIL().empty()) return {};
  const std::string out = RunOutput(PythonWithPIL() +
                                    " -c \"import sys; from PIL import Image; "
                                    "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
                                    path + "'");
  return Bytes(out.begin(), out.end());
}

// A bitmap's pixels as RGB (or RGBA) bytes.
inline Bytes BitmapRGB(const TBitmap& b, bool alpha = false) {
  const int n = alpha ? 4 : 3;
  Bytes out;
  out.reserve(static_cast<size_t>(b.Width()) * b.Height() * n);
  const auto& table = b.ColorTable();
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int x = 0; x < b.Width(); ++x) {
      uint8_t r = 0, g = 0, bl = 0, a = 255;
      auto entry = [&](unsigned i) {
        if (i < table.size()) r = table[i].rgbRed, g = table[i].rgbGreen, bl = table[i].rgbBlue;
      };
      switch (b.PixelFormat()) {
        case pf1bit: entry((row[x / 8] >> (7 - x % 8)) & 1); break;
        case pf4bit: entry(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4); break;
        case pf8bit: entry(row[x]); break;
        case pf24bit: bl = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2]; break;
        case pf32bit: bl = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3]; break;
        default: break;
      }
      out.push_back(r);
      out.push_back(g);
      out.push_back(bl);
      if (alpha) out.push_back(a);
    }
  }
  return out;
}

// The picture's pixels as RGB (or RGBA) bytes.
inline Bytes PictureRGB(const Picture& p, bool alpha = false) {
  Bytes out;
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      for (int c = 0; c < 3; ++c) out.push_back(p.At(x, y, p.N == 1 ? 0 : c));
      if (alpha) out.push_back(p.N == 4 ? p.At(x, y, 3) : 255);
    }
  return out;
}

// The largest difference of two byte runs of the same length (256: lengths differ).
inline int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Files of the readers' formats that no Debian tool writes.

inline void PutBE16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void AppendBE(Bytes& b, uint32_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Literal packets of the RLA code (a negative count, then the bytes).
inline Bytes RLALiterals(const uint8_t* p, int n) {
  Bytes out;
  for (int i = 0; i < n; i += 128) {
    const int k = std::min(128, n - i);
    out.push_back(static_cast<uint8_t>(-k));
    out.insert(out.end(), p + i, p + i + k);
  }
  return out;
}

// An RLA file of the picture (3 or 4 samples), rows stored in file order from
// the bottom when bottomUp.
inline Bytes MakeRLA(const Picture& p, bool bottomUp, const char* gamma = "") {
  Bytes h(740, 0);
  PutBE16(h, 10, p.W - 1);
  PutBE16(h, bottomUp ? 14 : 12, p.H - 1);
  PutBE16(h, 20, 3);
  PutBE16(h, 22, p.N == 4 ? 1 : 0);
  PutBE16(h, 26, 0xFFFE);
  std::memcpy(h.data() + 28, gamma, std::strlen(gamma));
  for (int i = 0; i < 4; ++i) h[140 + i] = 0xFF;  // job number -1
  std::memcpy(h.data() + 580, "rgb", 3);
  PutBE16(h, 658, 8);
  Bytes rows;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < p.H; ++i) {
    const int y = bottomUp ? p.H - 1 - i : i;
    offsets.push_back(static_cast<uint32_t>(740 + 4 * p.H + rows.size()));
    for (int c = 0; c < p.N; ++c) {
      Bytes plane;
      for (int x = 0; x < p.W; ++x) plane.push_back(p.At(x, y, c));
      const Bytes packed = RLALiterals(plane.data(), p.W);
      AppendBE(rows, static_cast<uint32_t>(packed.size()), 2);
      rows.insert(rows.end(), packed.begin(), packed.end());
    }
  }
  for (uint32_t o : offsets) AppendBE(h, o, 4);
  h.insert(h.end(), rows.begin(), rows.end());
  return h;
}

// A CUT file of an 8-bit picture (literal packets) and, when wanted, its
// palette file: entries from offset 40, never across a 512-byte block.
inline Bytes MakeCUT(const Picture& p) {
  Bytes f{static_cast<uint8_t>(p.W), static_cast<uint8_t>(p.W >> 8), static_cast<uint8_t>(p.H),
          static_cast<uint8_t>(p.H >> 8), 0, 0};
  for (int y = 0; y < p.H; ++y) {
    Bytes line;
    for (int x = 0; x < p.W; x += 127) {
      const int k = std::min(127, p.W - x);
      line.push_back(static_cast<uint8_t>(k));
      for (int i = 0; i < k; ++i) line.push_back(p.At(x + i, y, 0));
    }
    line.push_back(0);
    f.push_back(static_cast<uint8_t>(line.size()));
    f.push_back(static_cast<uint8_t>(line.size() >> 8));
    f.insert(f.end(), line.begin(), line.end());
  }
  return f;
}

}  // namespace readers_test
