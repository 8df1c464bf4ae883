// Metafiles (WMF and EMF, drawn through libwmf or libemf2svg and librsvg):
// any bytes either draw at the requested size or fail with Aborting set or
// EInvalidGraphic; the parameters never give a negative size. The weighing
// of the records (which runs in the decoder host's worker) runs here too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/io/ieimageio.h"
#include "platform/exception.h"
#include "platform/metafile.h"

// libemf2svg keeps a few bytes of every conversion (not handed back to the
// caller): no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libemf2svg.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TMetafileWeight weight;
  if (WeighMetafile(data, size, weight) != (weight.Refusal == nullptr)) std::abort();
  TIEImageIO io;
  {
    TMemoryStream stream(bytes);
    io.ReadMetafileParams(stream);
    if (!io.Aborting && (io.Params.WIDTH < 0 || io.Params.HEIGHT < 0)) std::abort();
  }
  TMemoryStream stream(bytes);
  try {
    io.LoadFromStreamMetafile(stream, 40, 30, true);
    const TIEBitmap& bitmap = *io.WorkingBitmap();
    if (!io.Aborting && (bitmap.GetWidth() != 40 || bitmap.GetHeight() != 30)) std::abort();
  } catch (const EInvalidGraphic&) {
    if (!io.Aborting) std::abort();
  }
  return 0;
}
