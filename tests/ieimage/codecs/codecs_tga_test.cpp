// Targa reader and writer.
#include <gtest/gtest.h>

#include "codecs_tgapcx_fixture.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tga.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"

namespace codecs_tga_test {

using namespace tgapcx_fixture;

namespace {

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  TProgress Progress;
  std::unique_ptr<TIEMask> Mask;
  void Read(const Bytes& b, bool parametersOnly = false) {
    TMemoryStream s(b);
    ReadTGAStream(s, Bitmap, Params, Progress.Record, parametersOnly, Mask, false);
  }
  // RGBA with the mask as alpha (255 without one).
  Bytes RGBA() {
    Bytes out;
    for (int y = 0; y < Bitmap.GetHeight(); ++y)
      for (int x = 0; x < Bitmap.GetWidth(); ++x) {
        const TRGB c = Bitmap.GetPixelAsRGB(x, y);
        out.insert(out.end(), {c.r, c.g, c.b, Mask ? static_cast<uint8_t>(Mask->GetPixel(x, y)) : uint8_t{255}});
      }
    return out;
  }
};

Bytes Write(TIEBitmap& b, TIOParamsVals& params, bool alpha = false) {
  TProgress progress;
  std::unique_ptr<TIEMask> mask;
  if (alpha && b.HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    b.GetAlphaChannel()->CopyToTIEMask(*mask);
  }
  TMemoryStream s;
  WriteTGAStream(s, b, params, progress.Record, mask.get());
  EXPECT_FALSE(progress.Aborting);
  return StreamBytes(s);
}

// A file of header fields and body bytes.
Bytes File(uint8_t type, uint8_t depth, uint8_t descriptor, int w, int h, const Bytes& body, const Bytes& map = {},
           uint8_t mapBits = 0) {
  Bytes b = {0, static_cast<uint8_t>(map.empty() ? 0 : 1), type, 0, 0};
  Put16(b, static_cast<uint32_t>(map.size() / (mapBits ? (mapBits + 7) / 8 : 1)));
  b.insert(b.end(), {mapBits, 0, 0, 0, 0});
  Put16(b, static_cast<uint32_t>(w));
  Put16(b, static_cast<uint32_t>(h));
  b.insert(b.end(), {depth, descriptor});
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(TGAWriter, FormsRoundTrip) {
  struct TCase {
    const char* Name;
    int Bits, Samples;
    bool Compressed, Alpha, Gray;
    int Colours;
    uint8_t Type, Depth, Descriptor;
  } cases[] = {
      {"24 raw", 8, 3, false, false, false, 1000, 2, 24, 0x20},
      {"24 rle", 8, 3, true, false, false, 1000, 10, 24, 0x20},
      {"32 alpha (never coded)", 8, 3, true, true, false, 1000, 2, 32, 0x28},
      {"8 colour map rle", 8, 1, true, false, false, 200, 9, 8, 0x20},
      {"8 colour map raw", 8, 1, false, false, false, 200, 1, 8, 0x20},
      {"8 gray", 8, 1, false, false, true, 256, 3, 8, 0x20},
      {"4 as 16 map entries", 4, 1, false, false, false, 16, 1, 8, 0x20},
      // two colours go into a map of two entries with 8-bit indexes
      {"1 bit", 1, 1, true, false, false, 2, 9, 8, 0x20},
      {"1 bit raw", 1, 1, false, false, false, 2, 1, 8, 0x20},
      // a transparent image keeps its alpha in 32 bits whatever depth was asked
      {"8 asked with alpha", 8, 1, true, true, false, 200, 2, 32, 0x28},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, 37, 11, c.Colours);
    if (c.Gray) IEConvertToGray(image, 0, 0, 37, 11);
    if (c.Alpha) WithAlpha(image);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.Bits;
    params.SAMPLESPERPIXEL = c.Samples;
    params.TGA_COMPRESSED = c.Compressed;
    params.TGA_GRAYLEVEL = c.Gray;
    const Bytes file = Write(image, params, c.Alpha);
    EXPECT_EQ(file[2], c.Type);
    EXPECT_EQ(file[16], c.Depth);
    EXPECT_EQ(file[17], c.Descriptor);
    if (c.Alpha) { EXPECT_FALSE(params.TGA_COMPRESSED); }
    // The footer and the extension area it points at.
    const std::string footer(file.end() - 18, file.end() - 1);
    EXPECT_EQ(footer, "TRUEVISION-XFILE.");
    const uint32_t extension = IEGetLE32Bytes(file, file.size() - 26);
    EXPECT_EQ(extension, file.size() - 26 - 495);
    TRead r;
    r.Read(file);
    ASSERT_FALSE(r.Progress.Aborting);
    if (c.Bits == 1) { EXPECT_EQ(IEGetLE16Bytes(file, 5), 2u); }  // map entries
    EXPECT_EQ(r.RGBA(), BitmapRGBA(image));
  }
}

TEST(TGAReader, LayoutsAndEdgeCases) {
  // Bottom-up and top-down files of the same pixels give the same bitmap;
  // bit 4 mirrors the rows.
  const Bytes top = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, 24 bits
  const Bytes bottom = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  const Bytes mirrored = {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9};
  TRead a, b, m;
  a.Read(File(2, 24, 0x20, 2, 2, top));
  b.Read(File(2, 24, 0x00, 2, 2, bottom));
  m.Read(File(2, 24, 0x30, 2, 2, mirrored));
  EXPECT_EQ(a.RGBA(), (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
  EXPECT_EQ(b.RGBA(), a.RGBA());
  EXPECT_EQ(m.RGBA(), a.RGBA());
  EXPECT_FALSE(a.Mask);

  // A run packet goes on from the end of one row into the next.
  TRead run;
  run.Read(File(11, 8, 0x20, 3, 2, {0x83, 50, 0x01, 60, 70}));
  ASSERT_FALSE(run.Progress.Aborting);
  EXPECT_EQ(run.Bitmap.GetPixel_ie24RGB(0, 1), (TRGB{50, 50, 50}));
  EXPECT_EQ(run.Bitmap.GetPixel_ie24RGB(1, 1), (TRGB{60, 60, 60}));
  EXPECT_EQ(run.Bitmap.GetPixel_ie24RGB(2, 1), (TRGB{70, 70, 70}));
  EXPECT_TRUE(run.Params.TGA_GRAYLEVEL);
  EXPECT_TRUE(run.Params.TGA_COMPRESSED);

  // 16-bit pixels: 5-bit fields times 8; BITSPERSAMPLE 5.
  TRead w16;
  w16.Read(File(2, 16, 0x20, 1, 1, {0xFF, 0x7F}));
  EXPECT_EQ(w16.Bitmap.GetPixel_ie24RGB(0, 0), (TRGB{248, 248, 248}));
  EXPECT_EQ(w16.Params.BITSPERSAMPLE, 5);

  // A colour map of 32-bit entries carries alpha; one from index 254 on
  // keeps only what fits 256 entries.
  TRead mapped;
  mapped.Read(File(1, 8, 0x20, 2, 1, {0, 1}, {10, 20, 30, 0, 40, 50, 60, 255}, 32));
  ASSERT_TRUE(mapped.Mask);
  EXPECT_EQ(mapped.RGBA(), (Bytes{30, 20, 10, 0, 60, 50, 40, 255}));

  // 32-bit alpha all 0: the mask is dropped.
  TRead clear;
  clear.Read(File(2, 32, 0x28, 1, 1, {1, 2, 3, 0}));
  EXPECT_FALSE(clear.Mask);

  // Without the footer the extension fields keep their defaults.
  EXPECT_EQ(a.Params.TGA_GAMMA, 2.2);
  EXPECT_EQ(a.Params.TGA_ASPECTRATIO, 1.0);
}

TEST(TGAReader, RefusedAndDamagedFiles) {
  const Bytes refused[] = {
      File(2, 15, 0x20, 1, 1, {0, 0}),  // depth 15
      File(1, 4, 0x20, 2, 1, {0x12}),   // depth 4: no defined layout
      File(4, 8, 0x20, 1, 1, {0}),      // image type 4
      Bytes{0, 0, 2},                   // a cut header
  };
  for (const Bytes& b : refused) {
    TRead r;
    r.Read(b);
    EXPECT_TRUE(r.Progress.Aborting);
  }
  TMemoryStream depth15(refused[0]);
  EXPECT_FALSE(IsTGAStream(depth15));

  // A cut body shows what it holds; a body without one whole row is refused.
  TRead cut;
  cut.Read(File(10, 24, 0x20, 50, 50, {0xFF, 1, 2, 3}));
  EXPECT_FALSE(cut.Progress.Aborting);
  EXPECT_EQ(cut.Bitmap.GetPixel_ie24RGB(49, 1), (TRGB{1, 2, 3}));  // 128 pixels of one run
  EXPECT_EQ(cut.Bitmap.GetPixel_ie24RGB(27, 2), (TRGB{1, 2, 3}));
  EXPECT_EQ(cut.Bitmap.GetPixel_ie24RGB(28, 2), (TRGB{0, 0, 0}));
  EXPECT_EQ(cut.Bitmap.GetPixel_ie24RGB(0, 3), (TRGB{0, 0, 0}));
  TRead empty;
  empty.Read(File(10, 24, 0x20, 50, 50, {0xFF, 1}));
  EXPECT_TRUE(empty.Progress.Aborting);
  // A header asking for 65535 x 65535 pixels with no data is not allocated.
  TRead huge;
  huge.Read(File(2, 24, 0x20, 65535, 65535, {}));
  EXPECT_TRUE(huge.Progress.Aborting);
}

TEST(TGAWriter, ExtensionAreaAndDescriptor) {
  TIEBitmap image;
  Pattern(image, 3, 2, 6);
  TIOParamsVals params;
  params.TGA_GAMMA = 2.2;
  params.TGA_AUTHOR = "Ann";
  params.TGA_IMAGENAME = "Job";
  params.TGA_DESCRIPTOR = std::string(300, 'd');
  params.TGA_DATE = 45000.5;  // 15 March 2023, 12:00
  params.TGA_BACKGROUND = TRGB{3, 2, 1};
  const Bytes file = Write(image, params);
  EXPECT_EQ(file[0], 255);  // 254 characters and a 0 byte
  const size_t e = file.size() - 26 - 495;
  EXPECT_EQ(IEGetLE16Bytes(file, e + 478), 22000);
  EXPECT_EQ(IEGetLE16Bytes(file, e + 480), 10000);
  EXPECT_EQ(IEGetLE16Bytes(file, e + 367), 3);
  EXPECT_EQ(IEGetLE16Bytes(file, e + 369), 15);
  EXPECT_EQ(IEGetLE16Bytes(file, e + 371), 2023);
  EXPECT_EQ(IEGetLE16Bytes(file, e + 373), 12);
  EXPECT_EQ((Bytes{file[e + 470], file[e + 471], file[e + 472], file[e + 473]}), (Bytes{0, 1, 2, 3}));
  TRead r;
  r.Read(file);
  EXPECT_DOUBLE_EQ(r.Params.TGA_GAMMA, 2.2);
  EXPECT_EQ(r.Params.TGA_AUTHOR, "Ann");
  EXPECT_EQ(r.Params.TGA_IMAGENAME, "Job");
  EXPECT_EQ(r.Params.TGA_DESCRIPTOR, std::string(254, 'd'));
  EXPECT_DOUBLE_EQ(r.Params.TGA_DATE, 45000.5);
  EXPECT_EQ(r.Params.TGA_BACKGROUND, (TRGB{3, 2, 1}));
}

// ---- cross-checks

class TGACrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveOracles() || !HaveTool("tgatoppm") || !HaveTool("pamtotga")) GTEST_SKIP() << "PIL, ImageMagick or netpbm missing";
  }
  TempDir Dir;
};

TEST_F(TGACrossCheck, WhatWeWriteOpensElsewhere) {
  struct TCase {
    const char* Name;
    int Bits, Samples;
    bool Compressed, Alpha;
    int Colours;
  } cases[] = {{"24", 8, 3, false, false, 1000}, {"24 rle", 8, 3, true, false, 1000}, {"32", 8, 3, false, true, 1000},
               {"8 map", 8, 1, false, false, 100}, {"8 map rle", 8, 1, true, false, 100}, {"1", 1, 1, false, false, 2},
               {"1 rle", 1, 1, true, false, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, 23, 9, c.Colours);
    if (c.Alpha) WithAlpha(image);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.Bits;
    params.SAMPLESPERPIXEL = c.Samples;
    params.TGA_COMPRESSED = c.Compressed;
    const std::string path = Dir.File(std::string(c.Name) + ".tga");
    WriteBytes(path, Write(image, params, c.Alpha));
    TRead r;
    r.Read(ReadBytes(path));
    const Bytes expected = r.RGBA();
    EXPECT_EQ(expected, BitmapRGBA(image));
    EXPECT_EQ(PILRGBA(path), expected) << "PIL";
    // 1-bit images are written with 8-bit indexes into a map of their two
    // colours, which ImageMagick and netpbm read too.
    EXPECT_EQ(MagickRGBA(path), expected) << "ImageMagick";
    ASSERT_TRUE(Succeeds("tgatoppm '" + path + "' > '" + path + ".ppm'"));
    EXPECT_EQ(ParsePNM(ReadBytes(path + ".ppm")).RGB, RGBOf(expected)) << "netpbm";
  }
}

TEST_F(TGACrossCheck, FilesOfOtherWritersLoad) {
  TIEBitmap image;
  Pattern(image, 29, 13, 90);
  const std::string ppm = Dir.File("in.ppm");
  WritePPM(image, ppm);
  const std::string cases[] = {
      "pamtotga -rgb '" + ppm + "'",
      "pamtotga -rgb -norle '" + ppm + "'",
      "pamtotga -cmap '" + ppm + "'",
      "pamtotga -cmap16 '" + ppm + "'",
      "ppmtopgm '" + ppm + "' | pamtotga -norle",
      "convert '" + ppm + "' -compress RLE TGA:-",
      "convert '" + ppm + "' -compress None -orient BottomLeft TGA:-",
      "convert '" + ppm + "' -alpha set -channel A -fx 'i/29' TGA:-",
      "convert '" + ppm + "' -colors 50 -type Palette -compress RLE TGA:-",
      "convert '" + ppm + "' -colorspace Gray TGA:-",
  };
  int n = 0;
  for (const std::string& command : cases) {
    SCOPED_TRACE(command);
    const std::string path = Dir.File("other" + std::to_string(n++) + ".tga");
    ASSERT_TRUE(Succeeds(command + " > '" + path + "'"));
    TRead r;
    r.Read(ReadBytes(path));
    ASSERT_FALSE(r.Progress.Aborting);
    Bytes expected = MagickRGBA(path);
    if (command.find("cmap16") != std::string::npos)  // 5-bit fields are widened by 8 here
      for (size_t i = 0; i < expected.size(); ++i)
        if (i % 4 != 3) expected[i] = static_cast<uint8_t>(expected[i] >> 3 << 3);
    EXPECT_EQ(r.RGBA(), expected);
  }
}

// PIL's Targa files of every mode it writes, raw and run-length coded, rows
// from the top or the bottom, read as PIL reads them: gray with alpha
// (16 bits in a gray file: a gray byte and an alpha byte) was taken for
// 5-5-5 colour.
TEST_F(TGACrossCheck, PILModesLoad) {
  const std::string folder = Dir.File("");
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.new(\"RGBA\", (27, 11))\n"
      "im.putdata([(x * 9, (x ^ y) * 7 % 256, y * 23, 255 - x * 9) for y in range(11) for x in range(27)])\n"
      "for mode in (\"L\", \"LA\", \"P\", \"RGB\", \"RGBA\"):\n"
      "  m = im.convert(mode)\n"
      "  for rle in (0, 1):\n"
      "    for orientation in (-1, 1):\n"
      "      m.save(sys.argv[1] + \"%s-%d-%d.tga\" % (mode, rle, orientation),"
      " compression=\"tga_rle\" if rle else None, orientation=orientation)\n";
  ASSERT_TRUE(Succeeds(PythonWithPIL() + " -c '" + script + "' '" + folder + "'"));
  int files = 0;
  for (const char* mode : {"L", "LA", "P", "RGB", "RGBA"})
    for (const char* variant : {"-0--1", "-0-1", "-1--1", "-1-1"}) {
      const std::string path = folder + mode + variant + ".tga";
      SCOPED_TRACE(path);
      TRead r;
      r.Read(ReadBytes(path));
      ASSERT_FALSE(r.Progress.Aborting);
      EXPECT_EQ(r.RGBA(), PILRGBA(path));
      ++files;
    }
  EXPECT_EQ(files, 20);
}

}  // namespace

}  // namespace codecs_tga_test
