#include "tifflzw.h"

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
constexpr int kTableSize = 4097;  // codes 0 to 4096

constexpr int kInline = 8;        // strings up to this long are held whole in their entry

// A table string is its prefix code's string followed by one byte; codes
// below 256 are the single bytes, 256 and 257 are empty. The first kInline
// bytes of every string are also held whole (head, first byte lowest), so
// that a short string is stored at once; the bytes of a longer one beyond
// them are walked back through its prefixes. Left uninitialised: a strip
// sets up the single bytes, and every other entry is written when its code
// is defined, before any use.
struct LZWEntry {
  uint64_t head;
  uint16_t prefix;
  uint16_t length;
  uint8_t first;
  uint8_t last;
};

static_assert(std::endian::native == std::endian::little, "heads are stored lowest byte first");

}  // namespace

struct TIFFLZWDecoderState {
  const uint8_t* input = nullptr;
  int64_t inputSize = 0;
  int64_t bitPos = 0;
  std::vector<uint8_t> reversed;  // fill order 2: the input with the bits of each byte reversed
  int64_t rowLen = 0;
  std::unique_ptr<uint8_t[]> row;    // rowLen plus room for the longest string
  std::unique_ptr<uint8_t[]> older;  // the row's bytes before the current row was decoded
  bool firstRow = true;              // before it, the row reads as zero bytes
  int64_t held = 0;
  int prev = -1;  // -1: no string yet (start of a strip without clear code)
  int nextCode = kFirstFreeCode;
  int width = 9;
  bool ended = false;   // end code met or data used up: the strip is over
  bool broken = false;  // table overflow or a code no string can be made for
  std::array<LZWEntry, kTableSize> table;

  explicit TIFFLZWDecoderState(int64_t len)
      : rowLen(len), row(new uint8_t[static_cast<size_t>(len) + kTableSize + kInline]),
        older(new uint8_t[static_cast<size_t>(len)]) {
    for (int c = 0; c < kFirstFreeCode; ++c) {
      table[c] = {uint64_t(c < 256 ? c : 0), 0, uint16_t(c < 256 ? 1 : 0), uint8_t(c), uint8_t(c)};
    }
  }

  // Starts a strip (the single bytes of the table stay as they are).
  void Start(const uint8_t* data, int64_t size, int fillOrder) {
    input = data;
    inputSize = size < 0 ? 0 : size;
    bitPos = 0;
    firstRow = true;
    held = 0;
    prev = -1;
    nextCode = kFirstFreeCode;
    width = 9;
    ended = broken = false;
    if (fillOrder == 2) {
      reversed.assign(data, data + inputSize);
      for (uint8_t& b : reversed) IEReverseByteBits(b);
      input = reversed.data();
    }
  }

  // The next code, or -1 when the data holds no whole code any more.
  int ReadCode() {
    if (bitPos + width > inputSize * 8) return -1;
    const int64_t i = bitPos >> 3;
    uint32_t window;
    if (i + 4 <= inputSize) {
      std::memcpy(&window, input + i, 4);
      window = __builtin_bswap32(window);
    } else {  // the last bytes; a code never reaches past them
      window = 0;
      for (int k = 0; k < 4; ++k) window = window << 8 | (i + k < inputSize ? input[i + k] : 0);
    }
    const int shift = 32 - int(bitPos & 7) - width;
    bitPos += width;
    return int(window >> shift) & ((1 << width) - 1);
  }

  void ResetTable() {
    nextCode = kFirstFreeCode;
    width = 9;
  }

  // Adds the string of prev followed by byte; false when the table is full.
  bool AddEntry(uint8_t byte) {
    if (nextCode >= kTableSize) return false;
    const LZWEntry& p = table[prev];
    LZWEntry& e = table[nextCode];
    e.head = p.length < kInline ? p.head | uint64_t(byte) << (8 * p.length) : p.head;
    e.prefix = uint16_t(prev);
    e.length = uint16_t(p.length + 1);
    e.first = p.first;
    e.last = byte;
    ++nextCode;
    if (nextCode == 511) width = 10;
    else if (nextCode == 1023) width = 11;
    else if (nextCode == 2047) width = 12;
    return true;
  }

  // Stores the string of code at the end of the row's bytes; its head is
  // stored as kInline bytes, also past the string's end.
  void WriteString(int code) {
    const LZWEntry& e = table[code];
    const int length = e.length;
    if (length == 0) return;
    uint8_t* start = row.get() + held;
    for (int n = length; n > kInline; --n) {  // the tail beyond the head, backwards
      start[n - 1] = table[code].last;
      code = table[code].prefix;
    }
    std::memcpy(start, &e.head, kInline);
    held += length;
  }

  uint8_t* DecodeRow() {
    if (broken) return nullptr;
    if (held > rowLen) {
      std::memmove(row.get(), row.get() + rowLen, static_cast<size_t>(held - rowLen));
      held -= rowLen;
    } else {
      held = 0;
    }
    // Strings are copied whole in kInline bytes, also past their end: a row
    // cut short gets the older bytes after its end back from this copy.
    const int64_t from = held;
    const bool decoding = from < rowLen && !ended;
    if (decoding && !firstRow) std::memcpy(older.get() + from, row.get() + from, static_cast<size_t>(rowLen - from));
    while (held < rowLen && !ended) {
      int code = ReadCode();
      if (code == kClearCode) {
        ResetTable();
        do code = ReadCode(); while (code == kClearCode);
        if (code < 0 || code == kEndCode) {
          ended = true;
          break;
        }
        if (code >= kFirstFreeCode) return Fail();
        WriteString(code);
        prev = code;
        continue;
      }
      if (code < 0 || code == kEndCode) {
        ended = true;
        break;
      }
      if (prev < 0) {  // first code of a strip that does not start with a clear code
        if (code >= kFirstFreeCode) return Fail();
        WriteString(code);
        prev = code;
        continue;
      }
      if (code > nextCode) break;  // beyond the table: the row ends here
      if (code == nextCode) {      // the string being defined: prev + its own first byte
        if (!AddEntry(table[prev].first)) return Fail();
        WriteString(code);
      } else {
        WriteString(code);
        if (!AddEntry(table[code].first)) return Fail();
      }
      prev = code;
    }
    if (decoding && held < rowLen) {
      if (firstRow) std::memset(row.get() + held, 0, static_cast<size_t>(rowLen - held));
      else std::memcpy(row.get() + held, older.get() + held, static_cast<size_t>(rowLen - held));
    }
    firstRow = false;
    return row.get();
  }

  uint8_t* Fail() {
    broken = true;
    return nullptr;
  }
};

namespace {
// The state of the strip a thread finished last, kept for its next strip of
// rows of the same length: the states are large, and a page is decoded strip
// after strip.
thread_local std::unique_ptr<TIFFLZWDecoderState> SpareDecoder;
}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* input, int64_t inputSize, int64_t rowLen,
                           TIFFLZWDecoderState*& state, int fillOrder) {
  if (state) {
    if (!input) {
      SpareDecoder.reset(state);
      state = nullptr;
      return nullptr;
    }
    return state->DecodeRow();
  }
  if (!input || rowLen <= 0) return nullptr;
  state = SpareDecoder && SpareDecoder->rowLen == rowLen ? SpareDecoder.release() : new TIFFLZWDecoderState(rowLen);
  state->Start(input, inputSize, fillOrder);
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
