// The WBMP picture of the command line and the batch.
#include <gtest/gtest.h>

#include "ieimage/bitmap/iebitmap.h"
#include "readers/wbmpimage.h"

namespace readers_wbmpimage_test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Saved(TWBMPImage& image) {
  TMemoryStream s;
  image.SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

TEST(WBMPImage, ExactBytes) {
  TBitmap dot(1, 1, pf1bit);
  dot.Scanline(0)[0] = 0x80;
  TWBMPImage image;
  image.Assign(dot);
  EXPECT_EQ(Saved(image), (Bytes{0, 0, 1, 1, 0x80}));

  TBitmap wide(200, 1, pf1bit);
  image.Assign(wide);
  const Bytes file = Saved(image);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0, 0, 0x81, 0x48}));
  EXPECT_EQ(file.size(), 5u + 25);
}

TEST(WBMPImage, LoadBuildsTheBitmapOnDemand) {
  // Width 9: rows of 2 bytes, the last 7 bits padding.
  TMemoryStream s(Bytes{0, 0, 9, 2, 0xFF, 0x80, 0x55, 0x00});
  TWBMPImage image;
  image.LoadFromStream(s);
  EXPECT_EQ(image.GetWidth(), 9);
  EXPECT_EQ(image.GetHeight(), 2);
  EXPECT_FALSE(image.GetEmpty());
  TBitmap none;
  image.AssignTo(none);  // not built yet: the destination is emptied
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(image.GetPalette(), nullptr);

  const TBitmap& b = image.GetBitmap();
  ASSERT_EQ(b.PixelFormat(), pf1bit);
  EXPECT_TRUE(b.Monochrome());
  ASSERT_NE(image.GetPalette(), nullptr);
  ASSERT_EQ(image.GetPalette()->size(), 2u);
  EXPECT_EQ((*image.GetPalette())[0].rgbRed, 0);
  EXPECT_EQ((*image.GetPalette())[1].rgbRed, 255);
  EXPECT_EQ(b.Scanline(0)[0], 0xFF);
  EXPECT_EQ(b.Scanline(0)[1] & 0x80, 0x80);
  EXPECT_EQ(b.Scanline(1)[0], 0x55);

  // Saving an image that was only loaded writes it back.
  TWBMPImage loaded;
  TMemoryStream again(Bytes{0, 0, 9, 2, 0xFF, 0x80, 0x55, 0x00});
  loaded.LoadFromStream(again);
  EXPECT_EQ(Saved(loaded), (Bytes{0, 0, 9, 2, 0xFF, 0x80, 0x55, 0x00}));

  TWBMPImage copy;
  copy.Assign(loaded);
  EXPECT_EQ(copy.GetWidth(), 9);
  EXPECT_EQ(copy.GetBitmap().Scanline(1)[0], 0x55);
}

TEST(WBMPImage, ColourBitmapsBecomeBlackAndWhite) {
  TBitmap colour(4, 1, pf24bit);
  const uint8_t pixels[12] = {255, 255, 255, 0, 0, 0, 128, 128, 127, 128, 127, 127};  // blue, green, red
  std::copy(pixels, pixels + 12, colour.Scanline(0));
  TWBMPImage image;
  image.Assign(colour);
  // Nearer white than black is white: a sum of 383 of 765 is white, 382 black.
  EXPECT_EQ(Saved(image), (Bytes{0, 0, 4, 1, 0xA0}));
  // Saving leaves the picture black and white: its bitmap is the one bit written.
  TBitmap back;
  image.AssignTo(back);
  EXPECT_EQ(back.PixelFormat(), pf1bit);
  EXPECT_TRUE(back.Monochrome());
  EXPECT_EQ(back.Scanline(0)[0] & 0xF0, 0xA0);

  TBitmap indexed(2, 1, pf8bit);
  indexed.ColorTable()[7] = TRGBQuad{250, 250, 250, 0};
  indexed.Scanline(0)[1] = 7;
  image.Assign(indexed);
  EXPECT_EQ(Saved(image), (Bytes{0, 0, 2, 1, 0x40}));
}

TEST(WBMPImage, UniformGrayIsTheNearerOfBlackAndWhite) {
  for (const uint8_t level : {100, 127, 128, 200}) {
    TBitmap gray(9, 2, pf24bit);
    for (int y = 0; y < 2; ++y) std::fill(gray.Scanline(y), gray.Scanline(y) + 27, level);
    TWBMPImage image;
    image.Assign(gray);
    const uint8_t a = level > 127 ? 0xFF : 0, b = level > 127 ? 0x80 : 0;
    EXPECT_EQ(Saved(image), (Bytes{0, 0, 9, 2, a, b, a, b})) << int(level);
  }
}

TEST(WBMPImage, AssignOfAnotherPictureTakesItsFileOnly) {
  TMemoryStream s(Bytes{0, 0, 8, 1, 0xF0});
  TWBMPImage other;
  other.LoadFromStream(s);
  TWBMPImage image;
  TBitmap own(3, 3, pf1bit);
  image.Assign(own);
  image.Assign(other);
  EXPECT_EQ(image.GetFile().Width, 8);
  EXPECT_EQ(image.GetFile().Data, (Bytes{0xF0}));
  EXPECT_EQ(image.GetWidth(), 3);  // the bitmap it had stays
  TWBMPImage fresh;
  fresh.Assign(other);
  EXPECT_EQ(fresh.GetBitmap().Scanline(0)[0], 0xF0);
}

TEST(WBMPImage, RefusalsAndSizeChanges) {
  // Cut headers, and sizes the data cannot fill: 30000 x 30000, and the
  // 8-byte file of 16384 x 16384 (refused before anything is allocated,
  // also when read straight into an image).
  const Bytes noRows = {0, 0, 0x81, 0x80, 0x00, 0x81, 0x80, 0x00};
  for (const Bytes& bad : {Bytes{0, 0, 0x81}, Bytes{0, 0, 0x81, 0x81, 0x81, 0x81, 1, 1},
                           Bytes{0, 0, 0x81, 0xEA, 0x30, 0x81, 0xEA, 0x30, 0}, noRows}) {
    TMemoryStream s(bad);
    TWBMPImage image;
    EXPECT_THROW(image.LoadFromStream(s), EInvalidGraphic);
  }
  TMemoryStream s(noRows);
  TIEBitmap bitmap;
  EXPECT_THROW(LoadWBMPBitmap(s, bitmap), EInvalidGraphic);
  EXPECT_TRUE(bitmap.IsEmpty());
  // Only type 0 with a fixed header of 0 is a black and white picture: others
  // are refused, not read as one.
  for (const Bytes& other : {Bytes{1, 0, 8, 3, 0xFF, 0, 0}, Bytes{5, 0, 8, 3, 0xFF, 0, 0},
                             Bytes{0x81, 0, 0, 8, 3, 0xFF, 0, 0}, Bytes{0, 0x80, 8, 3, 0xFF, 0, 0}}) {
    TMemoryStream s(other);
    TWBMPImage image;
    EXPECT_THROW(image.LoadFromStream(s), EInvalidGraphic) << int(other[0]) << " " << int(other[1]);
  }
  // Data shorter than the rows: what is missing stays black.
  TMemoryStream shortData(Bytes{0, 0, 8, 3, 0xFF});
  TWBMPImage image;
  image.LoadFromStream(shortData);
  EXPECT_EQ(image.GetFile().Type, 0);
  EXPECT_EQ(image.GetBitmap().Scanline(2)[0], 0);
  EXPECT_EQ(Saved(image), (Bytes{0, 0, 8, 3, 0xFF, 0, 0}));
  try {
    image.SetWidth(3);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Invalid operation: Change size.");
  }
  EXPECT_THROW(image.SetHeight(3), EInvalidGraphicOperation);
}

}  // namespace

}  // namespace readers_wbmpimage_test
