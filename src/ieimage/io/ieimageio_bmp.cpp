// BMP members of the I/O object.
#include "ieimage/codecs/bmp.h"
#include "ieimage/io/ieimageio.h"

// Loads and saves BMP pictures: the file members open the file through a wrapper and pass its
// stream to the same Sync members that the stream versions call.
void TIEImageIO::LoadFromFileBMP(const std::string& fileName) {
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamBMP(file); });
}

void TIEImageIO::LoadFromStreamBMP(TStream& stream) { SyncLoadFromStreamBMP(stream); }

void TIEImageIO::SyncLoadFromStreamBMP(TStream& stream) {
  LoadStreamFrame(stream, 5, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    // The flag is negated for the reader, while the writer below takes BMP_HANDLETRANSPARENCY as
    // it stands.
    ReadBMPStream(s, *FWorkingBitmap, 0, Params, progress, false, false, mask, !Params.BMP_HANDLETRANSPARENCY);
  });
}

void TIEImageIO::SaveToFileBMP(const std::string& fileName) {
  SaveFileWrapper(fileName, 5, [this](TStream& file) { SyncSaveToStreamBMP(file); });
}

void TIEImageIO::SaveToStreamBMP(TStream& stream) { SyncSaveToStreamBMP(stream); }

void TIEImageIO::SyncSaveToStreamBMP(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    WriteBMPStream(s, *FWorkingBitmap, Params, Params.BMP_HANDLETRANSPARENCY, progress);
  });
}
