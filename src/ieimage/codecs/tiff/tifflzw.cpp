#include "tifflzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstFreeCode = 258;
// Codes 0 to 4096, and one more slot that the add found to overflow writes.
constexpr int kTableSize = 4098;
// Every table string is one byte longer than an older one, so none is longer
// than the table has codes.
constexpr size_t kLongestString = 4096;
// Room kept past a row's end: its last string and the 16 bytes a copy may
// write past a string's end.
constexpr size_t kSlack = kLongestString + 64;
// The output buffer starts with the bytes 0 to 255: the strings of the
// single-byte codes. The decoded bytes follow them.
constexpr size_t kBase = 256;
// A strip's output buffer is not kept for the next strip when larger.
constexpr size_t kKeptBuffer = size_t{64} << 20;
// Output kept since the last clear code beyond the rows, past which only the
// stretches that table strings use are kept.
constexpr size_t kSparseOutput = size_t{1} << 20;

// A table string: where its bytes are in the output buffer, and how many.
struct LZWString {
  uint32_t at;
  uint32_t length;
};

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Copies a string of length bytes in blocks of 16, writing up to 15 bytes
// past its end. Either src + length <= dst, or dst - src >= 16 (a string
// that overlaps its copy by less than a block: each block reads bytes
// already copied).
inline void CopyString(uint8_t* dst, const uint8_t* src, uint32_t length) {
  uint8_t block[16];
  std::memcpy(block, src, 16);
  std::memcpy(dst, block, 16);
  for (uint32_t i = 16; i < length; i += 16) {
    std::memcpy(block, src + i, 16);
    std::memcpy(dst + i, block, 16);
  }
}

static_assert(std::endian::native == std::endian::little, "codes are loaded as little-endian words and swapped");

// Where the decoder is, for the run of common codes below.
struct TCodeRun {
  const uint8_t* In;
  uint64_t BitPos;
  uint64_t Width;
  uint8_t* Out;
  LZWString* Table;
  size_t Pos, PrevAt, NextCode;
};

// Decodes codes of table strings (below the next code, neither clear nor
// end) while the next code stays below stop - 1 and the output below
// rowEnd, and stops before any other code: the common case with no check
// but these, built also for the instructions that shift by any register.
// The input must hold whole codes up to stop, as the decoder's stop code
// ensures.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void DecodeTableCodes(TCodeRun& run, size_t stop,
                                                                                   size_t rowEnd) {
  const uint8_t* const in = run.In;
  uint8_t* const out = run.Out;
  LZWString* const t = run.Table;
  const uint64_t width = run.Width, shift = 64 - width;
  uint64_t bitPos = run.BitPos;
  size_t pos = run.Pos, prevAt = run.PrevAt, nextCode = run.NextCode;
  while (nextCode + 1 < stop && pos < rowEnd) {
    const size_t code = LoadBigEndian64(in + (bitPos >> 3)) << (bitPos & 7) >> shift;
    if (code >= nextCode || code - kClearCode < 2) break;
    bitPos += width;
    const LZWString s = t[code];
    CopyString(out + pos, out + s.at, s.length);
    t[nextCode++] = {uint32_t(prevAt), uint32_t(pos - prevAt) + 1};
    prevAt = pos;
    pos += s.length;
  }
  run.BitPos = bitPos;
  run.Pos = pos;
  run.PrevAt = prevAt;
  run.NextCode = nextCode;
}

}  // namespace

// The decoder keeps the strip's output since the last clear code in one
// buffer, and a table string is a stretch of that output: the string added
// for a code is the previous code's string together with the first byte that
// follows it, which is where the previous string was written, one byte
// longer. A string is thus copied in blocks from earlier output, and adding
// one is two numbers. The rows are handed out from the same buffer; when a
// row needs room the bytes still needed (the strings since the last clear
// code, the previous row and the current one) move to the front.
struct TIFFLZWDecoderState {
  // Input: each code is taken from the 8 bytes at its first bit while 8
  // bytes remain, then from a zero padded copy of the last bytes, where every
  // code is checked to be whole.
  const uint8_t* input = nullptr;
  int64_t inputSize = 0;
  std::vector<uint8_t> reversed;  // fill order 2: the input with the bits of each byte reversed
  const uint8_t* in = nullptr;    // input, or tailBytes at the end
  int64_t bitPos = 0;             // in in
  int64_t fastBits = 0;           // bitPos up to which 8 bytes can be loaded without checks
  bool tail = false;
  int64_t tailBits = 0;           // bits of data in tailBytes
  uint8_t tailBytes[32];

  // Output.
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
  int64_t rowLen = 0;
  size_t rowStart = kBase;      // of the current row
  size_t nextRowStart = kBase;  // of the next one
  size_t prevRowStart = kBase;  // of the row before the current one
  size_t pos = kBase;           // end of the decoded bytes
  size_t dictStart = kBase;     // where the output since the last clear code starts
  size_t prevAt = kBase;        // where the previous code's string was written (it ends at pos)
  bool firstRow = true;  // before it, the row reads as zero bytes
  bool ended = false;    // end code met or data used up: the strip is over
  bool broken = false;   // table overflow or a code no string can be made for

  // The table. A strip and each clear code start with next code 257: the
  // first code after them "adds" entry 257, which is never read.
  int nextCode = kEndCode;
  int width = 9;
  int widthLimit = 511;  // next code at which the width grows (4098: the table overflows)
  LZWString table[kTableSize];

  TIFFLZWDecoderState() {
    for (int c = 0; c < 256; ++c) table[c] = {uint32_t(c), 1};
  }

  void Start(const uint8_t* data, int64_t size, int64_t len, int fillOrder) {
    input = data;
    inputSize = size < 0 ? 0 : size;
    if (fillOrder == 2) {
      reversed.assign(data, data + inputSize);
      for (uint8_t& b : reversed) IEReverseByteBits(b);
      input = reversed.data();
    }
    in = input;
    bitPos = 0;
    fastBits = (inputSize - 8) * 8 + 7;
    tail = false;
    rowLen = len;
    rowStart = nextRowStart = prevRowStart = pos = dictStart = prevAt = kBase;
    firstRow = true;
    ended = broken = false;
    nextCode = kEndCode;
    width = 9;
    widthLimit = 511;
  }

  // Makes room for the current row and the longest string past it: moves the
  // bytes still needed to the front, into a larger buffer when they need it.
  // Those are the previous row (for a row cut short), the current one, and
  // the output since the last clear code while the strip goes on. That output
  // is all table strings, but where codes beyond the table cut rows short it
  // also holds the rows between, which no string uses: when they make it long,
  // only the table's strings are kept.
  bool Reserve() {
    const size_t end = std::max(rowStart + size_t(rowLen), pos);
    if (buffer && end + kSlack <= capacity) return true;
    // Once the strip is over only the rows are read again: the previous
    // string and the table (whose places go stale here) are not.
    const size_t rows = firstRow ? rowStart : prevRowStart;
    const size_t from = ended ? rows : std::min(rows, prevAt);
    const size_t keep = ended ? from : std::min(from, dictStart);
    std::vector<LZWString> pieces;  // the table's strings, merged where they meet
    size_t kept = pos - keep;
    if (kept > 2 * (pos - from) + kSparseOutput) kept = TableStrings(from, pieces);
    const size_t required = kBase + kept + (end - pos) + kSlack;
    if (required > UINT32_MAX) return false;  // string positions are 32 bits
    uint8_t* const old = buffer.get();
    std::unique_ptr<uint8_t[]> larger;
    if (!buffer || required > capacity) {
      capacity = std::min<size_t>(required + std::max<size_t>(required / 4, size_t{1} << 18), UINT32_MAX);
      larger.reset(new uint8_t[capacity]);
      for (size_t c = 0; c < kBase; ++c) larger[c] = uint8_t(c);
    }
    uint8_t* const to = larger ? larger.get() : old;
    if (pieces.empty()) {
      if (old) std::memmove(to + kBase, old + keep, pos - keep);
      const size_t shift = keep - kBase;
      for (size_t* at : {&rowStart, &nextRowStart, &prevRowStart, &pos, &dictStart, &prevAt}) *at -= shift;
      for (int c = kFirstFreeCode; c < nextCode; ++c) table[c].at -= uint32_t(shift);
    } else {
      // Each piece moves to the end of the ones before it.
      std::vector<size_t> moved(pieces.size());
      size_t at = kBase;
      for (size_t i = 0; i < pieces.size(); ++i) {
        moved[i] = at;
        std::memmove(to + at, old + pieces[i].at, pieces[i].length);
        at += pieces[i].length;
      }
      const auto place = [&](size_t p) {
        size_t i = size_t(std::upper_bound(pieces.begin(), pieces.end(), p,
                                           [](size_t v, const LZWString& s) { return v < s.at; }) -
                          pieces.begin());
        return i == 0 ? kBase : moved[i - 1] + (p - pieces[i - 1].at);
      };
      for (size_t* p : {&rowStart, &nextRowStart, &prevRowStart, &pos, &prevAt}) *p = place(*p);
      for (int c = kFirstFreeCode; c < nextCode; ++c) table[c].at = uint32_t(place(table[c].at));
      dictStart = kBase;
    }
    if (larger) buffer = std::move(larger);
    return true;
  }

  // The stretches of output that the table's strings and the rows from
  // `from` on take, in order and merged where they meet; returns their size.
  size_t TableStrings(size_t from, std::vector<LZWString>& pieces) const {
    std::vector<LZWString> strings(table + kFirstFreeCode, table + std::max(nextCode, kFirstFreeCode));
    strings.push_back({uint32_t(from), uint32_t(pos - from)});
    std::sort(strings.begin(), strings.end(), [](const LZWString& a, const LZWString& b) { return a.at < b.at; });
    size_t total = 0;
    for (const LZWString& s : strings) {
      if (!pieces.empty() && s.at <= pieces.back().at + pieces.back().length) {
        const uint32_t end = std::max(pieces.back().at + pieces.back().length, s.at + s.length);
        total += end - (pieces.back().at + pieces.back().length);
        pieces.back().length = end - pieces.back().at;
      } else {
        pieces.push_back(s);
        total += s.length;
      }
    }
    return total;
  }

  // Decodes codes until the output reaches rowEnd, the data ends, a code
  // beyond the table comes, or the data is found broken.
  void Decode(size_t rowEnd) {
    uint8_t* const out = buffer.get();
    LZWString* const t = table;
    const uint8_t* in = this->in;
    int64_t bitPos = this->bitPos, fastBits = this->fastBits;
    size_t pos = this->pos, prevAt = this->prevAt;
    size_t nextCode = this->nextCode, widthLimit = this->widthLimit;
    int width = this->width, shift = 64 - width;
    // Every code but the clear code adds an entry, so the codes that can be
    // read before the input is checked again are counted in table codes: the
    // check comes when the next code reaches stopCode, as at a width change.
    size_t stopCode = 0;
    // True when a whole code can be read at bitPos; sets stopCode.
    const auto check = [&] {
      if (bitPos <= fastBits) [[likely]] {
        stopCode = std::min(widthLimit, nextCode + size_t((fastBits - bitPos) / 12) + 1);
        return true;
      }
      if (!tail) {  // the last bytes: copied with zero padding, so loads stay inside
        const int64_t at = bitPos >> 3, n = inputSize - at;
        std::memset(tailBytes, 0, sizeof tailBytes);
        if (n > 0) std::memcpy(tailBytes, in + at, size_t(n));
        in = tailBytes;
        bitPos &= 7;
        fastBits = -1;
        tailBits = n * 8;
        tail = true;
      }
      stopCode = nextCode + 1;  // each code checked
      return bitPos + width <= tailBits;
    };

    if (!check()) ended = true;
    else while (pos < rowEnd) {
      if (nextCode + 1 < stopCode) {
        TCodeRun run{in, uint64_t(bitPos), uint64_t(width), out, t, pos, prevAt, nextCode};
        DecodeTableCodes(run, stopCode, rowEnd);
        bitPos = int64_t(run.BitPos), pos = run.Pos, prevAt = run.PrevAt, nextCode = run.NextCode;
        if (pos >= rowEnd) break;
      }
      const size_t code = LoadBigEndian64(in + (bitPos >> 3)) << (bitPos & 7) >> shift;
      bitPos += width;

      uint32_t length;
      if (code - kClearCode >= 2 && code < nextCode) [[likely]] {
        const LZWString s = t[code];
        CopyString(out + pos, out + s.at, s.length);
        length = s.length;
      } else if (code == kClearCode) {
        nextCode = kEndCode;
        width = 9;
        shift = 64 - width;
        widthLimit = 511;
        dictStart = prevAt = pos;
        if (check()) continue;
        ended = true;
        break;
      } else if (code == kEndCode) {
        ended = true;
        break;
      } else if (nextCode == kEndCode) {  // a table code right after a clear code or at the start
        broken = true;
        break;
      } else if (code > nextCode) {  // beyond the table: the row ends here
        break;
      } else {  // the code being defined: the previous string and its own first byte
        // The previous string (which ends where this one starts), then its first byte.
        length = uint32_t(pos - prevAt) + 1;
        CopyString(out + pos, out + prevAt, length - 1);
        out[pos + length - 1] = out[prevAt];
      }
      t[nextCode] = {uint32_t(prevAt), uint32_t(pos - prevAt) + 1};
      prevAt = pos;
      pos += length;
      if (++nextCode >= stopCode) [[unlikely]] {
        if (nextCode >= widthLimit) {
          if (nextCode == kTableSize) {
            broken = true;
            break;
          }
          width = nextCode == 511 ? 10 : nextCode == 1023 ? 11 : 12;
          shift = 64 - width;
          widthLimit = nextCode == 2047 ? kTableSize : 2 * nextCode + 1;
        }
        if (!check()) {
          ended = true;
          break;
        }
      }
    }
    this->in = in;
    this->bitPos = bitPos;
    this->fastBits = fastBits;
    this->pos = pos;
    this->prevAt = prevAt;
    this->nextCode = int(nextCode);
    this->width = width;
    this->widthLimit = int(widthLimit);
  }

  uint8_t* DecodeRow() {
    if (broken) return nullptr;
    if (!firstRow) {
      prevRowStart = rowStart;
      rowStart = nextRowStart;
    }
    if (!Reserve()) return Fail();
    uint8_t* const out = buffer.get();
    const size_t rowEnd = rowStart + size_t(rowLen);
    if (pos < rowEnd && !ended) Decode(rowEnd);
    if (broken) return nullptr;
    nextRowStart = rowEnd;
    if (pos < rowEnd) {  // cut short: the rest keeps the older bytes of the row
      if (firstRow) std::memset(out + pos, 0, rowEnd - pos);
      else std::memcpy(out + pos, out + prevRowStart + (pos - rowStart), rowEnd - pos);
      if (!ended) {
        // A code beyond the table: decoding goes on with the next row, whose
        // first string must follow the previous one; a copy of it goes first.
        const uint32_t length = uint32_t(pos - prevAt);
        CopyString(out + rowEnd, out + prevAt, length);
        prevAt = rowEnd;
        nextRowStart = rowEnd + length;
      }
      pos = nextRowStart;
    }
    firstRow = false;
    return out + rowStart;
  }

  uint8_t* Fail() {
    broken = true;
    return nullptr;
  }
};

namespace {
// The state of the strip a thread finished last, kept for its next strip:
// a page is decoded strip after strip.
thread_local std::unique_ptr<TIFFLZWDecoderState> SpareDecoder;
}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* input, int64_t inputSize, int64_t rowLen,
                           TIFFLZWDecoderState*& state, int fillOrder) {
  if (state) {
    if (!input) {
      if (state->capacity <= kKeptBuffer) SpareDecoder.reset(state);
      else delete state;
      state = nullptr;
      return nullptr;
    }
    return state->DecodeRow();
  }
  if (!input || rowLen <= 0) return nullptr;
  state = SpareDecoder ? SpareDecoder.release() : new TIFFLZWDecoderState;
  state->Start(input, inputSize, rowLen, fillOrder);
  return state->DecodeRow();
}

namespace {
// The encoder's table: a code's string is (prefix code, next byte), looked up
// in an open-addressed hash of 2^14 slots, never more than a quarter full,
// so that a probe rarely goes past its first slot. A slot holds the key
// (byte << 12 | prefix), its code and the generation it was written in: a
// reset starts a new generation instead of clearing the slots.
constexpr int kHashBits = 14;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
constexpr int kBlockSize = 254;
constexpr int kLastCodeBeforeReset = 4093;

inline uint32_t HashSlot(uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }
}  // namespace

struct TIFFLZWEncoderState {
  int width = 9;
  int maxCode = 511;
  int nextCode = kFirstFreeCode;
  bool clearFlag = false;
  uint32_t bitBuffer = 0;  // left-aligned
  int bitCount = 0;
  std::array<uint8_t, kBlockSize> block{};
  int blockLen = 0;
  // Per slot: generation << 20 | key (20 bits); code.
  std::array<uint32_t, 1u << kHashBits> tags{};
  std::array<uint16_t, 1u << kHashBits> codes{};
  uint32_t generation = 1;  // slots of other generations are empty
  int prefix = -1;  // -1 until the strip's first byte

  void FlushBlock(TStream& stream, bool& abortFlag) {
    IEStreamWriteChecked(stream, abortFlag, block.data(), blockLen);
    blockLen = 0;
  }

  void PutCode(int code, TStream& stream, bool& abortFlag) {
    bitBuffer |= uint32_t(code) << (32 - bitCount - width);
    bitCount += width;
    while (bitCount >= 8) {
      block[blockLen++] = uint8_t(bitBuffer >> 24);
      bitBuffer <<= 8;
      bitCount -= 8;
      if (blockLen == kBlockSize) FlushBlock(stream, abortFlag);
    }
    if (clearFlag) {
      width = 9;
      maxCode = 511;
      clearFlag = false;
    } else if (nextCode >= maxCode && width < 12) {
      ++width;
      maxCode = (1 << width) - 1;
    }
  }

  // Starts a strip: an empty table, no bits pending.
  void Start() {
    width = 9;
    maxCode = 511;
    nextCode = kFirstFreeCode;
    clearFlag = false;
    bitBuffer = 0;
    bitCount = 0;
    blockLen = 0;
    prefix = -1;
    NewGeneration();
  }

  void NewGeneration() {
    if (++generation == 4096) {  // the tag holds 12 bits of it
      tags.fill(0);
      generation = 1;
    }
  }

  void Encode(const uint8_t* row, int64_t rowLen, TStream& stream, bool& abortFlag) {
    int64_t i = 0;
    if (prefix < 0 && rowLen > 0) prefix = row[i++];
    uint32_t current = generation << 20;
    for (; i < rowLen; ++i) {
      const int c = row[i];
      const uint32_t tag = current | uint32_t(c) << 12 | uint32_t(prefix);
      uint32_t slot = HashSlot(tag & 0xFFFFF);
      for (;;) {
        const uint32_t held = tags[slot];
        if (held == tag) break;
        if (held >> 20 != current >> 20) break;  // an empty slot: not in the table
        slot = (slot + 1) & kHashMask;
      }
      if (tags[slot] == tag) {
        prefix = codes[slot];
        continue;
      }
      PutCode(prefix, stream, abortFlag);
      prefix = c;
      if (nextCode > kLastCodeBeforeReset) {
        NewGeneration();
        current = generation << 20;
        nextCode = kFirstFreeCode;
        clearFlag = true;
        PutCode(kClearCode, stream, abortFlag);
      } else {
        tags[slot] = tag;
        codes[slot] = uint16_t(nextCode++);
      }
    }
  }

  void Finish(TStream& stream, bool& abortFlag) {
    if (prefix >= 0) PutCode(prefix, stream, abortFlag);
    PutCode(kEndCode, stream, abortFlag);
    if (bitCount > 0) block[blockLen++] = uint8_t(bitBuffer >> 24);  // zero-padded
    FlushBlock(stream, abortFlag);
  }
};

namespace {
// As SpareDecoder, for the strips a thread encodes.
thread_local std::unique_ptr<TIFFLZWEncoderState> SpareEncoder;
}  // namespace

void TIFFLZWCompress(const uint8_t* row, int64_t rowLen, TStream& stream,
                     TIFFLZWEncoderState*& state, bool& abortFlag) {
  if (!state) {
    if (!row) return;
    state = SpareEncoder ? SpareEncoder.release() : new TIFFLZWEncoderState;
    state->Start();
    state->PutCode(kClearCode, stream, abortFlag);
  } else if (!row) {
    state->Finish(stream, abortFlag);
    SpareEncoder.reset(state);
    state = nullptr;
    return;
  }
  state->Encode(row, rowLen, stream, abortFlag);
}
