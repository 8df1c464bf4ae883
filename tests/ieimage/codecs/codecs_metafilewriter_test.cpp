// The metafile writers: the records of a placeable WMF and of an EMF that
// hold one 24-bit bitmap, whatever the image's format, and the sizes the
// formats cannot hold. Other programs read them in the main window's tests.
#include <gtest/gtest.h>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/metafilewriter.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

std::vector<uint8_t> Write(TIEBitmap& image, bool enhanced) {
  TMemoryStream stream;
  WriteMetafileStream(stream, image, enhanced);
  return stream.Bytes();
}

// A 5 x 3 gray ramp: pixel (x, y) is 40 x + y.
void Ramp(TIEBitmap& image) {
  image.Allocate(5, 3, ie8g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image.GetScanline(y)[x] = static_cast<uint8_t>(40 * x + y);
}

// The pixel (x, y) of a bottom-up 24-bit DIB at offset bits.
uint8_t Blue(const std::vector<uint8_t>& b, size_t bits, int width, int height, int x, int y) {
  const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
  return b[bits + size_t(height - 1 - y) * row + size_t(x) * 3];
}

TEST(MetafileWriter, PlaceableWMFWithOneStretchedBitmap) {
  TIEBitmap image;
  Ramp(image);
  const std::vector<uint8_t> b = Write(image, false);
  ASSERT_GE(b.size(), 22u + 18u);
  EXPECT_EQ(U32(b, 0), 0x9AC6CDD7u);
  EXPECT_EQ(U16(b, 10), 5u);   // box right
  EXPECT_EQ(U16(b, 12), 3u);   // box bottom
  EXPECT_EQ(U16(b, 14), 96u);  // units per inch
  uint32_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= U16(b, i);
  EXPECT_EQ(U16(b, 20), sum);
  // The header counts the words after the placeable header; the records fill them.
  EXPECT_EQ(U32(b, 22 + 6) * 2, b.size() - 22);
  std::vector<uint32_t> functions;
  size_t at = 22 + 18, stretch = 0;
  while (at + 6 <= b.size()) {
    const uint32_t words = U32(b, at);
    ASSERT_GE(words, 3u);
    functions.push_back(U16(b, at + 4));
    if (functions.back() == 0x0F43) stretch = at;
    at += size_t(words) * 2;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(functions, (std::vector<uint32_t>{0x020B, 0x020C, 0x0F43, 0x0000}));
  EXPECT_EQ(U32(b, 22 + 12), U32(b, stretch));  // the largest record
  EXPECT_EQ(U32(b, stretch + 6), 0x00CC0020u);   // copied as it is
  const size_t dib = stretch + 28;
  EXPECT_EQ(U32(b, dib + 4), 5u);
  EXPECT_EQ(U32(b, dib + 8), 3u);
  EXPECT_EQ(U16(b, dib + 14), 24u);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Blue(b, dib + 40, 5, 3, x, y), 40 * x + y) << x << "," << y;
}

TEST(MetafileWriter, EnhancedMetafileWithOneStretchedBitmap) {
  TIEBitmap image;
  image.Allocate(7, 2, ie24RGB);
  image.Fill(0x00FF8040);  // red 64, green 128, blue 255
  const std::vector<uint8_t> b = Write(image, true);
  EXPECT_EQ(U32(b, 0), 1u);
  EXPECT_EQ(U32(b, 40), 0x464D4520u);  // " EMF"
  EXPECT_EQ(U32(b, 48), b.size());
  EXPECT_EQ(U32(b, 52), 3u);            // records
  EXPECT_EQ(U32(b, 16), 6u);            // bounds: inclusive right and bottom
  EXPECT_EQ(U32(b, 20), 1u);
  EXPECT_EQ(U32(b, 32), 185u);          // frame: 7 pixels at 96 per inch in hundredths of a millimetre
  std::vector<uint32_t> types;
  size_t at = 0, stretch = 0;
  while (at + 8 <= b.size()) {
    types.push_back(U32(b, at));
    if (types.back() == 81) stretch = at;
    ASSERT_EQ(U32(b, at + 4) % 4, 0u);
    at += U32(b, at + 4);
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 81, 14}));
  const size_t bits = stretch + U32(b, stretch + 56);
  EXPECT_EQ(U32(b, stretch + 60), (7u * 3 + 3) / 4 * 4 * 2);
  EXPECT_EQ(b[bits], 255);
  EXPECT_EQ(b[bits + 1], 128);
  EXPECT_EQ(b[bits + 2], 64);
}

// Readers of enhanced metafiles (libemf2svg, and so the program itself)
// take bitmaps of at most 4096 pixels a side: larger pictures are tiles of
// that size, each at its place, that together cover the picture once.
TEST(MetafileWriter, EnhancedMetafileTilesOfAtMost4096Pixels) {
  struct Case {
    int W, H;
    std::vector<std::vector<uint32_t>> Tiles;  // left, top, width, height
  };
  const Case cases[] = {
      {4096, 2, {{0, 0, 4096, 2}}},
      {4097, 2, {{0, 0, 4096, 2}, {4096, 0, 1, 2}}},
      {3, 8193, {{0, 0, 3, 4096}, {0, 4096, 3, 4096}, {0, 8192, 3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    TIEBitmap image;
    image.Allocate(c.W, c.H, ie24RGB);
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) image.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t(x >> 8 | y >> 8)});
    const std::vector<uint8_t> b = Write(image, true);
    EXPECT_EQ(U32(b, 48), b.size());
    EXPECT_EQ(U32(b, 52), c.Tiles.size() + 2);  // records
    EXPECT_EQ(U32(b, 16), uint32_t(c.W - 1));
    EXPECT_EQ(U32(b, 20), uint32_t(c.H - 1));
    size_t at = U32(b, 4);
    for (const std::vector<uint32_t>& tile : c.Tiles) {
      ASSERT_EQ(U32(b, at), 81u);
      EXPECT_EQ(U32(b, at + 8), tile[0]);    // bounds
      EXPECT_EQ(U32(b, at + 12), tile[1]);
      EXPECT_EQ(U32(b, at + 16), tile[0] + tile[2] - 1);
      EXPECT_EQ(U32(b, at + 20), tile[1] + tile[3] - 1);
      EXPECT_EQ(U32(b, at + 24), tile[0]);   // target corner
      EXPECT_EQ(U32(b, at + 28), tile[1]);
      EXPECT_EQ(U32(b, at + 40), tile[2]);   // source size
      EXPECT_EQ(U32(b, at + 44), tile[3]);
      EXPECT_EQ(U32(b, at + 72), tile[2]);   // target size
      EXPECT_EQ(U32(b, at + 76), tile[3]);
      const size_t dib = at + 80;
      EXPECT_EQ(U32(b, dib + 4), tile[2]);
      EXPECT_EQ(U32(b, dib + 8), tile[3]);
      // The tile's top-left pixel: the image's pixel at the tile's corner.
      const size_t row = (size_t(tile[2]) * 3 + 3) / 4 * 4;
      const size_t topLeft = dib + 40 + (tile[3] - 1) * row;
      EXPECT_EQ(b[topLeft], uint8_t(tile[0]));
      EXPECT_EQ(b[topLeft + 1], uint8_t(tile[1]));
      at += U32(b, at + 4);
    }
    EXPECT_EQ(U32(b, at), 14u);
    EXPECT_EQ(at + U32(b, at + 4), b.size());
  }
}

TEST(MetafileWriter, SizesTheFormatsCannotHold) {
  TIEBitmap empty;
  EXPECT_THROW(Write(empty, true), Exception);
  TIEBitmap wide;
  wide.Allocate(32768, 1, ie1g);
  EXPECT_THROW(Write(wide, false), Exception);
  EXPECT_EQ(U32(Write(wide, true), 16), 32767u);  // an EMF takes it
}

}  // namespace
