#pragma once
// A codec for tests of the I/O object, registered as a plug-in format
// ("FAKE", width, height, then 24-bit rows) with the extension ".fak": it
// reports progress per row, polls the abort flag like a real codec, and can
// be told to fail after some rows. Also small helpers for images and files.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ioparams.h"
#include "readfile.h"
#include "tempdir.h"

constexpr int32_t kFakeType = 4100;

struct FakeCodec {
  // Rows written or read before the codec reports bad data (-1: never).
  static inline int FailAfterRows = -1;
  static inline bool ThrowOnRead = false;
  static inline int Reads = 0, Writes = 0, Previews = 0;
  // The pixel format the last write was handed.
  static inline TIEPixelFormat WrittenFormat = ieNull;

  static void Report(TIEProgressRecord& progress, int row, int height) {
    if (progress.Callback) progress.Callback(progress.Sender, (row + 1) * 100 / height);
  }

  static void Write(TStream& s, TIEBitmap& bitmap, TIOParamsVals&, TIEProgressRecord& progress) {
    ++Writes;
    WrittenFormat = bitmap.GetPixelFormat();
    if (WrittenFormat != ie24RGB) return progress.Abort();
    s.WriteBuffer("FAKE", 4);
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    s.WriteValue(w);
    s.WriteValue(h);
    for (int y = 0; y < h; ++y) {
      if (progress.Aborted()) return;
      if (y == FailAfterRows) return progress.Abort();
      s.WriteBuffer(bitmap.GetScanline(y), int64_t{w} * 3);
      Report(progress, y, h);
    }
  }

  static void Read(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool preview) {
    ++Reads;
    if (ThrowOnRead) throw EReadError("fake read error");
    char magic[4];
    int32_t w = 0, h = 0;
    if (s.Read(magic, 4) != 4 || std::memcmp(magic, "FAKE", 4) != 0 || s.Read(&w, 4) != 4 ||
        s.Read(&h, 4) != 4 || w <= 0 || h <= 0 || w > 4096 || h > 4096)
      return progress.Abort();
    params.WIDTH = w, params.HEIGHT = h, params.BITSPERSAMPLE = 8, params.SAMPLESPERPIXEL = 3;
    if (preview) {
      ++Previews;
      return;
    }
    bitmap.Allocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y) {
      if (progress.Aborted()) return;
      if (y == FailAfterRows || s.Read(bitmap.GetScanline(y), int64_t{w} * 3) != int64_t{w} * 3)
        return progress.Abort();
      Report(progress, y, h);
    }
  }

  static bool Try(TStream& s, int32_t) {
    char magic[4];
    const int64_t start = s.Position();
    const bool ok = s.Read(magic, 4) == 4 && std::memcmp(magic, "FAKE", 4) == 0;
    s.Position(start);
    return ok;
  }

  // Registers the format (once per test program run, until Unregister).
  static void Register() {
    Unregister();
    FailAfterRows = -1;
    ThrowOnRead = false;
    Reads = Writes = Previews = 0;
    WrittenFormat = ieNull;
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = kFakeType;
    info->Description = "Fake";
    info->ExtensionList = "FAK";
    info->ReadProc = Read;
    info->WriteProc = Write;
    info->TryProc = Try;
    IEAddFileFormat(std::move(info));
  }
  static void Unregister() { IERemoveFileFormat(kFakeType); }
};

// A 24-bit image whose pixel (x, y) is (x, y, x + y) as red, green, blue.
inline void FillGradient(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      bitmap.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x + y), static_cast<uint8_t>(y), static_cast<uint8_t>(x)});
}

inline bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return false;
  const int64_t bytes = (int64_t{a.GetWidth()} * a.GetBitCount() + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanline(y), b.GetScanline(y), static_cast<size_t>(bytes)) != 0) return false;
  return true;
}

inline void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}
