// PSD members of the I/O object: documents are read as their merged image or,
// with PSD_LOADLAYERS and an image view attached, as the view's layers; they
// are written from the view's layers, or from the working bitmap alone.
#include <algorithm>
#include <cstring>

#include "ieimage/codecs/psd/psd.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"

namespace {

// The layers read go into the view: the first onto layer 0 (replace) or a
// new layer, behind a transparent background of the image's size when it
// does not start at the origin; every further one into a new layer.
void PlaceLayers(TIELayers& view, TIEPSDLayerList& list, bool replace, int width, int height) {
  int target = replace ? 0 : view.LayersAdd();
  TIELayer& first = *list.front();
  if (first.PosX != 0 || first.PosY != 0) {
    TIELayer& background = *view.GetLayer(target);
    background.ResetProperties();
    background.Locked = true;
    if (background.Bitmap->Allocate(std::max(width, 1), std::max(height, 1), ie24RGB))
      background.Bitmap->GetAlphaChannel()->Fill(0);
    target = view.LayersAdd();
  }
  view.GetLayer(target)->Assign(first);
  for (size_t i = 1; i < list.size(); ++i) view.GetLayer(view.LayersAdd())->Assign(*list[i]);
}

// The alpha channel of a document's only layer, placed at the layer's
// position, becomes the image's: outside the layer the image is transparent.
void TakeLayerAlpha(TIELayer& layer, TIEBitmap& image) {
  if (!layer.Bitmap->HasAlphaChannel() || image.IsEmpty()) return;
  TIEBitmap& source = *layer.Bitmap->GetAlphaChannel();
  TIEBitmap& alpha = *image.GetAlphaChannel();
  alpha.Fill(0);
  const int x0 = std::max(layer.PosX, 0), x1 = std::min(layer.PosX + source.GetWidth(), image.GetWidth());
  const int y0 = std::max(layer.PosY, 0), y1 = std::min(layer.PosY + source.GetHeight(), image.GetHeight());
  for (int y = y0; y < y1 && x0 < x1; ++y)
    std::memcpy(alpha.GetScanline(y) + x0, source.GetScanline(y - layer.PosY) + (x0 - layer.PosX),
                static_cast<size_t>(x1 - x0));
  alpha.SetFull(false);
}

// The visible layers drawn over each other, at the size of layer 0.
void MergeVisibleLayers(TIELayers& layers, TIEBitmap& dest) {
  TIELayer& base = *layers.GetLayer(0);
  TIELayer merged(nullptr, false, nullptr);
  merged.Assign(base);
  merged.PosX = merged.PosY = 0;
  for (int i = 1; i < layers.LayersCount(); ++i) {
    TIELayer& layer = *layers.GetLayer(i);
    if (layer.IsMask || !layer.Visible) continue;
    TIELayer* mask = i + 1 < layers.LayersCount() && layers.GetLayer(i + 1)->IsMask ? layers.GetLayer(i + 1) : nullptr;
    TIEBitmap out;
    IEMergeLayers(merged, layer, mask, out, layers.ZoomFilter, layers.Background, false);
    if (out.IsEmpty()) continue;
    merged.Bitmap->Assign(&out);
    merged.Width = merged.Height = 0;
    merged.Transparency = 255;
  }
  dest.Assign(merged.Bitmap);
  if (!dest.IsEmpty() && (dest.GetWidth() != base.GetWidth() || dest.GetHeight() != base.GetHeight()))
    dest.Resize(base.GetWidth(), base.GetHeight(), 0, 0, 0, 0);
}

}  // namespace

void TIEImageIO::LoadFromFilePSD(const std::string& fileName) {
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamPSD(file); });
}

void TIEImageIO::LoadFromStreamPSD(TStream& stream) { SyncLoadFromStreamPSD(stream); }

void TIEImageIO::SyncLoadFromStreamPSD(TStream& stream) {
  if (Reentered()) return;
  TIELayers* view = FView ? FView->GetLayers() : nullptr;
  // Without a view to take the layers the merged image is read.
  const bool intoView = Params.PSD_LOADLAYERS && view;
  if (intoView && Params.PSD_REPLACELAYERS) {
    view->LayersClear();
    FWorkingBitmap = FView->GetIEBitmap();
  }
  LoadStreamFrame(stream, 24, [&](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    TIEPSDLayerList list;
    ReadPSDStream(s, FWorkingBitmap, Params, progress, intoView, &list);
    if (intoView && !list.empty()) {
      PlaceLayers(*view, list, Params.PSD_REPLACELAYERS, Params.WIDTH, Params.HEIGHT);
      FWorkingBitmap = FView->GetIEBitmap();
    } else if (list.size() == 1 && !Params.GETTHUMBNAIL) {
      TakeLayerAlpha(*list.front(), *FWorkingBitmap);
    }
  });
}

void TIEImageIO::SaveToFilePSD(const std::string& fileName) {
  SaveFileWrapper(fileName, 24, [this](TStream& file) { SyncSaveToStreamPSD(file); });
}

void TIEImageIO::SaveToStreamPSD(TStream& stream) { SyncSaveToStreamPSD(stream); }

void TIEImageIO::SyncSaveToStreamPSD(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    TIELayers* view = FView ? FView->GetLayers() : nullptr;
    if (!view) {
      // An image with transparency is also written as the document's only
      // layer, which is where other programs (and the loader) take it from.
      // Bitmap and indexed documents have no layers.
      std::vector<TIELayer*> layers;
      std::unique_ptr<TIELayer> only;
      const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
      if (FWorkingBitmap->HasAlphaChannel() && format != ie1g && format != ie8p) {
        only = std::make_unique<TIELayer>(nullptr, true, FWorkingBitmap);
        only->OwnsBitmap = false;
        layers.push_back(only.get());
      }
      WritePSDStream(s, Params, progress, *FWorkingBitmap, layers);
      return;
    }
    TIEBitmap merged;
    MergeVisibleLayers(*view, merged);
    merged.SetPixelFormat(view->GetLayer(0)->Bitmap->GetPixelFormat());
    std::vector<TIELayer*> layers;
    for (int i = 0; i < view->LayersCount(); ++i) layers.push_back(view->GetLayer(i));
    WritePSDStream(s, Params, progress, merged, layers);
  });
}
