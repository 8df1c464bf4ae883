// Layers files and the layer-pixel hooks of the layers stream.
//
// Layers and objects file: a signed 32-bit offset, a layers stream, and at
// the (absolute) offset the vector objects, which only a vector view reads and
// writes. A vector-objects file alone needs such a view too; without one,
// its load and save fail.
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"

namespace {

// Pixel encoding of the layers files this object writes: the raw form
// compressed with zlib (lossless for every pixel format).
constexpr int kLayersFileCode = -1;

}  // namespace

void TIEImageIO::LoadFromFileLayers(const std::string& fileName, int32_t fileType) {
  if (Reentered()) return;
  Aborting = true;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStreamLayers(file, fileType);
  Params.FILENAME = fileName;
}

void TIEImageIO::LoadFromStreamLayers(TStream& stream, int32_t fileType) {
  if (Reentered()) return;
  Aborting = false;
  try {
    TIELayers* viewLayers = FView ? FView->GetLayers() : nullptr;
    const bool vectorView = FView && FView->IsImageVect();
    if (!PrepareBitmap() || fileType < 25 || fileType > 27 || (fileType == 25 && !vectorView)) {
      Aborting = true;
    } else if (fileType == 25) {
      FView->LoadObjectsFromStream(stream, false);
    } else {
      const int32_t objectsAt = fileType == 27 ? stream.ReadValue<int32_t>() : 0;
      TIELayers own;
      TIELayers& layers = viewLayers ? *viewLayers : own;
      Aborting = !layers.LoadLayersFromStream(stream);
      if (!Aborting && fileType == 27 && vectorView) {
        stream.Position(objectsAt);
        FView->LoadObjectsFromStream(stream, false);
      }
      if (!Aborting && !viewLayers) {
        while (own.LayersCount() > 1) own.LayersMerge(0, 1, true);
        FWorkingBitmap->Assign(own.GetLayer(0)->Bitmap);
      }
      if (viewLayers) {
        // The view's current layer changed with the load.
        FWorkingBitmap = FView->GetIEBitmap();
        if (!FWorkingBitmap) OwnNewBitmap();
      }
    }
    Params.FILETYPE = fileType;
    Update();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TIEImageIO::SaveToFileLayers(const std::string& fileName, int32_t fileType) {
  if (Reentered()) return;
  SaveFileWrapper(fileName, fileType, [&](TStream& file) { SaveToStreamLayers(file, fileType); });
}

void TIEImageIO::SaveToStreamLayers(TStream& stream, int32_t fileType) {
  if (Reentered()) return;
  const bool vectorView = FView && FView->IsImageVect();
  if ((fileType == 25 || fileType == 27) && !vectorView) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  SaveStreamFrame(stream, false, [&](TStream& s, TIEProgressRecord&) {
    try {
      if (fileType == 25) {
        FView->SaveObjectsToStream(s, false);
        return;
      }
      const int64_t start = s.Position();
      if (fileType == 27) s.WriteValue<int32_t>(0);  // the objects' offset, filled in below
      WriteLayers(s);
      if (fileType == 27) {
        const int64_t objectsAt = s.Position();
        if (objectsAt > INT32_MAX) throw EWriteError("Layers too large for a layers and objects file");
        s.Position(start);
        s.WriteValue<int32_t>(static_cast<int32_t>(objectsAt));
        s.Position(objectsAt);
        FView->SaveObjectsToStream(s, false);
      }
    } catch (const Exception&) {
      Aborting = true;  // a layer the file type could not take
    }
  });
}

void TIEImageIO::WriteLayers(TStream& stream) {
  if (TIELayers* layers = FView ? FView->GetLayers() : nullptr) {
    layers->SaveLayersToStream(stream, kLayersFileCode);
    return;
  }
  TIELayers own;
  own.GetLayer(0)->Bitmap->Assign(FWorkingBitmap);
  own.SaveLayersToStream(stream, kLayersFileCode);
}

// ---- layer pixels in a file type

namespace {

// Layers files hold no layer pixels: a layers stream inside a layers stream
// would let a file nest without end.
bool IsLayersFile(int fileType) { return fileType >= 25 && fileType <= 27; }

}  // namespace

void IESaveLayerBitmap(TIEBitmap& bitmap, TStream& stream, int fileType) {
  if (IsLayersFile(fileType)) throw EWriteError("Layer pixels cannot be stored as layers");
  const std::unique_ptr<TIEImageIO> io = TIEImageIO::CreateForBitmap(&bitmap);
  switch (bitmap.GetPixelFormat()) {
    case ie1g: io->Params.BITSPERSAMPLE = 1, io->Params.SAMPLESPERPIXEL = 1; break;
    case ie8g: io->Params.BITSPERSAMPLE = 8, io->Params.SAMPLESPERPIXEL = 1, io->Params.JPEG_COLORSPACE = 1; break;
    default: io->Params.BITSPERSAMPLE = 8, io->Params.SAMPLESPERPIXEL = 3, io->Params.JPEG_COLORSPACE = 2; break;
  }
  io->SaveToStream(stream, fileType);
  if (io->Aborting) throw EWriteError("Cannot write a layer as file type " + std::to_string(fileType));
}

bool IELoadLayerBitmap(TIEBitmap& bitmap, TStream& stream, int fileType, bool nativePixelFormat) {
  if (IsLayersFile(fileType)) return false;
  const std::unique_ptr<TIEImageIO> io = TIEImageIO::CreateForBitmap(&bitmap);
  io->SetNativePixelFormat(nativePixelFormat);
  io->LoadFromStreamFormat(stream, fileType);
  return !io->Aborting;
}
