// The portable map graphic against netpbm and ImageMagick.
#include <gtest/gtest.h>

#include "readers/formatlist.h"
#include "readers/ppmgraphic.h"
#include "graphicpixels.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_ppmgraphic_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Checks TPPMGraphic through one helper that loads a file from memory and hands back its pixels as
// RGB bytes. Files that netpbm writes in all six portable map forms are compared with
// ImageMagick's decoding, short headers written by hand with exact pixels, and damaged files must
// raise EInvalidGraphic.
Bytes Load(const Bytes& file) {
  TMemoryStream s(file);
  TPPMGraphic graphic;
  graphic.LoadFromStream(s);
  return RGBOf(graphic);
}

TEST(PPMGraphic, EveryFormAgainstNetpbm) {
  if (!HaveTool("pnmtopnm") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  TempDir dir;
  const std::string colour = dir.File("c.ppm");
  ASSERT_TRUE(Succeeds("convert -size 13x5 gradient:'#ff8000'-'#0040c0' '" + colour + "'"));
  struct Case {
    const char* Name;
    std::string Command;  // from c.ppm to x.pnm
  } cases[] = {
      {"P6", "cat c.ppm"},
      {"P3", "pnmtopnm -plain c.ppm"},
      {"P5", "ppmtopgm c.ppm"},
      {"P2", "ppmtopgm c.ppm | pnmtopnm -plain"},
      {"P4", "ppmtopgm c.ppm | pgmtopbm -threshold"},
      {"P1", "ppmtopgm c.ppm | pgmtopbm -threshold | pnmtopnm -plain"},
      {"P5 maxval 15", "ppmtopgm c.ppm | pnmdepth 15"},
      {"P6 maxval 65535", "pnmdepth 65535 c.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && " + c.Command + " > x.pnm"));
    // The oracle reads the same x.pnm, not c.ppm, so what a conversion loses, as in the bitmap
    // forms, does not count against the reader.
    const std::string oracle = RunOutput("convert '" + dir.File("x.pnm") + "' -depth 8 rgb:-");
    const Bytes ours = Load(ReadFileBytes(dir.File("x.pnm")));
    ASSERT_EQ(ours.size(), oracle.size());
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], static_cast<uint8_t>(oracle[i]), 1) << i;
  }
}

TEST(PPMGraphic, HeadersAsTheFormatDefinesThem) {
  const std::string withComment = "P5\n# a comment\n2 1\n255\n\x10\x20";
  EXPECT_EQ(Load(Bytes(withComment.begin(), withComment.end())), (Bytes{16, 16, 16, 32, 32, 32}));
  const std::string oneLine = "P2 2 1 15 15 0\n";
  // Samples scale from the file's maxval to 255, so 15 of 15 becomes 255, and each gray value
  // fills all three channels.
  EXPECT_EQ(Load(Bytes(oneLine.begin(), oneLine.end())), (Bytes{255, 255, 255, 0, 0, 0}));
  // Width 10: two bytes per row, the second with two pixels at its top.
  const std::string plain = "P1\n10 1\n1 0 0 0 0 0 0 0 0 1";
  const Bytes rgb = Load(Bytes(plain.begin(), plain.end()));
  // In a P1 file 1 is black. Bytes 0 and 27 are the red of pixels 0 and 9, the two ones of the
  // row.
  EXPECT_EQ(rgb[0], 0);
  EXPECT_EQ(rgb[3], 255);
  EXPECT_EQ(rgb[27], 0);
}

TEST(PPMGraphic, DamagedFilesRaise) {
  // In order: a raster cut short, a missing third sample, an unknown magic, a huge size with no
  // pixels behind it, and a maxval of 0.
  for (const std::string text : {"P6\n4 4\n255\nabc", "P3\n1 1\n255\n1 2", "Q6\n1 1\n255\nabc",
                                 "P6\n99999 99999\n255\n", "P5\n1 1\n0\nx"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Load(Bytes(text.begin(), text.end())), EInvalidGraphic);
  }
  ReadersStartup();
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("pgm"), GraphicClassOf<TPPMGraphic>());
}

}  // namespace

}  // namespace readers_ppmgraphic_test
