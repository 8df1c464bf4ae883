/*
 * Turns one-dimensional fax codes into rows of black and white bits. The constructor builds one
 * code tree per colour; a Decode calls Start to clear the output and set up the bit reader, then
 * alternates FindCode, which returns a run length, with FillRun, which paints it, and lets Finish
 * move the caller's pointers. The two Decode methods differ in how rows are separated: by
 * end-of-line codes, or by byte or 16-bit boundaries. The steps share the object's cursor fields,
 * so one object decodes one strip at a time.
 */
#include "readers/faxdecoder.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/ccittfax.h"

namespace {

void AddCode(std::vector<TCCITTDecoder::TState>& states, const char* bits, int32_t value) {
  int32_t state = 0;
  for (const char* b = bits; *b; ++b) {
    const int bit = *b == '1';
    // Index 0 is the root and no code leads back to it, so 0 can stand for a missing branch. Nodes
    // are reached by index because push_back may move the vector's contents.
    if (states[state].Next[bit] == 0) {
      states.push_back({});
      states[state].Next[bit] = static_cast<int32_t>(states.size() - 1);
    }
    state = states[state].Next[bit];
  }
  states[state].Run = value;
}

std::vector<TCCITTDecoder::TState> BuildTree(bool black) {
  std::vector<TCCITTDecoder::TState> states(1);
  const char* const* words = FaxCodeWords(black);
  // Words 0 to 63 are terminating codes for that many pixels, the others make-up codes in steps of
  // 64: word 64 gives 64 and word 103 gives 2560.
  for (int i = 0; i < 104; ++i) AddCode(states, words[i], i < 64 ? i : (i - 63) * 64);
  AddCode(states, "000000000001", -1);
  for (const char* invalid : {"000000001", "0000000001", "00000000001", "000000000000"}) AddCode(states, invalid, -2);
  return states;
}

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

TCCITTDecoder::TCCITTDecoder(int32_t options, bool swapBits, bool wordAligned, uint32_t width)
    : FOptions(options), FSwapBits(swapBits), FWordAligned(wordAligned), FWidth(width),
      FWhiteStates(BuildTree(false)), FBlackStates(BuildTree(true)) {}

void TCCITTDecoder::Start(const uint8_t* source, int64_t packedSize, uint8_t* dest, int64_t unpackedSize) {
  if (unpackedSize > 0) std::memset(dest, 0, static_cast<size_t>(unpackedSize));
  if (FSwapBits && packedSize > 0) {
    FSwapped.resize(static_cast<size_t>(packedSize));
    for (int64_t i = 0; i < packedSize; ++i) FSwapped[i] = ReverseBits(source[i]);
    source = FSwapped.data();
  }
  FSource = source;
  FPackedSize = FPackedStart = std::max<int64_t>(packedSize, 0);
  FBitsLeft = 0;
  FMask = 0;
  FTarget = dest;
  FTargetEnd = dest + std::max<int64_t>(unpackedSize, 0);
  FRestWidth = FWidth;
  FFreeTargetBits = 8;
}

bool TCCITTDecoder::ReadBit() {
  if (FBitsLeft == 0) {
    if (FPackedSize == 0) return false;
    FBits = *FSource++;
    --FPackedSize;
    FMask = 128;
    FBitsLeft = 8;
  }
  const bool bit = (FBits & FMask) != 0;
  FMask >>= 1;
  --FBitsLeft;
  return bit;
}

int32_t TCCITTDecoder::FindCode(bool white) {
  const std::vector<TState>& tree = white ? FWhiteStates : FBlackStates;
  int32_t state = 0, sum = 0;
  for (;;) {
    // A code ends where the tree has no branch for the next bit, or where the
    // data end: a code that fills the last byte to its end counts too.
    const bool more = BitsRemain();
    int bit = 0;
    if (more) {
      if (FBitsLeft == 0) {  // look at the next bit: load its byte
        FBits = *FSource++;
        --FPackedSize;
        FMask = 128;
        FBitsLeft = 8;
      }
      bit = (FBits & FMask) != 0;
      if (tree[state].Next[bit] != 0) {
        ReadBit();
        state = tree[state].Next[bit];
        continue;
      }
    }
    if (state == 0) return sum;
    // A make-up code carries 64 or more and is followed by another code, so 128 and then 5 return
    // 133. A Run below 64 ends the search, and a path broken off before a full code adds 0.
    sum += tree[state].Run;
    if (tree[state].Run < 64 || !more) return sum;
    ReadBit();  // a make-up code: the looked-at bit begins the next code
    state = tree[0].Next[bit];
  }
}

bool TCCITTDecoder::FillRun(int32_t r, bool white) {
  const int32_t run = r;
  r = static_cast<int32_t>(std::min<int64_t>(r, FRestWidth));  // never into the next row
  const int32_t k = std::min<int32_t>(FFreeTargetBits, r);
  if (k >= 1 && k <= 7) {
    // With 6 bits free and a run of 3 the mask is 7 << 3, the three bits after the two already
    // used. White only moves the position, since Start cleared the block.
    if (!white && !TargetFull()) *FTarget |= static_cast<uint8_t>(((1u << k) - 1) << (FFreeTargetBits - k));
    FFreeTargetBits = static_cast<uint8_t>(FFreeTargetBits - k);
    if (FFreeTargetBits == 0) {
      if (!TargetFull()) ++FTarget;
      FFreeTargetBits = 8;
    }
    r -= k;
  }
  if (r > 0) {
    const int64_t bytes = std::min<int64_t>(r / 8, FTargetEnd - FTarget);
    if (!white && bytes > 0) std::memset(FTarget, 255, static_cast<size_t>(bytes));
    FTarget += r / 8 <= FTargetEnd - FTarget ? r / 8 : FTargetEnd - FTarget;
    r %= 8;
  }
  if (r > 0) {
    FFreeTargetBits = static_cast<uint8_t>(8 - r);
    if (!white && !TargetFull()) *FTarget = static_cast<uint8_t>(0xFF00 >> r);
  }
  FRestWidth -= std::min<int64_t>(run, FRestWidth);
  return FRestWidth <= 0;
}

void TCCITTDecoder::Finish(const uint8_t*& source, uint8_t*& dest, int64_t packedSize) const {
  // Worked out from the byte counts, not from FSource, which points into FSwapped when the bits
  // were reversed.
  source += std::max<int64_t>(packedSize, 0) - FPackedSize;
  dest = std::min(FTarget, FTargetEnd);
}

void TCCITTDecoder::EndRow() {
  // A row that filled its last byte has already moved FTarget on, so only a byte that was begun is
  // stepped over.
  if (FFreeTargetBits < 8 && !TargetFull()) ++FTarget;
  FFreeTargetBits = 8;
  FRestWidth = FWidth;
}

void TCCITTFax3Decoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  Start(source, packedSize, dest, unpackedSize);
  int endOfLines = 0;
  while (BitsRemain() && !TargetFull()) {
    // The search for eleven zeros and a 1 is left out when FindCode already read the end-of-line
    // code that closed the row before; searching again would skip a whole row.
    if (endOfLines == 0) {
      for (int zeros = 0; zeros < 11 && BitsRemain();) zeros = ReadBit() ? 0 : zeros + 1;
      while (BitsRemain() && !ReadBit()) {
      }
    }
    endOfLines = 0;
    bool white = true;
    for (;;) {
      const int32_t run = FindCode(white);
      if (run == -1) {
        ++endOfLines;
        break;
      }
      if (run < 0) break;
      if (FillRun(run, white)) break;
      white = !white;
      if (!BitsRemain()) break;
    }
    EndRow();
  }
  Finish(source, dest, packedSize);
}

void TCCITTMHDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  Start(source, packedSize, dest, unpackedSize);
  bool white = true;
  while (BitsRemain() && !TargetFull()) {
    const int32_t run = FindCode(white);
    if (run > 0 && FillRun(run, white)) {
      EndRow();
      if (FBitsLeft < 8) FBitsLeft = 0;  // rows begin on a byte boundary
      // A byte loaded only to look at its first bit is not consumed yet.
      const int64_t consumed = FPackedStart - FPackedSize - (FBitsLeft == 8 ? 1 : 0);
      // With 10 bytes packed, 6 left and 8 bits unread, 3 are used up. That is odd, so one padding
      // byte goes, here the one already loaded.
      if (FWordAligned && (consumed & 1)) {
        if (FBitsLeft == 8) {
          FBitsLeft = 0;  // the loaded byte is the padding
        } else if (FPackedSize > 0) {
          ++FSource;
          --FPackedSize;
        }
      }
      white = true;
    } else {
      white = !white;
    }
  }
  Finish(source, dest, packedSize);
}
