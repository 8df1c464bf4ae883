// BMP files and bare DIBs: any bytes either read or set the abort flag; an
// image read has the record's size and its mask (if any) matches it. The first
// byte picks the file or DIB form, the pixel format and the alpha handling.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/bmp.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool noFileHeader = data[0] & 1, ignoreAlpha = data[0] & 2;
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;

  // The parameters first: images the fuzzer would spend its time allocating are left out.
  TIOParamsVals params;
  ReadBMPStream(stream, bitmap, 0, params, progress, true, noFileHeader, mask, true);
  if (mask || !bitmap.IsEmpty()) std::abort();
  if (aborting || int64_t{params.WIDTH} * params.HEIGHT > (1 << 20)) return 0;
  stream.Position(0);
  params.ISNATIVEPIXELFORMAT = data[0] & 4;
  ReadBMPStream(stream, bitmap, 0, params, progress, false, noFileHeader, mask, ignoreAlpha);
  if (!aborting && !bitmap.IsEmpty() && (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT))
    std::abort();
  if (mask && (ignoreAlpha || mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight()))
    std::abort();
  return 0;
}
