// Icon and cursor members of the I/O object.
#include "ieimage/codecs/ico.h"
#include "ieimage/io/ieimageio.h"

namespace {

// Loads icons and cursors, and writes icons. File loaders pass their opened stream to the Sync
// members that the stream loaders use too, and both icon savers end in WriteICO. The two kinds
// differ in their type number and in the reader called, and each reader can hand back a mask
// through the frame function.
constexpr int32_t kICO = 6;
constexpr int32_t kCUR = 7;

}  // namespace

// ---- ICO

void TIEImageIO::LoadFromFileICO(const std::string& fileName) {
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamICO(file); });
}

void TIEImageIO::LoadFromStreamICO(TStream& stream) { SyncLoadFromStreamICO(stream); }

void TIEImageIO::SyncLoadFromStreamICO(TStream& stream) {
  LoadStreamFrame(stream, kICO, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    ReadICOStream(s, *FWorkingBitmap, Params, false, progress, mask, false);
  });
}

void TIEImageIO::SaveToFileICO(const std::string& fileName) {
  SaveFileFrame(fileName, kICO, true, [this](TStream& file, TIEProgressRecord& progress) { WriteICO(file, progress); });
}

void TIEImageIO::SaveToStreamICO(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) { WriteICO(s, progress); });
}

void TIEImageIO::WriteICO(TStream& stream, TIEProgressRecord& progress) {
  // The size list ends at the first entry whose width is not positive, or after 16 entries: widths
  // 32, 16, 0 give n = 2, and entries behind the zero are ignored.
  int n = 0;
  while (n < 16 && Params.ICO_IMAGESIZES[n].Width > 0) ++n;
  WriteICOStream(stream, *FWorkingBitmap, Params, progress, Params.ICO_IMAGESIZES, Params.ICO_IMAGEBITS, n);
}

int32_t IEGetICOImageCount(const std::string& fileName) {
  // Other readers may share the file while it is counted, but writers may not. Nothing is caught
  // here, so an exception from opening or counting reaches the caller.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return CountICOImages(file);
}

// ---- CUR

void TIEImageIO::LoadFromFileCUR(const std::string& fileName) {
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamCUR(file); });
}

void TIEImageIO::LoadFromStreamCUR(TStream& stream) { SyncLoadFromStreamCUR(stream); }

void TIEImageIO::SyncLoadFromStreamCUR(TStream& stream) {
  LoadStreamFrame(stream, kCUR, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    ReadCURStream(s, *FWorkingBitmap, Params, false, progress, mask, false);
  });
}
