// FlashPIX files and the compound files around them: any bytes either read
// or are refused through the abort flag; what was read has the size its
// properties announce, and writes and reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/fpx/fpx.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TMemoryStream stream(bytes);
  if (!IsFPXStream(stream)) return 0;
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TIOParamsVals params;
  TIEBitmap bitmap;
  // The parameters first: images the fuzzer would spend its time allocating are left out.
  ReadFPXStream(stream, bitmap, params, true, progress);
  if (aborting || int64_t{params.WIDTH} * params.HEIGHT > (1 << 20)) return 0;
  stream.Position(0);
  ReadFPXStream(stream, bitmap, params, false, progress);
  if (aborting) return 0;
  if (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT) std::abort();
  TMemoryStream saved;
  WriteFPXStream(saved, bitmap, params, progress);
  if (aborting) std::abort();
  saved.Position(0);
  TIEBitmap again;
  ReadFPXStream(saved, again, params, false, progress);
  if (aborting || again.GetWidth() != bitmap.GetWidth() || again.GetHeight() != bitmap.GetHeight()) std::abort();
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    if (std::memcmp(again.GetScanline(y), bitmap.GetScanline(y), size_t(bitmap.GetWidth()) * 3) != 0) std::abort();
  return 0;
}
