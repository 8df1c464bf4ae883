// DICOM through the I/O object: by extension, by content and by stated
// type, the frame chosen by IMAGEINDEX, the frame count, no default
// resolution.
#include <gtest/gtest.h>

#include "../codecs/dicom/codecs_dicom_fixture.h"
#include "../codecs/codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace io_dicom_test {

namespace {

using namespace j2kdcm_fixture;
using namespace dicom_fixture;

// The same bytes are written under a .dcm and a .bin name, so the four load paths differ only in
// how they learn the type. Each result is compared with one direct read by the codec.
TEST(IODicom, LoadsFramesByNameContentAndType) {
  ImageSpec spec = CTSpec();
  spec.frames = "4";
  std::vector<uint16_t> samples;
  for (int f = 0; f < 4; ++f) {
    const std::vector<uint16_t> one = CTSamples(spec, f);
    samples.insert(samples.end(), one.begin(), one.end());
  }
  // The samples lie frame after frame, frame 0 first, so the file holds all four as one run.
  const Bytes file = NativeFile(spec, Encoding::ExplicitLE, samples);
  TempDir dir;
  const std::string name = dir.File("ct.dcm"), disguised = dir.File("ct.bin");
  WriteFile(name, file);
  WriteFile(disguised, file);
  EXPECT_EQ(IEDetectFileFormat(name, true), 28);
  EXPECT_EQ(IEGetFileImageCount(name), 4);

  // The codec's own reading of frame 2 is what every path gives.
  TIEBitmap want;
  // Of four frames, index 2 is neither the first nor the last. The record points at the local
  // flag, which must outlive the read and is checked before the bitmap serves as reference.
  TIOParamsVals wantParams;
  wantParams.IMAGEINDEX = 2;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  TMemoryStream direct(file);
  ReadDICOMStream(direct, wantParams, &want, false, progress);
  ASSERT_FALSE(aborted);

  // Separate objects keep one path's parameters and pixels from hiding another's failure. The
  // index is set before loading because it selects the frame.
  TIEImageIO byName, byContent, fromStream, byType;
  for (TIEImageIO* io : {&byName, &byContent, &fromStream, &byType}) {
    io->Params.IMAGEINDEX = 2;
    io->Params.SetDpiX(0);  // DICOM gives none: no default replaces it
  }
  // Each stream load gets its own stream, as reading moves the position.
  byName.LoadFromFile(name);
  byContent.LoadFromFileAuto(disguised);
  TMemoryStream stream(file), typed(file);
  fromStream.LoadFromStream(stream);
  byType.LoadFromStreamFormat(typed, 28);
  for (TIEImageIO* io : {&byName, &byContent, &fromStream, &byType}) {
    ASSERT_FALSE(io->Aborting);
    EXPECT_EQ(io->Params.FILETYPE, 28);
    EXPECT_EQ(io->Params.IMAGECOUNT, 4);
    EXPECT_EQ(io->Params.IMAGEINDEX, 2);
    EXPECT_EQ(io->Params.DPIX, 0);
    EXPECT_GT(io->Params.DICOM_TAGLIST.Count(), 10);
    EXPECT_TRUE(IESameBitmaps(*io->WorkingBitmap(), want));
  }

  // A fresh object starts without pixels, so a bitmap still empty afterwards shows that only
  // parameters were delivered.
  TIEImageIO params;
  params.ReadParamsFromFile(name);
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(params.Params.WIDTH, spec.cols);
  EXPECT_EQ(params.Params.IMAGECOUNT, 4);
  EXPECT_TRUE(params.WorkingBitmap()->IsEmpty());
}

}  // namespace

}  // namespace io_dicom_test
