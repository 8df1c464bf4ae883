// Headerless pixels: the first bytes choose the bitmap and the layout, the
// rest is read as its pixels; nothing is read or written outside the bitmap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/rawpixels.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie32f, ie24RGB, ieRGB48, ieCMYK};
  const TIEPixelFormat format = formats[data[0] % 8];
  const int width = 1 + data[1] % 40, height = 1 + data[2] % 20;
  TIOParamsVals params;
  params.BMPRAW_CHANNELORDER = data[3] & 1;
  params.BMPRAW_PLANES = (data[3] >> 1) & 1;
  params.BMPRAW_ROWALIGN = (data[3] & 4) ? 32 : 8;
  params.BMPRAW_DATAFORMAT = static_cast<uint8_t>((data[3] >> 3) % 3);
  params.BMPRAW_HEADERSIZE = (data[3] >> 5) & 7;
  const std::vector<uint8_t> bytes(data + 4, data + size);
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TIEBitmap bitmap(width, height, format);
  TMemoryStream stream(bytes);
  try {
    ReadRawPixelsStream(stream, bitmap, params, progress);
    TMemoryStream out;
    WriteRawPixelsStream(out, bitmap, params, progress);
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}
