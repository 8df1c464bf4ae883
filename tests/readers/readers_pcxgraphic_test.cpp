// The PCX graphic against netpbm's ppmtopcx and ImageMagick.
#include <gtest/gtest.h>

#include "readers/formatlist.h"
#include "readers/pcxgraphic.h"
#include "graphicpixels.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_pcxgraphic_test {

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PCXGraphic, FormsOfPpmtopcx) {
  if (!HaveTool("ppmtopcx") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && convert -size 21x6 gradient:'#ff8000'-'#0040c0' -depth 8 c.ppm && "
                       "convert c.ppm -colors 7 -depth 8 p.ppm && convert c.ppm -monochrome -depth 8 m.ppm"));
  // PCX keeps these pictures exactly: the source is the oracle (ImageMagick
  // itself shows a 1-bit PCX inverted).
  struct Case {
    const char* Name;
    std::string Command, Source;
  } cases[] = {
      {"24 bits in 3 planes", "ppmtopcx -24bit c.ppm", "c.ppm"},
      {"8 bits with the trailer", "ppmtopcx -8bit p.ppm", "p.ppm"},
      {"4 planes of 1 bit", "ppmtopcx -planes 4 p.ppm", "p.ppm"},
      {"4 bits packed", "ppmtopcx -packed p.ppm", "p.ppm"},
      {"1 bit", "ppmtopcx m.ppm", "m.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && " + c.Command + " > x.pcx 2>/dev/null"));
    TPCXGraphic graphic;
    graphic.LoadFromFile(dir.File("x.pcx"));
    const std::string oracle = RunOutput("convert '" + dir.File(c.Source) + "' -depth 8 rgb:-");
    EXPECT_EQ(RGBOf(graphic), Bytes(oracle.begin(), oracle.end()));
  }
}

Bytes Header(uint8_t maker, uint8_t version, uint8_t bits, uint8_t planes, uint16_t xmin, uint16_t xmax,
             uint16_t bytesPerLine, uint16_t paletteInfo) {
  Bytes h(128, 0);
  h[0] = maker, h[1] = version, h[2] = 0, h[3] = bits;
  h[4] = xmin & 0xFF, h[5] = xmin >> 8, h[8] = xmax & 0xFF, h[9] = xmax >> 8;
  h[65] = planes;
  h[66] = bytesPerLine & 0xFF, h[67] = bytesPerLine >> 8;
  h[68] = static_cast<uint8_t>(paletteInfo);
  return h;
}

TEST(PCXGraphic, HeaderCases) {
  // X minimum 10, X maximum 109: width 100; screen capture maker 205; 8 bits
  // without the trailer and palette information 2: gray.
  Bytes file = Header(205, 5, 8, 1, 10, 109, 100, 2);
  for (int i = 0; i < 100; ++i) file.push_back(static_cast<uint8_t>(i));
  file.resize(128 + 100 + 769, 0);
  TMemoryStream s(file);
  TPCXGraphic graphic;
  graphic.LoadFromStream(s);
  EXPECT_EQ(graphic.Width(), 100);
  const Bytes rgb = RGBOf(graphic);
  EXPECT_EQ(rgb[3 * 77], 77);
  EXPECT_EQ(rgb[3 * 77 + 2], 77);

  // Version 3, 4 planes of 1 bit: the standard 16 colours, not the header's.
  Bytes v3 = Header(10, 3, 1, 4, 0, 0, 1, 1);
  v3[16] = 1, v3[17] = 2, v3[18] = 3;
  v3.insert(v3.end(), {0x80, 0x00, 0x00, 0x80});  // pixel value 9: bit 0 and bit 3
  TMemoryStream s3(v3);
  graphic.LoadFromStream(s3);
  EXPECT_EQ(RGBOf(graphic), (Bytes{255, 0, 0}));

  for (const Bytes& bad : {Header(11, 5, 8, 1, 0, 9, 10, 1), Header(10, 5, 8, 1, 9, 0, 10, 1),
                           Header(10, 5, 8, 1, 0, 99, 10, 1), Header(10, 5, 3, 1, 0, 9, 10, 1)}) {
    Bytes file2 = bad;
    file2.resize(1000, 0);
    TMemoryStream b(file2);
    EXPECT_THROW(graphic.LoadFromStream(b), EInvalidGraphic);
  }
  // Five pixels a row in lines of 65535 bytes, 32768 rows: 2 GB of stored
  // lines for a file of 1000 bytes.
  Bytes tall = Header(10, 5, 8, 1, 0, 4, 65535, 1);
  tall[10] = 0xFF, tall[11] = 0x7F;
  tall.resize(1000, 0);
  TMemoryStream t(tall);
  EXPECT_THROW(graphic.LoadFromStream(t), EInvalidGraphic);
  ReadersStartup();
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("scr"), GraphicClassOf<TPCXGraphic>());
}

}  // namespace

}  // namespace readers_pcxgraphic_test
