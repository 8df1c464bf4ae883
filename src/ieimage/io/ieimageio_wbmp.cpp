// WBMP members of the I/O object.
#include "ieimage/codecs/wbmp.h"
#include "ieimage/io/ieimageio.h"

// The mask argument is left unnamed because ReadWBMPStream takes none.
void TIEImageIO::LoadFromFileWBMP(const std::string& fileName) {
  LoadFileFrame(fileName, 16, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadWBMPStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsAdjustDPI | ielsViewDPI);
}

// The DPI flags must stay equal to those of the file variant, or the same image would be treated
// differently depending on where it came from.
void TIEImageIO::LoadFromStreamWBMP(TStream& stream) {
  LoadStreamFrame(stream, 16, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadWBMPStream(s, *FWorkingBitmap, Params, false, progress);
  }, ielsAdjustDPI | ielsViewDPI);
}

void TIEImageIO::SaveToFileWBMP(const std::string& fileName) {
  SaveFileFrame(fileName, 16, true, [this](TStream& file, TIEProgressRecord& progress) {
    WriteWBMPStream(file, *FWorkingBitmap, Params, progress);
  });
}

// The writer runs inside the frame, with the stream and progress record that the frame supplies.
void TIEImageIO::SaveToStreamWBMP(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    WriteWBMPStream(s, *FWorkingBitmap, Params, progress);
  });
}
