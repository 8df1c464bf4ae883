// The own size of a metafile from its header (also compiled into the media
// module, which reads the same headers).
#include <cmath>
#include <cstdlib>

#include "platform/byteorder.h"
#include "platform/metafile.h"

namespace {

constexpr double kPixelsPerInch = 96.0;
constexpr uint32_t kEnhancedSignature = 0x464D4520;  // " EMF"


int64_t Scaled(int64_t units, double unitsPerInch) {
  return static_cast<int64_t>(std::llround(std::fabs(static_cast<double>(units)) * kPixelsPerInch / unitsPerInch));
}

}  // namespace

bool ReadMetafileHeaderSize(const uint8_t* data, size_t size, bool& enhanced, int64_t& width, int64_t& height) {
  if (size >= 100 && IEGetLE32(data) == 1 && IEGetLE32(data + 40) == kEnhancedSignature) {
    enhanced = true;
    // The picture frame, inclusive, in hundredths of a millimetre; the
    // device bounds when the frame is empty.
    const int64_t frameW = int64_t(IEGetLEInt32(data + 32)) - IEGetLEInt32(data + 24);
    const int64_t frameH = int64_t(IEGetLEInt32(data + 36)) - IEGetLEInt32(data + 28);
    if (frameW != 0 && frameH != 0) {
      width = Scaled(frameW, 2540.0);
      height = Scaled(frameH, 2540.0);
    } else {
      width = std::llabs(int64_t(IEGetLEInt32(data + 16)) - IEGetLEInt32(data + 8));
      height = std::llabs(int64_t(IEGetLEInt32(data + 20)) - IEGetLEInt32(data + 12));
    }
    return true;
  }
  if (size >= 22 + 18 && IEGetLE32(data) == kPlaceableKey) {
    enhanced = false;
    const uint16_t inch = IEGetLE16(data + 14);
    if (inch == 0) {
      width = height = 0;
      return true;
    }
    width = Scaled(int64_t(IEGetLEInt16(data + 10)) - IEGetLEInt16(data + 6), inch);
    height = Scaled(int64_t(IEGetLEInt16(data + 12)) - IEGetLEInt16(data + 8), inch);
    return true;
  }
  return false;
}

int64_t MetafileRecordWork(const uint8_t* data, size_t size) {
  constexpr int64_t kRecordWork = 64;  // a record's own cost, its bytes apart
  bool enhanced = false;
  int64_t width = 0, height = 0;
  if (!data || !ReadMetafileHeaderSize(data, size, enhanced, width, height)) {
    // A plain WMF: its header of 9 words, version 1 or 3.
    if (!data || size < 18 || IEGetLE16(data + 2) != 9) return 0;
  }
  int64_t work = 0;
  size_t at = enhanced ? 0 : (IEGetLE32(data) == kPlaceableKey ? 22 : 0) + 18;
  // Whole records only: a record's length counts its header, in bytes (EMF)
  // or 16-bit words (WMF), and reaches no further than the bytes.
  while (size - at >= (enhanced ? 8u : 6u)) {
    const uint64_t length = enhanced ? IEGetLE32(data + at + 4) : uint64_t(IEGetLE32(data + at)) * 2;
    if (length < (enhanced ? 8u : 6u) || length > size - at) break;
    work += kRecordWork + int64_t(length);
    at += size_t(length);
  }
  return work;
}
