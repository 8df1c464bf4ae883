// Camera RAW members of TIEImageIO (20).
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kRAW = 20;

}  // namespace

void TIEImageIO::LoadFromFileRAW(const std::string& fileName) {
  LoadFileWrapper(fileName, [&](TStream& file) { SyncLoadFromStreamRAW(file); });
}

void TIEImageIO::LoadFromStreamRAW(TStream& stream) { SyncLoadFromStreamRAW(stream); }

void TIEImageIO::SyncLoadFromStreamRAW(TStream& stream) {
  // The built-in type removed and a plug-in registered for the extension:
  // the plug-in reads it.
  const int32_t registered = IEExtensionToFileType("RAW");
  if (registered != kRAW) return LoadFromStreamFormat(stream, registered);
  LoadStreamFrame(stream, kRAW, [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) {
    ReadRAWStream(s, *WorkingBitmap(), Params, false, p);
  });
}
