#include "giflzw.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxCodeWidth = 12;

// Row order of a frame: top to bottom, or the four interlace passes (rows 0,
// 8, 16...; 4, 12...; 2, 6...; 1, 3, 5...), passes with no row inside the
// height being skipped. Past the last pass (surplus data) rows restart at 0
// with step 1, and after that everything lands on row 0.
struct TGIFRowCursor {
  explicit TGIFRowCursor(bool interlaced) : Interlaced(interlaced) {}
  void Next(int64_t height) {  // height >= 1
    if (!Interlaced) {
      ++Row;
      return;
    }
    Row += Step;
    while (Row >= height) {
      if (Pass > 0) Step /= 2;
      ++Pass;
      Row = Step / 2;
    }
  }
  bool Interlaced;
  int64_t Row = 0;
  int64_t Step = 8;
  int Pass = 0;
};

// Reads the data sub-blocks (length byte 1..255, bytes; closed by length 0)
// into one array. Never takes more than the stream still holds; a stream that
// ends inside a sub-block gives the bytes that could be read.
std::vector<uint8_t> CollectSubBlocks(TStream& stream) {
  const int64_t size = stream.Size();
  int64_t budget = size >= 0 ? size - stream.Position() : std::numeric_limits<int64_t>::max();
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t length = 0;
    if (budget <= 0 || stream.Read(&length, 1) != 1 || length == 0) break;
    --budget;
    const size_t old = data.size();
    const int64_t want = std::min<int64_t>(length, budget);
    data.resize(old + static_cast<size_t>(want));
    int64_t got = 0;
    while (got < want) {
      const int64_t n = stream.Read(data.data() + old + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    data.resize(old + static_cast<size_t>(got));
    budget -= got;
    if (got < length) break;  // the stream ended inside this sub-block
  }
  return data;
}

}  // namespace

int64_t GIFLZWDecompressCounted(TStream& stream, int32_t height, int32_t width, bool interlaced, uint8_t* destination) {
  const int64_t start = stream.Position();
  const auto fail = [&] { stream.Position(start); };

  uint8_t minCodeSize = 0;
  if (stream.Read(&minCodeSize, 1) != 1 || minCodeSize < 2 || minCodeSize > 9 || width <= 0 || height <= 0 ||
      !destination) {
    fail();
    return 0;
  }
  const int64_t w = width, h = height;  // w * h fits easily in 64 bits

  const std::vector<uint8_t> data = CollectSubBlocks(stream);
  if (data.empty()) return 0;

  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  const int highestLiteral = clearCode - 1;

  // Bit reader: codes are packed least significant bit first.
  size_t pos = 0;
  uint32_t bitBuffer = 0;
  int bitsHeld = 0;
  int codeWidth = minCodeSize + 1;
  const auto codeAvailable = [&] {
    return static_cast<int64_t>(data.size() - pos) * 8 + bitsHeld >= codeWidth;
  };
  const auto readCode = [&] {
    while (bitsHeld < codeWidth) {
      bitBuffer |= static_cast<uint32_t>(data[pos++]) << bitsHeld;
      bitsHeld += 8;
    }
    const int code = static_cast<int>(bitBuffer & ((1u << codeWidth) - 1));
    bitBuffer >>= codeWidth;
    bitsHeld -= codeWidth;
    return code;
  };
  const auto bytesUnread = [&] { return pos < data.size(); };

  // Pixel output.
  TGIFRowCursor cursor(interlaced);
  int64_t column = 0, filled = 0;
  const auto put = [&](uint8_t value) {
    if (cursor.Row < h) destination[cursor.Row * w + column] = value, ++filled;
    if (++column == w) {
      column = 0;
      cursor.Next(h);
    }
  };

  // String table: each code above the literals is (prefix code, suffix byte);
  // a code's string is the prefix's string followed by the suffix.
  uint16_t prefix[kMaxCodes] = {};
  uint8_t suffix[kMaxCodes] = {};
  uint8_t stack[kMaxCodes];
  int nextFree = clearCode + 2;
  int limit = 1 << codeWidth;
  bool tableFull = false;

  // The stream's first code is taken as the first code after a clear code:
  // it adds no table entry.
  bool firstAfterClear = true;
  bool lastWasClear = false;
  int previous = 0;
  uint8_t previousFirst = 0;

  while (codeAvailable()) {
    int code = readCode();
    if (tableFull && code != clearCode) {
      // Every code was assigned and no clear code followed: stop here. Only the
      // end code or the end of the data make this a normal ending.
      if (code != endCode && bytesUnread()) fail();
      return filled;
    }
    tableFull = false;

    if (code == clearCode) {
      codeWidth = minCodeSize + 1;
      nextFree = clearCode + 2;
      limit = 1 << codeWidth;
      firstAfterClear = true;
      lastWasClear = true;
      continue;
    }
    if (code == endCode) {
      if (lastWasClear && bytesUnread()) fail();
      return filled;
    }
    lastWasClear = false;

    if (firstAfterClear) {
      if (code >= nextFree) code = 0;
      put(static_cast<uint8_t>(code));
      previous = code;
      previousFirst = static_cast<uint8_t>(code);
      firstAfterClear = false;
      continue;
    }
    if (code > nextFree) {
      fail();
      return filled;
    }

    // Walk the code's string onto the stack, last byte first. A code equal to
    // nextFree is the entry being defined now: the previous string plus its
    // own first byte, so that entry is put in place before the walk.
    // nextFree < kMaxCodes here: a full table stops above unless a clear code came.
    prefix[nextFree] = static_cast<uint16_t>(previous);
    suffix[nextFree] = previousFirst;
    int depth = 0;
    int c = code;
    while (c > highestLiteral) {
      stack[depth++] = suffix[c];
      c = prefix[c];  // always below c, so the walk ends at a literal
    }
    const uint8_t first = static_cast<uint8_t>(c);
    stack[depth++] = first;
    suffix[nextFree] = first;
    ++nextFree;
    if (nextFree >= limit) {
      if (codeWidth < kMaxCodeWidth) {
        limit *= 2;
        ++codeWidth;
      } else {
        tableFull = true;
      }
    }

    while (depth > 0) put(stack[--depth]);
    previous = code;
    previousFirst = first;
  }
  return filled;
}

void GIFLZWDecompress(TStream& stream, int32_t height, int32_t width, bool interlaced, uint8_t* destination) {
  GIFLZWDecompressCounted(stream, height, width, interlaced, destination);
}

namespace {

// LZW encoder with an open-addressing hash of (pixel, prefix) keys, writing
// codes least significant bit first into sub-blocks of up to 254 bytes.
class TGIFLZWEncoder {
public:
  TGIFLZWEncoder(TStream& stream, int minCodeSize)
      : FStream(stream),
        FInitWidth(minCodeSize + 1),
        FClearCode(1 << minCodeSize),
        FEndCode(FClearCode + 1),
        FNextFree(FClearCode + 2),
        FCodeWidth(FInitWidth),
        FLimit((1 << FInitWidth) - 1) {
    ClearHash();
  }

  void Begin() { Output(FClearCode); }

  void First(uint8_t pixel) {
    FPrefix = pixel;
    FHavePrefix = true;
  }

  void Add(uint8_t pixel) {
    const int32_t key = (static_cast<int32_t>(pixel) << kMaxCodeWidth) + FPrefix;
    int i = (pixel << kHashShift) ^ FPrefix;
    if (FHashKeys[i] == key) {
      FPrefix = FHashCodes[i];
      return;
    }
    if (FHashKeys[i] >= 0) {
      const int displacement = i == 0 ? 1 : kHashSize - i;
      do {
        i -= displacement;
        if (i < 0) i += kHashSize;
        if (FHashKeys[i] == key) {
          FPrefix = FHashCodes[i];
          return;
        }
      } while (FHashKeys[i] > 0);
    }
    Output(FPrefix);
    FPrefix = pixel;
    if (FNextFree < kMaxCodes) {
      FHashCodes[i] = static_cast<uint16_t>(FNextFree++);
      FHashKeys[i] = key;
    } else {
      ClearHash();
      FNextFree = FClearCode + 2;
      FClearFlag = true;
      Output(FClearCode);
    }
  }

  void Finish() {
    if (FHavePrefix) Output(FPrefix);
    Output(FEndCode);
    const uint8_t terminator = 0;
    FStream.WriteBuffer(&terminator, 1);
  }

private:
  static constexpr int kHashSize = 5003;  // prime, about 120% of the 4096 codes
  static constexpr int kHashShift = 4;

  void ClearHash() { std::fill(std::begin(FHashKeys), std::end(FHashKeys), -1); }

  void Output(int code) {
    FBits = FBitCount > 0 ? (FBits & ((1u << FBitCount) - 1)) | (static_cast<uint32_t>(code) << FBitCount)
                          : static_cast<uint32_t>(code);
    FBitCount += FCodeWidth;
    while (FBitCount >= 8) EmitBitsByte();
    if (FNextFree > FLimit || FClearFlag) {
      if (FClearFlag) {
        FCodeWidth = FInitWidth;
        FLimit = (1 << FCodeWidth) - 1;
        FClearFlag = false;
      } else {
        ++FCodeWidth;
        FLimit = FCodeWidth == kMaxCodeWidth ? kMaxCodes : (1 << FCodeWidth) - 1;
      }
    }
    if (code == FEndCode) {
      while (FBitCount > 0) EmitBitsByte();
      FlushBlock();
    }
  }

  void EmitBitsByte() {
    FBlock[1 + FBlockCount++] = static_cast<uint8_t>(FBits);
    FBits >>= 8;
    FBitCount -= 8;
    if (FBlockCount == 254) FlushBlock();
  }

  void FlushBlock() {
    if (FBlockCount == 0) return;
    FBlock[0] = static_cast<uint8_t>(FBlockCount);
    FStream.WriteBuffer(FBlock, FBlockCount + 1);
    FBlockCount = 0;
  }

  TStream& FStream;
  const int FInitWidth;
  const int FClearCode;
  const int FEndCode;
  int FNextFree;
  int FCodeWidth;
  int FLimit;
  bool FClearFlag = false;
  int FPrefix = 0;
  bool FHavePrefix = false;
  uint32_t FBits = 0;
  int FBitCount = 0;
  int FBlockCount = 0;
  uint8_t FBlock[255];  // length byte, then up to 254 data bytes
  int32_t FHashKeys[kHashSize];
  uint16_t FHashCodes[kHashSize];
};

}  // namespace

void GIFLZWCompress(TStream& stream, int32_t height, int32_t width, bool interlaced, const uint8_t* indexes,
                    int32_t bitsPerPixel) {
  // Indexes are bytes, so 8 bits per code is the most a palette needs; GIF
  // requires at least 2.
  const int minCodeSize = std::clamp(bitsPerPixel, 2, 8);
  const uint8_t sizeByte = static_cast<uint8_t>(minCodeSize);
  stream.WriteBuffer(&sizeByte, 1);

  auto encoder = std::make_unique<TGIFLZWEncoder>(stream, minCodeSize);
  encoder->Begin();
  if (width > 0 && height > 0 && indexes) {  // else just the clear and end codes
    // Indexes beyond the code size would collide with the control codes: keep their low bits.
    const uint8_t mask = static_cast<uint8_t>((1 << minCodeSize) - 1);
    const int64_t w = width, h = height;
    TGIFRowCursor cursor(interlaced);
    for (int64_t y = 0; y < h; ++y, cursor.Next(h)) {
      const uint8_t* row = indexes + cursor.Row * w;
      int64_t x = 0;
      if (y == 0) encoder->First(row[x++] & mask);
      for (; x < w; ++x) encoder->Add(row[x] & mask);
    }
  }
  encoder->Finish();
}
