// PBM, PGM and PPM members of the I/O object.
#include "ieimage/codecs/pxm.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"

void TIEImageIO::LoadFromFilePXM(const std::string& fileName) {
  LoadFileFrame(fileName, 12, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadPXMStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsViewDPI);
}

void TIEImageIO::LoadFromStreamPXM(TStream& stream) {
  // The loader and its arguments are the same as for files, so both give the same image from the
  // same bytes.
  LoadStreamFrame(stream, 12, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadPXMStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsViewDPI);
}

void TIEImageIO::SaveToFilePXM(const std::string& fileName) {
  // A ".pgm" name asks for a gray map even of a colour image.
  const bool grayMap = IELowerCase(IEExtractFileExt(fileName, true)) == ".pgm";
  // The frame turns gray images into ie24RGB before the writer sees them, so the bitmap's format
  // no longer tells that a gray map is wanted. The flag carries that instead.
  SaveFileFrame(fileName, 12, true, [this, grayMap](TStream& file, TIEProgressRecord& progress) {
    WritePXMStream(file, *FWorkingBitmap, Params, progress, grayMap, PXMSaveTurns);
  });
}

void TIEImageIO::SaveToStreamPXM(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    // A stream has no name to ask for a gray map, so the flag is false.
    WritePXMStream(s, *FWorkingBitmap, Params, progress, false, PXMSaveTurns);
  });
}
