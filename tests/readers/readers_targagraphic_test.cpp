// The Targa graphic, reader and writer, against ImageMagick.
#include <gtest/gtest.h>

#include "readers/formatlist.h"
#include "readers/targagraphic.h"
#include "graphicpixels.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_targagraphic_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of red, green, blue as ImageMagick decodes the file, top row first
// (it keeps a Targa file's stored row order unless asked to orient it).
Bytes MagickRGB(const std::string& file) {
  // The rgb: output has no header, just three bytes a pixel, so it can be compared byte for byte
  // with what RGBOf returns.
  const std::string out = RunOutput("convert '" + file + "' -auto-orient -depth 8 rgb:-");
  return Bytes(out.begin(), out.end());
}

// The 999 for unequal sizes is above the tolerances used here, so a picture of the wrong size
// fails the comparison, and the loop never reads past the end of b.
int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 999;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(TargaGraphic, ReadsImageMagickFiles) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string source = dir.File("s.png");
  // One PNG is the source of all the cases, and x.tga is overwritten in each round.
  ASSERT_TRUE(Succeeds("convert -size 23x7 gradient:'#ff8000'-'#0040c0' '" + source + "'"));
  struct Case {
    const char* Name;
    std::string Options;
    int Tolerance;
  } cases[] = {
      {"true colour", "-type TrueColor -compress None", 0},
      {"with alpha, run-length", "-type TrueColorAlpha -compress RLE", 0},
      {"palette, run-length", "-type Palette -colors 12 -compress RLE", 0},
      {"gray", "-type Grayscale -compress None", 0},
      {"top first", "-type TrueColor -orient TopLeft", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File("x.tga");
    ASSERT_TRUE(Succeeds("convert '" + source + "' " + c.Options + " '" + file + "'"));
    TTargaGraphic graphic;
    graphic.LoadFromFile(file);
    EXPECT_LE(MaxDifference(RGBOf(graphic), MagickRGB(file)), c.Tolerance);
  }
}

TEST(TargaGraphic, PacketsAcrossRowsAndAColourMapOf16Bits) {
  // 2 x 2, type 9 with a 16-bit map of 2 entries: 7FFFh and 001Fh; one packet
  // of 4 repeats of index 1, then nothing.
  Bytes file = {0, 1, 9, 0, 0, 2, 0, 16, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20, 0xFF, 0x7F, 0x1F, 0x00, 0x83, 1};
  // The packet byte 83h has its top bit set, which marks a repeat, and its low bits give 3 + 1 = 4
  // pixels. The picture has rows of 2, so the packet must run on into the second row.
  TMemoryStream s(file);
  TTargaGraphic graphic;
  graphic.LoadFromStream(s);
  const Bytes rgb = RGBOf(graphic);
  ASSERT_EQ(rgb.size(), 12u);
  // Bytes 9 to 11 are the last pixel of the second row. Index 1 is 001Fh: red 0 and blue 31, and
  // the five bits are expected shifted up, 31 * 8 = 248, not stretched to 255.
  EXPECT_EQ(rgb[9], 0);
  EXPECT_EQ(rgb[11], 248);
  TBitmap b;
  graphic.AssignTo(b);
  EXPECT_EQ(b.ColorTable()[0].rgbRed, 248);
  EXPECT_EQ(b.ColorTable()[0].rgbGreen, 248);
  EXPECT_EQ(b.ColorTable()[0].rgbBlue, 248);
}

TEST(TargaGraphic, WriterHeaderAndRoundTrip) {
  TBitmap picture(5, 3, pf24bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = picture.Scanline(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x * 50), p[1] = static_cast<uint8_t>(y * 90), p[2] = 7;
    }
  TTargaGraphic graphic;
  graphic.Assign(picture);
  TMemoryStream out;
  graphic.SaveToStream(out);
  // These are the header's fixed fields: map type, image type, map length (low byte first), bits
  // per map entry, bits per pixel and descriptor.
  const uint8_t* h = out.Memory();
  EXPECT_EQ(h[1], 0);   // no colour map
  EXPECT_EQ(h[2], 10);  // run-length true colour
  EXPECT_EQ(h[5] | h[6] << 8, 0);
  EXPECT_EQ(h[7], 0);
  EXPECT_EQ(h[16], 24);
  EXPECT_EQ(h[17], 0x20);  // top row first
  // Writing leaves the stream at its end, so it is set back before the same bytes are read.
  out.Position(0);
  TTargaGraphic back;
  back.LoadFromStream(out);
  EXPECT_EQ(RGBOf(back), RGBOf(graphic));

  TBitmap four(3, 2, pf4bit);
  four.ColorTable()[5] = TRGBQuad{1, 2, 3, 0};
  four.Scanline(1)[0] = 0x05;
  TTargaGraphic mapped;
  mapped.Assign(four);
  TMemoryStream m;
  mapped.SaveToStream(m);
  // A 4-bit bitmap is expected as run-length colour-mapped data (type 9), with a map of 256
  // entries of 24 bits.
  EXPECT_EQ(m.Memory()[1], 1);
  EXPECT_EQ(m.Memory()[2], 9);
  EXPECT_EQ(m.Memory()[5] | m.Memory()[6] << 8, 256);
  EXPECT_EQ(m.Memory()[7], 24);

  // A plain return, because the checks above have already run and a skip would hide their result.
  if (!HaveTool("convert")) return;
  TempDir dir;
  // SaveToStream gave the run-length form above; here WriteTarga makes both forms for ImageMagick
  // to read.
  for (const bool compressed : {true, false}) {
    TMemoryStream file;
    graphic.WriteTarga(file, compressed);
    WriteFileBytesAtomic(dir.File("w.tga"), file.Memory(), static_cast<size_t>(file.Size()));
    EXPECT_EQ(MagickRGB(dir.File("w.tga")), RGBOf(graphic));
  }
}

TEST(TargaGraphic, DamagedFilesRaise) {
  // A header alone that claims 65535 x 65535 pixels of 3 bytes, about 12.9 GB, with no pixel data
  // behind it.
  const Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0};
  TMemoryStream huge(header);
  TTargaGraphic graphic;
  EXPECT_THROW(graphic.LoadFromStream(huge), EInvalidGraphic);
  // 4 x 4 pixels of 24 bits need 48 bytes, and 3 are there.
  Bytes shortFile = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0, 1, 2, 3};
  TMemoryStream s(shortFile);
  EXPECT_THROW(graphic.LoadFromStream(s), Exception);
  Bytes badType = {0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3};
  TMemoryStream t(badType);
  EXPECT_THROW(graphic.LoadFromStream(t), EInvalidGraphic);
  ReadersStartup();
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("icb"), GraphicClassOf<TTargaGraphic>());
}

}  // namespace

}  // namespace readers_targagraphic_test
