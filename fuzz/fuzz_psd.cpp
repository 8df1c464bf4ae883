// Photoshop documents with layers on: any bytes either read or set the abort
// flag; the merged image has the header's size, every layer has pixels, and
// what was read writes and reads back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/layers/ielayers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TIEMemStream stream(data + 1, static_cast<int64_t>(size) - 1);
  TIOParamsVals params;
  params.ISNATIVEPIXELFORMAT = data[0] & 1;
  params.GETTHUMBNAIL = data[0] & 2;
  const bool loadLayers = data[0] & 4;
  TIEBitmap bitmap;
  TIEPSDLayerList layers;
  ReadPSDStream(stream, &bitmap, params, progress, loadLayers, &layers);
  for (auto& layer : layers)
    if (layer->Bitmap->IsEmpty()) std::abort();
  if (aborting || bitmap.IsEmpty()) return 0;
  if (!params.GETTHUMBNAIL && (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT)) std::abort();
  if (int64_t{bitmap.GetWidth()} * bitmap.GetHeight() > (1 << 20)) return 0;
  std::vector<TIELayer*> list;
  for (auto& layer : layers) list.push_back(layer.get());
  TMemoryStream saved;
  WritePSDStream(saved, params, progress, bitmap, list);
  if (aborting) return 0;
  saved.Position(0);
  TIOParamsVals again;
  TIEBitmap back;
  ReadPSDStream(saved, &back, again, progress, false, nullptr);
  if (aborting || back.GetWidth() != bitmap.GetWidth() || back.GetHeight() != bitmap.GetHeight()) std::abort();
  return 0;
}
