// Targa files: any bytes either read or set the abort flag; what was read has
// the header's size, and a mask handed back has the bitmap's size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tga.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TMemoryStream stream(bytes);
  TIOParamsVals params;
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  ReadTGAStream(stream, bitmap, params, progress, true, mask, true);
  if (aborting || int64_t{params.WIDTH} * params.HEIGHT > (1 << 20)) return 0;
  stream.Position(0);
  ReadTGAStream(stream, bitmap, params, progress, false, mask, false);
  if (aborting) return 0;
  if (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT) std::abort();
  if (mask && (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight())) std::abort();
  return 0;
}
