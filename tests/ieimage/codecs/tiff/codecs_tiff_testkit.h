#pragma once
// Test kit of the TIFF codec tests: a builder of small TIFF files with any
// tags, byte order and directory links, loading and saving through the codec,
// and the reference pixels of Debian's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs_tiff_fixture.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"
#include "readfile.h"

namespace tiff_kit {

// A shell command line built from our own paths; true on exit 0.
inline bool Shell(const std::string& command) { return Succeeds(command); }
using tiff_fixture::TempDir;

// ---- building files

class TiffBuilder {
public:
  explicit TiffBuilder(bool bigEndian = false) : Big(bigEndian) {}

  // Bytes placed after the header; returns their offset.
  uint32_t Blob(const std::vector<uint8_t>& bytes) {
    const auto at = static_cast<uint32_t>(8 + Blobs.size());
    Blobs.insert(Blobs.end(), bytes.begin(), bytes.end());
    if (Blobs.size() % 2) Blobs.push_back(0);
    return at;
  }
  // A new directory in the main chain (Chained) or outside it; returns its index.
  int Directory(bool chained = true) {
    Dirs.push_back({});
    Dirs.back().Chained = chained;
    return static_cast<int>(Dirs.size()) - 1;
  }
  // Entries of the last directory made.
  void Values(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    const int size = type == 3 || type == 8 ? 2 : type == 1 || type == 2 || type == 6 || type == 7 ? 1 : 4;
    std::vector<uint8_t> data;
    for (uint32_t v : values) Put(data, v, size);
    Raw(tag, type, static_cast<uint32_t>(values.size()), data);
  }
  void Short(uint16_t tag, const std::vector<uint32_t>& v) { Values(tag, 3, v); }
  void Long(uint16_t tag, const std::vector<uint32_t>& v) { Values(tag, 4, v); }
  void Rational(uint16_t tag, uint32_t num, uint32_t den, uint16_t type = 5) { Values(tag, type, {num, den}), Dirs.back().Entries.back().Count = 1; }
  void Ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> d(text.begin(), text.end());
    d.push_back(0);
    Raw(tag, 2, static_cast<uint32_t>(d.size()), d);
  }
  // Bytes as they stand in the file (byte order not applied).
  // An entry of a tag already there replaces it.
  void Raw(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& data) {
    Add({tag, type, count, data, -1});
  }
  // A LONG whose value is the offset of directory dir.
  void Link(uint16_t tag, int dir, uint16_t type = 4) { Add({tag, type, 1, {}, dir}); }
  // The next-directory link of directory from points at directory to (cycles).
  void NextOf(int from, int to) { Dirs[static_cast<size_t>(from)].Next = to; }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> b = {uint8_t(Big ? 'M' : 'I'), uint8_t(Big ? 'M' : 'I')};
    Put(b, 42, 2);
    Put(b, 0, 4);  // first directory, set below
    b.insert(b.end(), Blobs.begin(), Blobs.end());
    // Directory offsets: each directory's out-of-line data, then the directory.
    std::vector<uint32_t> at(Dirs.size());
    std::vector<std::vector<uint8_t>> blocks(Dirs.size());
    uint32_t pos = static_cast<uint32_t>(b.size());
    for (size_t d = 0; d < Dirs.size(); ++d) {
      uint32_t data = 0;
      for (const auto& e : Dirs[d].Entries)
        if (e.Data.size() > 4) data += static_cast<uint32_t>((e.Data.size() + 1) & ~size_t{1});
      at[d] = pos + data;
      pos = at[d] + 2 + 12 * static_cast<uint32_t>(Dirs[d].Entries.size()) + 4;
    }
    for (size_t d = 0; d < Dirs.size(); ++d) {
      std::vector<uint8_t> dir;
      uint32_t dataAt = static_cast<uint32_t>(b.size());
      std::vector<uint8_t> data;
      auto sorted = Dirs[d].Entries;
      std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& x, const Entry& y) { return x.Tag < y.Tag; });
      Put(dir, static_cast<uint32_t>(sorted.size()), 2);
      for (const auto& e : sorted) {
        Put(dir, e.Tag, 2);
        Put(dir, e.Type, 2);
        Put(dir, e.Count, 4);
        if (e.Dir >= 0) {
          Put(dir, at[static_cast<size_t>(e.Dir)], 4);
        } else if (e.Data.size() <= 4) {
          std::vector<uint8_t> field = e.Data;
          field.resize(4, 0);
          dir.insert(dir.end(), field.begin(), field.end());
        } else {
          Put(dir, dataAt + static_cast<uint32_t>(data.size()), 4);
          data.insert(data.end(), e.Data.begin(), e.Data.end());
          if (data.size() % 2) data.push_back(0);
        }
      }
      int next = Dirs[d].Next;
      if (next == -2) {  // the following chained directory
        next = -1;
        for (size_t k = d + 1; k < Dirs.size(); ++k)
          if (Dirs[k].Chained) {
            next = static_cast<int>(k);
            break;
          }
        if (!Dirs[d].Chained) next = -1;
      }
      Put(dir, next >= 0 ? at[static_cast<size_t>(next)] : 0, 4);
      b.insert(b.end(), data.begin(), data.end());
      b.insert(b.end(), dir.begin(), dir.end());
    }
    for (size_t d = 0; d < Dirs.size(); ++d)
      if (Dirs[d].Chained) {
        std::vector<uint8_t> first;
        Put(first, at[d], 4);
        std::copy(first.begin(), first.end(), b.begin() + 4);
        break;
      }
    return b;
  }

  void Put(std::vector<uint8_t>& b, uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * (Big ? size - 1 - i : i))));
  }

private:
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Data;
    int Dir;
  };
  void Add(Entry e) {
    auto& list = Dirs.back().Entries;
    for (auto& old : list)
      if (old.Tag == e.Tag) return void(old = std::move(e));
    list.push_back(std::move(e));
  }
  struct Dir {
    std::vector<Entry> Entries;
    bool Chained = true;
    int Next = -2;
  };
  bool Big;
  std::vector<uint8_t> Blobs;
  std::vector<Dir> Dirs;
};

// A one-strip page of the given layout; strip holds the encoded rows.
inline std::vector<uint8_t> OneStripTiff(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples,
                                         uint32_t photometric, uint32_t compression, const std::vector<uint8_t>& strip,
                                         const std::function<void(TiffBuilder&)>& more = nullptr, bool big = false) {
  TiffBuilder t(big);
  const uint32_t at = t.Blob(strip);
  t.Directory();
  t.Long(256, {width});
  t.Long(257, {height});
  t.Short(258, std::vector<uint32_t>(samples, bits));
  t.Short(259, {compression});
  t.Short(262, {photometric});
  t.Long(273, {at});
  t.Short(277, {samples});
  t.Long(278, {height});
  t.Long(279, {static_cast<uint32_t>(strip.size())});
  if (more) more(t);
  return t.Build();
}

// ---- loading and saving

struct Loaded {
  TIEBitmap Bitmap;
  std::unique_ptr<TIEMask> Mask;
  TIOParamsVals Params;
  bool Aborted = false;
  int32_t Pages = 0;
};

// The reader's switches, as ReadTIFFStream takes them.
struct ReadMode {
  bool ParametersOnly = false;
  int64_t At = 0;  // the TIFF's position in the bytes (offsets count from there)
  bool IgnoreAlpha = false;
  bool Thumbnail = false;
};

inline std::unique_ptr<Loaded> LoadTiff(const std::vector<uint8_t>& bytes,
                                        const std::function<void(TIOParamsVals&)>& setup = nullptr,
                                        ReadMode mode = {}) {
  auto l = std::make_unique<Loaded>();
  if (setup) setup(l->Params);
  TMemoryStream s(bytes);
  s.Position(mode.At);
  TIEProgressRecord progress;
  progress.AbortFlag = &l->Aborted;
  ReadTIFFStream(&l->Bitmap, s, l->Pages, &l->Params, progress, mode.ParametersOnly, l->Mask, true, mode.IgnoreAlpha,
                 mode.Thumbnail);
  return l;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) { return ReadWholeFile<std::vector<uint8_t>>(path); }

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Saves with the record's options; aborted reports a failure.
inline std::vector<uint8_t> SaveTiff(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
  TMemoryStream s;
  bool failed = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &failed;
  WriteTIFFStream(s, false, &bitmap, progress, params);
  if (aborted) *aborted = failed;
  return s.TakeBytes();
}

// Red, green, blue, alpha bytes of every pixel (alpha 255 without a mask).
inline std::vector<uint8_t> ToRGBA(TIEBitmap& b, TIEMask* mask = nullptr) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, static_cast<uint8_t>(mask ? mask->GetPixel(x, y) : 255)});
    }
  return out;
}

// ImageMagick's decoding as red, green, blue, alpha bytes; false when it failed.
inline bool MagickRGBA(const std::string& file, std::vector<uint8_t>& out, const std::string& options = "") {
  const std::string raw = ::testing::TempDir() + "magick.rgba";  // never beside a shared input
  if (!Shell("convert " + options + " '" + file + "' -depth 8 rgba:'" + raw + "'")) return false;
  out = FileBytes(raw);
  std::remove(raw.c_str());
  return true;
}

// Largest difference of two byte arrays of one size (256 when the sizes differ).
inline int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
  return d;
}

// A test image: gradients and a few hard edges, width x height ie24RGB.
inline void Pattern(TIEBitmap& b, int width, int height) {
  b.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 255 / std::max(width - 1, 1)), uint8_t((x ^ y) * 7),
                                    uint8_t(y * 255 / std::max(height - 1, 1))});
}

// Writes the bitmap as a binary PPM (P6) for the tools.
inline void WritePPM(TIEBitmap& b, const std::string& path) {
  std::string head = "P6\n" + std::to_string(b.GetWidth()) + " " + std::to_string(b.GetHeight()) + "\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
  WriteFile(path, bytes);
}

}  // namespace tiff_kit
