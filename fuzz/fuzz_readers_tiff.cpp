// The TIFF graphic (with its JPEG-in-TIFF decoder) and the EPS graphic: the
// first byte picks one, the rest is its input. Any bytes load or raise one of
// the library's exceptions.
#include <cstdint>
#include <vector>

#include "readers/tiffgraphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  TMemoryStream stream(bytes);
  try {
    if (data[0] & 1) {
      TEPSGraphic graphic;
      graphic.LoadFromStream(stream);
    } else {
      TTIFFGraphic graphic;
      graphic.LoadFromStream(stream);
    }
  } catch (const Exception&) {
  }
  return 0;
}
