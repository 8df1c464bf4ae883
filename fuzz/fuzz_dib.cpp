// Packed DIBs as the clipboard delivers them: any bytes either load or are
// refused with the bitmap untouched; a load fills an image of the header's
// size. Gamma correction of the same block stays inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iedib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images the fuzzer would spend its time allocating are left out.
  if (size >= 12) {
    int32_t w, h;
    std::memcpy(&w, data + 4, 4);
    std::memcpy(&h, data + 8, 4);
    if (w > 0 && h != INT32_MIN && static_cast<int64_t>(w) * (h < 0 ? -int64_t{h} : h) > (1 << 20)) return 0;
  }
  // A block of exactly size bytes, so that any read past it is seen.
  std::vector<uint8_t> block(data, data + size);
  TIEBitmap bitmap(2, 3, ie8g);
  bitmap.Fill(5);
  const int bits = IECopyDIBToBitmap(block.data(), static_cast<int64_t>(block.size()), bitmap);
  if (bits == 0) {
    if (bitmap.GetWidth() != 2 || bitmap.GetHeight() != 3 || bitmap.GetPixelFormat() != ie8g ||
        bitmap.GetPixel_ie8(1, 2) != 5)
      std::abort();
  } else {
    if (bitmap.GetPixelFormat() != (bits == 1 ? ie1g : ie24RGB)) std::abort();
    int32_t w;
    std::memcpy(&w, data + 4, 4);
    if (bitmap.GetWidth() != w) std::abort();
  }
  IEGammaCorrectDIB(block.data(), static_cast<int64_t>(block.size()), 2.2);
  return 0;
}
