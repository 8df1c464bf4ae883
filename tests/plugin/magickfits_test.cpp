// FITS pictures through "imagemagick.so": a file of three planes is a colour
// picture (red, green, blue), ours and netpbm's alike; a file of one plane,
// or of more than three, reads as the gray picture of its first plane.
// netpbm keeps a FITS file's rows top first, where ImageMagick, GIMP and
// NASA's files keep them bottom first (pamtofits(1), "Pixel Order"): its
// files pass pamflip -topbottom on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "pluginfolder.h"
#include "readfile.h"
#include "tempdir.h"
#include "writerchecks.h"

namespace magickfits_test {

namespace {

using namespace writerchecks;

class FITSPlanes : public ::testing::Test {
protected:
  void SetUp() override {
    IEInitialize();
    ASSERT_NE(IEAddHostedIOPlugin(PluginFolder().File("imagemagick.so")), 0);
  }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  // The picture of form at 301 x 203 (odd sides, rows that tell top from bottom).
  static TIEBitmap& Expected(TForm form) {
    static TIEBitmap pictures[2];
    TIEBitmap& b = pictures[form == TForm::RGB];
    if (b.IsEmpty()) {
      TIOParamsVals params;
      TSource(form, 301, 203).Fill(b, params);
    }
    return b;
  }
  // Our picture of file, or the reason there is none.
  static std::string ReadOurs(const std::string& file, TIEBitmap& got) {
    TIEImageIO io;
    TChildFailureNote note;
    io.LoadFromFile(file);
    if (io.Aborting) return "not read: " + note.Reason();
    got.Assign(io.WorkingBitmap());
    return "";
  }
  TempDir Dir;
};

TEST_F(FITSPlanes, OurColourFileReadsBackInColourHereAndByNetpbm) {
  const std::string file = Dir.File("colour.fits");
  {
    TIEImageIO io;
    TSource(TForm::RGB, 301, 203).Fill(*io.WorkingBitmap(), io.Params);
    TChildFailureNote note;
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting) << note.Reason();
  }
  TIEBitmap got;
  ASSERT_EQ(ReadOurs(file, got), "");
  EXPECT_EQ(got.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Compare(got, Expected(TForm::RGB), {}), "");

  if (!ReadBackByOutsideTools()) GTEST_SKIP() << "outside readers are checked in the optimised run";
  if (!HaveTool("fitstopnm") || !HaveTool("pamflip")) GTEST_SKIP() << "netpbm missing";
  if (!MissingTool(TReader::PIL).empty()) GTEST_SKIP() << MissingTool(TReader::PIL) << " missing";
  const std::string ppm = Dir.File("netpbm.ppm");
  ASSERT_TRUE(Succeeds("fitstopnm '" + file + "' 2>/dev/null | pamflip -topbottom >'" + ppm + "'"));
  const std::vector<TPicture> back = ReadPictures(TReader::PIL, {ppm}, {{301, 203}}, Dir.File(""));
  EXPECT_EQ(back[0].Channels, 3);
  EXPECT_EQ(Compare(back[0], Expected(TForm::RGB), {}), "");
}

// netpbm's files of one and three planes, and a cube of four: colour for
// three, else the first plane in gray.
TEST_F(FITSPlanes, NetpbmFilesReadByTheirPlanes) {
  if (!HaveTool("pamtofits") || !HaveTool("pamflip"))
    GTEST_SKIP() << "netpbm missing: its FITS files are the independent ones";
  // The inputs, written by our PNM writer (P6, and P5 under the .pgm name).
  const std::string colour = Dir.File("in.ppm"), gray = Dir.File("in.pgm");
  for (const auto& [name, form] : {std::pair{colour, TForm::RGB}, std::pair{gray, TForm::Gray}}) {
    TIEImageIO io;
    io.WorkingBitmap()->Assign(&Expected(form));
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting) << name;
  }
  struct TCase {
    const char* Name;
    std::string Command;  // makes the FITS file on standard output
    TForm Form;           // what it must read as
  };
  const TCase cases[] = {
      {"three", "pamflip -topbottom '" + colour + "' | pamtofits", TForm::RGB},
      {"one", "pamflip -topbottom '" + gray + "' | pamtofits", TForm::Gray},
  };
  for (const TCase& c : cases) {
    const std::string file = Dir.File(std::string(c.Name) + ".fits");
    ASSERT_TRUE(Succeeds(c.Command + " >'" + file + "' 2>/dev/null")) << c.Name;
    TIEBitmap got;
    ASSERT_EQ(ReadOurs(file, got), "") << c.Name;
    EXPECT_EQ(Compare(got, Expected(c.Form), {}), "") << c.Name;
  }

  // A cube of four planes (pamtofits writes one plane of a 4-channel map):
  // the colour file with its red plane once more, which reads as that plane.
  std::string cube = ReadWholeFile(Dir.File("three.fits"));
  const size_t planes = cube.find("NAXIS3  =                    3");
  const size_t plane = 301 * 203, data = cube.size() - (3 * plane + 2879) / 2880 * 2880;
  ASSERT_NE(planes, std::string::npos);
  cube[planes + 29] = '4';
  cube.resize(data + 3 * plane);
  cube += cube.substr(data, plane);
  cube.resize(data + (4 * plane + 2879) / 2880 * 2880);
  const std::string four = Dir.File("four.fits");
  std::ofstream(four, std::ios::binary) << cube;
  TIEBitmap got, red;
  ASSERT_EQ(ReadOurs(four, got), "");
  red.Assign(&Expected(TForm::RGB));
  for (int y = 0; y < red.GetHeight(); ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(red.GetScanline(y));
    for (int x = 0; x < red.GetWidth(); ++x) row[x].g = row[x].b = row[x].r;
  }
  EXPECT_EQ(Compare(got, red, {}), "");
}

}  // namespace

}  // namespace magickfits_test
