// Headerless raw pixel members of the I/O object.
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/rawpixels.h"
#include "ieimage/io/ieimageio.h"

namespace {

// Loads and saves bare pixels with no header. Since the stream cannot describe itself, the caller
// must set width, height, bits per sample and samples per pixel in Params before loading. File and
// stream members meet in the two Sync members, and an empty file name is ignored without an error.
constexpr int32_t kBMPRAW = 21;

}  // namespace

void TIEImageIO::LoadFromFileBMPRAW(const std::string& fileName) {
  if (fileName.empty()) return;
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamBMPRAW(file); });
}

void TIEImageIO::LoadFromStreamBMPRAW(TStream& stream) { SyncLoadFromStreamBMPRAW(stream); }

void TIEImageIO::SyncLoadFromStreamBMPRAW(TStream& stream) {
  LoadStreamFrame(stream, kBMPRAW, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    // The file describes nothing: the record gives the size and the format.
    const TIEPixelFormat format = IERawPixelFormat(Params.BITSPERSAMPLE, Params.SAMPLESPERPIXEL);
    const int64_t width = Params.WIDTH, height = Params.HEIGHT;
    if (format == ieNull || !IECodecSidesOK(width, height)) {
      progress.Abort();
      return;
    }
    // The sides come from Params, so the bytes they call for are compared with what is left in the
    // stream before anything is allocated: 10 x 4 pixels at 24 bits take 120 bytes.
    const int64_t bytes = IEBitmapRowLen(width, IEPixelFormatBits[format], 8) * height;
    if (!IECodecSizeOK(bytes, bytes, s.Size() - s.Position()) ||
        !FWorkingBitmap->Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
      progress.Abort();
      return;
    }
    FWorkingBitmap->Fill(0);
    ReadRawPixelsStream(s, *FWorkingBitmap, Params, progress);
  }, ielsCheckDPI | ielsAdjustDPI | ielsViewDPI);
}

void TIEImageIO::SaveToFileBMPRAW(const std::string& fileName) {
  if (fileName.empty()) return;
  SaveFileWrapper(fileName, kBMPRAW, [this](TStream& file) { SyncSaveToStreamBMPRAW(file); });
}

void TIEImageIO::SyncSaveToStreamBMPRAW(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    // Formats without a raw layout are written as 24-bit pixels.
    const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
    // The conversion is made on the working bitmap itself, so the picture stays 24-bit after the
    // save.
    if (format == ieCIELab || format == ie32RGB) FWorkingBitmap->SetPixelFormat(ie24RGB);
    WriteRawPixelsStream(s, *FWorkingBitmap, Params, progress);
  });
}
