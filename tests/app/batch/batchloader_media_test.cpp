// The batch loader's metafile settings and the pages of videos.
#include <gtest/gtest.h>

#include <fstream>

#include "app/batch/batchloader.h"
#include "app/batch/batchsettings.h"
#include "ieimage/io/ieimageio.h"
#include "metafilegen.h"
#include "tempdir.h"
#include "toolrun.h"

namespace batchloader_media_test {

namespace {

// Loads generated files through a TBatchLoader built from the input options and checks the pixels
// that reach the TIEImageIO's working bitmap. The metafile case changes the options first; the
// video case keeps the defaults and also checks page detection and counting.
TEST(BatchLoaderMedia, MetafileWidthFromTheOptions) {
  TempDir dir;
  const std::vector<uint8_t> wmf = MakeWMF();  // 96 x 48 of its own
  std::ofstream(dir.File("d.wmf"), std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), wmf.size());
  TFormValues options = InputOptionsSettings();
  options.SetBool("CheckBox5_Checked", true);
  options.SetText("Edit7_Text", "800");
  options.SetInt("ElColorCombo2_SelectedColor", 0x00FF00);
  TBatchLoader loader(options);
  TIEImageIO io;
  std::string error;
  ASSERT_TRUE(loader.Load(io, dir.File("d.wmf"), -1, error)) << error;
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 800);
  // The height follows the metafile's own proportions: 800 * 48 / 96 = 400.
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 400);
  // TRGB lists blue first, so this is the green background and the next check expects red.
  EXPECT_EQ(io.WorkingBitmap()->GetPixel_ie24RGB(5, 5), (TRGB{0, 255, 0}));
  EXPECT_EQ(io.WorkingBitmap()->GetPixel_ie24RGB(400, 200), (TRGB{0, 0, 255}));
}

// Page n of a video is its frame n - 1; the page count is the frame count.
TEST(BatchLoaderMedia, VideoPages) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  for (const char* name : {"v.avi", "v.mkv"}) {
    SCOPED_TRACE(name);
    // Ten frames a second for 0.6 s give 6 frames; frame N has luma 20 + 30 * N, and neutral
    // chroma keeps it grey.
    ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=black:s=8x8:r=10:d=0.6' -vf 'geq=lum=20+30*N:cb=128:cr=128' "
                         "-c:v ffv1 -pix_fmt yuv444p " + dir.File(name)));
    TFormValues options = InputOptionsSettings();
    TBatchLoader loader(options);
    EXPECT_TRUE(loader.IsMultiPageInput(dir.File(name)));
    EXPECT_EQ(loader.CountInputPages(dir.File(name)), 6);
    TIEImageIO io;
    std::string error;
    ASSERT_TRUE(loader.Load(io, dir.File(name), 4, error)) << error;
    // Page 4 is frame 3: luma 110 becomes (110 - 16) * 255 / 219 = 109. Neighbouring frames differ
    // by about 35, so a tolerance of 2 still catches a wrong page.
    EXPECT_NEAR(io.WorkingBitmap()->GetScanline(3)[3], (20 + 30 * 3 - 16) * 255 / 219, 2);  // limited-range luma
  }
}

}  // namespace

}  // namespace batchloader_media_test
