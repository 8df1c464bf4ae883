// Decodes arbitrary lossless JPEG fragments into exactly sized blocks.
// Input: 1 byte width - 1, 1 byte height - 1, 1 byte components - 1 (low two
// bits) and whether an 8-bit block is given (bit 2), then the fragment.
#include <cstdint>
#include <vector>

#include "ieimage/codecs/jpeg/losslessjpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = data[0] + 1, height = data[1] + 1, components = (data[2] & 3) + 1;
  const bool eightBit = data[2] & 4;
  const size_t samples = size_t(width) * size_t(height) * size_t(components);
  std::vector<uint8_t> out8(eightBit ? samples : 0);
  std::vector<uint16_t> out16(samples);
  TMemoryStream stream(std::vector<uint8_t>(data + 3, data + size));
  TIEProgressRecord progress;
  int last = -1;
  progress.Callback = [&](TObject*, int percent) {
    if (percent <= last || percent > 100) __builtin_trap();
    last = percent;
  };
  DecodeLosslessJPEGFrame(stream, out16.data(), eightBit ? out8.data() : nullptr, width, height, components, progress,
                          int64_t(size - 3));
  return 0;
}
