#include "losslessjpeg.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kMaxComponents = 4;  // a scan holds at most four components
constexpr int kLookupBits = 8;

// One Huffman table of difference categories (symbols 0 to 16), with the
// 8-bit look-up of short codes and the canonical limits of longer ones.
struct TLJHuffTable {
  bool Defined = false;
  uint8_t Symbols[17] = {};
  uint16_t Lookup[1 << kLookupBits] = {};  // length << 8 | symbol; 0: no code of up to 8 bits
  int32_t MaxCode[17] = {};                // per length: the largest code, -1 when none
  int32_t ValueOffset[17] = {};            // per length: index of a code's symbol = code + offset
};

struct TLJFrame {
  bool Lossless = false;
  bool HaveFrame = false;
  bool HaveScan = false;
  int Precision = 0;
  int64_t Lines = 0;
  int64_t SamplesPerLine = 0;
  int Components = 0;
  uint8_t ComponentIds[kMaxComponents] = {};
  bool UnitSampling = true;  // every component has sampling factors 1 x 1
  int TableOf[kMaxComponents] = {};  // Huffman table selector per frame component
  int Predictor = 0;
  int PointTransform = 0;
  int64_t RestartInterval = 0;
  TLJHuffTable Tables[4];
  const uint8_t* Entropy = nullptr;  // first byte after the SOS segment
};

uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Reads one DHT segment. Tables of class 0 (the only ones lossless coding
// uses) are kept by their identifier; others are skipped.
bool ReadHuffmanTables(const uint8_t* p, int64_t len, TLJFrame& frame) {
  while (len > 17) {
    const int tableClass = p[0] >> 4, id = p[0] & 15;
    int64_t count = 0;
    for (int i = 1; i <= 16; ++i) count += p[i];
    if (tableClass > 1 || id > 3 || count > len - 17) return false;
    if (tableClass == 0) {
      if (count > 17) return false;
      TLJHuffTable& t = frame.Tables[id];
      t = TLJHuffTable{};
      int32_t code = 0;
      int k = 0;
      for (int length = 1; length <= 16; ++length) {
        const int n = p[length];
        if (code + n > (1 << length)) return false;  // more codes than this length can hold
        t.ValueOffset[length] = k - code;
        for (int i = 0; i < n; ++i, ++k, ++code) {
          const uint8_t symbol = p[17 + k];
          if (symbol > 16) return false;
          t.Symbols[k] = symbol;
          if (length <= kLookupBits) {
            const int shift = kLookupBits - length;
            for (int j = code << shift; j < (code + 1) << shift; ++j) t.Lookup[j] = uint16_t(length << 8 | symbol);
          }
        }
        t.MaxCode[length] = n ? code - 1 : -1;
        code <<= 1;
      }
      t.Defined = true;
    }
    p += 17 + count;
    len -= 17 + count;
  }
  return true;
}

// Walks the marker segments up to the first SOS. False for a broken segment.
bool ReadHeaders(const uint8_t* data, int64_t size, TLJFrame& frame) {
  int64_t pos = 2;  // past SOI
  while (pos + 1 < size) {
    if (data[pos] != 0xFF) return false;
    const uint8_t code = data[pos + 1];
    pos += 2;
    if (code == 0x00 || code == 0x01 || code == 0xFF || (code >= 0xD0 && code <= 0xD8)) continue;
    if (code == 0xD9) break;  // EOI
    if (pos + 2 > size) return false;
    const int64_t len = BigEndian16(data + pos);
    if (len < 2 || pos + len > size) return false;
    const uint8_t* s = data + pos + 2;
    const int64_t n = len - 2;
    pos += len;
    const bool isSOF = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (isSOF) {
      if (frame.HaveFrame) continue;  // the first frame header counts
      if (n < 6) return false;
      frame.HaveFrame = true;
      frame.Lossless = code == 0xC3;
      frame.Precision = s[0];
      frame.Lines = BigEndian16(s + 1);
      frame.SamplesPerLine = BigEndian16(s + 3);
      frame.Components = s[5];
      if (frame.Components < 1 || frame.Components > kMaxComponents || n < 6 + 3 * frame.Components)
        return false;
      for (int c = 0; c < frame.Components; ++c) {
        frame.ComponentIds[c] = s[6 + 3 * c];
        if (s[7 + 3 * c] != 0x11) frame.UnitSampling = false;
      }
    } else if (code == 0xC4) {
      if (!ReadHuffmanTables(s, n, frame)) return false;
    } else if (code == 0xDD) {
      if (n < 2) return false;
      frame.RestartInterval = BigEndian16(s);
    } else if (code == 0xDA) {
      if (!frame.HaveFrame || n < 1) return false;
      const int ns = s[0];
      // One scan holds every component, in frame order.
      if (ns != frame.Components || n < 1 + 2 * ns + 3) return false;
      for (int c = 0; c < ns; ++c) {
        if (s[1 + 2 * c] != frame.ComponentIds[c]) return false;
        frame.TableOf[c] = s[2 + 2 * c] >> 4;
        if (frame.TableOf[c] > 3) return false;
      }
      frame.Predictor = s[1 + 2 * ns];
      frame.PointTransform = s[3 + 2 * ns] & 15;
      frame.HaveScan = true;
      frame.Entropy = data + pos;
      return true;
    }
  }
  return true;
}

// Reads bits, most significant first, from entropy-coded data: FF 00 gives FF,
// and any other marker ends the data. Past the end zero bits are fed, so a
// damaged scan never reads outside the fragment.
class TLJBitReader {
public:
  TLJBitReader(const uint8_t* p, const uint8_t* end) : FPos(p), FEnd(end) {}

  // Ensures at least 32 bits in the buffer (a code and its extra bits).
  void Fill() {
    if (FPadBits > FBits) {  // pad bits were consumed; only those still buffered count on
      FExhausted = true;
      FPadBits = FBits;
    }
    while (FBits <= 56) {
      uint32_t byte = 0;
      if (FAtMarker || FPos >= FEnd) {
        FPadBits += 8;
      } else if (FPos[0] != 0xFF) {
        byte = *FPos++;
      } else if (FPos + 1 < FEnd && FPos[1] == 0x00) {
        byte = 0xFF;
        FPos += 2;
      } else {
        FAtMarker = true;  // FPos stays on the marker
        FPadBits += 8;
      }
      FBuffer |= uint64_t(byte) << (56 - FBits);
      FBits += 8;
    }
  }
  uint32_t Peek(int n) const { return uint32_t(FBuffer >> (64 - n)); }
  void Skip(int n) { FBuffer <<= n; FBits -= n; }
  uint32_t Take(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }

  int DecodeSymbol(const TLJHuffTable& t) {
    const uint16_t entry = t.Lookup[Peek(kLookupBits)];
    if (entry) {
      Skip(entry >> 8);
      return entry & 0xFF;
    }
    for (int length = kLookupBits + 1; length <= 16; ++length) {
      const int32_t code = int32_t(Peek(length));
      if (code <= t.MaxCode[length]) {
        Skip(length);
        return t.Symbols[code + t.ValueOffset[length]];
      }
    }
    Skip(16);  // not a code of this table: the data is damaged
    return 0;
  }

  // True once a bit fed past the data has been consumed and no RST marker
  // follows: nothing of the scan is left to decode.
  bool Ended() const {
    const bool exhausted = FExhausted || FPadBits > FBits;
    const bool restartAhead = FAtMarker && FPos + 1 < FEnd && FPos[1] >= 0xD0 && FPos[1] <= 0xD7;
    return exhausted && !restartAhead;
  }

  // Drops the buffered bits and moves past the next RST marker; at EOI, any
  // other marker or the end of the data, the reader stays exhausted.
  void Restart() {
    FBuffer = 0;
    FBits = 0;
    FPadBits = 0;
    FExhausted = false;
    FAtMarker = false;
    for (; FPos + 1 < FEnd; ++FPos) {
      if (FPos[0] != 0xFF) continue;
      const uint8_t code = FPos[1];
      if (code >= 0xD0 && code <= 0xD7) {
        FPos += 2;
        return;
      }
      if (code != 0x00 && code != 0xFF) break;  // some other marker: the data is over
    }
    FAtMarker = true;
  }

  int64_t Offset(const uint8_t* start) const { return FPos - start; }

private:
  const uint8_t* FPos;
  const uint8_t* FEnd;
  uint64_t FBuffer = 0;
  int FBits = 0;      // valid bits in FBuffer, from its top
  int FPadBits = 0;   // of those, how many were fed past the data (always the last ones)
  bool FExhausted = false;
  bool FAtMarker = false;
};

// T.81 F.2.2.1: the difference of category ssss from its extra bits.
inline int32_t DecodeDifference(TLJBitReader& bits, int ssss) {
  if (ssss == 0) return 0;
  if (ssss == 16) return 32768;
  const int32_t v = int32_t(bits.Take(ssss));
  return v < (1 << (ssss - 1)) ? v - (1 << ssss) + 1 : v;
}

}  // namespace

bool DecodeLosslessJPEGFrame(TStream& stream, uint16_t* out16, uint8_t* out8, int64_t width, int64_t height,
                             int components, const TIEProgressRecord& progress, int64_t fragmentLength) {
  const int64_t left = stream.Size() - stream.Position();
  if (fragmentLength == 0) fragmentLength = left;
  if (fragmentLength < 32 || fragmentLength > left) return false;
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(fragmentLength));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stream.Read(data.data(), fragmentLength) != fragmentLength) return false;
  const uint8_t* const begin = data.data();
  const uint8_t* const end = begin + fragmentLength;

  TLJFrame frame;
  if (!ReadHeaders(begin, fragmentLength, frame) || !frame.Lossless || !frame.HaveScan) return false;
  const int nc = frame.Components;
  const int64_t xs = frame.SamplesPerLine, ys = frame.Lines;
  const int precision = frame.Precision, pt = frame.PointTransform, psv = frame.Predictor;
  if (xs != width || ys != height || nc != components || xs < 1 || ys < 1) return false;
  if (precision < 2 || precision > 16 || pt >= precision || psv < 1 || psv > 7) return false;
  if (nc > 1 && !frame.UnitSampling) return false;
  for (int c = 0; c < nc; ++c)
    if (!frame.Tables[frame.TableOf[c]].Defined) return false;
  const bool to8 = precision <= 8 && out8;
  if (!to8 && !out16) return false;

  const int64_t lineLen = xs * nc;
  if (to8)
    std::memset(out8, 0, static_cast<size_t>(lineLen * ys));
  else
    std::memset(out16, 0, static_cast<size_t>(lineLen * ys) * sizeof(uint16_t));

  const TLJHuffTable* table[kMaxComponents];
  for (int c = 0; c < nc; ++c) table[c] = &frame.Tables[frame.TableOf[c]];
  const int32_t initial = 1 << (precision - pt - 1);
  std::vector<int32_t> prevLine(static_cast<size_t>(lineLen)), curLine(static_cast<size_t>(lineLen));
  TLJBitReader bits(frame.Entropy, end);
  int64_t toRestart = frame.RestartInterval;  // MCUs (one sample of each component) left in the interval
  bool resetPending = true;  // the next MCU starts the scan or a restart interval
  bool firstLine = true;     // the current line is the scan's first or holds a restart
  int lastPercent = -1;

  for (int64_t y = 0; y < ys; ++y) {
    int32_t* cur = curLine.data();
    const int32_t* prev = prevLine.data();
    for (int64_t x = 0, i = 0; x < xs; ++x) {
      if (frame.RestartInterval) {
        if (toRestart == 0) {
          bits.Restart();
          toRestart = frame.RestartInterval;
          resetPending = firstLine = true;
        }
        --toRestart;
      }
      for (int c = 0; c < nc; ++c, ++i) {
        int32_t pred;
        if (resetPending) {
          pred = initial;
        } else if (firstLine) {
          pred = cur[i - nc];
        } else if (x == 0) {
          pred = prev[i];
        } else {
          const int32_t ra = cur[i - nc], rb = prev[i], rc = prev[i - nc];
          switch (psv) {
            case 1: pred = ra; break;
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default: pred = (ra + rb) >> 1; break;
          }
        }
        bits.Fill();
        const int ssss = bits.DecodeSymbol(*table[c]);
        cur[i] = (pred + DecodeDifference(bits, ssss)) & 0xFFFF;
      }
      resetPending = false;
    }
    firstLine = false;

    if (to8) {
      uint8_t* row = out8 + y * lineLen;
      for (int64_t i = 0; i < lineLen; ++i) row[i] = uint8_t(cur[i] << pt);
    } else {
      uint16_t* row = out16 + y * lineLen;
      for (int64_t i = 0; i < lineLen; ++i) row[i] = uint16_t(cur[i] << pt);
    }
    curLine.swap(prevLine);

    if (progress.Callback) {
      const int percent = int(std::nearbyint(100.0 * double(bits.Offset(begin)) / double(fragmentLength)));
      if (percent != lastPercent) {
        lastPercent = percent;
        progress.Callback(progress.Sender, percent);
      }
    }
    if (progress.Aborted()) return false;
    if (bits.Ended()) break;  // the data ended early: the lines not reached stay cleared
  }
  return true;
}
