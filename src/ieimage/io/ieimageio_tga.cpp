// Targa members of the I/O object.
#include "ieimage/codecs/tga.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kTGA = 11;

}  // namespace

// The reader runs inside the frame on FWorkingBitmap and may hand a mask back through the
// reference it is given.
void TIEImageIO::LoadFromFileTGA(const std::string& fileName) {
  LoadFileFrame(fileName, kTGA, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    ReadTGAStream(s, *FWorkingBitmap, Params, progress, false, mask, false);
  });
}

// The file variant leaves the frame's last argument at its default, while this one passes
// ielsViewDPI.
void TIEImageIO::LoadFromStreamTGA(TStream& stream) {
  LoadStreamFrame(stream, kTGA, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    ReadTGAStream(s, *FWorkingBitmap, Params, progress, false, mask, false);
  }, ielsViewDPI);
}

void TIEImageIO::SaveToFileTGA(const std::string& fileName) {
  SaveFileFrame(fileName, kTGA, true, [this](TStream& file, TIEProgressRecord& progress) {
    // The object IEAlphaChannelMask returns is a temporary that lives to the end of this
    // statement, so its raw pointer holds for the call only.
    WriteTGAStream(file, *FWorkingBitmap, Params, progress, IEAlphaChannelMask(*FWorkingBitmap).get());
  });
}

void TIEImageIO::SaveToStreamTGA(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    WriteTGAStream(s, *FWorkingBitmap, Params, progress, IEAlphaChannelMask(*FWorkingBitmap).get());
  });
}
