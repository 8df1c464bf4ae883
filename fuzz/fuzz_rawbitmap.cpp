// The raw bitmap form, as the clipboard delivers it: any bytes either load or
// fail cleanly; a failed load leaves the bitmap as it was, a successful one
// saves back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEBitmap bitmap(3, 2, ie24RGB);
  bitmap.Fill(0x123456);
  if (!bitmap.LoadRawFromStream(data, static_cast<int64_t>(size))) {
    if (bitmap.GetWidth() != 3 || bitmap.GetHeight() != 2 || bitmap.GetPixelFormat() != ie24RGB ||
        bitmap.GetPixel_ie24RGB(2, 1) != (TRGB{0x12, 0x34, 0x56}))
      std::abort();
    return 0;
  }
  const int64_t raw = bitmap.GetRawSize();
  if (raw > static_cast<int64_t>(size)) std::abort();
  std::vector<uint8_t> saved(static_cast<size_t>(raw));
  bitmap.SaveRawToStream(saved.data());
  TIEBitmap again;
  if (!again.LoadRawFromStream(saved.data(), raw)) std::abort();
  std::vector<uint8_t> twice(static_cast<size_t>(again.GetRawSize()));
  again.SaveRawToStream(twice.data());
  if (twice != saved) std::abort();
  return 0;
}
