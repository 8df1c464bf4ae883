// PCX images and DCX files: any bytes either read or set the abort flag; a
// PCX image read has the header's size; a DCX page insertion into any bytes
// leaves them alone or makes a DCX file with one more page.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/dcx.h"
#include "ieimage/codecs/pcx.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TIOParamsVals params;
  TIEBitmap bitmap;
  {
    TMemoryStream stream(bytes);
    ReadPCXStream(stream, bitmap, params, stream.Size(), progress, true);
    if (!aborting && int64_t{params.WIDTH} * params.HEIGHT <= (1 << 20)) {
      stream.Position(0);
      ReadPCXStream(stream, bitmap, params, stream.Size(), progress, false);
      if (!aborting && (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT)) std::abort();
    }
  }
  aborting = false;
  TMemoryStream dcx(bytes);
  const bool isDCX = IsDCXStream(dcx);
  const int32_t pages = isDCX ? CountDCXImages(dcx) : 0;
  ReadDCXStream(dcx, bitmap, params, progress, true);
  if (isDCX && pages > 0 && pages < 64) {
    TIEBitmap page(3, 2, ie24RGB);
    page.Fill(0);
    aborting = false;
    params.DCX_IMAGEINDEX = pages;
    WriteDCXStream(dcx, page, params, progress);
    dcx.Position(0);
    if (!aborting && CountDCXImages(dcx) != pages + 1) std::abort();
  }
  return 0;
}
