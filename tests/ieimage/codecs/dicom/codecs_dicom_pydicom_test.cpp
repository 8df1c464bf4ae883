// DICOM reader against pydicom's test files (Debian's python3-pydicom): the
// baseline-JPEG data sets read to pydicom's pixels (its YBR images taken to
// RGB), and each file's JPEG frame alone reads as djpeg reads it; the sample
// forms of the native and RLE syntaxes read as dcmtk reads them, and the
// syntaxes left unread are named.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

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

// The folder of pydicom's test files (the one holding file), with its slash.
std::string PydicomFolderOf(const std::string& file) {
  const std::string folder = RunOutput("/usr/bin/python3 -c \"import os, pydicom; "
                                       "print(os.path.dirname(pydicom.data.get_testdata_file('" + file + "')))\"");
  return folder.substr(0, folder.find('\n')) + "/";
}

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

// The first frame of each file: 32-bit gray (dose grids, native and RLE),
// 1-bit gray, RGB of 16 and 32 bits in RLE (one frame and two) and 4:2:2
// YBR_FULL, against dcm2pnm within one level (gray through a window over the
// values that occur, as ours without a window of the file's). dcmtk takes the
// big-endian dose grid's 32-bit samples for pairs of 16-bit words: that file
// reads as its little-endian twin does. JPEG-LS and 12-bit JPEG are named.
TEST(DICOMPydicom, SampleFormatsReadLikeDcmtk) {
  if (!Succeeds("/usr/bin/python3 -c 'import pydicom'") || !HaveTool("dcm2pnm"))
    GTEST_SKIP() << "python3-pydicom or dcmtk missing";
  const std::string files = PydicomFolderOf("rtdose.dcm");
  TempDir dir;
  const struct {
    const char* name;
    const char* oracle;  // the file dcmtk reads for the same pixels
    const char* refusal = "";
  } cases[] = {
      {"rtdose", "rtdose"},
      {"rtdose_1frame", "rtdose_1frame"},
      {"rtdose_rle", "rtdose_rle"},
      {"rtdose_expb", "rtdose"},
      {"rtdose_expb_1frame", "rtdose_1frame"},
      {"badVR", "badVR"},
      {"liver_1frame", "liver_1frame"},
      {"liver_expb_1frame", "liver_1frame"},
      {"SC_rgb_rle_16bit", "SC_rgb_rle_16bit"},
      {"SC_rgb_rle_16bit_2frame", "SC_rgb_rle_16bit_2frame"},
      {"SC_rgb_rle_32bit", "SC_rgb_rle_32bit"},
      {"SC_rgb_rle_32bit_2frame", "SC_rgb_rle_32bit_2frame"},
      {"SC_ybr_full_422_uncompressed", "SC_ybr_full_422_uncompressed"},
      {"MR_small_jpeg_ls_lossless", "", "DICOM transfer syntax JPEG-LS is not read"},
      {"JPGExtended", "", "DICOM transfer syntax JPEG Extended (12-bit) is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded dicom;
    {
      TIEWideFileStream s(files + c.name + ".dcm", fmOpenRead);
      TIEProgressRecord p = dicom.Progress();
      ReadDICOMStream(s, dicom.params, &dicom.bitmap, false, p);
    }
    if (*c.refusal) {
      EXPECT_TRUE(dicom.aborted);
      EXPECT_EQ(dicom.params.LOAD_FAILREASON, c.refusal);
      continue;
    }
    ASSERT_FALSE(dicom.aborted);
    const std::string theirs = dir.File(std::string(c.name) + ".pnm");
    ASSERT_TRUE(RunTool("dcm2pnm +Wm '" + files + c.oracle + ".dcm' '" + theirs + "'"));
    const Pnm ref = ReadPnm(theirs);
    ASSERT_GT(ref.width, 0);
    dicom.bitmap.ConvertPixelFormat(ie24RGB);
    EXPECT_EQ(CountDifferences(dicom.bitmap, ref, 1), 0);
  }
}

// pydicom's files whose preamble begins as a TIFF ("II*", its directory
// within the file or past its end) read by content, through the I/O object,
// as the DICOM reader reads them: CT_small as dcmtk reads it (over the values
// that occur, as ours without a window of the file's), MR_small's syntaxes
// and paddings all as MR_small.
TEST(DICOMPydicom, TIFFPreambleFilesReadByContent) {
  if (!Succeeds("/usr/bin/python3 -c 'import pydicom'") || !HaveTool("dcm2pnm"))
    GTEST_SKIP() << "python3-pydicom or dcmtk missing";
  const std::string files = PydicomFolderOf("CT_small.dcm");
  TempDir dir;
  TIEBitmap mr;
  for (const char* name : {"CT_small", "MR_small", "MR_small_bigendian", "MR_small_expb", "MR_small_implicit",
                           "MR_small_RLE", "MR_small_padded"}) {
    SCOPED_TRACE(name);
    const std::string path = files + name + ".dcm";
    const Bytes bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 132u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "II*");
    EXPECT_EQ(IEDetectFileFormat(path, false), 28);
    TIEImageIO io;
    io.LoadFromFileAuto(path);
    ASSERT_FALSE(io.Aborting) << io.Params.LOAD_FAILREASON;
    TIEBitmap& ours = *io.WorkingBitmap();
    Loaded direct;
    {
      TIEWideFileStream s(path, fmOpenRead);
      TIEProgressRecord p = direct.Progress();
      ReadDICOMStream(s, direct.params, &direct.bitmap, false, p);
    }
    ASSERT_FALSE(direct.aborted);
    EXPECT_TRUE(IESameBitmaps(ours, direct.bitmap));
    if (std::string(name) == "CT_small") {
      const std::string theirs = dir.File("ct.pnm");
      ASSERT_TRUE(RunTool("dcm2pnm +Wm '" + path + "' '" + theirs + "'"));
      TIEBitmap rgb;
      rgb.Assign(&ours);
      rgb.ConvertPixelFormat(ie24RGB);
      EXPECT_EQ(CountDifferences(rgb, ReadPnm(theirs), 1), 0);
    } else if (mr.IsEmpty()) {
      mr.Assign(&ours);
    } else {
      EXPECT_TRUE(IESameBitmaps(ours, mr));
    }
  }
}

}  // namespace

}  // namespace codecs_dicom_pydicom_test
