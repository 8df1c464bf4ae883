#pragma once
// Byte-wise reading of JPEG segment structure through an 8,192-byte block
// buffer: the marker walkers (length, ICC chunks, EXIF injection) read one
// byte at a time without a stream call per byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/stream.h"

// True when JPEG data end with the end-of-image marker, after any zero bytes
// of padding. Inside the coded data a 0xFF byte is never followed by 0xD9,
// so data that end with the marker are whole.
inline bool JPEGEndsWithEOI(const uint8_t* data, size_t size) {
  while (size > 0 && data[size - 1] == 0) --size;
  return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

class TJPEGByteReader {
public:
  explicit TJPEGByteReader(TStream& stream) : FStream(stream), FBase(stream.Position()) {}

  // False at the end of the stream.
  bool Next(uint8_t& b) {
    if (FIndex == FFill && !Refill()) return false;
    b = FBuffer[FIndex++];
    return true;
  }
  // Copies up to count bytes; returns how many came.
  int64_t Read(void* dest, int64_t count) {
    auto* d = static_cast<uint8_t*>(dest);
    int64_t done = 0;
    while (done < count) {
      if (FIndex == FFill && !Refill()) break;
      const int64_t n = std::min<int64_t>(count - done, FFill - FIndex);
      std::memcpy(d + done, FBuffer + FIndex, static_cast<size_t>(n));
      FIndex += static_cast<int32_t>(n);
      done += n;
    }
    return done;
  }
  // Passes over up to count bytes; returns how many were there.
  int64_t Skip(int64_t count) {
    int64_t done = 0;
    while (done < count) {
      if (FIndex == FFill && !Refill()) break;
      const int64_t n = std::min<int64_t>(count - done, FFill - FIndex);
      FIndex += static_cast<int32_t>(n);
      done += n;
    }
    return done;
  }
  // Big-endian 16-bit value; false at the end of the stream.
  bool Word(int& value) {
    uint8_t hi, lo;
    if (!Next(hi) || !Next(lo)) return false;
    value = hi << 8 | lo;
    return true;
  }
  // Stream position of the next byte.
  int64_t Position() const { return FBase + FConsumed + FIndex; }

private:
  bool Refill() {
    FConsumed += FFill;
    FIndex = FFill = 0;
    int64_t n = 0;
    try {
      n = FStream.Read(FBuffer, sizeof FBuffer);
    } catch (const Exception&) {
      n = 0;  // a failing stream ends the walk like its end
    }
    FFill = static_cast<int32_t>(std::max<int64_t>(n, 0));
    return FFill > 0;
  }

  TStream& FStream;
  int64_t FBase;
  int64_t FConsumed = 0;
  int32_t FIndex = 0, FFill = 0;
  uint8_t FBuffer[8192];
};

// Codes that stand alone after FF: a stuffed zero, TEM, RST0-7, SOI, EOI.
inline bool IEJPEGStandaloneMarker(uint8_t code) {
  return code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD9);
}
