#pragma once
// Helpers of the JPEG tests: files, PNM decoding of djpeg's output, pixels
// of a bitmap in file order, small images and JPEG byte surgery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../tiff/codecs_tiff_fixture.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"
#include "readfile.h"
#include "toolrun.h"

namespace jpeg_fixture {

using Bytes = std::vector<uint8_t>;
using tiff_fixture::TempDir;

// Runs a command line built from our own paths; true on exit 0.
inline bool Shell(const std::string& command) { return RunQuiet(command) == 0; }

// Where Debian's Go sources keep their JPEG test files (empty when absent).
inline std::string GoTestData() {
  for (const char* dir : {"/usr/share/go-1.19/src/image/testdata", "/usr/lib/go-1.19/src/image/testdata"}) {
    if (std::ifstream(std::string(dir) + "/video-001.jpeg").good()) return dir;
  }
  return "";
}

inline Bytes ReadBytes(const std::string& path) { return ReadWholeFile<Bytes>(path); }

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PGM (1 channel) or PPM (3 channels, R,G,B).
struct Pnm {
  int width = 0, height = 0, channels = 0;
  Bytes data;
};

inline Pnm ParsePnm(const Bytes& b) {
  Pnm p;
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return p;
  size_t i = 2;
  int values[3] = {};
  for (int& v : values) {
    while (i < b.size() && std::isspace(b[i])) ++i;
    while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
  }
  ++i;  // the single white space before the samples
  p.width = values[0];
  p.height = values[1];
  p.channels = b[1] == '5' ? 1 : 3;
  if (i <= b.size()) p.data.assign(b.begin() + std::ptrdiff_t(i), b.end());
  return p;
}

// djpeg's decoding of a file as PNM (extra options before the file name).
inline Pnm Djpeg(const std::string& file, const std::string& options, const TempDir& dir) {
  const std::string out = dir.File("djpeg.pnm");
  std::remove(out.c_str());
  Shell("djpeg -pnm " + options + " -outfile '" + out + "' '" + file + "'");
  return ParsePnm(ReadBytes(out));
}

// The bitmap's pixels in file order: gray bytes for ie8g, R,G,B for ie24RGB.
inline Bytes FilePixels(TIEBitmap& bitmap) {
  const size_t w = size_t(bitmap.GetWidth()), samples = bitmap.GetPixelFormat() == ie8g ? 1 : 3;
  Bytes out(w * samples * size_t(bitmap.GetHeight()));
  uint8_t* to = out.data();
  for (int y = 0; y < bitmap.GetHeight(); ++y, to += w * samples) {
    const uint8_t* row = bitmap.GetScanline(y);
    if (samples == 1) {
      std::copy(row, row + w, to);
    } else {
      for (size_t x = 0; x < w; ++x) {
        to[3 * x] = row[3 * x + 2];
        to[3 * x + 1] = row[3 * x + 1];
        to[3 * x + 2] = row[3 * x];
      }
    }
  }
  return out;
}

// A smooth colour picture with some edges, ie24RGB.
inline void MakePicture(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uint8_t(x * 255 / std::max(width - 1, 1));         // blue
      row[3 * x + 1] = uint8_t(y * 255 / std::max(height - 1, 1));    // green
      row[3 * x + 2] = uint8_t(((x / 8 + y / 8) % 2) ? 220 : 40);     // red
    }
  }
}

struct Loaded {
  int rows = 0;
  bool aborted = false;
};

// ReadJPEGStream as the I/O object's ordinary loads call it.
inline Loaded Decode(const Bytes& file, TIEBitmap& bitmap, TIOParamsVals& params, bool nativeFormat = false,
                     bool paramsOnly = false) {
  TMemoryStream stream(file);
  Loaded result;
  TIEProgressRecord progress;
  progress.AbortFlag = &result.aborted;
  result.rows = ReadJPEGStream(stream, nullptr, bitmap, params, progress, paramsOnly, false, true, false, true, true,
                               -1, nativeFormat);
  return result;
}

inline Bytes Encode(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  TMemoryStream stream;
  bool flag = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &flag;
  WriteJPEGStream(stream, bitmap, params, progress);
  if (aborted) *aborted = flag;
  return stream.Bytes();
}

// Where the first segment of the code starts among the header's segments, 0
// when there is none.
inline size_t FindSegment(const Bytes& jpeg, uint8_t code) {
  for (size_t pos = 2; pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF;) {
    if (jpeg[pos + 1] == code) return pos;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  return 0;
}

// A progress record that keeps the percentages reported and sets its abort
// flag once one reaches abortAt (above 100: never).
struct TAbortAt {
  explicit TAbortAt(int abortAt) {
    Record.AbortFlag = &Aborted;
    Record.Callback = [this, abortAt](TObject*, int percent) {
      Seen.push_back(percent);
      if (percent >= abortAt) Aborted = true;
    };
  }
  TAbortAt(const TAbortAt&) = delete;
  TAbortAt& operator=(const TAbortAt&) = delete;
  bool Aborted = false;
  std::vector<int> Seen;
  TIEProgressRecord Record;
};

// A JPEG segment: FF, code, big-endian length, payload.
inline Bytes Segment(uint8_t code, const Bytes& payload) {
  const size_t length = payload.size() + 2;
  Bytes s = {0xFF, code, uint8_t(length >> 8), uint8_t(length)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Inserts segments right after SOI.
inline Bytes InsertAfterSOI(const Bytes& jpeg, const Bytes& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The segments before the first scan: (code, payload), in file order.
inline std::vector<std::pair<uint8_t, Bytes>> HeaderSegments(const Bytes& jpeg) {
  std::vector<std::pair<uint8_t, Bytes>> list;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    if (jpeg[pos + 1] == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    list.emplace_back(jpeg[pos + 1], Bytes(jpeg.begin() + std::ptrdiff_t(pos + 4),
                                           jpeg.begin() + std::ptrdiff_t(pos + 2 + length)));
    pos += 2 + length;
  }
  return list;
}

}  // namespace jpeg_fixture
