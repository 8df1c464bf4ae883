// Content detection of DICOM, JPEG 2000 files and code streams, and camera
// RAW: each found at the stream's position (not only at 0), the position put
// back, and the camera RAW test asked only after every other one.
#include <gtest/gtest.h>

#include "../codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "../codecs/dicom/codecs_dicom_fixture.h"
#include "../codecs/codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/io/iedetect.h"

namespace io_detect_j2kdcm_test {

namespace {

using namespace j2kdcm_fixture;
using namespace dicom_fixture;

Bytes J2000File(int format) {
  TIEBitmap bmp(9, 7, ie24RGB);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) bmp.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 20), uint8_t(y * 30), 99});
  TIOParamsVals p;
  return WriteJ2000(bmp, p, format).bytes;
}

// The format found with `prefix` junk bytes in front of the content, the
// stream standing at the content.
int32_t DetectAfter(const Bytes& content, size_t prefix) {
  Bytes data(prefix, 0x20);
  data.insert(data.end(), content.begin(), content.end());
  TMemoryStream s(data);
  s.Position(int64_t(prefix));
  const int32_t type = IEDetectStreamFormat(s);
  EXPECT_EQ(s.Position(), int64_t(prefix));
  return type;
}

TEST(DetectJ2kDicomRaw, EachFormatAtTheStreamsPosition) {
  const ImageSpec spec = CTSpec();
  const Bytes dicom = NativeFile(spec, Encoding::ExplicitLE, CTSamples(spec));
  const struct {
    const char* name;
    Bytes content;
    int32_t type;
  } cases[] = {
      {"DICOM", dicom, 28},
      {"JP2", J2000File(0), 13},
      {"J2K", J2000File(1), 14},
      {"DNG", raw_fixture::MakeDNG(), 20},
  };
  for (const auto& c : cases)
    for (size_t prefix : {size_t(0), size_t(37)}) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(prefix));
      EXPECT_EQ(DetectAfter(c.content, prefix), c.type);
    }
  // A data set without the preamble and "DICM" is not told by its content,
  // nor are the JPEG 2000 signatures with a byte changed.
  EXPECT_EQ(DetectAfter(NativeFile(spec, Encoding::ExplicitLE, CTSamples(spec), false), 0), 0);
  Bytes jp2 = J2000File(0), j2k = J2000File(1);
  jp2[4] ^= 1;
  j2k[3] ^= 1;
  EXPECT_EQ(DetectAfter(jp2, 0), 0);
  EXPECT_EQ(DetectAfter(j2k, 0), 0);
}

// The decoder knows some headerless cameras by the file size alone (1024 x
// 768 bytes is one). Such a file is camera RAW only when no other test
// takes it: a DICOM file of that size stays DICOM.
TEST(DetectJ2kDicomRaw, CameraRawIsAskedLast) {
  constexpr size_t kSize = 1024 * 768;
  TMemoryStream plain(Bytes(kSize, 0x11));
  ASSERT_TRUE(IsRAWStream(plain)) << "the decoder no longer knows this size";
  EXPECT_EQ(IEDetectStreamFormat(plain), 20);

  const ImageSpec spec = CTSpec();
  Bytes dicom = NativeFile(spec, Encoding::ExplicitLE, CTSamples(spec));
  dicom.resize(kSize, 0);
  TMemoryStream padded(dicom);
  ASSERT_TRUE(IsRAWStream(padded));
  EXPECT_EQ(IEDetectStreamFormat(padded), 28);
}

}  // namespace

}  // namespace io_detect_j2kdcm_test
