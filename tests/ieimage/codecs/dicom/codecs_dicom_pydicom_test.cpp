// DICOM reader against pydicom: the baseline-JPEG data sets of Debian's
// python3-pydicom test files read to pydicom's pixels (its YBR images taken
// to RGB), and each file's JPEG frame alone reads as djpeg reads it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iestreams.h"

namespace codecs_dicom_pydicom_test {

namespace {

using namespace j2kdcm_fixture;

// For every baseline-JPEG file: NAME.dcm (a copy), NAME.jpg (its first frame)
// and NAME.ppm (pydicom's pixels in RGB). Prints the names.
const char* kExtract = R"(
import glob, os, shutil, sys, warnings
warnings.simplefilter('ignore')
import pydicom
from pydicom.encaps import generate_pixel_data_frame
from pydicom.pixel_data_handlers.util import convert_color_space
out = sys.argv[1]
folder = os.path.dirname(pydicom.data.get_testdata_file('SC_rgb_jpeg.dcm'))
for path in sorted(glob.glob(folder + '/*.dcm')):
    try:
        d = pydicom.dcmread(path)
        if d.file_meta.TransferSyntaxUID != '1.2.840.10008.1.2.4.50': continue
    except Exception:
        continue
    name = 'f%02d' % len(os.listdir(out))
    a = d.pixel_array
    if a.ndim == 4: a = a[0]
    if d.PhotometricInterpretation.startswith('YBR'): a = convert_color_space(a, d.PhotometricInterpretation, 'RGB')
    h, w = a.shape[:2]
    open('%s/%s.ppm' % (out, name), 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + a.astype('uint8').tobytes())
    open('%s/%s.jpg' % (out, name), 'wb').write(next(generate_pixel_data_frame(d.PixelData)))
    shutil.copy(path, '%s/%s.dcm' % (out, name))
    print(name, os.path.basename(path))
)";

// Pixels of an ie24RGB bitmap that differ from the PPM's.
int Differences(TIEBitmap& bmp, const Pnm& ref) {
  if (bmp.GetWidth() != ref.width || bmp.GetHeight() != ref.height || ref.depth != 3) return -1;
  int bad = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x)
      for (int c = 0; c < 3; ++c) bad += BitmapSample(bmp, x, y, c) != ref.At(x, y, c);
  return bad;
}

TEST(DICOMPydicom, BaselineJPEGTestFilesReadLikePydicom) {
  if (!Succeeds("/usr/bin/python3 -c 'import pydicom, numpy'") || !HaveTool("djpeg"))
    GTEST_SKIP() << "python3-pydicom or djpeg missing";
  TempDir dir;
  const std::string script = dir.File("extract.py"), files = dir.File("files");
  WriteFile(script, Bytes(kExtract, kExtract + std::char_traits<char>::length(kExtract)));
  RunTool("mkdir " + files);
  std::istringstream list(RunOutput("/usr/bin/python3 " + script + " " + files));
  std::string name, original;
  int count = 0;
  while (list >> name >> original) {
    SCOPED_TRACE(original);
    ++count;
    const Pnm ref = ReadPnm(files + "/" + name + ".ppm");
    Loaded dicom, jpeg;
    {
      TIEWideFileStream s(files + "/" + name + ".dcm", fmOpenRead);
      TIEProgressRecord p = dicom.Progress();
      ReadDICOMStream(s, dicom.params, &dicom.bitmap, false, p);
    }
    ASSERT_FALSE(dicom.aborted);
    EXPECT_EQ(Differences(dicom.bitmap, ref), 0);
    {
      TIEWideFileStream s(files + "/" + name + ".jpg", fmOpenRead);
      TIEProgressRecord p = jpeg.Progress();
      ReadJPEGStream(s, nullptr, jpeg.bitmap, jpeg.params, p, false, false, false, false, true, true, -1, false);
    }
    ASSERT_FALSE(jpeg.aborted);
    ASSERT_TRUE(RunTool("djpeg -ppm -outfile " + files + "/" + name + ".djpeg.ppm " + files + "/" + name + ".jpg"));
    EXPECT_EQ(Differences(jpeg.bitmap, ReadPnm(files + "/" + name + ".djpeg.ppm")), 0);
  }
  EXPECT_EQ(count, 13);  // SC_rgb_jpeg.dcm and twelve more
}

}  // namespace

}  // namespace codecs_dicom_pydicom_test
