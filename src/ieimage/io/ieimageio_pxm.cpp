// PBM, PGM and PPM members of the I/O object.
#include "ieimage/codecs/pxm.h"
#include "ieimage/io/ieimageio.h"

void TIEImageIO::LoadFromFilePXM(const std::string& fileName) {
  LoadFileFrame(fileName, 12, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadPXMStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsViewDPI);
}

void TIEImageIO::LoadFromStreamPXM(TStream& stream) {
  LoadStreamFrame(stream, 12, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadPXMStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsViewDPI);
}

void TIEImageIO::SaveToFilePXM(const std::string& fileName) {
  SaveFileFrame(fileName, 12, true, [this](TStream& file, TIEProgressRecord& progress) {
    WritePXMStream(file, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::SaveToStreamPXM(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    WritePXMStream(s, *FWorkingBitmap, Params, progress);
  });
}
