#pragma once
// A byte source for the decoders that take their input a byte or a few at a
// time (run-length coded rows): the stream is read in blocks, and reads past
// its end give zeros and mark the source short.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/stream.h"

class TIECodecInput {
public:
  // Reads from the stream's position, at most limit bytes (-1: to its end).
  explicit TIECodecInput(TStream& stream, int64_t limit = -1, int32_t blockSize = 65536)
      : FStream(stream), FLeft(limit < 0 ? INT64_MAX : limit), FBuffer(static_cast<size_t>(blockSize)) {}

  uint8_t Byte() {
    if (FPos == FFill && !Refill()) return 0;
    return FBuffer[FPos++];
  }
  // count bytes into dest; what the stream no longer has is zero.
  void Bytes(uint8_t* dest, int64_t count) {
    while (count > 0) {
      if (FPos == FFill && !Refill()) {
        std::memset(dest, 0, static_cast<size_t>(count));
        return;
      }
      const int64_t n = std::min<int64_t>(count, FFill - FPos);
      std::memcpy(dest, FBuffer.data() + FPos, static_cast<size_t>(n));
      FPos += n;
      dest += n;
      count -= n;
    }
  }
  void Skip(int64_t count) {
    while (count > 0) {
      if (FPos == FFill && !Refill()) return;
      const int64_t n = std::min<int64_t>(count, FFill - FPos);
      FPos += n;
      count -= n;
    }
  }
  // True once a read went past the end of the data.
  bool Short() const { return FShort; }

private:
  bool Refill() {
    const int64_t want = std::min<int64_t>(FLeft, static_cast<int64_t>(FBuffer.size()));
    FFill = want > 0 ? std::max<int64_t>(FStream.Read(FBuffer.data(), want), 0) : 0;
    FLeft -= FFill;
    FPos = 0;
    if (FFill == 0) FShort = true;
    return FFill > 0;
  }

  TStream& FStream;
  int64_t FLeft;
  std::vector<uint8_t> FBuffer;
  int64_t FPos = 0, FFill = 0;
  bool FShort = false;
};
