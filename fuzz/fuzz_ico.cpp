// Icon and cursor files: any bytes either read, set the abort flag or raise
// the codec's own exception; a mask handed back has the bitmap's size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  for (const bool cursor : {false, true}) {
    bool aborting = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborting;
    TMemoryStream stream(bytes);
    TIOParamsVals params;
    params.ICO_IMAGEINDEX = params.CUR_IMAGEINDEX = data[0] & 7;
    params.ISNATIVEPIXELFORMAT = data[0] & 8;
    params.ISRESOURCE = data[0] & 16;
    TIEBitmap bitmap;
    std::unique_ptr<TIEMask> mask;
    const auto read = cursor ? ReadCURStream : ReadICOStream;
    try {
      read(stream, bitmap, params, true, progress, mask, true);
      if (aborting || int64_t{params.WIDTH} * params.HEIGHT > (1 << 20)) continue;
      stream.Position(0);
      read(stream, bitmap, params, false, progress, mask, false);
    } catch (const EInvalidGraphic&) {
      continue;
    }
    if (!aborting && mask && (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight()))
      std::abort();
  }
  return 0;
}
