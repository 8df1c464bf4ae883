// The JPEG picture of the MNG module: the first byte picks the decoding
// settings (8-bit or 24-bit output, passes, fast decoding, gray, scale, a
// palette set beforehand), the rest is the stream. Any bytes decode or raise
// one of the library's exceptions.
#include <cstdint>
#include <vector>

#include "readers/jpegimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  TJPEGImage jpeg;
  jpeg.OutputBits = options & 1 ? 8 : 24;
  jpeg.ShowPasses = (options & 2) != 0;
  jpeg.FastDecode = (options & 4) != 0;
  jpeg.GrayOutput = (options & 8) != 0;
  jpeg.ScaleShift = (options >> 4) & 3;
  try {
    jpeg.LoadFromStream(stream);
    if (options & 64) jpeg.SetPalette(JPEGHalftonePalette());
    jpeg.DecodedBitmap();
  } catch (const Exception&) {
  }
  return 0;
}
