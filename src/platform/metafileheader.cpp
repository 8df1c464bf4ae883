// The own size of a metafile from its header (also compiled into the media
// module, which reads the same headers).
#include <cmath>
#include <cstdlib>

#include "platform/metafile.h"

namespace {

constexpr double kPixelsPerInch = 96.0;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEnhancedSignature = 0x464D4520;  // " EMF"

uint32_t DWord(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
int32_t Long(const uint8_t* p) { return static_cast<int32_t>(DWord(p)); }
int16_t Short(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int64_t Scaled(int64_t units, double unitsPerInch) {
  return static_cast<int64_t>(std::llround(std::fabs(static_cast<double>(units)) * kPixelsPerInch / unitsPerInch));
}

}  // namespace

bool ReadMetafileHeaderSize(const uint8_t* data, size_t size, bool& enhanced, int64_t& width, int64_t& height) {
  if (size >= 100 && DWord(data) == 1 && DWord(data + 40) == kEnhancedSignature) {
    enhanced = true;
    // The picture frame, inclusive, in hundredths of a millimetre; the
    // device bounds when the frame is empty.
    const int64_t frameW = int64_t(Long(data + 32)) - Long(data + 24);
    const int64_t frameH = int64_t(Long(data + 36)) - Long(data + 28);
    if (frameW != 0 && frameH != 0) {
      width = Scaled(frameW, 2540.0);
      height = Scaled(frameH, 2540.0);
    } else {
      width = std::llabs(int64_t(Long(data + 16)) - Long(data + 8));
      height = std::llabs(int64_t(Long(data + 20)) - Long(data + 12));
    }
    return true;
  }
  if (size >= 22 + 18 && DWord(data) == kPlaceableKey) {
    enhanced = false;
    const uint16_t inch = Word(data + 14);
    if (inch == 0) {
      width = height = 0;
      return true;
    }
    width = Scaled(int64_t(Short(data + 10)) - Short(data + 6), inch);
    height = Scaled(int64_t(Short(data + 12)) - Short(data + 8), inch);
    return true;
  }
  return false;
}
