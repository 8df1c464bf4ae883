// HD Photo members of the I/O object.
#include "ieimage/codecs/hdphoto/hdphoto.h"
#include "ieimage/io/ieimageio.h"

// Loads and saves HD Photo pictures, with 29 as the file type. The shared frame functions run the
// lambdas, which only connect the codec to the working bitmap and Params, so files and streams are
// read and written by the same codec calls.
void TIEImageIO::LoadFromFileHDP(const std::string& fileName) {
  LoadFileFrame(fileName, 29, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadHDPStream(s, *FWorkingBitmap, Params, false, progress);
  });
}

void TIEImageIO::LoadFromStreamHDP(TStream& stream) {
  LoadStreamFrame(stream, 29, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadHDPStream(s, *FWorkingBitmap, Params, false, progress);
  });
}

void TIEImageIO::SaveToFileHDP(const std::string& fileName) {
  SaveFileFrame(fileName, 29, false, [this](TStream& file, TIEProgressRecord& progress) {
    WriteHDPStream(file, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::SaveToStreamHDP(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    WriteHDPStream(s, *FWorkingBitmap, Params, progress);
  });
}
