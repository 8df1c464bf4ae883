// The command line converts a file of each of these formats: mvn in.x
// --output=out/*.png writes the pixels the reader gives (24 bits a pixel).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "readers/cut.h"
#include "readers/mavica411.h"
#include "readers/pcd.h"
#include "readers/rla.h"
#include "readers/sgi.h"
#include "readers_fixtures.h"
#include "tempdir.h"

namespace readers_commandline_test {

namespace {

using namespace readers_test;
namespace fs = std::filesystem;

// Gives the reader's own pixels as RGB bytes, the reference for the program's output. Comparing
// with the reader rather than with src.ppm keeps resizing and lossy storage out of the result.
Bytes Loaded(TGraphicKitGraphic& graphic, const std::string& path) {
  graphic.LoadFromFile(path);
  TBitmap b;
  graphic.AssignTo(b);
  return BitmapRGB(b);
}

TEST(ReadersCommandLine, EachFormatConvertsToPNG) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string mvn = std::string(MORVANE_BIN_DIR) + "/mvn";
  if (!fs::exists(mvn)) GTEST_SKIP() << "mvn not built";
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WriteNetpbm(dir.File("src.ppm"), Pattern(12, 8, 3));
  ASSERT_TRUE(Succeeds("convert '" + dir.File("src.ppm") + "' -compress RLE '" + dir.File("in/s.sgi") + "'"));
  ASSERT_TRUE(Succeeds("convert '" + dir.File("src.ppm") + "' -resize 768x512! '" + dir.File("in/p.pcd") + "'"));
  {
    // An empty 4Base residual section (one table, the stop marker) after the Base image.
    Bytes pcd = ReadFileBytes(dir.File("in/p.pcd"));
    // Cuts or zero-fills the file so that the section appended next starts exactly at sector 388,
    // byte 794624.
    pcd.resize(388 * 2048, 0);
    const Bytes section{0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0x08, 0x00};
    pcd.insert(pcd.end(), section.begin(), section.end());
    pcd.resize(pcd.size() + 3 * 2048, 0);
    WriteBytes(dir.File("in/p.pcd"), pcd);
  }
  Bytes cut{3, 0, 2, 0, 0, 0};
  // The rows differ only in their last pixel, 30 and 31, so rows in the wrong order would show.
  for (int y = 0; y < 2; ++y) cut.insert(cut.end(), {6, 0, 3, 10, 20, static_cast<uint8_t>(30 + y), 0});
  WriteBytes(dir.File("in/c.cut"), cut);
  Bytes pic(800, 0);
  pic[0] = 0x19, pic[1] = 0x91, pic[2] = 2, pic[4] = 2, pic[10] = 8, pic[35] = 63;
  // Four index bytes follow the first 800: a 2 by 2 checkerboard of entries 0 and 1.
  pic.insert(pic.end(), {0, 1, 1, 0});
  WriteBytes(dir.File("in/k.pic"), pic);
  // A .411 picture is 64 by 48 pixels with 6 bytes for each 4 pixels: 3072 * 6 / 4 = 4608. All
  // bytes 128 make it plain gray.
  WriteBytes(dir.File("in/m.411"), Bytes(4608, 128));

  const std::string run = "cd '" + dir.File("") + "' && '" + mvn + "' 'in/*' --output=out/*_x.png";
  const std::string errors = RunOutput(run, true);
  struct Case {
    const char* Name;
    std::function<Bytes()> Expected;
  };
  // The readers run only when the loop calls each Expected. PCDSize has to select the same
  // resolution the command line picks, or the sizes would differ.
  const Case cases[] = {
      {"s.sgi", [&] { TSGIGraphic g; return Loaded(g, dir.File("in/s.sgi")); }},
      {"p.pcd", [&] { TPCDGraphic g; g.PCDSize = 3; return Loaded(g, dir.File("in/p.pcd")); }},
      {"c.cut", [&] { TCUTGraphic g; return Loaded(g, dir.File("in/c.cut")); }},
      {"k.pic", [&] { TAutodeskGraphic g; return Loaded(g, dir.File("in/k.pic")); }},
      {"m.411", [&] { return BitmapRGB(*LoadMavica411(dir.File("in/m.411"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.File("out/" + fs::path(c.Name).stem().string() + "_x.png");
    // The program's messages are shown only when an output is absent; the assertion then ends the
    // test, leaving later formats unchecked.
    ASSERT_TRUE(fs::exists(out)) << errors;
    EXPECT_EQ(OracleRGB(out), c.Expected());
  }
}

}  // namespace

}  // namespace readers_commandline_test
