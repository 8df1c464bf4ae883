// DICOM members of TIEImageIO (28). DICOM files carry no resolution: the
// loaders neither give a default one nor make pixels square nor tell a view.
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kDICOM = 28;

}  // namespace

void TIEImageIO::LoadFromFileDICOM(const std::string& fileName) {
  LoadFileFrame(
      fileName, kDICOM,
      [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) { ReadDICOMStream(s, Params, WorkingBitmap(), false, p); },
      ielsCheckDPI | ielsAdjustDPI | ielsViewDPI);
}

void TIEImageIO::LoadFromStreamDICOM(TStream& stream) {
  LoadStreamFrame(
      stream, kDICOM,
      [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) { ReadDICOMStream(s, Params, WorkingBitmap(), false, p); },
      ielsCheckDPI | ielsAdjustDPI | ielsViewDPI);
}
