// The PNG members of the I/O object.
#include <memory>

#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kPNG = 8;

// Reads into the working bitmap, or through the object's row pipe; the
// file's background (or the one it was handed) becomes the object's Background.
void LoadPNG(TIEImageIO& io, TStream& stream, TIEProgressRecord& progress) {
  ReadPNGStream(stream, *io.WorkingBitmap(), io.Params, progress, false, io.RowPipe);
  io.SetBackground(IETRGB2TColor(io.Params.PNG_BACKGROUND));
}

// Writes the working bitmap with its alpha channel as the opacity.
void SavePNG(TIEImageIO& io, TStream& stream, TIEProgressRecord& progress) {
  WritePNGStreamWithAlpha(stream, *io.WorkingBitmap(), io.Params, progress);
}

}  // namespace

void TIEImageIO::LoadFromFilePNG(const std::string& fileName) {
  LoadFileFrame(fileName, kPNG, [this](TStream& stream, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    Params.PNG_BACKGROUND = IETColor2TRGB(GetBackground());
    LoadPNG(*this, stream, progress);
  });
}

void TIEImageIO::LoadFromStreamPNG(TStream& stream) {
  LoadStreamFrame(stream, kPNG, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    LoadPNG(*this, s, progress);
  });
}

void TIEImageIO::SaveToFilePNG(const std::string& fileName) {
  SaveFileFrame(fileName, kPNG, false,
                [this](TStream& stream, TIEProgressRecord& progress) { SavePNG(*this, stream, progress); });
}

void TIEImageIO::SaveToStreamPNG(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) { SavePNG(*this, s, progress); });
}
