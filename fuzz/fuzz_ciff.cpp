// Parses arbitrary bytes as a Canon CIFF (CRW) file: header, heap tree,
// texts, maker-note arrays and preview candidates.
#include <cstdint>
#include <vector>

#include "ieimage/codecs/cameraraw/cameraraw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TIOParamsVals params;
  ReadRAWEmbeddedJPEG(stream, params);
  return 0;
}
