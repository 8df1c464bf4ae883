// The image data of a PNG file coded in pieces by libdeflate.
#include "ieimage/codecs/png/pngdeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ieimage/codecs/png/pngguard.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieprogress.h"
#include "platform/cpuinfo.h"
#include "platform/exception.h"
#include "platform/largepages.h"

namespace {

// The rows are coded in pieces of kPiece bytes (with their filter bytes),
// one a worker at once (a worker a core), the rows of kQueue more taken
// while the workers code; a piece is written and the worker's next one
// started as soon as it and those before it are coded. So the rows of
// kQueue pieces more than the workers and the coding of a piece a worker
// are held, whatever the size of the image: on 8 cores 18 MiB beside the
// bitmap. Each join walks the codes of a piece once, about a sixth of its
// coding's processor time, as much per byte at any size of piece. Smaller
// pieces cost compression, each starting without the bytes before it: two
// photograph-like pictures of 8000 x 8000 came out 0.03 and 0.09 % larger
// than in four pieces of 48 MB, while pieces of 256 KiB made a photograph of
// 288 MB 3.9 % larger than libpng's single stream.
constexpr size_t kPiece = size_t{1} << 20;
constexpr size_t kQueue = 2;
// Bytes of coded data per IDAT chunk.
constexpr size_t kChunkBytes = size_t{1} << 18;

size_t PieceBytes = kPiece;

using TBuffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

// A buffer in large pages: a fault for each 4 KiB page of the rows and
// their coding costs more processor time than the copy into them.
TBuffer Buffer(size_t bytes) {
  TBuffer buffer(static_cast<uint8_t*>(IESafeGetMem(bytes)), &std::free);
  AdviseLargePages(buffer.get(), bytes);
  return buffer;
}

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
// the zlib header, the join's bytes or the check value) and the rows'
// check value.
struct TPiece {
  uint8_t* Data = nullptr;
  size_t Size = 0;
  uint8_t* Coded = nullptr;
  size_t CodedSize = 0;
  uint32_t Adler = 1;
};

// Makes a piece's raw deflate stream (size bytes at coded) continue into
// the next one: clears its last block's final bit and ends it with an empty
// stored block, which starts in the bits that pad its last byte (zero, as
// libdeflate leaves them) and brings the next piece to a whole byte, as
// zlib's own flush does; size grows by up to 5 bytes.
bool JoinOn(uint8_t* coded, size_t& size) {
  uint64_t finalStart = 0, end = 0;
  if (!DeflateFinalBlockBits(coded, size, finalStart, end)) return false;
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

// A worker that codes the pieces handed to it, one at a time: Hand(i) gives
// it piece i once the one before is done (Wait), so a piece's thread is
// started once, not once a piece. Where the system gives no thread (a small
// address-space limit), each piece is coded when handed, here.
class TPieceCoder {
public:
  explicit TPieceCoder(std::function<void(size_t)> code) : FCode(std::move(code)) {
    FThreaded = FThread.TryAdd([this] { Run(); });
  }
  ~TPieceCoder() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.WaitAll();
  }
  TPieceCoder(const TPieceCoder&) = delete;
  TPieceCoder& operator=(const TPieceCoder&) = delete;

  void Hand(size_t piece) {
    if (!FThreaded) return FCode(piece);
    {
      std::lock_guard<std::mutex> g(FLock);
      FPiece = piece;
      FBusy = true;
    }
    FChanged.notify_all();
  }
  // Waits until the piece handed last is coded; raises what its coding raised.
  void Wait() {
    std::unique_lock<std::mutex> g(FLock);
    FChanged.wait(g, [&] { return !FBusy; });
    if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
  }

private:
  void Run() {
    for (std::unique_lock<std::mutex> g(FLock);;) {
      FChanged.wait(g, [&] { return FBusy || FStop; });
      if (!FBusy) return;
      g.unlock();
      std::exception_ptr error;
      try {
        FCode(FPiece);
      } catch (...) {
        error = std::current_exception();
      }
      g.lock();
      FError = error;
      FBusy = false;
      FChanged.notify_all();
    }
  }

  const std::function<void(size_t)> FCode;
  std::mutex FLock;
  std::condition_variable FChanged;
  size_t FPiece = 0;
  bool FBusy = false, FStop = false, FThreaded = false;
  std::exception_ptr FError;
  TIEThreadPool FThread;  // last: its thread ends before the rest goes
};

}  // namespace

size_t PNGSetPieceBytes(size_t bytes) { return std::exchange(PieceBytes, std::max<size_t>(bytes, 1)); }

namespace {

// The workers coding pieces at once and the pieces whose rows are held.
size_t Workers(size_t pieces) { return std::min(static_cast<size_t>(std::max(IEGetCoreCount(), 1)), pieces); }
size_t Slots(size_t pieces) { return std::min(Workers(pieces) + kQueue, pieces); }

}  // namespace

bool PNGDataInPiecesFits(int height, size_t rowBytes, int level) {
  if (level < 1 || level > 9 || height <= 0) return false;
  const size_t pieces = (static_cast<size_t>(height) * (rowBytes + 1) + PieceBytes - 1) / PieceBytes;
  // The rows of the slots and the coding of a piece a worker (a little above its rows at most).
  const size_t held = (Slots(pieces) + 2 * Workers(pieces)) * PieceBytes;
  return static_cast<int64_t>(held) <= IEGetPhysicalMemory(true) / 2;
}

bool WritePNGDataInPieces(png_structp png, int height, size_t rowBytes, int level, TPNGRowSwap swap,
                          const std::function<const uint8_t*(int)>& rowOf, const std::function<void()>& rowDone,
                          TIEProgressRecord& progress) {
  const size_t line = rowBytes + 1, bytes = static_cast<size_t>(height) * line;
  const size_t pieceBytes = PieceBytes, total = (bytes + pieceBytes - 1) / pieceBytes;
  const size_t workers = Workers(total), slots = Slots(total);
  std::vector<TCompressor> compressors;
  for (size_t w = 0; w < workers; ++w) {
    compressors.emplace_back(libdeflate_alloc_compressor(level));
    if (!compressors.back()) return false;
  }
  // Room for a piece's coding: at most its bound, and the join's 5 bytes (2
  // more for the header in the first, 4 for the check value in the last).
  const size_t room = libdeflate_deflate_compress_bound(compressors[0].get(), pieceBytes) + 2 + 5 + 4;
  // A worker's coding room serves its next piece once its piece is written.
  TBuffer rows = Buffer(slots * pieceBytes), coded = Buffer(workers * room);
  if (!rows || !coded) return false;
  std::vector<TPiece> pieces(slots);
  for (size_t i = 0; i < slots; ++i) pieces[i].Data = rows.get() + i * pieceBytes;
  auto slotOf = [&](size_t piece) -> TPiece& { return pieces[piece % slots]; };

  // The filtered rows as one stream of bytes, a piece at a time; a row that
  // a piece's end cuts is made aside and handed out in parts.
  int nextRow = 0;
  std::vector<uint8_t> cut(line);
  size_t cutAt = line;
  auto takeRows = [&](uint8_t* out, size_t size) {
    while (size > 0 && !progress.Aborted()) {
      if (cutAt < line) {
        const size_t n = std::min(size, line - cutAt);
        std::memcpy(out, cut.data() + cutAt, n);
        cutAt += n, out += n, size -= n;
        continue;
      }
      uint8_t* row = size >= line ? out : cut.data();
      row[0] = 0;  // no filter
      CopySwapped(row + 1, rowOf(nextRow++), rowBytes, swap);
      rowDone();
      if (row == out) out += line, size -= line;
      else cutAt = 0;
    }
  };
  // Fills piece i's rows; false when the rows were aborted.
  auto fill = [&](size_t i) {
    TPiece& piece = slotOf(i);
    piece.Size = std::min(pieceBytes, bytes - i * pieceBytes);
    takeRows(piece.Data, piece.Size);
    return !progress.Aborted();
  };
  std::atomic<bool> failed{false};
  // Codes piece i (with compressor c) on a worker.
  auto code = [&](size_t i, libdeflate_compressor* c) {
    TPiece& piece = slotOf(i);
    piece.Coded = coded.get() + i % workers * room;  // its worker's
    const size_t head = i == 0 ? 2 : 0;  // the zlib header goes first
    uint8_t* own = piece.Coded + head;
    size_t size = libdeflate_deflate_compress(c, piece.Data, piece.Size, own,
                                              libdeflate_deflate_compress_bound(c, piece.Size));
    // Not within the bound (cannot happen), or a stream whose end the walk does not find.
    if (size == 0 || (i + 1 < total && !JoinOn(own, size))) failed = true;
    piece.CodedSize = head + size;
    piece.Adler = libdeflate_adler32(1, piece.Data, piece.Size);
  };
  // A window of pieces slides over the rows: a piece a worker coded at once,
  // the rows of the slots beyond taken meanwhile; each piece is written as
  // soon as it and those before it are coded, and the next one takes its
  // worker. Every piece is coded whatever the threads, to the same bytes.
  std::vector<std::unique_ptr<TPieceCoder>> coding;
  for (size_t w = 0; w < workers; ++w)
    coding.push_back(std::make_unique<TPieceCoder>([&, c = compressors[w].get()](size_t i) { code(i, c); }));
  // A piece is coded as soon as its rows are in, while the next ones are taken.
  for (size_t i = 0; i < slots; ++i) {
    if (!fill(i)) return true;
    if (i < workers) coding[i]->Hand(i);
  }
  uint32_t adler = 1;
  for (size_t i = 0; i < total; ++i) {
    coding[i % workers]->Wait();
    if (failed) Fail(progress);
    TPiece& piece = slotOf(i);
    if (i == 0) ZlibHeader(level, piece.Coded);
    adler = static_cast<uint32_t>(adler32_combine(adler, piece.Adler, static_cast<z_off_t>(piece.Size)));
    if (i + 1 == total)
      for (int shift = 24; shift >= 0; shift -= 8) piece.Coded[piece.CodedSize++] = static_cast<uint8_t>(adler >> shift);
    for (size_t at = 0; at < piece.CodedSize && !progress.Aborted(); at += kChunkBytes) {
      const size_t n = std::min(kChunkBytes, piece.CodedSize - at);
      if (!PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), piece.Coded + at, n); }))
        Fail(progress);
    }
    if (progress.Aborted()) return true;
    // Piece i's coding room goes to the piece workers on, its rows' slot to the one slots on.
    if (i + workers < total) coding[i % workers]->Hand(i + workers);
    if (i + slots < total && !fill(i + slots)) return true;
  }
  if (!PNGGuarded(png, [&] { png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0); }))
    Fail(progress);
  return true;
}

namespace {

// The bits of a deflate stream, least significant first; past the end come
// zero bits, which Overrun tells.
class TBitWalk {
public:
  TBitWalk(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  // At least 56 bits ready.
  void Fill() {
    if (FAt + 8 <= FSize) [[likely]] {
      uint64_t v;
      std::memcpy(&v, FData + FAt, 8);
      FBits |= v << FCount;
      FAt += (63 - FCount) >> 3;
      FCount |= 56;
      return;
    }
    for (; FCount < 56; FCount += 8, ++FAt)
      if (FAt < FSize) FBits |= uint64_t{FData[FAt]} << FCount;
  }
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(FBits & ((uint64_t{1} << n) - 1)); }
  void Skip(unsigned n) { FBits >>= n, FCount -= n; }
  uint32_t Take(unsigned n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  unsigned Ready() const { return FCount; }
  uint64_t Used() const { return uint64_t{FAt} * 8 - FCount; }
  bool Overrun() const { return Used() > uint64_t{FSize} * 8; }
  // Goes on at bit at (not past the end).
  void MoveTo(uint64_t at) {
    FAt = static_cast<size_t>(at / 8), FBits = 0, FCount = 0;
    Fill();
    Skip(static_cast<unsigned>(at % 8));
  }

private:
  const uint8_t* FData;
  size_t FSize, FAt = 0;
  uint64_t FBits = 0;
  unsigned FCount = 0;
};

// A table for a canonical code of up to 15 bits: the first 2^RootBits
// entries take that many bits, and one whose codes go on links (Sub bits)
// to a table of the rest further on. Bits counts the code and the extra bits
// that follow its symbol; an entry that no code reaches has symbol kNoCode.
constexpr uint16_t kNoCode = 0xFFFF;
struct TCodeEntry {
  uint16_t Symbol;
  uint8_t Bits, Sub;
};

struct TCodeTable {
  explicit TCodeTable(unsigned rootBits) : RootBits(rootBits) {}
  const unsigned RootBits;
  std::vector<TCodeEntry> Entries;

  // From the code lengths of count symbols, extra(symbol) bits following
  // each; false for lengths no code has (too many short ones) and for a code
  // with room left, but for a single code of one bit where oneBitAlone.
  template <typename TExtra>
  bool Build(const uint8_t* lengths, unsigned count, TExtra extra, bool oneBitAlone = true) {
    unsigned perLength[16] = {}, longest = 0;
    for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]], longest = std::max<unsigned>(longest, lengths[s]);
    int left = 1;
    for (unsigned n = 1; n < 16; ++n) {
      left = 2 * left - static_cast<int>(perLength[n]);
      if (left < 0) return false;
    }
    if (left > 0 && (longest > 1 || (!oneBitAlone && longest == 1))) return false;
    unsigned next[16] = {}, code = 0;
    perLength[0] = 0;
    for (unsigned n = 1; n < 16; ++n) next[n] = code = (code + perLength[n - 1]) << 1;
    // The codes, first bit lowest, and the roots that longer codes go on from.
    static constexpr auto kReversedBytes = [] {
      std::array<uint8_t, 256> r{};
      for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) r[b] |= static_cast<uint8_t>((b >> i & 1) << (7 - i));
      return r;
    }();
    const unsigned root = 1u << RootBits;
    uint8_t subBits[1u << 10];  // roots of up to 10 bits
    std::memset(subBits, 0, root);
    unsigned codes[288], linked[288], links = 0;
    for (unsigned s = 0; s < count; ++s) {
      const unsigned n = lengths[s];
      if (!n) continue;
      const unsigned c = next[n]++;
      codes[s] = (unsigned{kReversedBytes[c & 0xFF]} << 8 | kReversedBytes[c >> 8 & 0xFF]) >> (16 - n);
      if (n > RootBits) {
        uint8_t& sub = subBits[codes[s] & (root - 1)];
        if (!sub) linked[links++] = codes[s] & (root - 1);
        sub = std::max<uint8_t>(sub, static_cast<uint8_t>(n - RootBits));
      }
    }
    size_t size = root;
    for (unsigned l = 0; l < links; ++l) size += size_t{1} << subBits[linked[l]];
    Entries.assign(size, TCodeEntry{kNoCode, 0, 0});
    size_t at = root;
    for (unsigned l = 0; l < links; ++l) {
      const unsigned p = linked[l];
      Entries[p] = {static_cast<uint16_t>(at), 0, subBits[p]}, at += size_t{1} << subBits[p];
    }
    for (unsigned s = 0; s < count; ++s) {
      const unsigned n = lengths[s];
      if (!n) continue;
      const TCodeEntry entry{static_cast<uint16_t>(s), static_cast<uint8_t>(n + extra(s)), 0};
      if (n <= RootBits) {
        for (unsigned i = codes[s]; i < root; i += 1u << n) Entries[i] = entry;
      } else {
        const TCodeEntry link = Entries[codes[s] & (root - 1)];
        for (unsigned i = codes[s] >> RootBits; i < 1u << link.Sub; i += 1u << (n - RootBits))
          Entries[link.Symbol + i] = entry;
      }
    }
    return true;
  }

  // The entry of the code the bits begin with (at least 15 + its extra ready).
  TCodeEntry Next(const TBitWalk& bits) const {
    const TCodeEntry e = Entries[bits.Peek(RootBits)];
    if (!e.Sub) [[likely]] return e;
    return Entries[e.Symbol + (bits.Peek(RootBits + e.Sub) >> RootBits)];
  }
};

// Extra bits after the length symbols 257 to 285 and the distance symbols 0 to 29.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr auto LengthExtra = [](unsigned s) -> unsigned { return s >= 257 && s <= 285 ? kLengthExtra[s - 257] : 0; };
constexpr auto DistanceExtra = [](unsigned s) -> unsigned { return s < 30 ? (s < 4 ? 0 : s / 2 - 1) : 0; };

// Walks the codes of a block up to its end-of-block code. A literal takes
// up to 15 bits, a length and its distance up to 48: bits are filled when
// fewer remain (and the end checked then, and at the block's end). The
// bits are walked in a copy held in registers.
bool WalkCodes(TBitWalk& walk, const TCodeTable& literals, const TCodeTable& distances) {
  TBitWalk bits = walk;
  const TCodeEntry *const lit = literals.Entries.data(), *const dist = distances.Entries.data();
  const unsigned litRoot = literals.RootBits, distRoot = distances.RootBits;
  bool ended = false;
  for (;;) {
    if (bits.Ready() < 48) {
      if (bits.Overrun()) break;
      bits.Fill();
    }
    TCodeEntry e = lit[bits.Peek(litRoot)];
    if (e.Sub) [[unlikely]] e = lit[e.Symbol + (bits.Peek(litRoot + e.Sub) >> litRoot)];
    bits.Skip(e.Bits);
    if (e.Symbol < 256) [[likely]] continue;
    if (e.Symbol == 256) {
      ended = !bits.Overrun();
      break;
    }
    if (e.Symbol > 285) break;  // or no code
    TCodeEntry d = dist[bits.Peek(distRoot)];
    if (d.Sub) [[unlikely]] d = dist[d.Symbol + (bits.Peek(distRoot + d.Sub) >> distRoot)];
    if (d.Symbol > 29) break;
    bits.Skip(d.Bits);
  }
  walk = bits;
  return ended;
}

// Reads a dynamic block's code lengths and makes its tables.
bool DynamicTables(TBitWalk& bits, TCodeTable& literals, TCodeTable& distances) {
  bits.Fill();
  const unsigned nLiterals = bits.Take(5) + 257, nDistances = bits.Take(5) + 1, nLengthCodes = bits.Take(4) + 4;
  if (nLiterals > 286 || nDistances > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t lengthCodes[19] = {};
  for (unsigned i = 0; i < nLengthCodes; ++i) {
    bits.Fill();
    lengthCodes[kOrder[i]] = static_cast<uint8_t>(bits.Take(3));
  }
  TCodeTable lengthTable(7);
  if (!lengthTable.Build(lengthCodes, 19, [](unsigned) { return 0u; }, false)) return false;
  uint8_t lengths[286 + 30];
  for (unsigned n = 0, total = nLiterals + nDistances; n < total;) {
    bits.Fill();
    const TCodeEntry e = lengthTable.Next(bits);
    if (e.Symbol == kNoCode) return false;
    bits.Skip(e.Bits);
    if (e.Symbol < 16) {
      lengths[n++] = static_cast<uint8_t>(e.Symbol);
      continue;
    }
    if (e.Symbol == 16 && n == 0) return false;
    const uint8_t value = e.Symbol == 16 ? lengths[n - 1] : 0;
    const unsigned repeat = e.Symbol == 16 ? 3 + bits.Take(2) : e.Symbol == 17 ? 3 + bits.Take(3) : 11 + bits.Take(7);
    if (repeat > total - n) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  if (bits.Overrun() || !lengths[256]) return false;
  return literals.Build(lengths, nLiterals, LengthExtra) &&
         distances.Build(lengths + nLiterals, nDistances, DistanceExtra);
}

}  // namespace

bool DeflateFinalBlockBits(const uint8_t* coded, size_t size, uint64_t& finalStart, uint64_t& end) {
  TBitWalk bits(coded, size);
  TCodeTable literals(10), distances(8), fixedLiterals(9), fixedDistances(5);
  for (;;) {
    const uint64_t start = bits.Used();
    bits.Fill();
    const bool final = bits.Take(1);
    switch (bits.Take(2)) {
      case 0: {  // stored: its length and complement at the next whole byte, then its bytes
        bits.Skip(static_cast<unsigned>((8 - bits.Used() % 8) % 8));
        const uint32_t length = bits.Take(16), complement = bits.Take(16);
        if (length != (~complement & 0xFFFF)) return false;
        const uint64_t after = bits.Used() + uint64_t{length} * 8;
        if (after > uint64_t{size} * 8) return false;
        bits.MoveTo(after);
        break;
      }
      case 1:
        if (fixedLiterals.Entries.empty()) {
          uint8_t lengths[288 + 32];
          std::memset(lengths, 8, 144), std::memset(lengths + 144, 9, 112);
          std::memset(lengths + 256, 7, 24), std::memset(lengths + 280, 8, 8);
          std::memset(lengths + 288, 5, 32);  // 30 and 31 never come
          fixedLiterals.Build(lengths, 288, LengthExtra);
          fixedDistances.Build(lengths + 288, 32, DistanceExtra);
        }
        if (!WalkCodes(bits, fixedLiterals, fixedDistances)) return false;
        break;
      case 2:
        if (!DynamicTables(bits, literals, distances) || !WalkCodes(bits, literals, distances)) return false;
        break;
      default: return false;
    }
    if (bits.Overrun()) return false;
    if (final) {
      finalStart = start, end = bits.Used();
      return true;
    }
  }
}
