// The camera-raw size check over any layout LibRaw could report: raw sides
// (LibRaw keeps them in 16 bits), samples a pixel, the unpacking function
// (every one the check names, and others) and the stream's size, all taken
// from the bytes. The check never overflows, and what it passes is a
// picture the stream can come near filling at the least bits a sample of
// its coding. (LibRaw's own identification is not run here: it crashes on
// crafted files of its own accord.)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kUnpackers[] = {"unpacked_load_raw()", "packed_dng_load_raw()", "lossless_jpeg_load_raw()",
                                           "lossless_dng_load_raw()", "deflate_dng_load_raw()", "crxLoadRaw()",
                                           "", "olympus_load_raw()"};
  if (size < 14) return 0;
  TIERawLayout layout;
  layout.Width = data[0] | data[1] << 8;
  layout.Height = data[2] | data[3] << 8;
  layout.SamplesPerPixel = 1 + data[4] % 4;
  layout.Unpacker = kUnpackers[data[5] % 8];
  int64_t streamBytes = 0;
  std::memcpy(&streamBytes, data + 6, 8);
  if (!IERawDataCanFill(layout, streamBytes)) return 0;
  const int64_t samples = layout.Width * layout.Height * layout.SamplesPerPixel;
  const int64_t perByte = IERawSamplesPerByte(layout.Unpacker);
  if (samples <= 0 || perByte < 1 || perByte > 516 || samples / perByte / 2 > streamBytes) std::abort();
  return 0;
}
