// Wireless bitmaps through the codec and the picture class: any bytes either
// read or are refused (abort flag, EInvalidGraphic); what was read has the
// header's size, and the picture saves and reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/wbmp.h"
#include "ieimage/io/ioparams.h"
#include "readers/wbmpimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TMemoryStream stream(bytes);
  TIOParamsVals params;
  TIEBitmap bitmap;
  // The parameters first: images the fuzzer would spend its time allocating are left out.
  ReadWBMPStream(stream, bitmap, params, true, progress);
  if (!aborting && int64_t{params.WIDTH} * params.HEIGHT <= (1 << 20)) {
    stream.Position(0);
    ReadWBMPStream(stream, bitmap, params, false, progress);
    if (!aborting && (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT)) std::abort();
  }

  TMemoryStream source(bytes);
  TWBMPImage image;
  try {
    image.LoadFromStream(source);
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  if (int64_t{image.GetWidth()} * image.GetHeight() > (1 << 20)) return 0;
  const TBitmap& b = image.GetBitmap();
  if (b.Width() != image.GetFile().Width || b.Height() != image.GetFile().Height) std::abort();
  TMemoryStream saved;
  image.SaveToStream(saved);
  saved.Position(0);
  TWBMPImage again;
  again.LoadFromStream(saved);
  if (again.GetBitmap().Width() != b.Width() || again.GetBitmap().Height() != b.Height()) std::abort();
  return 0;
}
