// BMP reader and writer, bitmaps packed as DIBs, and the image marks that
// carry them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs_gifbmp_fixture.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/bmp.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/annotations.h"
#include "tempdir.h"
#include "toolrun.h"
#include "ieimage/proc/iedib.h"

namespace codecs_bmp_test {

using namespace gifbmp_fixture;

namespace {

// ---- building BMP files

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
uint32_t Get32(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

struct TBMP {
  uint32_t HeaderSize = 40;
  int32_t W = 1, H = 1;
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t PPM = 0;
  uint32_t ColoursUsed = 0;
  Bytes Palette;           // raw entries (4 bytes, 3 for the core header)
  std::vector<uint32_t> Masks;  // behind a 40-byte header, or inside a longer one
  Bytes Pixels;            // raw data
  bool FileHeader = true;
};

Bytes Build(const TBMP& s) {
  Bytes info;
  Put32(info, s.HeaderSize);
  if (s.HeaderSize == 12) {
    Put16(info, static_cast<uint32_t>(s.W));
    Put16(info, static_cast<uint32_t>(s.H));
    Put16(info, 1);
    Put16(info, s.Bits);
  } else {
    Put32(info, static_cast<uint32_t>(s.W));
    Put32(info, static_cast<uint32_t>(s.H));
    Put16(info, 1);
    Put16(info, s.Bits);
    Put32(info, s.Compression);
    Put32(info, static_cast<uint32_t>(s.Pixels.size()));
    Put32(info, s.PPM);
    Put32(info, s.PPM);
    Put32(info, s.ColoursUsed);
    Put32(info, 0);
    if (s.HeaderSize > 40)
      for (uint32_t m : s.Masks) Put32(info, m);
    info.resize(s.HeaderSize, 0);
    if (s.HeaderSize == 40)
      for (uint32_t m : s.Masks) Put32(info, m);
  }
  info.insert(info.end(), s.Palette.begin(), s.Palette.end());
  Bytes b;
  if (s.FileHeader) {
    b = {'B', 'M'};
    Put32(b, static_cast<uint32_t>(14 + info.size() + s.Pixels.size()));
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(14 + info.size()));
  }
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
  return b;
}

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  std::unique_ptr<TIEMask> Mask;
  TProgress Progress;
  void Read(const Bytes& bmp, bool ignoreAlpha = false, bool noFileHeader = false, bool parametersOnly = false) {
    TMemoryStream s(bmp);
    ReadBMPStream(s, Bitmap, 0, Params, Progress.Record, parametersOnly, noFileHeader, Mask, ignoreAlpha);
  }
  // RGB bytes, with the mask (255 without) as a fourth byte.
  Bytes RGBA() {
    Bytes out = BitmapRGB(Bitmap), rgba;
    for (size_t i = 0; i < out.size() / 3; ++i) {
      rgba.insert(rgba.end(), out.begin() + 3 * i, out.begin() + 3 * i + 3);
      const int x = static_cast<int>(i % Bitmap.GetWidth()), y = static_cast<int>(i / Bitmap.GetWidth());
      rgba.push_back(Mask ? static_cast<uint8_t>(Mask->GetPixel(x, y)) : 255);
    }
    return rgba;
  }
};

// Four distinct colours as 4-byte entries (blue, green, red, 0), then the same
// colours as red, green, blue bytes.
const Bytes kPalette4 = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 10, 20, 30, 0};
Bytes Colour(int i) { return {kPalette4[4 * i + 2], kPalette4[4 * i + 1], kPalette4[4 * i]}; }

TEST(BMPReader, PixelLayouts) {
  struct TCase {
    const char* Name;
    TBMP Spec;
    TIEPixelFormat Format;
    Bytes RGBA;  // top row first
    bool Native = false;
  };
  const Bytes red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
      black{0, 0, 0, 255};
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  std::vector<TCase> cases;
  {  // 24 bits, bottom-up: the first file row is the bottom row; rows padded to 4 bytes
    TBMP s;
    s.W = 2, s.H = 2;
    s.Pixels = {0, 0, 255, 0, 255, 0, 0, 0, /**/ 255, 0, 0, 255, 255, 255, 0, 0};
    cases.push_back({"24 bottom-up", s, ie24RGB, cat({blue, white, red, green})});
    s.H = -2;
    cases.push_back({"24 top-down", s, ie24RGB, cat({red, green, blue, white})});
  }
  {  // 1 bit: white then black is inverted so that black stays black; two
     // other colours are looked up (they read as black and white before)
    TBMP s;
    s.W = 3, s.H = 1, s.Bits = 1;
    s.Palette = {255, 255, 255, 0, 0, 0, 0, 0};
    s.Pixels = {0x40, 0, 0, 0};
    cases.push_back({"1 bit white-black", s, ie1g, cat({white, black, white})});
    s.Palette = {0, 0, 0, 0, 255, 255, 255, 0};
    cases.push_back({"1 bit black-white", s, ie1g, cat({black, white, black})});
    s.Palette = {0, 0, 255, 0, 255, 0, 0, 0};
    cases.push_back({"1 bit red-blue", s, ie24RGB, cat({red, blue, red})});
    cases.push_back({"1 bit red-blue native", s, ie8p, cat({red, blue, red}), true});
  }
  {  // 4 and 8 bits through the table, or as ie8p
    TBMP s;
    s.W = 3, s.H = 1, s.Bits = 4;
    s.ColoursUsed = 4;
    s.Palette = kPalette4;
    s.Pixels = {0x31, 0x20, 0, 0};
    const Bytes expected = cat({Colour(3), {255}, Colour(1), {255}, Colour(2), {255}});
    cases.push_back({"4 bit", s, ie24RGB, expected});
    cases.push_back({"4 bit native", s, ie8p, expected, true});
    s.Bits = 8;
    s.Pixels = {3, 1, 2, 0};
    cases.push_back({"8 bit", s, ie24RGB, expected});
    cases.push_back({"8 bit native", s, ie8p, expected, true});
    TBMP core;
    core.HeaderSize = 12;
    core.W = 3, core.Bits = 8;
    for (int i = 0; i < 256; ++i) core.Palette.insert(core.Palette.end(), {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
    core.Pixels = {0, 100, 255, 0};
    cases.push_back({"OS/2 8 bit", core, ie24RGB, Bytes{255, 0, 0, 255, 155, 50, 100, 255, 0, 127, 255, 255}});
  }
  {  // 16 bits: 5-5-5 by default; masks behind a 40-byte header or inside a longer one
    TBMP s;
    s.W = 2, s.H = 1, s.Bits = 16;
    s.Pixels = {0x00, 0x7C, 0xFF, 0x03};  // 5-5-5 red; green 31, blue 31
    cases.push_back({"16 bit 555", s, ie24RGB, Bytes{248, 0, 0, 255, 0, 248, 248, 255}});
    s.Compression = 3;
    s.Masks = {0xF800, 0x7E0, 0x1F};
    s.Pixels = {0x00, 0xF8, 0xFF, 0x07};  // 5-6-5 red; green 63, blue 31
    const Bytes rgb565{248, 0, 0, 255, 0, 252, 248, 255};
    cases.push_back({"16 bit 565", s, ie24RGB, rgb565});
    s.HeaderSize = 124;
    s.Masks = {0xF800, 0x7E0, 0x1F, 0};
    cases.push_back({"16 bit 565 in a V5 header", s, ie24RGB, rgb565});
    s.HeaderSize = 40;
    s.Masks = {0xF000, 0xF00, 0xF0};  // four bits each: no shift goes negative
    s.Pixels = {0x00, 0xF0, 0xF0, 0x0F};
    cases.push_back({"16 bit 444", s, ie24RGB, Bytes{240, 0, 0, 255, 0, 240, 240, 255}});
  }
  {  // 32 bits: the fourth byte is the mask, upright in a top-down file
    TBMP s;
    s.W = 2, s.H = -2, s.Bits = 32;
    s.Pixels = {0, 0, 255, 0, 0, 255, 0, 128, /**/ 255, 0, 0, 255, 1, 2, 3, 255};
    cases.push_back({"32 top-down alpha", s, ie24RGB, Bytes{255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 3, 2, 1, 255}});
    s.Pixels = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 1, 2, 3, 0};
    cases.push_back({"32 all clear", s, ie24RGB, Bytes{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 3, 2, 1, 255}});
    // A V5 header whose masks put the colour elsewhere: alpha in the low byte.
    s.HeaderSize = 124;
    s.Compression = 3;
    s.Masks = {0xFF000000u, 0xFF0000, 0xFF00, 0xFF};
    s.H = 1, s.W = 1;
    s.Pixels = {7, 30, 20, 10};
    cases.push_back({"32 bit fields RGBA", s, ie24RGB, Bytes{10, 20, 30, 7}});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Params.ISNATIVEPIXELFORMAT = c.Native;
    r.Read(Build(c.Spec));
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), c.Format);
    EXPECT_EQ(r.RGBA(), c.RGBA);
    if (c.Native) {
      EXPECT_EQ(r.Bitmap.GetPaletteLen(), 1 << c.Spec.Bits);
    }
  }
}

// ImageMagick writes a picture of two colours as a 1-bit file with those
// colours in its table: they read back as ImageMagick reads them.
TEST(BMPReader, TwoColourFilesOfImageMagickKeepTheirColours) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const std::string bmp = dir.File("two.bmp"), rgb = dir.File("two.rgb");
  ASSERT_TRUE(Succeeds("convert -size 21x5 pattern:checkerboard -fill red -opaque black -fill blue -opaque white "
                       "-type palette BMP3:'" + bmp + "' && convert '" + bmp + "' -depth 8 rgb:'" + rgb + "'"));
  const Bytes bytes = ReadBytes(bmp), expected = ReadBytes(rgb);
  ASSERT_GT(bytes.size(), 30u);
  ASSERT_EQ(bytes[28], 1);  // one bit a pixel
  TRead r;
  r.Read(bytes);
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(BitmapRGB(r.Bitmap), expected);
}

TEST(BMPReader, Fields) {
  TBMP s;
  s.W = 3, s.H = 2, s.Bits = 8, s.PPM = 11811;
  s.Palette = kPalette4;
  s.ColoursUsed = 4;
  s.Pixels.assign(8, 1);
  struct TVersion {
    uint32_t HeaderSize;
    int Version;
  } versions[] = {{40, 1}, {64, 3}, {108, 0}, {124, 0}};
  for (const TVersion& v : versions) {
    s.HeaderSize = v.HeaderSize;
    TRead r;
    r.Params.BMP_COMPRESSION = 1;
    r.Read(Build(s));
    EXPECT_EQ(r.Params.BMP_VERSION, v.Version);
    EXPECT_EQ(r.Params.BMP_COMPRESSION, 0);
    EXPECT_EQ(r.Params.DPIX, 300);
    EXPECT_EQ(r.Params.DPIY, 300);
    EXPECT_EQ(r.Params.WIDTH, 3);
    EXPECT_EQ(r.Params.HEIGHT, 2);
    EXPECT_EQ(r.Params.BITSPERSAMPLE, 8);
    EXPECT_EQ(r.Params.SAMPLESPERPIXEL, 1);
    EXPECT_EQ(r.Params.IMAGECOUNT, 1);
    EXPECT_EQ(r.Params.COLORMAPCOUNT(), 4);
    EXPECT_EQ(r.Params.COLORMAP[1], (TRGB{0, 255, 0}));
  }
  s.HeaderSize = 40;
  s.PPM = 0;
  TRead params;
  params.Bitmap.Allocate(1, 1, ie8g);
  params.Read(Build(s), true, false, true);
  EXPECT_EQ(params.Bitmap.GetPixelFormat(), ie8g);
  EXPECT_EQ(params.Params.DPIX, 300);  // the default resolution

  s.FileHeader = false;  // a bare DIB
  TRead dib;
  dib.Read(Build(s), true, true);
  EXPECT_FALSE(dib.Progress.Aborting);
  EXPECT_EQ(dib.Bitmap.GetPixelAsRGB(2, 1), (TRGB{0, 255, 0}));
}

TEST(BMPReader, AlphaMaskRules) {
  TBMP s;
  s.W = 2, s.Bits = 32;
  struct TCase {
    uint8_t A0, A1;
    bool Ignore;
    bool Mask;
  } cases[] = {{0, 255, false, true}, {0, 0, false, false}, {255, 255, false, false}, {0, 255, true, false}, {9, 9, false, true}};
  for (const TCase& c : cases) {
    s.Pixels = {1, 2, 3, c.A0, 4, 5, 6, c.A1};
    TRead r;
    r.Mask = std::make_unique<TIEMask>();
    r.Read(Build(s), c.Ignore);
    EXPECT_EQ(r.Mask != nullptr, c.Mask || c.Ignore) << int(c.A0) << "," << int(c.A1) << "," << c.Ignore;
    if (c.Mask) {
      EXPECT_EQ(r.Mask->GetPixel(0, 0), c.A0);
    }
  }
}

TEST(BMPReader, RunLength) {
  struct TCase {
    const char* Name;
    uint16_t Bits;
    int W, H;
    Bytes Data;
    Bytes Indexes;  // top row first
  } cases[] = {
      // five pixels, a delta of 3 right and 1 up, then a run: column 8 of the next row
      {"RLE8 delta", 8, 10, 2, {5, 1, 0, 2, 3, 1, 2, 2, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, /**/ 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      // a literal of three, padded; pixels past the row's end are dropped (writers
      // such as ImageMagick code the row's padding too)
      {"RLE8 literal and overflow", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 2, 2, 3, 0, 1}, {1, 2, 3, 2}},
      // runs alternate nibbles; a literal of three nibbles; pixels past the end are dropped
      {"RLE4", 4, 5, 2, {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 4, 0x33, 0, 1},
       {3, 1, 2, 3, 3, /**/ 1, 2, 1, 2, 0}},
      // an end of line past the top row ends the image quietly
      {"RLE8 end of lines", 8, 1, 2, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3}, {2, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBMP s;
    s.W = c.W, s.H = c.H, s.Bits = c.Bits;
    s.Compression = c.Bits == 8 ? 1 : 2;
    s.Palette = kPalette4;
    s.ColoursUsed = 4;
    s.Pixels = c.Data;
    TRead r;
    r.Params.ISNATIVEPIXELFORMAT = true;
    r.Read(Build(s));
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.BMP_COMPRESSION, 1);
    Bytes indexes;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) indexes.push_back(r.Bitmap.GetPixel_ie8(x, y));
    EXPECT_EQ(indexes, c.Indexes);
  }
}

TEST(BMPReader, DamagedFiles) {
  TBMP good;
  good.W = 2, good.H = 4;
  good.Pixels.assign(32, 0x80);
  struct TCase {
    const char* Name;
    Bytes File;
    bool Abort;
  };
  Bytes notBM = Build(good);
  notBM[1] = 'A';
  Bytes tinyHeader = Build(good);
  tinyHeader[14] = 8;
  Bytes hugeHeader = Build(good);
  hugeHeader[17] = 0x7F;
  Bytes negative = Build(good);
  negative[21] = 0xFF;  // width below 0
  TBMP huge = good;
  huge.W = 30000, huge.H = 30000;
  TBMP giant = good;  // sides whose byte counts do not fit in 64 bits
  giant.W = INT32_MAX, giant.H = INT32_MAX;
  TBMP cut = good;
  cut.Pixels.resize(12);  // one and a half rows of four
  // A 4 KB run-length file declaring 131168 x 4096 pixels: its runs of 255
  // (two bytes each) fill a thousandth of them. ImageMagick and PIL refuse it.
  TBMP runs = good;
  runs.W = 131168, runs.H = 4096, runs.Bits = 8, runs.Compression = 1;
  runs.Palette.assign(1024, 0);
  for (int i = 0; i < 2000; ++i) runs.Pixels.insert(runs.Pixels.end(), {255, static_cast<uint8_t>(i)});
  // Ended by an end of bitmap it is a whole file that skips the rest, but
  // its 1.6 GB image is above what so little data may make.
  TBMP skipping = runs;
  skipping.Pixels.insert(skipping.Pixels.end(), {0, 1});
  const TCase cases[] = {
      {"not BM", notBM, true},          {"header of 8 bytes", tinyHeader, true},
      {"header past the end", hugeHeader, true}, {"negative width", negative, true},
      {"size the data cannot fill", Build(huge), true}, {"sides of 2^31 - 1", Build(giant), true},
      {"runs that cannot fill the size", Build(runs), true},
      {"skipping beyond the sparse limit", Build(skipping), true}, {"cut short", Build(cut), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Read(c.File);
    EXPECT_EQ(r.Progress.Aborting, c.Abort);
  }
  // A big run-length image (larger than what is allocated without weighing)
  // coded in runs of 255 and row ends, as encoders write it, loads.
  TBMP coded = skipping;
  coded.W = 5000, coded.H = 4500;
  coded.Palette[4 + 2] = 200;  // entry 1 red
  coded.Pixels.clear();
  for (int y = 0; y < coded.H; ++y) {
    for (int left = coded.W; left > 0; left -= 255) coded.Pixels.insert(coded.Pixels.end(), {static_cast<uint8_t>(std::min(left, 255)), 1});
    coded.Pixels.insert(coded.Pixels.end(), {0, 0});
  }
  coded.Pixels.insert(coded.Pixels.end(), {0, 1});
  TRead big;
  big.Read(Build(coded));
  ASSERT_FALSE(big.Progress.Aborting);
  EXPECT_EQ(big.Bitmap.GetWidth(), 5000);
  EXPECT_EQ(big.Bitmap.GetPixelAsRGB(4999, 0), (TRGB{0, 0, 200}));
  // So does the same image in a few codes that skip most of it (a delta, a
  // line end, an early end of bitmap) or leave off after the first row (a
  // file that stops short is not whole: weighed by its runs, it is refused).
  TBMP sparse = coded;
  sparse.Pixels = {3, 1, 0, 2, 200, 255, 2, 1, 0, 0, 1, 1, 0, 1};
  const Bytes unfinished(coded.Pixels.begin(), coded.Pixels.begin() + 2 * (5000 / 255 + 2));
  for (bool native : {false, true}) {
    SCOPED_TRACE(native);
    TRead skipped;
    skipped.Params.ISNATIVEPIXELFORMAT = native;
    skipped.Read(Build(sparse));
    ASSERT_FALSE(skipped.Progress.Aborting);
    EXPECT_EQ(skipped.Bitmap.GetPixelAsRGB(2, 4499), (TRGB{0, 0, 200}));
    EXPECT_EQ(skipped.Bitmap.GetPixelAsRGB(204, 4499 - 255), (TRGB{0, 0, 200}));
    EXPECT_EQ(skipped.Bitmap.GetPixelAsRGB(0, 4499 - 256), (TRGB{0, 0, 200}));
    // Skipped pixels stay unset: black, or index 0 (black in this palette).
    EXPECT_EQ(skipped.Bitmap.GetPixelAsRGB(3, 4499), (TRGB{0, 0, 0}));
    EXPECT_EQ(skipped.Bitmap.GetPixelAsRGB(4999, 0), (TRGB{0, 0, 0}));
  }
  TBMP stopped = coded;
  stopped.Pixels = unfinished;
  TRead refused;
  refused.Read(Build(stopped));
  EXPECT_TRUE(refused.Progress.Aborting);

  TRead partial;
  partial.Read(Build(cut));
  // The bottom row came whole, the next in part; the rest stays black.
  EXPECT_EQ(partial.Bitmap.GetPixelAsRGB(0, 3), (TRGB{0x80, 0x80, 0x80}));
  EXPECT_EQ(partial.Bitmap.GetPixelAsRGB(0, 2), (TRGB{0x80, 0x80, 0x80}));
  EXPECT_EQ(partial.Bitmap.GetPixelAsRGB(1, 2), (TRGB{0x80, 0, 0}));
  EXPECT_EQ(partial.Bitmap.GetPixelAsRGB(1, 0), (TRGB{0, 0, 0}));
}

// A file cut short keeps the rows that came, in picture order (the file's
// first rows are the bottom ones unless it is top-down), and says so; a
// whole file, also one whose last row lacks its padding, says nothing.
TEST(BMPReader, CutFilesNoteTheRowsTheyKept) {
  TBMP rows;
  rows.W = 2, rows.H = 4;
  rows.Pixels.assign(32, 0x80);
  TBMP bottomUp = rows, topDown = rows, unpadded = rows;
  bottomUp.Pixels.resize(12);
  topDown.H = -4;
  topDown.Pixels.resize(20);
  unpadded.Pixels.resize(30);
  TBMP runs = rows;  // RLE8: two rows of the four, then the data end
  runs.Bits = 8, runs.Compression = 1;
  runs.Palette.assign(1024, 0);
  runs.Pixels = {2, 1, 0, 0, 2, 1, 0, 0, 2};
  const struct {
    const char* name;
    TBMP file;
    const char* note;
  } cases[] = {
      {"whole", rows, ""},
      {"last row unpadded", unpadded, ""},
      {"bottom-up", bottomUp, "the file ends before its picture does; rows 4 to 4 of 4 were read, the rest is blank"},
      {"top-down", topDown, "the file ends before its picture does; rows 1 to 2 of 4 were read, the rest is blank"},
      {"run-length", runs, "the file ends before its picture does; rows 3 to 4 of 4 were read, the rest is blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRead r;
    r.Read(Build(c.file));
    EXPECT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.LOAD_DAMAGE, c.note);
  }
}

// Compression 4 and 5 hold a JPEG or PNG file: it is read by that reader
// (which weighs what its header claims) and must have the bitmap's size, in
// each direction: a picture a pixel wider, narrower, taller or shorter than
// the header says is refused.
TEST(BMPReader, JPEGAndPNGDataGoThroughTheirReaders) {
  TIEBitmap picture;
  FillRGB(picture, 16, 8, [](int x, int y) { return TRGB{uint8_t(x * 15), uint8_t(y * 30), 90}; });
  const auto encoded = [&](bool jpeg) {
    TMemoryStream s;
    TIOParamsVals params;
    TProgress progress;
    if (jpeg) WriteJPEGStream(s, picture, params, progress.Record);
    else WritePNGStream(s, picture, params, progress.Record, nullptr);
    return StreamBytes(s);
  };
  const auto alone = [](const Bytes& bytes, bool jpeg) {
    TMemoryStream s(bytes);
    TIEBitmap b;
    TIOParamsVals params;
    TProgress progress;
    if (jpeg)
      ReadJPEGStream(s, nullptr, b, params, progress.Record, false, false, false, false, true, false, -1, false);
    else
      ReadPNGStream(s, b, params, progress.Record, false);
    return BitmapRGB(b);
  };
  for (const bool jpeg : {true, false}) {
    SCOPED_TRACE(jpeg ? "JPEG" : "PNG");
    const Bytes data = encoded(jpeg);
    TBMP file;
    file.W = 16, file.H = 8, file.Bits = 0, file.Compression = jpeg ? 4 : 5;
    file.Pixels = data;
    TBMP otherSize = file, junk = file;
    otherSize.W = 30000, otherSize.H = 30000;
    junk.Pixels.assign(2000, 0x5A);
    const auto sized = [&](int32_t w, int32_t h) {
      TBMP f = file;
      f.W = w, f.H = h;
      return f;
    };
    const struct {
      const char* name;
      TBMP file;
      bool abort;
    } cases[] = {{"whole", file, false},          {"another size", otherSize, true}, {"junk", junk, true},
                 {"wider", sized(15, 8), true},   {"narrower", sized(17, 8), true},  {"taller", sized(16, 7), true},
                 {"shorter", sized(16, 9), true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      TRead r;
      r.Read(Build(c.file));
      EXPECT_EQ(r.Progress.Aborting, c.abort);
      if (!c.abort) {
        EXPECT_EQ(BitmapRGB(r.Bitmap), alone(data, jpeg));
      }
    }
  }
}

// ---- writing

struct TWrite {
  TIOParamsVals Params;
  TProgress Progress;
  Bytes Write(TIEBitmap& b, bool handleTransparency = false) {
    TMemoryStream s;
    WriteBMPStream(s, b, Params, handleTransparency, Progress.Record);
    EXPECT_EQ(s.Position(), s.Size());
    return StreamBytes(s);
  }
};

TIEBitmap& Pattern(TIEBitmap& b, int w, int h, int colours) {
  FillRGB(b, w, h, [&](int x, int y) {
    const int i = (x * 5 + y * 3) % colours;
    return TRGB{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(200 - i), static_cast<uint8_t>(i * 13)};
  });
  return b;
}

TEST(BMPWriter, DepthsHeadersAndFields) {
  struct TCase {
    const char* Name;
    int Bits, Samples, Version, Compression;
    int Colours;      // of the test image
    bool Alpha;
    int FileBits, HeaderSize, FileCompression;
  } cases[] = {
      {"24", 8, 3, 1, 0, 300, false, 24, 40, 0},
      {"32 from alpha", 8, 3, 1, 0, 300, true, 32, 40, 0},
      {"8 palette", 8, 1, 1, 0, 200, false, 8, 40, 0},
      {"8 RLE", 8, 1, 0, 1, 200, false, 8, 40, 1},
      {"4 RLE", 4, 1, 1, 1, 16, false, 4, 40, 2},
      {"4", 4, 1, 3, 0, 16, false, 4, 64, 0},
      {"8 core", 8, 1, 2, 1, 200, false, 8, 12, 0},   // no run-length coding with the core header
      {"4 core", 4, 1, 2, 0, 9, false, 4, 12, 0},
      {"1", 1, 1, 1, 0, 2, false, 1, 40, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, 13, 5, c.Colours);
    if (c.Alpha) image.GetAlphaChannel()->SetPixel_ie8(3, 2, 77);
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.SAMPLESPERPIXEL = c.Samples;
    w.Params.BMP_VERSION = static_cast<uint8_t>(c.Version);
    w.Params.BMP_COMPRESSION = static_cast<uint8_t>(c.Compression);
    w.Params.SetDpiX(300);
    w.Params.SetDpiY(72);
    const Bytes bmp = w.Write(image, true);
    ASSERT_FALSE(w.Progress.Aborting);
    ASSERT_GE(bmp.size(), 26u);
    EXPECT_EQ(Get16(bmp, 0), 0x4D42);
    EXPECT_EQ(Get32(bmp, 2), bmp.size());
    EXPECT_EQ(Get32(bmp, 14), static_cast<uint32_t>(c.HeaderSize));
    const size_t palette = c.FileBits <= 8 ? (size_t{1} << c.FileBits) * (c.HeaderSize == 12 ? 3 : 4) : 0;
    EXPECT_EQ(Get32(bmp, 10), 14 + c.HeaderSize + palette);
    if (c.HeaderSize == 12) {
      EXPECT_EQ(Get16(bmp, 24), c.FileBits);
    } else {
      EXPECT_EQ(Get16(bmp, 28), c.FileBits);
      EXPECT_EQ(Get32(bmp, 30), static_cast<uint32_t>(c.FileCompression));
      EXPECT_EQ(Get32(bmp, 34), bmp.size() - Get32(bmp, 10));
      EXPECT_EQ(Get32(bmp, 38), 11811u);
      EXPECT_EQ(Get32(bmp, 42), 2835u);
      EXPECT_EQ(Get32(bmp, 46), c.FileBits <= 8 ? 1u << c.FileBits : 0u);
      EXPECT_EQ(Get32(bmp, 50), c.FileBits == 24 ? 16777216u : c.FileBits == 32 ? 1u : 1u << c.FileBits);
    }
    EXPECT_EQ(w.Progress.Reports.back(), 100);
    if (c.FileCompression) {
      EXPECT_EQ(bmp[bmp.size() - 2], 0);
      EXPECT_EQ(bmp[bmp.size() - 1], 1);
      EXPECT_EQ(bmp[bmp.size() - 3], 0);  // the last row's end of line
      EXPECT_EQ(bmp[bmp.size() - 4], 0);
    }
    TRead r;
    r.Read(bmp);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.BMP_COMPRESSION, c.FileCompression ? 1 : 0);
    if (c.FileBits == 1) continue;  // one bit reads back black and white
    EXPECT_EQ(BitmapRGB(r.Bitmap), BitmapRGB(image));
    if (c.Alpha) {
      ASSERT_NE(r.Mask, nullptr);
      EXPECT_EQ(r.Mask->GetPixel(3, 2), 77);
    }
  }
}

// The rows of an ie8p image of one row through the run-length coder.
Bytes CodedRow(const Bytes& indexes, int bits) {
  TIEBitmap image(static_cast<int>(indexes.size()), 1, ie8p);
  image.SetPaletteLen(16);
  for (int i = 0; i < 16; ++i) image.SetPaletteColor(i, static_cast<uint32_t>(i * 0x0F0301));
  for (size_t x = 0; x < indexes.size(); ++x) image.SetPixel_ie8(static_cast<int>(x), 0, indexes[x]);
  TWrite w;
  w.Params.BITSPERSAMPLE = bits;
  w.Params.SAMPLESPERPIXEL = 1;
  w.Params.BMP_COMPRESSION = 1;
  const Bytes bmp = w.Write(image);
  return Bytes(bmp.begin() + Get32(bmp, 10), bmp.end());
}

TEST(BMPWriter, RunLengthCoder) {
  struct TCase {
    Bytes Row;
    Bytes RLE8, RLE4;
  } cases[] = {
      {{7, 7, 7, 7, 1, 2, 3, 9, 9},
       {4, 7, 0, 3, 1, 2, 3, 0, 2, 9, 0, 0, 0, 1},
       {4, 0x77, 0, 3, 0x12, 0x30, 2, 0x99, 0, 0, 0, 1}},
      {{1, 2, 5, 5}, {1, 1, 1, 2, 2, 5, 0, 0, 0, 1}, {2, 0x12, 2, 0x55, 0, 0, 0, 1}},
      {{3, 5, 5}, {1, 3, 2, 5, 0, 0, 0, 1}, {1, 0x30, 2, 0x55, 0, 0, 0, 1}},
      {{5, 5, 6}, {2, 5, 1, 6, 0, 0, 0, 1}, {2, 0x55, 1, 0x66, 0, 0, 0, 1}},  // a last pixel alone is a run
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CodedRow(c.Row, 8), c.RLE8);
    EXPECT_EQ(CodedRow(c.Row, 4), c.RLE4);
  }
  // Literals longer than 255 go in pieces; a run stops at 255.
  Bytes row;
  for (int i = 0; i < 600; ++i) row.push_back(static_cast<uint8_t>(i < 300 ? i % 16 : 4));
  for (int bits : {4, 8}) {
    TBMP s;
    s.W = 600, s.Bits = static_cast<uint16_t>(bits), s.Compression = bits == 8 ? 1 : 2;
    for (int i = 0; i < 16; ++i) s.Palette.insert(s.Palette.end(), {uint8_t(i), 0, 0, 0});
    s.ColoursUsed = 16;
    s.Pixels = CodedRow(row, bits);
    TRead r;
    r.Params.ISNATIVEPIXELFORMAT = true;
    r.Read(Build(s));
    Bytes back;
    for (int x = 0; x < 600; ++x) back.push_back(r.Bitmap.GetPixel_ie8(x, 0));
    EXPECT_EQ(back, row) << bits;
  }
}

TEST(BMPWriter, OneBitKeepsTwoColoursAndPaddingIsZero) {
  TIEBitmap image;
  const TRGB blue{255, 0, 0}, red{0, 0, 255};
  FillRGB(image, 3, 2, [&](int x, int) { return x == 1 ? blue : red; });
  TWrite w;
  w.Params.BITSPERSAMPLE = 1;
  const Bytes bmp = w.Write(image);
  // The darker colour (blue) is entry 0, red entry 1; the rows' padding bits and bytes are 0.
  EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 62), (Bytes{255, 0, 0, 0, 0, 0, 255, 0}));
  EXPECT_EQ(Bytes(bmp.begin() + 62, bmp.end()), (Bytes{0xA0, 0, 0, 0, 0xA0, 0, 0, 0}));
  EXPECT_EQ(w.Params.COLORMAPCOUNT(), 2);

  TIEBitmap one(1, 1, ie24RGB);
  one.Fill(0xFFFFFF);
  TWrite rgb;
  const Bytes b24 = rgb.Write(one);
  EXPECT_EQ(Bytes(b24.begin() + 54, b24.end()), (Bytes{255, 255, 255, 0}));

  // Without the transparency flag the fourth byte is 255.
  one.GetAlphaChannel()->Fill(3);
  TWrite noAlpha;
  const Bytes b32 = noAlpha.Write(one, false);
  EXPECT_EQ(Bytes(b32.begin() + 54, b32.end()), (Bytes{255, 255, 255, 255}));
}

TEST(BMPWriter, OtherFormatsGoThroughACopy) {
  TIEBitmap gray(4, 2, ie16g);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) gray.SetPixel_ie16g(x, y, static_cast<uint16_t>(x * 20000));
  TWrite w;
  const Bytes bmp = w.Write(gray);
  EXPECT_EQ(gray.GetPixelFormat(), ie16g);
  TRead r;
  r.Read(bmp);
  EXPECT_EQ(r.Bitmap.GetPixelAsRGB(3, 1), gray.GetPixelAsRGB(3, 1));

  TIEBitmap empty;
  TWrite none;
  EXPECT_TRUE(none.Write(empty).empty());
  EXPECT_TRUE(none.Progress.Aborting);
}

// ---- DIBs

TEST(DIBCopy, HeaderPaletteAndRows) {
  TIEBitmap indexed(5, 3, ie8p);
  indexed.SetPaletteLen(3);
  indexed.SetPaletteColor(2, 0x0A0B0C);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) indexed.SetPixel_ie8(x, y, static_cast<uint8_t>((x + y) % 3));
  const Bytes dib = _CopyBitmaptoDIBEx(indexed, 1, 0, 4, 2, 300, 96);
  ASSERT_EQ(dib.size(), 40u + 1024 + 4 * 2);
  EXPECT_EQ(Get32(dib, 0), 40u);
  EXPECT_EQ(Get32(dib, 4), 3u);
  EXPECT_EQ(Get32(dib, 8), 2u);
  EXPECT_EQ(Get16(dib, 14), 8);
  EXPECT_EQ(Get32(dib, 24), 11811u);  // trunc(300 x 39.3700787)
  EXPECT_EQ(Get32(dib, 28), 3779u);
  EXPECT_EQ(Get32(dib, 32), 0u);
  EXPECT_EQ(Bytes(dib.begin() + 40 + 8, dib.begin() + 40 + 12), (Bytes{0x0C, 0x0B, 0x0A, 0}));
  EXPECT_EQ(Bytes(dib.begin() + 40 + 12, dib.begin() + 40 + 1024), Bytes(1012, 0));
  // Bottom row of the rectangle (image row 1) first.
  EXPECT_EQ(Bytes(dib.begin() + 1064, dib.end()), (Bytes{2, 0, 1, 0, 1, 2, 0, 0}));

  TIEBitmap bits(20, 2, ie1g);
  bits.Fill(0);
  bits.SetPixel_ie1g(11, 0, true);
  bits.SetPixel_ie1g(19, 1, true);
  const Bytes d1 = _CopyBitmaptoDIBEx(bits, 9, 0, 0, 0, 200, 200);
  ASSERT_EQ(d1.size(), 40u + 8 + 4 * 2);
  EXPECT_EQ(Get32(d1, 4), 11u);
  EXPECT_EQ(Bytes(d1.begin() + 40, d1.begin() + 48), (Bytes{0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(Bytes(d1.begin() + 48, d1.end()), (Bytes{0x00, 0x20, 0, 0, 0x20, 0, 0, 0}));

  TIEBitmap g(2, 1, ie8g);
  const Bytes dg = _CopyBitmaptoDIBEx(g, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(Bytes(dg.begin() + 40 + 4 * 200, dg.begin() + 40 + 4 * 201), (Bytes{200, 200, 200, 0}));

  EXPECT_TRUE(_CopyBitmaptoDIBEx(g, 0, 0, 3, 1, 1, 1).empty());
  TIEBitmap empty;
  EXPECT_TRUE(_CopyBitmaptoDIBEx(empty, 0, 0, 0, 0, 1, 1).empty());
}

TEST(DIBCopy, ReadsBackThroughBothDIBReaders) {
  for (TIEPixelFormat format : {ie24RGB, ie1g, ie8g, ieRGB48, ie8p}) {
    SCOPED_TRACE(static_cast<int>(format));
    TIEBitmap image;
    Pattern(image, 7, 5, 2);
    image.SetPixelFormat(format);
    const Bytes dib = _CopyBitmaptoDIBEx(image, 0, 0, 0, 0, 300, 300);
    TIEBitmap viaImport;
    ASSERT_GT(IECopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), viaImport), 0);
    EXPECT_EQ(BitmapRGB(viaImport), BitmapRGB(image));
    TRead viaBMP;
    viaBMP.Read(dib, true, true);
    EXPECT_EQ(BitmapRGB(viaBMP.Bitmap), BitmapRGB(image));
    EXPECT_EQ(viaBMP.Params.DPIX, 300);
  }
}

TEST(DIBCopy, ImageMarksCarryTheirPicture) {
  TIEImagingAnnot annot;
  TIEImagingObject& mark = annot.AddObject();
  mark.SetMarkType(ieiaImage);
  mark.Image = std::make_unique<TIEBitmap>();
  Pattern(*mark.Image, 6, 4, 50);
  const std::vector<uint8_t> block = annot.SaveToBuffer();
  TIEImagingAnnot back;
  back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_EQ(back.Count(), 1);
  ASSERT_NE(back.GetObject(0).Image, nullptr);
  EXPECT_EQ(BitmapRGB(*back.GetObject(0).Image), BitmapRGB(*mark.Image));
  // The placement record: 1, 1000, the screen resolution twice, 0, 0, 24 zero bytes.
  const std::string text(block.begin(), block.end());
  const size_t at = text.find("OiAnoDat");
  ASSERT_NE(at, std::string::npos);
  const Bytes record(block.begin() + static_cast<std::ptrdiff_t>(at + 12),
                     block.begin() + static_cast<std::ptrdiff_t>(at + 12 + 56));
  EXPECT_EQ(Get32(Bytes(block.begin() + static_cast<std::ptrdiff_t>(at + 8), block.end()), 0), 56u);
  EXPECT_EQ(Get32(record, 0), 1u);
  EXPECT_EQ(Get32(record, 4), 1000u);
  EXPECT_EQ(Get32(record, 8), static_cast<uint32_t>(IEScreenDPIX));
  EXPECT_EQ(Get32(record, 20), static_cast<uint32_t>(IEScreenDPIY));
  EXPECT_EQ(Bytes(record.begin() + 24, record.end()), Bytes(32, 0));
  const size_t dib = text.find("OiDIB");
  ASSERT_NE(dib, std::string::npos);
  EXPECT_EQ(Get32(Bytes(block.begin() + static_cast<std::ptrdiff_t>(dib + 12 + 24), block.end()), 0), 7874u);
}

// ---- cross-checks

class BMPCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (PythonWithPIL().empty()) GTEST_SKIP() << "python3 with PIL missing";
    if (!HaveTool("convert") || !HaveTool("bmptopnm") || !HaveTool("ppmtobmp")) GTEST_SKIP() << "ImageMagick or netpbm missing";
  }
  // RGBA bytes of a picture as PIL reads it (into the test's own folder:
  // the picture may lie in a system folder).
  Bytes PIL(const std::string& path) {
    const std::string out = Dir.File(fs::path(path).filename().string() + ".pil");
    EXPECT_TRUE(Succeeds(PythonWithPIL() + " -c 'import sys\nfrom PIL import Image\nopen(sys.argv[2], \"wb\").write("
                                           "Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
                         path + "' '" + out + "'"));
    return ReadBytes(out);
  }
  // As the loader reads: alpha only with BMP_HANDLETRANSPARENCY.
  Bytes Load(const std::string& path, TRead& r) {
    r.Read(ReadBytes(path), !r.Params.BMP_HANDLETRANSPARENCY);
    EXPECT_FALSE(r.Progress.Aborting) << path;
    return r.RGBA();
  }
  TempDir Dir;
};

TEST_F(BMPCrossCheck, GoTestFilesLoadAsTheirReferences) {
  const fs::path dir = "/usr/share/gocode/src/golang.org/x/image/testdata";
  const std::pair<const char*, const char*> files[] = {{"colormap.bmp", "colormap.png"},
                                                       {"video-001.bmp", "video-001.png"},
                                                       {"yellow_rose-small.bmp", "yellow_rose-small.png"},
                                                       {"yellow_rose-small-v5.bmp", "yellow_rose-small-v5.png"}};
  if (!fs::exists(dir / files[0].first)) GTEST_SKIP() << "golang-golang-x-image-dev missing";
  for (const auto& [bmp, png] : files) {
    SCOPED_TRACE(bmp);
    TRead r;
    // The 32-bit file with a 40-byte header has no alpha in its reference.
    r.Params.BMP_HANDLETRANSPARENCY = std::string(bmp) != "yellow_rose-small.bmp";
    EXPECT_EQ(Load((dir / bmp).string(), r), PIL((dir / png).string()));
  }
}

TEST_F(BMPCrossCheck, FilesOfOtherWritersLoad) {
  const std::string ppm = Dir.File("in.ppm");
  {
    std::string head = "P6\n29 17\n255\n";
    Bytes b(head.begin(), head.end());
    for (int i = 0; i < 29 * 17; ++i) b.insert(b.end(), {uint8_t(i % 7 * 40), uint8_t(i % 5 * 60), uint8_t(i % 3 * 120)});
    WriteBytes(ppm, b);
  }
  // Bit fields narrower than 8 bits are widened by a shift here (ImageMagick
  // scales them): ImageMagick's values are compared at the field's width.
  const struct {
    std::string Command;
    int Widths[4];
  } cases[] = {
      {"ppmtobmp -bpp 24 '" + ppm + "'", {8, 8, 8, 8}},
      {"ppmtobmp -bpp 8 '" + ppm + "'", {8, 8, 8, 8}},
      {"ppmtobmp -os2 -bpp 8 '" + ppm + "'", {8, 8, 8, 8}},
      {"ppmtopgm '" + ppm + "' | pgmtopbm -threshold | ppmtobmp -bpp 1", {8, 8, 8, 8}},
      {"ppmtopgm '" + ppm + "' | pnmquant 16 2>/dev/null | ppmtobmp -bpp 4", {8, 8, 8, 8}},
      {"convert '" + ppm + "' -colors 200 -compress RLE BMP3:-", {8, 8, 8, 8}},
      {"convert '" + ppm + "' -define bmp:subtype=RGB565 BMP:-", {5, 6, 5, 8}},
      // Alpha fields of 16-bit pixels are not read: those pixels are opaque.
      {"convert '" + ppm + "' -alpha set -channel A -fx 'i/29' -define bmp:subtype=ARGB4444 BMP:-", {4, 4, 4, 0}},
      {"convert '" + ppm + "' -alpha set -channel A -fx 'i/29' BMP:-", {8, 8, 8, 8}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const std::string bmp = Dir.File("other" + std::to_string(n++) + ".bmp");
    ASSERT_TRUE(Succeeds(c.Command + " > '" + bmp + "'"));
    const std::string rgba = bmp + ".rgba";
    ASSERT_TRUE(Succeeds("convert '" + bmp + "' -depth 8 'rgba:" + rgba + "'"));
    Bytes expected = ReadBytes(rgba);
    for (size_t i = 0; i < expected.size(); ++i) {
      const int w = c.Widths[i % 4];
      expected[i] = w ? static_cast<uint8_t>(expected[i] >> (8 - w) << (8 - w)) : 255;
    }
    TRead r;
    r.Params.BMP_HANDLETRANSPARENCY = true;
    EXPECT_EQ(Load(bmp, r), expected);
  }
}

TEST_F(BMPCrossCheck, RunLengthSkipsAsImageMagickShowsThem) {
  // Deltas, a line end and an early end of bitmap leave pixels out.
  // ImageMagick shows them in palette entry 0 (red here), as a native read
  // does; a colour read leaves them black.
  const struct {
    const char* Name;
    uint16_t Bits;
    Bytes Data;
  } cases[] = {
      {"RLE8", 8, {3, 1, 0, 2, 2, 1, 4, 2, 0, 0, 2, 3, 0, 1}},
      {"RLE4", 4, {3, 0x12, 0, 2, 2, 1, 4, 0x31, 0, 0, 0, 3, 0x23, 0x10, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBMP s;
    s.W = 8, s.H = 4, s.Bits = c.Bits;
    s.Compression = c.Bits == 8 ? 1 : 2;
    s.Palette = kPalette4;
    s.ColoursUsed = 4;
    s.Pixels = c.Data;
    const Bytes file = Build(s);
    const std::string bmp = Dir.File(std::string(c.Name) + ".bmp"), rgb = bmp + ".rgb";
    WriteBytes(bmp, file);
    // ImageMagick warns of an early end of the data and exits with 1.
    RunQuiet("convert '" + bmp + "' -depth 8 'rgb:" + rgb + "'");
    const Bytes magick = ReadBytes(rgb);
    ASSERT_EQ(magick.size(), 8u * 4 * 3);
    TRead native;
    native.Params.ISNATIVEPIXELFORMAT = true;
    native.Read(file);
    ASSERT_FALSE(native.Progress.Aborting);
    EXPECT_EQ(BitmapRGB(native.Bitmap), magick);
    Bytes expected = magick;
    for (int i = 0; i < 8 * 4; ++i)
      if (native.Bitmap.GetPixel_ie8(i % 8, i / 8) == 0) std::fill_n(expected.begin() + 3 * i, 3, 0);
    TRead colour;
    colour.Read(file);
    EXPECT_EQ(BitmapRGB(colour.Bitmap), expected);
  }
}

TEST_F(BMPCrossCheck, WhatWeWriteOpensElsewhere) {
  struct TCase {
    const char* Name;
    int Bits, Samples, Version, Compression, Colours;
    bool Alpha;
  } cases[] = {{"24", 8, 3, 1, 0, 1000, false}, {"32", 8, 3, 1, 0, 1000, true}, {"8", 8, 1, 1, 0, 256, false},
               {"8 RLE", 8, 1, 1, 1, 100, false}, {"4 RLE", 4, 1, 1, 1, 16, false}, {"4", 4, 1, 1, 0, 5, false},
               {"1", 1, 1, 1, 0, 2, false}, {"8 core", 8, 1, 2, 0, 256, false}, {"24 v3", 8, 3, 3, 0, 1000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, 31, 9, c.Colours);
    if (c.Alpha)
      for (int x = 0; x < 31; ++x) image.GetAlphaChannel()->SetPixel_ie8(x, 4, static_cast<uint8_t>(x * 8));
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.SAMPLESPERPIXEL = c.Samples;
    w.Params.BMP_VERSION = static_cast<uint8_t>(c.Version);
    w.Params.BMP_COMPRESSION = static_cast<uint8_t>(c.Compression);
    const std::string path = Dir.File(std::string(c.Name) + ".bmp");
    WriteBytes(path, w.Write(image, true));
    const Bytes expected = BitmapRGBA(image);
    // PIL takes 32-bit pixels of a 40-byte header as opaque; it and netpbm
    // know no 64-byte header.
    if (c.Version != 3) {
      EXPECT_EQ(PIL(path), BitmapRGBA(*[&] {
                  if (c.Alpha) image.RemoveAlphaChannel(false, 0);
                  return &image;
                }()))
          << "PIL";
    }
    ASSERT_TRUE(Succeeds("convert '" + path + "' -depth 8 'rgba:" + path + ".rgba'"));
    EXPECT_EQ(ReadBytes(path + ".rgba"), expected) << "ImageMagick";
    if (c.Version != 3) {
      ASSERT_TRUE(Succeeds("bmptopnm '" + path + "' | ppmtoppm > '" + path + ".ppm'"));
      EXPECT_EQ(ParsePNM(ReadBytes(path + ".ppm")).RGB, BitmapRGB(image)) << "netpbm";
    }
  }
}

}  // namespace

}  // namespace codecs_bmp_test
