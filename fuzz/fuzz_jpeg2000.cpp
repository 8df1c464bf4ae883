// Reads arbitrary bytes as a JPEG 2000 file or code stream through the
// OpenJPEG binding. Images whose header announces more than a million pixels
// are only read for their parameters, so the fuzzer spends its time on the
// binding and the decoder, not on allocating pixels. The input's length picks
// how many resolution levels the full read drops (0 to 2).
#include <cstdint>
#include <vector>

#include "ieimage/codecs/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  ReadJ2000Stream(stream, bitmap, params, progress, true);
  if (aborted || int64_t(params.WIDTH) * params.HEIGHT > 1000000) return 0;
  stream.Position(0);
  params.J2000_REDUCE = static_cast<int32_t>(size % 3);
  ReadJ2000Stream(stream, bitmap, params, progress, false);
  return 0;
}
