// JPEG 2000 members of TIEImageIO: files (13) and code streams (14).
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/io/ieimageio.h"

namespace {

// Loads and saves JPEG 2000 pictures in both forms, from files and streams. Every member hands a
// lambda to a shared frame function, and the lambda runs the codec on the working bitmap and
// Params. The lambdas capture by reference, so they must not outlive the call they are passed to.
constexpr int32_t kJP2 = 13, kJ2K = 14;

}  // namespace

void TIEImageIO::LoadFromFileJP2(const std::string& fileName) {
  LoadFileFrame(fileName, kJP2, [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) {
    ReadJ2000Stream(s, *WorkingBitmap(), Params, p, false);
  });
}

void TIEImageIO::LoadFromFileJ2K(const std::string& fileName) {
  LoadFileFrame(fileName, kJ2K, [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) {
    // The read call is the same as for JP2 and is not told which form to expect; only the type
    // number given to the frame function differs.
    ReadJ2000Stream(s, *WorkingBitmap(), Params, p, false);
  });
}

void TIEImageIO::LoadFromStreamJP2(TStream& stream) {
  LoadStreamFrame(stream, kJP2, [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) {
    ReadJ2000Stream(s, *WorkingBitmap(), Params, p, false);
  });
}

void TIEImageIO::LoadFromStreamJ2K(TStream& stream) {
  LoadStreamFrame(stream, kJ2K, [&](TStream& s, TIEProgressRecord& p, std::unique_ptr<TIEMask>&) {
    ReadJ2000Stream(s, *WorkingBitmap(), Params, p, false);
  });
}

void TIEImageIO::SaveToFileJP2(const std::string& fileName) {
  SaveFileFrame(fileName, kJP2, true,
                [&](TStream& s, TIEProgressRecord& p) { WriteJ2000Stream(s, *WorkingBitmap(), Params, 0, p); });
}

// The writer does need to be told the form: its fourth argument is 0 for JP2 and 1 for a code
// stream, and must agree with the type number passed beside it.
void TIEImageIO::SaveToFileJ2K(const std::string& fileName) {
  SaveFileFrame(fileName, kJ2K, true,
                [&](TStream& s, TIEProgressRecord& p) { WriteJ2000Stream(s, *WorkingBitmap(), Params, 1, p); });
}

void TIEImageIO::SaveToStreamJP2(TStream& stream) {
  SaveStreamFrame(stream, true, [&](TStream& s, TIEProgressRecord& p) { WriteJ2000Stream(s, *WorkingBitmap(), Params, 0, p); });
}

void TIEImageIO::SaveToStreamJ2K(TStream& stream) {
  SaveStreamFrame(stream, true, [&](TStream& s, TIEProgressRecord& p) { WriteJ2000Stream(s, *WorkingBitmap(), Params, 1, p); });
}
