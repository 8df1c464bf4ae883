#pragma once
// PNG test helpers: files made chunk by chunk, chunks found again, rows
// inflated, and loads and saves through the codec.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"
#include "readfile.h"

namespace pngtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline void PutBE32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

inline uint32_t GetBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// One chunk: length, type, data, CRC.
inline Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  PutBE32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null block restarts at 0
  PutBE32(out, static_cast<uint32_t>(crc));
  return out;
}

struct TChunkSpec {
  std::string Type;
  Bytes Data;
};

// A non-interlaced PNG: rows are the packed samples (without filter bytes);
// before-chunks go between IHDR and IDAT, after-chunks between IDAT and IEND.
inline Bytes MakePNG(uint32_t w, uint32_t h, int depth, int colorType, const std::vector<Bytes>& rows,
                     const std::vector<TChunkSpec>& before = {}, const std::vector<TChunkSpec>& after = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  Bytes ihdr;
  PutBE32(ihdr, w);
  PutBE32(ihdr, h);
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0, 0});
  const Bytes head = Chunk("IHDR", ihdr);
  out.insert(out.end(), head.begin(), head.end());
  for (const auto& c : before) {
    const Bytes b = Chunk(c.Type, c.Data);
    out.insert(out.end(), b.begin(), b.end());
  }
  Bytes raw;
  for (const auto& r : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  const Bytes idat = Chunk("IDAT", packed);
  out.insert(out.end(), idat.begin(), idat.end());
  for (const auto& c : after) {
    const Bytes b = Chunk(c.Type, c.Data);
    out.insert(out.end(), b.begin(), b.end());
  }
  const Bytes end = Chunk("IEND", {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The chunks of a file in order (type and data); stops at damaged lengths.
inline std::vector<TChunkSpec> Chunks(const Bytes& file) {
  std::vector<TChunkSpec> out;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = GetBE32(&file[at]);
    if (length > file.size() - at - 12) break;
    out.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                   Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return out;
}

// The data of the file's first chunk of a type.
inline std::optional<Bytes> FindChunk(const Bytes& file, const std::string& type) {
  for (auto& c : Chunks(file))
    if (c.Type == type) return std::move(c.Data);
  return std::nullopt;
}

// The joined IDAT data and its inflated bytes.
inline Bytes JoinedIDAT(const Bytes& file) {
  Bytes joined;
  for (const auto& c : Chunks(file))
    if (c.Type == "IDAT") joined.insert(joined.end(), c.Data.begin(), c.Data.end());
  return joined;
}

inline Bytes InflatedIDAT(const Bytes& file) {
  const Bytes joined = JoinedIDAT(file);
  Bytes out(1 << 16);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(joined.data());
  z.avail_in = static_cast<uInt>(joined.size());
  size_t produced = 0;
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

// A load through the codec.
struct TLoaded {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
};

inline std::unique_ptr<TLoaded> Load(const Bytes& file, bool native = false, bool parametersOnly = false) {
  auto loaded = std::make_unique<TLoaded>();
  loaded->Params.ISNATIVEPIXELFORMAT = native;
  TMemoryStream stream(file);
  TIEProgressRecord progress;
  progress.AbortFlag = &loaded->Aborted;
  ReadPNGStream(stream, loaded->Bitmap, loaded->Params, progress, parametersOnly);
  return loaded;
}

// The rows a load of a file cut short says it read from the top: K of
// "... rows 1 to K of ...", height for a picture read whole, 0 for one kept
// as far as it was read (interlaced), -1 for any other note.
inline int RowsReadOf(const std::string& note, int height) {
  if (note.find("the picture was read whole") != std::string::npos) return height;
  if (note.find("the picture is kept as far as it was read") != std::string::npos) return 0;
  const size_t at = note.find("rows 1 to ");
  return at == std::string::npos ? -1 : std::stoi(note.substr(at + 10));
}

// A save through the codec; aborted receives the abort flag.
inline Bytes Save(TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* mask = nullptr, bool* aborted = nullptr) {
  bool flag = false;
  TMemoryStream stream;
  TIEProgressRecord progress;
  progress.AbortFlag = &flag;
  WritePNGStream(stream, bitmap, params, progress, mask);
  if (aborted) *aborted = flag;
  return stream.TakeBytes();
}

// Pixels as 16-bit red, green, blue, alpha: 8-bit formats widened (v x 257),
// 1-bit as 0 or 65535, no alpha channel as opaque.
inline std::vector<uint16_t> RGBA16(TIEBitmap& b) {
  std::vector<uint16_t> out;
  out.reserve(static_cast<size_t>(b.GetWidth()) * b.GetHeight() * 4);
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      uint16_t r, g, bl;
      switch (b.GetPixelFormat()) {
        case ie16g: r = g = bl = b.GetPixel_ie16g(x, y); break;
        case ieRGB48: {
          const TRGB48 p = b.GetPixel_ieRGB48(x, y);
          r = p.r, g = p.g, bl = p.b;
          break;
        }
        default: {
          const TRGB p = b.GetPixelAsRGB(x, y);
          r = static_cast<uint16_t>(p.r * 257), g = static_cast<uint16_t>(p.g * 257), bl = static_cast<uint16_t>(p.b * 257);
        }
      }
      out.insert(out.end(), {r, g, bl, static_cast<uint16_t>(b.HasAlphaChannel() ? b.GetAlpha(x, y) * 257 : 65535)});
    }
  return out;
}

}  // namespace pngtest
