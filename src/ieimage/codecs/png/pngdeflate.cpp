// The image data of a PNG file coded at once by libdeflate.
#include "ieimage/codecs/png/pngdeflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ieimage/codecs/png/pngguard.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieprogress.h"
#include "platform/exception.h"

namespace {

// The filtered rows of larger images go through libpng's stream, which
// holds none of them: the rows and their coding take about twice their size.
constexpr size_t kWholeDataLimit = size_t{256} << 20;
// Bytes of coded data per IDAT chunk.
constexpr size_t kChunkBytes = size_t{1} << 18;

using TBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

TBuffer Buffer(size_t bytes) { return TBuffer(static_cast<uint8_t*>(IESafeGetMem(bytes)), &std::free); }

struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void CopySwapped(uint8_t* out, const uint8_t* row, size_t bytes, TPNGRowSwap swap) {
  switch (swap) {
    case TPNGRowSwap::None: std::memcpy(out, row, bytes); break;
    case TPNGRowSwap::BGR: IECopySwapRB(out, row, static_cast<int64_t>(bytes / 3)); break;
    case TPNGRowSwap::BGRA:
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        out[i] = row[i + 2], out[i + 1] = row[i + 1], out[i + 2] = row[i], out[i + 3] = row[i + 3];
      }
      break;
    case TPNGRowSwap::Words:
      for (size_t i = 0; i + 2 <= bytes; i += 2) out[i] = row[i + 1], out[i + 1] = row[i];
      break;
  }
}

[[noreturn]] void Fail(TIEProgressRecord& progress) {
  progress.Abort();
  throw EInvalidGraphic("Error on creating PNG");
}

}  // namespace

bool PNGDataWholeFits(int height, size_t rowBytes, int level) {
  if (level < 1 || level > 9 || height <= 0) return false;
  const size_t bytes = static_cast<size_t>(height) * (rowBytes + 1);
  return bytes <= kWholeDataLimit && static_cast<int64_t>(2 * bytes) <= IEGetPhysicalMemory(true) / 2;
}

bool WritePNGDataWhole(png_structp png, int height, size_t rowBytes, int level, TPNGRowSwap swap,
                       const std::function<const uint8_t*(int)>& rowOf, const std::function<void()>& rowDone,
                       TIEProgressRecord& progress) {
  const size_t line = rowBytes + 1, bytes = static_cast<size_t>(height) * line;
  const std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor(libdeflate_alloc_compressor(level));
  if (!compressor) return false;
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), bytes);
  TBuffer rows = Buffer(bytes), coded = Buffer(bound);
  if (!rows || !coded) return false;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rows.get() + line * static_cast<size_t>(y);
    out[0] = 0;  // no filter
    CopySwapped(out + 1, rowOf(y), rowBytes, swap);
    rowDone();
    if (progress.Aborted()) return true;
  }
  const size_t size = libdeflate_zlib_compress(compressor.get(), rows.get(), bytes, coded.get(), bound);
  rows.reset();
  if (size == 0) Fail(progress);  // not within the bound: cannot happen
  for (size_t at = 0; at < size && !progress.Aborted(); at += kChunkBytes) {
    const size_t n = std::min(kChunkBytes, size - at);
    if (!PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), coded.get() + at, n); }))
      Fail(progress);
  }
  if (!progress.Aborted() &&
      !PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0); }))
    Fail(progress);
  return true;
}
