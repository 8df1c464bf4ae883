// The PNG graphic against ImageMagick, and hand-made damaged files.
#include <gtest/gtest.h>

#include <zlib.h>

#include "readers/formatlist.h"
#include "readers/pnggraphic.h"
#include "graphicpixels.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_pnggraphic_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Checks TPNGGraphic in two ways. The first test has ImageMagick write a gradient in several
// colour types and depths, loads each file and holds its pixels against ImageMagick's own decoding
// of it. The second builds 2 x 2 files in memory, joining chunks and deflated rows by hand, so
// that exact pixels, the transparent and background colours and the text of each error can be
// demanded. Its one graphic goes through all the loads, failed ones included, so no load may
// depend on what the one before left.
TEST(PNGGraphic, EveryColourTypeAndDepthInterlacedOrNot) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && convert -size 19x11 gradient:'#ff8000'-'#0040c0' c.png"));
  struct Case {
    const char* Name;
    std::string Options;
  } cases[] = {
      {"RGB 16", "-depth 16 -define png:color-type=2 PNG48:"},
      {"RGBA 8", "-alpha set -channel A -evaluate set 50% +channel PNG32:"},
      {"gray 2", "-colorspace gray -define png:color-type=0 -define png:bit-depth=2 -depth 2 PNG:"},
      {"palette 4", "-colors 9 -define png:bit-depth=4 PNG8:"},
      {"gray 8", "-colorspace gray -define png:color-type=0 -depth 8 PNG:"},
      {"gray with alpha", "-colorspace gray -alpha set -define png:color-type=4 PNG:"},
  };
  // Every other form also interlaced (each conversion takes its time).
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    for (const bool interlaced : {false, k % 2 == 1}) {
      if (interlaced && k % 2 == 0) continue;
      SCOPED_TRACE(std::string(c.Name) + (interlaced ? ", interlaced" : ""));
      const std::string file = dir.File("x.png");
      // The options end in a format prefix such as PNG48: and join x.png without a space, so the
      // prefix and not the extension picks the PNG form. Each round overwrites the same x.png.
      ASSERT_TRUE(Succeeds("cd '" + dir.File("") + "' && convert c.png " + (interlaced ? "-interlace PNG " : "") +
                           c.Options + "x.png"));
      TPNGGraphic graphic;
      graphic.LoadFromFile(file);
      // Alpha is dropped, not composed: compare the colour channels only.
      const std::string oracle = RunOutput("convert '" + file + "' -alpha off -depth 8 rgb:-");
      const Bytes ours = RGBOf(graphic);
      ASSERT_EQ(ours.size(), oracle.size());
      // Only the index of the largest difference is kept, so a form that fails reports one byte,
      // its worst, instead of hundreds. A difference of 1 is let through, since bringing samples
      // to 8 bits may round either way.
      size_t worst = 0;
      for (size_t i = 0; i < ours.size(); ++i)
        if (std::abs(ours[i] - static_cast<uint8_t>(oracle[i])) > std::abs(ours[worst] - static_cast<uint8_t>(oracle[worst])))
          worst = i;
      EXPECT_LE(std::abs(ours[worst] - static_cast<uint8_t>(oracle[worst])), 1)
          << "byte " << worst << ": " << int(ours[worst]) << " against " << int(static_cast<uint8_t>(oracle[worst]));
    }
  }
}

// The type is read as exactly four characters, and its closing zero is not written. The length
// counts the data alone, highest byte first: the 13 bytes of IHDR give 0, 0, 0, 13.
void Chunk(Bytes& out, const char* type, const Bytes& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
}

// The buffer starts at zlib's upper bound for the input; compress then sets n to the size really
// used, and the resize cuts off the unused tail, which would otherwise end up inside IDAT.
Bytes Deflated(const Bytes& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(n);
  return out;
}

// A 2 x 2 gray image of depth 1 with the given extra chunks before IDAT.
Bytes GrayPNG(const std::vector<std::pair<const char*, Bytes>>& extra, const Bytes& raw = {0, 0x40, 0, 0x80}) {
  Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
  Chunk(file, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 0});
  for (const auto& [type, data] : extra) Chunk(file, type, data);
  Chunk(file, "IDAT", Deflated(raw));
  Chunk(file, "IEND", {});
  return file;
}

// The stream ends with this call, so whatever a test asks of the graphic later must already have
// been taken out of it.
TPNGGraphic& Load(TPNGGraphic& graphic, const Bytes& file) {
  TMemoryStream s(file);
  graphic.LoadFromStream(s);
  return graphic;
}

TEST(PNGGraphic, ChunksAndTheirFixedMeanings) {
  TPNGGraphic g;
  // Gray 1 of depth 1 is white; the transparent gray too.
  Load(g, GrayPNG({{"tEXt", Bytes{'a', 0, 'b'}}, {"tRNS", {0, 1}}, {"bKGD", {0, 1}}}));
  EXPECT_EQ(RGBOf(g), (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
  EXPECT_EQ(g.TransparentColor(), 0xFFFFFF);
  EXPECT_EQ(g.BackgroundColor(), 0xFFFFFFu);
  // Rows that data cut short do not reach keep the background: stored
  // deflate data cut after the first row.
  {
    Bytes raw = {0, 0x40, 0, 0x80};
    // Level 0 stores the bytes as they are, which makes the cut exact: 2 bytes of zlib header, 5
    // of block header and 2 of the first row (filter and pixels). Chunk then takes length and CRC
    // from the cut data, so the chunk itself is whole and only the stream in it is short.
    uLongf n = compressBound(4);
    Bytes stored(n);
    compress2(stored.data(), &n, raw.data(), 4, 0);
    stored.resize(2 + 5 + 2);
    Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
    Chunk(file, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 0});
    Chunk(file, "bKGD", {0, 0});
    Chunk(file, "IDAT", stored);
    Chunk(file, "IEND", {});
    Load(g, file);
    EXPECT_EQ(RGBOf(g), (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
  }
  // A deflate stream that ends before the rows do.
  EXPECT_THROW(Load(g, GrayPNG({}, {0, 0x40})), EInvalidGraphic);

  // In the CRC case the flipped byte is found by counting: 8 of signature and 25 of the IHDR chunk
  // make 33, then 8 of length and type and 2 of data, so index 43 is the first byte of bKGD's CRC.
  // The palette of 767 bytes is no multiple of three.
  struct Case {
    const char* Name;
    Bytes File;
    std::string Message;
  } cases[] = {
      {"critical unknown chunk", GrayPNG({{"XXXX", {1}}}), "Cannot load PNG image. Unexpected but critical chunk detected."},
      {"palette of 767 bytes", GrayPNG({{"PLTE", Bytes(767, 0)}}), "Cannot load image. Palette in PNG file is invalid."},
      {"bad CRC of a chunk read", [] { Bytes b = GrayPNG({{"bKGD", {0, 1}}}); b[33 + 8 + 2] ^= 1; return b; }(),
       "Cannot load image. CRC error found in PNG file."},
      {"not deflate data", [] {
         Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
         Chunk(file, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 0});
         // The chunk's CRC matches these five bytes, so the failure has to come from inflating
         // them: 1, 2 is no valid zlib header.
         Chunk(file, "IDAT", {1, 2, 3, 4, 5});
         Chunk(file, "IEND", {});
         return file;
       }(), "Cannot load image. Compression error found in PNG file."},
      {"huge", [] {
         Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
         // Each side is 0x7F000000, or 2130706432, still within the 31 bits PNG allows, so it is
         // the size of the whole picture that is out of reach.
         Chunk(file, "IHDR", {0x7F, 0, 0, 0, 0x7F, 0, 0, 0, 8, 2, 0, 0, 0});
         Chunk(file, "IEND", {});
         return file;
       }(), "Cannot load image. Invalid or unexpected PNG image format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      Load(g, c.File);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
  }
  ReadersStartup();
  EXPECT_EQ(TPictureRegistry::Instance().FindClass("png"), GraphicClassOf<TPNGGraphic>());
}

}  // namespace

}  // namespace readers_pnggraphic_test
