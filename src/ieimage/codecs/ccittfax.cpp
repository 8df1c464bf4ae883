#include "ccittfax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

namespace {

// ---- Code tables ---------------------------------------------------------

struct FaxCode {
  uint8_t length = 0;
  uint32_t code = 0;  // right-aligned
};

constexpr FaxCode Bits(const char* s) {
  FaxCode c;
  for (; *s; ++s, ++c.length) c.code = c.code << 1 | uint32_t(*s == '1');
  return c;
}

constexpr int kRunEntries = 128;
constexpr int kEOLEntry = 104;
constexpr int kEndOfDataEntry = 127;  // 31 zero bits and a 1: what the end of the data reads as
constexpr int kRunEOL = -3;
constexpr int kRunIgnored = -1;

struct FaxRunCode {
  FaxCode bits;
  int16_t run = 0;  // pixels, or kRunEOL / kRunIgnored
};

// Entries 0-63: terminating codes, 64-90: make-up codes 64 to 1728,
// 91-103: the extended make-up codes 1792 to 2560 (shared by both colours).
constexpr const char* kWhiteBits[104] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100",
    "00111", "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111",
    "0001100", "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011",
    "0100100", "0011000", "00000010", "00000011", "00011010", "00011011", "00010010",
    "00010011", "00010100", "00010101", "00010110", "00010111", "00101000", "00101001",
    "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101",
    "01011000", "01011001", "01011010", "01011011", "01001010", "01001011", "00110010",
    "00110011", "00110100",
    // make-up 64 ... 1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011",
    // extended make-up 1792 ... 2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr const char* kBlackBits[104] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100",
    "0000100", "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111",
    "0000011000", "0000001000", "00001100111", "00001101000", "00001101100", "00000110111",
    "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101",
    "000011010110", "000011010111", "000001101100", "000001101101", "000011011010",
    "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
    "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
    // make-up 64 ... 1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
    "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
    // extended make-up 1792 ... 2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

}  // namespace

const char* const* FaxCodeWords(bool black) { return black ? kBlackBits : kWhiteBits; }

namespace {

// Entry 104 is the EOL; 105-107 are 8 to 10 zero bits and a 1 (ignored);
// 108-127 are 12 to 31 zero bits and a 1 (an EOL after 1 to 20 fill bits).
constexpr std::array<FaxRunCode, kRunEntries> MakeRunTable(const char* const (&bits)[104]) {
  std::array<FaxRunCode, kRunEntries> t{};
  for (int i = 0; i < 104; ++i) {
    t[i].bits = Bits(bits[i]);
    t[i].run = int16_t(i < 64 ? i : i < 91 ? (i - 63) * 64 : 1792 + (i - 91) * 64);
  }
  t[kEOLEntry] = {Bits("000000000001"), kRunEOL};
  for (int i = 105; i <= 107; ++i) t[i] = {{uint8_t(i - 96), 1}, kRunIgnored};
  for (int i = 108; i < kRunEntries; ++i) t[i] = {{uint8_t(i - 95), 1}, kRunEOL};
  return t;
}

constexpr auto kWhiteCodes = MakeRunTable(kWhiteBits);
constexpr auto kBlackCodes = MakeRunTable(kBlackBits);
constexpr const std::array<FaxRunCode, kRunEntries>& RunCodes(bool black) {
  return black ? kBlackCodes : kWhiteCodes;
}

// Two-dimensional mode codes, matched in this order.
enum FaxMode : int {
  kModeZeros = 0,  // 12 zero bits; also the result when nothing matches
  kModePass = 1,
  kModeHorizontal = 2,
  kModeV0 = 6,  // vertical modes 3-9: a1 = b1 + (mode - kModeV0)
  kModeExt2D = 10,
  kModeExt1D = 11,
  kModeEOL = 12,
};
constexpr std::array<FaxCode, 13> kModeCodes = {
    Bits("000000000000"), Bits("0001"),    Bits("001"),        Bits("0000010"),
    Bits("000010"),       Bits("010"),     Bits("1"),          Bits("011"),
    Bits("000011"),       Bits("0000011"), Bits("0000001111"), Bits("000000001111"),
    Bits("000000000001")};
constexpr FaxCode kEOL = kModeCodes[kModeEOL];

// ---- Decoding trees -------------------------------------------------------

// Node 0 is the root; a child index of 0 means no child.
constexpr uint8_t kInnerNode = 128;
struct FaxNode {
  uint16_t child[2] = {0, 0};
  uint8_t value = kInnerNode;
};
constexpr int kMaxTreeNodes = 600;
struct FaxTree {
  std::array<FaxNode, kMaxTreeNodes> nodes{};
  int count = 1;
};

constexpr FaxTree BuildTree(const std::array<FaxRunCode, kRunEntries>& codes) {
  FaxTree t;
  for (int e = 0; e < kRunEntries; ++e) {
    int node = 0;
    for (int b = codes[e].bits.length - 1; b >= 0; --b) {
      int bit = (codes[e].bits.code >> b) & 1;
      if (t.nodes[node].value != kInnerNode) throw "a code continues past another code";
      if (!t.nodes[node].child[bit]) {
        if (t.count == kMaxTreeNodes) throw "tree too large";
        t.nodes[node].child[bit] = uint16_t(t.count++);
      }
      node = t.nodes[node].child[bit];
    }
    if (t.nodes[node].child[0] || t.nodes[node].child[1]) throw "a code is a prefix of another";
    t.nodes[node].value = uint8_t(e);
  }
  return t;
}

constexpr FaxTree kWhiteTree = BuildTree(kWhiteCodes);
constexpr FaxTree kBlackTree = BuildTree(kBlackCodes);

// ---- Bit reading ------------------------------------------------------------

class FaxBitReader {
public:
  FaxBitReader(const uint8_t* data, int64_t dataLen, int fillOrder)
      : FData(data), FLen(data && dataLen > 0 ? dataLen : 0), FLsbFirst(fillOrder == 2) {}

  int64_t BitCount() const { return FLen * 8; }

  // The 32 bits from bit pos on, the first in the top bit; zeros past the data.
  uint32_t Window(int64_t pos) const {
    int64_t i = pos >> 3;
    uint64_t v = 0;
    for (int k = 0; k < 5; ++k) v = v << 8 | Byte(i + k);
    return uint32_t(v >> (8 - (pos & 7)));
  }
  int Bit(int64_t pos) const { return (Byte(pos >> 3) >> (7 - (pos & 7))) & 1; }

  // The run-length table entry at pos, or -1 when the bits match no code.
  int RunCode(bool black, int64_t pos) const {
    if (pos >= BitCount()) return kEndOfDataEntry;
    const FaxTree& tree = black ? kBlackTree : kWhiteTree;
    uint32_t w = Window(pos);
    int node = 0;
    for (int b = 31; b >= 0; --b) {
      node = tree.nodes[node].child[(w >> b) & 1];
      if (!node) return -1;
      if (tree.nodes[node].value != kInnerNode) return tree.nodes[node].value;
    }
    return -1;
  }

  int Mode(int64_t pos) const {
    uint32_t w = Window(pos);
    for (int m = 0; m < int(kModeCodes.size()); ++m)
      if (w >> (32 - kModeCodes[m].length) == kModeCodes[m].code) return m;
    return kModeZeros;
  }

private:
  uint8_t Byte(int64_t i) const {
    if (i >= FLen) return 0;
    uint8_t b = FData[i];
    if (FLsbFirst) IEReverseByteBits(b);
    return b;
  }

  const uint8_t* FData;
  int64_t FLen;
  bool FLsbFirst;
};

// ---- Row helpers --------------------------------------------------------------

int64_t RowBytes(int64_t width) { return width > 0 ? (width + 7) / 8 : 0; }

// The first pixel at or after from whose bit equals bit, or width.
int64_t FindColour(const uint8_t* row, int64_t from, int64_t width, int bit) {
  if (from < 0) from = 0;
  const uint8_t other = bit ? 0x00 : 0xFF;  // a byte holding only the other colour
  int64_t i = from;
  for (; (i & 7) && i < width; ++i)
    if (((row[i >> 3] >> (7 - (i & 7))) & 1) == bit) return i;
  const uint64_t otherWord = bit ? 0 : ~uint64_t(0);
  for (uint64_t w; i + 64 <= width; i += 64) {
    std::memcpy(&w, row + (i >> 3), 8);
    if (w != otherWord) break;
  }
  for (; i < width; i += 8) {
    uint8_t match = uint8_t(row[i >> 3] ^ other);
    if (match) return std::min(width, i + std::countl_zero(match));
  }
  return width;
}

// Clears the bits [from, to) of a row.
void ClearBits(uint8_t* row, int64_t from, int64_t to) {
  if (from < 0) from = 0;
  while (from < to && (from & 7)) {
    row[from >> 3] &= uint8_t(~(0x80 >> (from & 7)));
    ++from;
  }
  if (to - from >= 8) {
    std::memset(row + (from >> 3), 0, size_t((to - from) >> 3));
    from += (to - from) & ~int64_t(7);
  }
  for (; from < to; ++from) row[from >> 3] &= uint8_t(~(0x80 >> (from & 7)));
}

// b1: the first changing element of the reference row after a0 whose colour
// is the opposite of a0's (a0 < 0 is the imaginary white pixel before the row).
int64_t FindB1(const uint8_t* ref, int64_t a0, int64_t width, int a0Bit) {
  int64_t p = a0 < 0 ? 0 : FindColour(ref, a0, width, a0Bit);
  return FindColour(ref, p, width, a0Bit ^ 1);
}

// ---- Decoding -------------------------------------------------------------------

int64_t DecodeRow1D(const FaxBitReader& r, uint8_t* out, int64_t pos, int64_t width) {
  int64_t done = 0;
  bool black = false;
  bool makeUpPending = false;
  int64_t start = pos;
  while (done < width || makeUpPending) {
    int e = r.RunCode(black, pos);
    if (e < 0) {  // unknown bits: skip one (at the start of a row too)
      ++pos;
      ++start;
      continue;
    }
    const FaxRunCode& c = RunCodes(black)[e];
    int64_t next = pos + c.bits.length;
    if (c.run == kRunEOL) {
      if (pos == start) {  // EOL before the row
        pos = next;
        continue;
      }
      if (black) ClearBits(out, done, width);
      return next;
    }
    pos = next;
    if (c.run == kRunIgnored) continue;
    if (black && done < width) ClearBits(out, done, std::min(width, done + c.run));
    done += c.run;
    makeUpPending = e >= 64;
    if (!makeUpPending) black = !black;
  }
  return pos;
}

// A horizontal-mode run: make-up codes and a terminating code. -1 when an EOL,
// an ignored code or unknown bits come first.
int64_t ReadRun(const FaxBitReader& r, bool black, int64_t& pos) {
  int64_t total = 0;
  for (;;) {
    int e = r.RunCode(black, pos);
    if (e < 0) return -1;
    const FaxRunCode& c = RunCodes(black)[e];
    pos += c.bits.length;
    if (c.run < 0) return -1;
    total += c.run;
    if (e < 64) return total;
  }
}

// Uncompressed mode (T.4): code words are counted up to their first 1 bit.
// 1-5 bits: that many pixels, the last black; 6 bits: 5 white pixels; 7-11
// bits: exit after bits - 7 white pixels, then a tag bit gives the colour of
// the next run. False when the data is damaged or ends inside the mode.
bool DecodeUncompressed(const FaxBitReader& r, uint8_t* out, int64_t& pos, int64_t& a0,
                        bool& black, int64_t width) {
  for (;;) {
    int bits = 0;
    bool one = false;
    while (bits < 11 && pos < r.BitCount() && !one) {
      one = r.Bit(pos++) == 1;
      ++bits;
    }
    if (!one) return false;
    if (bits <= 5) {
      a0 += bits;
      if (a0 <= width) ClearBits(out, a0 - 1, a0);
    } else if (bits == 6) {
      a0 += 5;
    } else {
      a0 += bits - 7;
      if (pos >= r.BitCount()) return false;
      black = r.Bit(pos++) == 1;
      return true;
    }
  }
}

}  // namespace

void InitFaxCodeTrees() {}
void FreeFaxCodeTrees() {}

int64_t DecodeFaxRow1D(uint8_t* out, const uint8_t* data, int64_t dataLen, int fillOrder,
                       int64_t startBit, int64_t width) {
  std::memset(out, 0xFF, size_t(RowBytes(width)));
  FaxBitReader r(data, dataLen, fillOrder);
  return std::min(DecodeRow1D(r, out, std::max<int64_t>(startBit, 0), width), r.BitCount());
}

int64_t DecodeFaxG3Row1D(uint8_t* out, const uint8_t* data, int64_t dataLen, int fillOrder,
                         int64_t width) {
  return (DecodeFaxRow1D(out, data, dataLen, fillOrder, 0, width) + 7) / 8;
}

int64_t DecodeFaxRow2D(uint8_t* out, const uint8_t* data, int64_t dataLen, bool fill,
                       int fillOrder, int64_t startBit, uint8_t* refRow, int64_t width, bool* damaged) {
  const int64_t rowBytes = RowBytes(width);
  std::memset(out, 0xFF, size_t(rowBytes));
  FaxBitReader r(data, dataLen, fillOrder);
  const int64_t start = std::max<int64_t>(startBit, 0);
  int64_t pos = start;
  int64_t a0 = -1;  // before the first pixel
  bool black = false;
  bool bad = false, ended = false;  // a code that cannot stand; the row ended by an EOL
  while (a0 < width && pos < r.BitCount()) {
    const int64_t codeStart = pos;
    int mode = r.Mode(pos);
    pos += kModeCodes[mode].length;
    if (fill && mode == kModeZeros) {  // fill bits up to the 1 that ends an EOL
      while (pos < r.BitCount() && !r.Bit(pos)) ++pos;
      pos = std::min(pos + 1, r.BitCount());
      mode = kModeEOL;
    }
    const int a0Bit = black ? 0 : 1;  // the decoders' bit for a0's colour
    const int64_t paintFrom = std::max<int64_t>(a0, 0);
    if (mode == kModePass) {
      int64_t b2 = FindColour(refRow, FindB1(refRow, a0, width, a0Bit), width, a0Bit);
      if (black) ClearBits(out, paintFrom, b2);
      a0 = b2;
    } else if (mode == kModeHorizontal) {
      int64_t run1 = ReadRun(r, black, pos);
      int64_t run2 = run1 < 0 ? -1 : ReadRun(r, !black, pos);
      if (run2 < 0) {
        bad = true;
        continue;
      }
      int64_t mid = std::min(width, paintFrom + run1);
      if (black) ClearBits(out, paintFrom, mid);
      else ClearBits(out, mid, std::min(width, paintFrom + run1 + run2));
      a0 = paintFrom + run1 + run2;
    } else if (mode >= kModeV0 - 3 && mode <= kModeV0 + 3) {
      int64_t a1 = std::min(width, FindB1(refRow, a0, width, a0Bit) + (mode - kModeV0));
      if (a1 < paintFrom) {  // damaged: the row ends here
        bad = true;
        break;
      }
      if (black) ClearBits(out, paintFrom, a1);
      a0 = a1;
      black = !black;
    } else if (mode == kModeExt2D || mode == kModeExt1D) {
      a0 = paintFrom;
      if (!DecodeUncompressed(r, out, pos, a0, black, width)) {
        bad = true;
        break;
      }
    } else if (mode == kModeEOL) {
      if (codeStart == start) {  // EOL before the row: its tag bit 1 means one-dimensional
        if (r.Bit(pos++)) {
          pos = DecodeRow1D(r, out, pos, width);
          ended = true;
          break;
        }
        continue;
      }
      if (black) ClearBits(out, paintFrom, width);
      pos = codeStart;  // the EOL belongs to the next row
      ended = true;
      break;
    }
    // kModeZeros without fill: its 12 bits are skipped
  }
  std::memcpy(refRow, out, size_t(rowBytes));
  if (damaged) *damaged = bad || (a0 < width && !ended);
  return std::min(pos, r.BitCount());
}

// ---- Encoding ----------------------------------------------------------------------

namespace {

// Appends codes, most significant code bit first, filling bytes from their top
// bit (fill order 1) or bottom bit (fill order 2).
class FaxBitWriter {
public:
  FaxBitWriter(std::vector<uint8_t>& out, int64_t bitPos, int fillOrder)
      : FOut(out), FLsbFirst(fillOrder == 2) {
    if (bitPos < 0) bitPos = 0;
    FOut.resize(size_t((bitPos + 7) / 8));
    FCount = int(bitPos & 7);
    if (FCount) {
      uint8_t last = FOut.back();
      FOut.pop_back();
      if (FLsbFirst) IEReverseByteBits(last);
      FAcc = last >> (8 - FCount);
    }
  }

  void Put(FaxCode c) {
    FAcc = FAcc << c.length | c.code;
    FCount += c.length;
    while (FCount >= 8) {
      FCount -= 8;
      Emit(uint8_t(FAcc >> FCount));
    }
    FAcc &= (uint64_t(1) << FCount) - 1;
  }

  // Writes the last partial byte padded with zero bits; returns the bit count.
  int64_t Finish() {
    int64_t bits = int64_t(FOut.size()) * 8 + FCount;
    if (FCount) Emit(uint8_t(FAcc << (8 - FCount)));
    FCount = 0;
    FAcc = 0;
    return bits;
  }

private:
  void Emit(uint8_t b) {
    if (FLsbFirst) IEReverseByteBits(b);
    FOut.push_back(b);
  }

  std::vector<uint8_t>& FOut;
  bool FLsbFirst;
  uint64_t FAcc = 0;
  int FCount = 0;
};

void PutRun(FaxBitWriter& w, int64_t run, bool black) {
  const auto& codes = RunCodes(black);
  while (run >= 64) {
    int64_t units = std::min<int64_t>(run / 64, 40);  // make-up codes reach 2560
    w.Put(codes[63 + units].bits);
    run -= units * 64;
  }
  w.Put(codes[run].bits);
}

// Encoder rows: 1 is black.
void PutRow1D(FaxBitWriter& w, const uint8_t* row, int64_t width) {
  bool black = false;
  for (int64_t pos = 0; pos < width; black = !black) {
    int64_t end = FindColour(row, pos, width, black ? 0 : 1);
    PutRun(w, end - pos, black);
    pos = end;
  }
}

void PutRow2D(FaxBitWriter& w, const uint8_t* row, const uint8_t* ref, int64_t width) {
  int64_t a0 = -1;
  bool black = false;
  while (a0 < width) {
    const int a0Bit = black ? 1 : 0;
    int64_t a1 = FindColour(row, a0 + 1, width, a0Bit ^ 1);
    int64_t b1 = FindB1(ref, a0, width, a0Bit);
    int64_t b2 = FindColour(ref, b1, width, a0Bit);
    if (b2 < a1) {
      w.Put(kModeCodes[kModePass]);
      a0 = b2;
    } else if (a1 - b1 > 3 || b1 - a1 > 3) {
      int64_t a2 = FindColour(row, a1, width, a0Bit);
      w.Put(kModeCodes[kModeHorizontal]);
      PutRun(w, a1 - std::max<int64_t>(a0, 0), black);
      PutRun(w, a2 - a1, !black);
      a0 = a2;
    } else {
      w.Put(kModeCodes[kModeV0 + (a1 - b1)]);
      a0 = a1;
      black = !black;
    }
  }
}

// The encoders' reference row: whole 32-bit words, zero (white) when new.
void SizeReferenceRow(std::vector<uint8_t>& refRow, int64_t width) {
  size_t bytes = size_t((RowBytes(width) + 3) / 4 * 4);
  if (refRow.size() < bytes) refRow.resize(bytes, 0);
}

// Builds one call's codes after the carried bits, writes the whole bytes and
// carries the rest; with flush the rest is written too, padded with zero bits.
template <class Coder>
void WriteWithCarry(TStream& stream, int fillOrder, bool& abortFlag, int& carriedBits,
                    uint8_t& carriedByte, bool flush, Coder&& code) {
  std::vector<uint8_t> buf;
  if (carriedBits > 0) buf.push_back(carriedByte);
  FaxBitWriter w(buf, carriedBits > 0 ? carriedBits : 0, fillOrder);
  code(w);
  int64_t bits = w.Finish();
  int64_t whole = flush ? int64_t(buf.size()) : bits / 8;
  IEStreamWriteChecked(stream, abortFlag, buf.data(), whole);
  carriedBits = flush ? 0 : int(bits % 8);
  carriedByte = carriedBits ? buf[size_t(whole)] : 0;
}

}  // namespace

void EncodeFaxG3Row1D(const uint8_t* row, int64_t width, std::vector<uint8_t>& out, int fillOrder,
                      int64_t& bitPos) {
  FaxBitWriter w(out, bitPos, fillOrder);
  PutRow1D(w, row, width);
  bitPos = w.Finish();
}

void EncodeFaxRLERow(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                     bool& abortFlag) {
  std::vector<uint8_t> buf;
  FaxBitWriter w(buf, 0, fillOrder);
  PutRow1D(w, row, width);
  w.Finish();
  IEStreamWriteChecked(stream, abortFlag, buf.data(), int64_t(buf.size()));
}

void WriteFaxG3Row1D(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                     bool& abortFlag, int& carriedBits, uint8_t& carriedByte) {
  WriteWithCarry(stream, fillOrder, abortFlag, carriedBits, carriedByte, !row, [&](FaxBitWriter& w) {
    if (!row) return;
    w.Put(kEOL);
    PutRow1D(w, row, width);
  });
}

void EncodeFaxG3Row2D(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                      bool& abortFlag, std::vector<uint8_t>& refRow, int& carriedBits,
                      uint8_t& carriedByte) {
  WriteWithCarry(stream, fillOrder, abortFlag, carriedBits, carriedByte, !row, [&](FaxBitWriter& w) {
    w.Put(kEOL);
    if (!row) return;
    const bool first = refRow.empty();
    SizeReferenceRow(refRow, width);
    if (first) {
      w.Put({1, 1});  // tag: one-dimensional
      PutRow1D(w, row, width);
    } else {
      w.Put({1, 0});  // tag: two-dimensional
      PutRow2D(w, row, refRow.data(), width);
    }
    std::memcpy(refRow.data(), row, size_t(RowBytes(width)));
  });
  if (!row) refRow = {};
}

void EncodeFaxG4Row(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                    bool& abortFlag, std::vector<uint8_t>& refRow, int& carriedBits,
                    uint8_t& carriedByte) {
  WriteWithCarry(stream, fillOrder, abortFlag, carriedBits, carriedByte, !row, [&](FaxBitWriter& w) {
    if (!row) {  // end of facsimile block
      w.Put(kEOL);
      w.Put(kEOL);
      return;
    }
    SizeReferenceRow(refRow, width);  // an all white row before the first
    PutRow2D(w, row, refRow.data(), width);
    std::memcpy(refRow.data(), row, size_t(RowBytes(width)));
  });
  if (!row) refRow = {};
}
