// Reads arbitrary bytes as a DICOM file: the element walk, the tag list and
// frame IMAGEINDEX (the first input byte). Frames of more than four million
// samples are only parsed, so the fuzzer spends its time on the parser and
// the frame decoders, not on allocating pixels.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "ieimage/codecs/dicom/dicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  ReadDICOMStream(stream, params, nullptr, true, progress);
  if (int64_t(params.WIDTH) * params.HEIGHT * std::max(params.SAMPLESPERPIXEL, 1) > (int64_t(1) << 22)) return 0;
  TIOParamsVals decoded;
  decoded.IMAGEINDEX = data[0] % 4;
  TIEBitmap bitmap;
  aborted = false;
  stream.Position(0);
  ReadDICOMStream(stream, decoded, &bitmap, false, progress);
  CountDICOMFramesStream(stream);
  return 0;
}
