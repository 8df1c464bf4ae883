#pragma once
// What our codecs share: the size check of their decoders, little- and
// big-endian numbers in byte blocks and progress reports.
#include <cstdint>
#include <memory>

#include "ieimage/bitmap/iebasebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;

// A header may announce any size, so the pixel buffer it asks for is weighed
// against the data that are there before anything is allocated.

// Largest image these decoders make: 2^30 pixels.
inline constexpr int64_t IECodecMaxPixels = int64_t{1} << 30;
// Buffers up to this size are allocated whatever data follow: a cut or sparse
// small image still loads as far as it goes.
inline constexpr int64_t IECodecFreeBytes = int64_t{64} << 20;

// True when an image of width x height pixels may be made: both sides
// positive and at most IECodecMaxPixels pixels. Only then are byte counts of
// the image taken: sides from a header may be large enough to overflow them.
inline bool IECodecSidesOK(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= IECodecMaxPixels && height <= IECodecMaxPixels &&
         width * height <= IECodecMaxPixels;
}

// True when an image of imageBytes in memory (sides passed by IECodecSidesOK)
// may be allocated: a small buffer, or at least half of the minDataBytes that
// any data filling it would take are present (availableBytes).
inline bool IECodecSizeOK(int64_t imageBytes, int64_t minDataBytes, int64_t availableBytes) {
  return imageBytes <= IECodecFreeBytes || minDataBytes / 2 <= availableBytes;
}

// Little-endian numbers in byte blocks.
inline uint16_t IEGetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t IEGetLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void IEPutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void IEPutLE32(uint8_t* p, uint32_t v) {
  IEPutLE16(p, v);
  IEPutLE16(p + 2, v >> 16);
}

// Big-endian numbers in byte blocks.
inline uint16_t IEGetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t IEGetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void IEPutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void IEPutBE32(uint8_t* p, uint32_t v) {
  IEPutBE16(p, v >> 16);
  IEPutBE16(p + 2, v);
}

// Writes the block; a short write sets the record's abort flag.
void IECodecWrite(TStream& stream, TIEProgressRecord& progress, const void* block, int64_t length);

// The bitmap in format, itself when it has it, else a copy held by copy:
// ie1g from an image of two colours takes the darker as 0, any other image
// goes through the general conversion; ie24RGB (alpha channel left out) from
// any format.
TIEBitmap& IECodecBitmapAs(TIEBitmap& bitmap, TIEPixelFormat format, std::unique_ptr<TIEBitmap>& copy);

// Reports a percentage through the record when it has a callback and the
// value differs from the last one reported through this object.
class TIECodecProgress {
public:
  explicit TIECodecProgress(TIEProgressRecord& record) : FRecord(record) {}
  void Report(int percent) {
    if (percent == FLast) return;
    FLast = percent;
    if (FRecord.Callback) FRecord.Callback(FRecord.Sender, percent);
  }
  bool Aborted() const { return FRecord.Aborted(); }
  void Abort() { FRecord.Abort(); }

private:
  TIEProgressRecord& FRecord;
  int FLast = -1;
};
