// The layers stream and the layer record: any bytes either load or fail
// cleanly; a failed load leaves the layers as they were, a loaded stream saves
// and loads back to the same layers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/layers/ielayers.h"

namespace {
bool SameLayers(TIELayers& a, TIELayers& b) {
  if (a.LayersCount() != b.LayersCount()) return false;
  for (int i = 0; i < a.LayersCount(); ++i)
    if (!IESameBitmaps(*a.GetLayer(i)->Bitmap, *b.GetLayer(i)->Bitmap)) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIELayers layers;
  layers.GetIEBitmap()->Allocate(3, 2, ie24RGB);
  layers.GetIEBitmap()->Fill(0x123456);
  layers.LayersAdd();
  TIEMemStream stream(data, static_cast<int64_t>(size));
  if (!layers.LoadLayersFromStream(stream)) {
    if (layers.LayersCount() != 2 || layers.GetLayer(0)->Bitmap->GetPixel_ie24RGB(2, 1) != (TRGB{0x12, 0x34, 0x56}))
      std::abort();
  } else {
    TMemoryStream saved;
    layers.SaveLayersToStream(saved, -2);
    saved.Position(0);
    TIELayers again;
    if (!again.LoadLayersFromStream(saved) || !SameLayers(layers, again)) std::abort();
  }
  TIELayer layer(&layers, false, nullptr);
  TIEMemStream record(data, static_cast<int64_t>(size));
  layer.LoadFromStream(record);
  return 0;
}
