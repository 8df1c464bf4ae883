// The image data of a PNG file coded at once by libdeflate.
#include "ieimage/codecs/png/pngdeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/codecs/png/pngguard.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieprogress.h"
#include "platform/cpuinfo.h"
#include "platform/exception.h"

namespace {

// The filtered rows of larger images go through libpng's stream, which
// holds none of them: the rows and their coding take about twice their size.
constexpr size_t kWholeDataLimit = size_t{256} << 20;
// Bytes of coded data per IDAT chunk.
constexpr size_t kChunkBytes = size_t{1} << 18;
// The rows are coded in up to kPieces pieces of at least kLeastPiece bytes,
// one per core: each join makes zlib decode the piece before it once, about
// a sixth of the coding's processor time, so more pieces than that gain
// less time than they cost.
constexpr size_t kPieces = 4;
constexpr size_t kLeastPiece = size_t{4} << 20;

using TBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

TBuffer Buffer(size_t bytes) { return TBuffer(static_cast<uint8_t*>(IESafeGetMem(bytes)), &std::free); }

struct TCompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using TCompressor = std::unique_ptr<libdeflate_compressor, TCompressorFree>;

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

// One piece of the rows and its coding (a raw deflate stream, with room for
// the zlib header, the join's bytes or the check value), both within the
// buffers of all pieces.
struct TPiece {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  uint8_t* Coded = nullptr;
  size_t CodedSize = 0;
};

// The bit (counted from the first byte's lowest) at which the last block of
// a raw deflate stream begins and the bit after its end-of-block code, as
// zlib's inflate finds them going block by block (its stream end comes at
// the next whole byte); false when the stream does not end there.
bool FinalBlockBits(const uint8_t* coded, size_t size, uint64_t& finalStart, uint64_t& end) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  uint8_t scratch[1 << 16];
  z.next_in = const_cast<uint8_t*>(coded);
  z.avail_in = static_cast<uInt>(size);
  uint64_t boundary = 0;  // after the last block's end so far
  bool finalEnded = false, ended = false;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int result = inflate(&z, Z_BLOCK);
    if (result == Z_STREAM_END) {
      ended = finalEnded;
      break;
    }
    if (result != Z_OK && !(result == Z_BUF_ERROR && z.avail_in > 0)) break;  // damaged, or cut short
    // Past an end-of-block code (128), of the last block (64) or another;
    // the bits zlib took in and has not used are the low six of data_type.
    const uint64_t at = (size - z.avail_in) * uint64_t{8} - static_cast<uint64_t>(z.data_type & 63);
    if ((z.data_type & (128 | 64)) == 128) boundary = at;
    if ((z.data_type & (128 | 64)) == (128 | 64)) finalStart = boundary, end = at, finalEnded = true;
  }
  inflateEnd(&z);
  return ended;
}

// Makes a piece's raw deflate stream (size bytes at coded) continue into
// the next one: clears its last block's final bit and ends it with an empty
// stored block, which starts in the bits that pad its last byte (zero, as
// libdeflate leaves them) and brings the next piece to a whole byte, as
// zlib's own flush does; size grows by up to 5 bytes.
bool JoinOn(uint8_t* coded, size_t& size) {
  uint64_t finalStart = 0, end = 0;
  if (!FinalBlockBits(coded, size, finalStart, end)) return false;
  coded[finalStart / 8] = static_cast<uint8_t>(coded[finalStart / 8] & ~(1u << (finalStart % 8)));
  const size_t aligned = static_cast<size_t>((end + 3 + 7) / 8);  // after BFINAL 0 and BTYPE 00
  std::memset(coded + size, 0, aligned - size);
  const uint8_t stored[4] = {0x00, 0x00, 0xFF, 0xFF};  // LEN 0 and its complement
  std::memcpy(coded + aligned, stored, sizeof stored);
  size = aligned + sizeof stored;
  return true;
}

// The zlib header of libdeflate's and zlib's own streams at level.
void ZlibHeader(int level, uint8_t out[2]) {
  const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
  unsigned header = 0x78 << 8 | hint << 6;
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8), out[1] = static_cast<uint8_t>(header);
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
  const size_t count = std::clamp<size_t>(std::min(bytes / kLeastPiece, static_cast<size_t>(IEGetCoreCount())), 1, kPieces);
  const size_t pieceBytes = (bytes + count - 1) / count;
  const int workers = static_cast<int>(count);
  std::vector<TCompressor> compressors;
  for (int w = 0; w < workers; ++w) {
    compressors.emplace_back(libdeflate_alloc_compressor(level));
    if (!compressors.back()) return false;
  }
  // Room for every piece's coding: at most its bound, and the join's 5
  // bytes (2 more for the header in the first, 4 for the check value in the
  // last).
  const auto room = [&](size_t size) { return libdeflate_deflate_compress_bound(compressors[0].get(), size) + 2 + 5 + 4; };
  std::vector<TPiece> pieces(count);
  size_t codedBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    pieces[i].Size = std::min(pieceBytes, bytes - i * pieceBytes);
    codedBytes += room(pieces[i].Size);
  }
  TBuffer rows = Buffer(bytes), coded = Buffer(codedBytes);
  if (!rows || !coded) return false;
  for (size_t i = 0, at = 0; i < count; at += room(pieces[i].Size), ++i) {
    pieces[i].Data = rows.get() + i * pieceBytes;
    pieces[i].Coded = coded.get() + at;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rows.get() + line * static_cast<size_t>(y);
    out[0] = 0;  // no filter
    CopySwapped(out + 1, rowOf(y), rowBytes, swap);
    rowDone();
    if (progress.Aborted()) return true;
  }
  // The pieces on the workers, each taking the next one not yet taken.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // A worker the system gives no thread for (a small address limit) codes
  // here: every piece is coded whatever the threads, to the same bytes.
  TIEThreadPool pool;
  for (int w = 0; w < workers; ++w)
    pool.AddOrRun([&, compressor = compressors[static_cast<size_t>(w)].get()] {
      for (size_t i = next++; i < count && !failed; i = next++) {
        TPiece& piece = pieces[i];
        const size_t head = i == 0 ? 2 : 0;  // the zlib header goes first
        uint8_t* own = piece.Coded + head;
        size_t size = libdeflate_deflate_compress(compressor, piece.Data, piece.Size, own,
                                                  libdeflate_deflate_compress_bound(compressor, piece.Size));
        // Not within the bound (cannot happen), or a stream zlib does not end.
        if (size == 0 || (i + 1 < count && !JoinOn(own, size))) failed = true;
        piece.CodedSize = head + size;
      }
    });
  pool.WaitAll();
  if (failed) Fail(progress);
  ZlibHeader(level, pieces.front().Coded);
  const uint32_t adler = libdeflate_adler32(1, rows.get(), bytes);
  rows.reset();
  TPiece& last = pieces.back();
  for (int shift = 24; shift >= 0; shift -= 8) last.Coded[last.CodedSize++] = static_cast<uint8_t>(adler >> shift);
  for (const TPiece& piece : pieces)
    for (size_t at = 0; at < piece.CodedSize && !progress.Aborted(); at += kChunkBytes) {
      const size_t n = std::min(kChunkBytes, piece.CodedSize - at);
      if (!PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), piece.Coded + at, n); }))
        Fail(progress);
    }
  if (!progress.Aborted() &&
      !PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0); }))
    Fail(progress);
  return true;
}
