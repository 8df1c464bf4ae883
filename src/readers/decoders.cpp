/*
 * Unpacks run-length, ThunderScan and deflate data from a caller's source block into its
 * destination block. The run-length decoders wrap both blocks in a TRunCursor, read a packet
 * header, copy or fill within the cursor's bounds, and hand the advanced pointers back through
 * source and dest. They keep no state between calls, so a call has to begin at a packet boundary.
 * The ThunderScan decoder checks its bounds row by row, while TLZ77Decoder carries a z_stream from
 * call to call, opened by DecodeInit or the first Decode and closed by DecodeEnd or the
 * destructor.
 */
#include "readers/decoders.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "readers/graphicstrings.h"

namespace {

// A bounded reader and writer over the caller's two blocks.
struct TRunCursor {
  const uint8_t* s;
  const uint8_t* sEnd;
  uint8_t* d;
  uint8_t* dEnd;
  TRunCursor(const uint8_t* source, int64_t packed, uint8_t* dest, int64_t unpacked)
      : s(source), sEnd(source + std::max<int64_t>(packed, 0)), d(dest), dEnd(dest + std::max<int64_t>(unpacked, 0)) {}
  int64_t In() const { return sEnd - s; }
  int64_t Out() const { return dEnd - d; }
  // Copies up to n bytes (both ends permitting).
  void Copy(int64_t n) {
    n = std::min({n, In(), Out()});
    if (n <= 0) return;
    std::memcpy(d, s, static_cast<size_t>(n));
    s += n;
    d += n;
  }
  // Reads n bytes (as far as there are), writing what fits.
  void CopyOver(int64_t n) {
    // With 10 bytes asked, 20 left to read and room for 4, Copy writes 4 and s still moves on by
    // 10, so the next header is read from the right place.
    n = std::min(n, In());
    const int64_t w = std::min(n, Out());
    Copy(w);
    s += n - w;
  }
  void Fill(uint8_t v, int64_t n) {
    n = std::min(n, Out());
    if (n <= 0) return;
    std::memset(d, v, static_cast<size_t>(n));
    d += n;
  }
  // Writes the unit of size bytes at p n times (whole units only).
  void FillUnit(const uint8_t* p, int size, int64_t n) {
    for (; n > 0 && Out() >= size; --n) {
      std::memcpy(d, p, static_cast<size_t>(size));
      d += size;
    }
  }
};

int TargaPixelSize(uint32_t depth) {
  switch (depth) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

}  // namespace

void TTargaRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  const int size = TargaPixelSize(FColorDepth);
  if (size == 0) return;
  // The room is rounded down to whole pixels: 10 bytes at 3 bytes a pixel become 9, and the last
  // byte keeps its contents.
  TRunCursor c(source, packedSize, dest, unpackedSize - unpackedSize % size);
  while (c.Out() > 0 && c.In() > 0) {
    const uint8_t h = *c.s++;
    const int64_t count = (h & 127) + 1;
    if (h >= 128) {
      if (c.In() < size) break;
      const uint8_t* pixel = c.s;
      c.s += size;
      c.FillUnit(pixel, size, count);
    } else {
      c.Copy(count * size);
    }
  }
  source = c.s;
  dest = c.d;
}

void TTargaRLEDecoder::Encode(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) {
  bytesStored = 0;
  // Adding 1 before the division gives 15-bit pixels their 2 bytes, while 8, 16, 24 and 32 still
  // give 1, 2, 3 and 4.
  const uint32_t size = (FColorDepth + 1) / 8;
  if (size == 0) return;
  const auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(source + a * size, source + b * size, size) == 0; };
  uint32_t pos = 0;
  // Each round writes a literal packet for the pixels that differ from their right neighbour, then
  // a repeat packet for the run that stopped the count. For A B B B, differ is 1, giving header 0
  // and A, then run is 3, giving header 130 and B.
  while (pos < count) {
    const uint32_t left = count - pos;
    uint32_t differ = 0;
    // The last pixel has no right neighbour to compare, so it is counted here; otherwise neither
    // packet would be written and pos would never reach count.
    if (left == 1) {
      differ = 1;
    } else {
      while (pos + differ + 1 < count && !same(pos + differ, pos + differ + 1)) ++differ;
    }
    differ = std::min<uint32_t>(differ, 128);
    if (differ > 0) {
      *dest++ = static_cast<uint8_t>(differ - 1);
      std::memcpy(dest, source + pos * size, differ * size);
      dest += differ * size;
      bytesStored += differ * size + 1;
      pos += differ;
    }
    if (pos >= count) break;
    uint32_t run = 1;
    while (pos + run < count && run < 128 && same(pos, pos + run)) ++run;
    if (run >= 2) {
      *dest++ = static_cast<uint8_t>(run - 1 + 128);
      std::memcpy(dest, source + pos * size, size);
      dest += size;
      bytesStored += size + 1;
      pos += run;
    }
  }
}

void TPackbitsRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  while (c.In() > 0 && c.Out() > 0) {
    // The header is signed: 0 to 127 copies n + 1 bytes, -1 to -127 repeats the next byte 1 - n
    // times (254 is -2 and gives 3), and -128 is passed over.
    const int n = static_cast<int8_t>(*c.s++);
    if (n >= 0) {
      c.Copy(n + 1);
    } else if (n != -128) {
      if (c.In() < 1) break;
      c.Fill(*c.s++, 1 - n);
    }
  }
  source = c.s;
  dest = c.d;
}

void TPCXRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  while (c.Out() > 0 && c.In() > 0) {
    const uint8_t b = *c.s++;
    // Only a byte with both top bits set is a count, of 0 to 63, so a pixel value of 192 or more
    // has to arrive as a run of 1.
    if (b < 192) {
      *c.d++ = b;
    } else {
      if (c.In() < 1) break;
      c.Fill(*c.s++, b & 63);
    }
  }
  source = c.s;
  dest = c.d;
}

void TSGIRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  if (FSampleSize == 8) {
    while (c.In() > 0) {
      const uint8_t h = *c.s++;
      const int count = h & 127;
      if (count == 0) break;
      if (h & 128) {
        c.CopyOver(count);
      } else {
        if (c.In() < 1) break;
        c.Fill(*c.s++, count);
      }
      if (c.Out() <= 0) break;
    }
  } else {
    while (c.In() >= 2) {
      const unsigned h = (c.s[0] << 8) | c.s[1];
      c.s += 2;
      const int count = h & 127;
      if (count == 0) break;
      if (h & 128) {
        c.CopyOver(int64_t{count} * 2);
      } else {
        if (c.In() < 2) break;
        const uint8_t* word = c.s;
        c.s += 2;
        c.FillUnit(word, 2, count);
      }
      if (c.Out() <= 0) break;
    }
  }
  source = c.s;
  dest = c.d;
}

void TCUTRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  c.s += std::min<int64_t>(2, c.In());
  // Room in dest is left out of the condition, because reading must go on to the zero byte for the
  // next line to begin at the right place.
  while (c.In() > 0) {
    const uint8_t h = *c.s++;
    if (h == 0) break;
    const int count = h & 127;
    if (h & 128) {
      if (c.In() < 1) break;
      c.Fill(*c.s++, count);
    } else {
      c.CopyOver(count);  // bytes beyond the line are read over
    }
  }
  source = c.s;
  dest = c.d;
}

void TPSPRLEDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  while (c.In() > 0 && c.Out() > 0) {
    const uint8_t h = *c.s++;
    if (h >= 128) {
      if (c.In() < 1) break;
      c.Fill(*c.s++, h - 128);
    } else {
      c.Copy(h);
    }
  }
  source = c.s;
  dest = c.d;
}

void TRLADecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  TRunCursor c(source, packedSize, dest, unpackedSize);
  while (c.In() > 0 && c.Out() > 0) {
    const int n = static_cast<int8_t>(*c.s++);
    // The signs are the reverse of PackBits: a negative n copies -n bytes, the others repeat one
    // byte n + 1 times, and -128 is a plain copy of 128 bytes.
    if (n < 0) {
      c.Copy(-n);
    } else {
      if (c.In() < 1) break;
      c.Fill(*c.s++, n + 1);
    }
  }
  source = c.s;
  dest = c.d;
}

void TThunderDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  // Steps added to the last pixel. Code 2 of the 2-bit table and code 4 of the 3-bit table stand
  // for no pixel; the loops below skip them, so their zeros are not used.
  static constexpr int kDelta2[4] = {0, 1, 0, -1};
  static constexpr int kDelta3[8] = {0, 1, 2, 3, 0, -3, -2, -1};
  const uint8_t* s = source;
  const uint8_t* const sEnd = s + std::max<int64_t>(packedSize, 0);
  uint8_t* d = dest;
  int64_t unpacked = std::max<int64_t>(unpackedSize, 0);
  const int64_t width = std::max(FWidth, 1);
  const int64_t rowBytes = (width + 1) / 2;
  while (unpacked > 0 && s < sEnd) {
    // With width 5 a full row takes 3 bytes and 5 pixels; a last row with fewer bytes gets only as
    // many pixels as they hold.
    const int64_t room = std::min(rowBytes, unpacked);
    const int64_t pixels = std::min(width, room * 2);
    int64_t count = 0;
    unsigned last = 0;
    const auto set = [&](unsigned v) {
      if (count >= pixels) return;
      // The mask wraps the sum to 4 bits, so 15 + 1 becomes 0 and 0 - 1 becomes 15.
      last = v & 15;
      uint8_t& b = d[count / 2];
      if (count % 2 == 0)
        b = static_cast<uint8_t>(last << 4);
      else
        b = static_cast<uint8_t>(b | last);
      ++count;
    };
    while (s < sEnd && count < pixels) {
      const uint8_t c = *s++;
      switch (c & 0xC0) {
        case 0x00:
          for (int n = c & 63; n > 0 && count < pixels; --n) set(last);
          break;
        case 0x40:
          for (int shift = 4; shift >= 0; shift -= 2) {
            const int code = (c >> shift) & 3;
            if (code != 2) set(static_cast<unsigned>(static_cast<int>(last) + kDelta2[code]));
          }
          break;
        case 0x80:
          for (int shift = 3; shift >= 0; shift -= 3) {
            const int code = (c >> shift) & 7;
            if (code != 4) set(static_cast<unsigned>(static_cast<int>(last) + kDelta3[code]));
          }
          break;
        default: set(c); break;
      }
    }
    d += room;
    unpacked -= room;
  }
  source = s;
  dest = d;
}

TLZ77Decoder::TLZ77Decoder(int flushMode, bool autoReset) : FFlushMode(flushMode), FAutoReset(autoReset) {}

TLZ77Decoder::~TLZ77Decoder() {
  if (FInitialised) inflateEnd(&FStream);
}

void TLZ77Decoder::DecodeInit() {
  if (FInitialised) inflateEnd(&FStream);
  FStream = z_stream{};
  FZLibResult = inflateInit2(&FStream, 15);
  FInitialised = FZLibResult == Z_OK;
  if (FZLibResult < 0) throw EGraphicCompression(gs::LZ77Error);
}

void TLZ77Decoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  if (!FInitialised) DecodeInit();
  // The reset brings a finished or failed stream back to Z_OK. Without autoReset the next line
  // returns at once in those cases and leaves source and dest alone.
  if (FAutoReset) FZLibResult = inflateReset(&FStream);
  if (FZLibResult != Z_OK && FZLibResult != Z_BUF_ERROR) return;
  FStream.next_in = const_cast<Bytef*>(source);
  FStream.avail_in = static_cast<uInt>(std::clamp<int64_t>(packedSize, 0, UINT_MAX));
  FStream.next_out = dest;
  FStream.avail_out = static_cast<uInt>(std::clamp<int64_t>(unpackedSize, 0, UINT_MAX));
  FZLibResult = inflate(&FStream, FFlushMode);
  source = FStream.next_in;
  dest = FStream.next_out;
}

void TLZ77Decoder::DecodeEnd() {
  if (!FInitialised) return;
  const int r = inflateEnd(&FStream);
  // Cleared before the throw so that the destructor does not call inflateEnd a second time.
  FInitialised = false;
  if (r < 0 || Failed()) throw EGraphicCompression(gs::LZ77Error);
}
