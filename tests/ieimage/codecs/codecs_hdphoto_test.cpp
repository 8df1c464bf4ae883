// HD Photo writer: every pixel form it takes reads alike in jxrlib's own
// tools and here (both ways), black and white with its polarity and without
// loss; EXIF of a camera picture goes into the file's directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "pnmread.h"
#include "tempdir.h"
#include "toolrun.h"

namespace codecs_hdphoto_test {

namespace {

constexpr int kW = 37, kH = 21;  // not whole macroblocks

struct TForm {
  const char* Name;
  TIEPixelFormat Format;
  const char* ImageMagickType;  // how the input of jxrlib's encoder is made
};
const TForm kForms[] = {
    {"black and white", ie1g, "-type bilevel -depth 1"},
    {"8-bit gray", ie8g, "-type grayscale -depth 8"},
    {"16-bit gray", ie16g, "-type grayscale -depth 16"},
    {"24-bit colour", ie24RGB, "-type truecolor -depth 8"},
    {"48-bit colour", ieRGB48, "-type truecolor -depth 16"},
};

// The colour of a pixel of each form, in 16-bit samples.
TRGB48 Expected(TIEPixelFormat format, int x, int y) {
  const auto gray = [](uint16_t v) { return TRGB48{v, v, v}; };
  switch (format) {
    case ie1g: return gray((x / 3 + y) % 2 ? 65535 : 0);
    case ie8g: return gray(uint16_t(((x * 13 + y * 29) & 255) * 257));
    case ie16g: return gray(uint16_t(x * 2111 + y * 977));
    case ie24RGB:
      return TRGB48{uint16_t(((x * 37) & 255) * 257), uint16_t(((y * 53) & 255) * 257),
                    uint16_t(((x * y * 11 + 7) & 255) * 257)};
    default: return TRGB48{uint16_t(x * 1999 + y * 7), uint16_t(y * 3001 + x), uint16_t(x * y * 523 + 11)};
  }
}

void Fill(TIEBitmap& b, TIEPixelFormat format) {
  b.Allocate(kW, kH, format);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TRGB48 c = Expected(format, x, y);
      switch (format) {
        case ie1g: b.SetPixel_ie1g(x, y, c.r != 0); break;
        case ie8g: b.SetPixel_ie8(x, y, uint8_t(c.r >> 8)); break;
        case ie16g: b.SetPixel_ie16g(x, y, c.r); break;
        case ie24RGB: {
          TRGB p;
          p.r = uint8_t(c.r >> 8), p.g = uint8_t(c.g >> 8), p.b = uint8_t(c.b >> 8);
          b.SetPixel_ie24RGB(x, y, p);
          break;
        }
        default: b.SetPixel_ieRGB48(x, y, c); break;
      }
    }
}

// The colour our bitmap holds, in 16-bit samples.
TRGB48 Held(TIEBitmap& b, int x, int y) {
  switch (b.GetPixelFormat()) {
    case ie16g: {
      const uint16_t v = b.GetPixel_ie16g(x, y);
      return TRGB48{v, v, v};
    }
    case ieRGB48: return b.GetPixel_ieRGB48(x, y);
    default: {
      const TRGB c = b.GetPixelAsRGB(x, y);
      return TRGB48{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
    }
  }
}

// A 16-bit P6 picture as the 16-bit samples of its pixels.
TRGB48 PnmAt(const TPnm& pnm, int x, int y) {
  const uint8_t* p = &pnm.Data[(size_t(y) * pnm.Width + x) * 6];
  return TRGB48{uint16_t(p[0] << 8 | p[1]), uint16_t(p[2] << 8 | p[3]), uint16_t(p[4] << 8 | p[5])};
}

std::string Show(const TRGB48& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The share of the pixels (in percent) whose colour differs.
template <class Get> double DifferingPercent(TIEPixelFormat format, Get get, std::string& first) {
  int differing = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (!(get(x, y) == Expected(format, x, y))) {
        if (differing++ == 0)
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + Show(get(x, y)) + " instead of " +
                  Show(Expected(format, x, y));
      }
  return differing * 100.0 / (kW * kH);
}

class HDPhoto : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("JxrDecApp") || !HaveTool("JxrEncApp") || !HaveTool("convert"))
      GTEST_SKIP() << "libjxr-tools or ImageMagick missing";
  }
  TempDir Dir;
};

}  // namespace

// Ours, read by jxrlib's decoder and by ours; black and white is written
// without loss whatever the quality asked.
TEST_F(HDPhoto, OursReadAlikeInJxrlibsDecoderAndHere) {
  for (const TForm& form : kForms) {
    SCOPED_TRACE(form.Name);
    TIEImageIO io;
    Fill(*io.WorkingBitmap(), form.Format);
    io.Params.HDP_LOSSLESS = form.Format != ie1g;  // black and white at the default quality
    io.SaveToFile(Dir.File("ours.wdp"));
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(Succeeds("JxrDecApp -i '" + Dir.File("ours.wdp") + "' -o '" + Dir.File("theirs.tif") + "'"));
    TPnm decoded;
    ASSERT_TRUE(ReadPnm(RunOutput("convert '" + Dir.File("theirs.tif") + "' -depth 16 ppm:-"), decoded));
    ASSERT_EQ(decoded.Width, kW);
    ASSERT_EQ(decoded.Height, kH);
    std::string first;
    EXPECT_EQ(DifferingPercent(form.Format, [&](int x, int y) { return PnmAt(decoded, x, y); }, first), 0) << first;

    TIEImageIO back;
    back.Params.ISNATIVEPIXELFORMAT = true;
    back.LoadFromFile(Dir.File("ours.wdp"));
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.WorkingBitmap()->GetPixelFormat(), form.Format);
    EXPECT_EQ(DifferingPercent(form.Format, [&](int x, int y) { return Held(*back.WorkingBitmap(), x, y); }, first), 0)
        << first;
  }
}

// jxrlib's encoder, lossless, from a TIFF of each form; read here.
TEST_F(HDPhoto, JxrlibsFilesReadHere) {
  for (const TForm& form : kForms) {
    SCOPED_TRACE(form.Name);
    std::string ppm = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n65535\n";
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const TRGB48 c = Expected(form.Format, x, y);
        for (uint16_t v : {c.r, c.g, c.b}) ppm += {char(v >> 8), char(v & 255)};
      }
    std::ofstream(Dir.File("in.ppm"), std::ios::binary) << ppm;
    ASSERT_TRUE(Succeeds("convert '" + Dir.File("in.ppm") + "' " + form.ImageMagickType + " -compress none '" +
                         Dir.File("in.tif") + "' && JxrEncApp -i '" + Dir.File("in.tif") + "' -o '" +
                         Dir.File("theirs.wdp") + "'"));
    TIEImageIO io;
    io.Params.ISNATIVEPIXELFORMAT = true;
    io.LoadFromFile(Dir.File("theirs.wdp"));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), form.Format);
    std::string first;
    EXPECT_EQ(DifferingPercent(form.Format, [&](int x, int y) { return Held(*io.WorkingBitmap(), x, y); }, first), 0)
        << first;
  }
}

// The EXIF of a camera JPEG is in the HD Photo written from it, where
// exiftool finds it, and the file still decodes in jxrlib (whose reader stops
// the program at a text without its closing NUL, as a short Make is); a
// picture without EXIF gets none.
TEST_F(HDPhoto, CameraExifGoesIntoTheFile) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string camera = Dir.File("camera.jpg");
  ASSERT_TRUE(Succeeds("convert -size 40x24 gradient:orange-navy '" + camera +
                       "' && exiftool -q -overwrite_original -Make=Cam -Model='Box 2' "
                       "-DateTimeOriginal='2021:06:07 08:09:10' -ExposureTime=1/250 '" + camera + "'"));
  for (const char* name : {"camera.hdp", "camera.wdp"}) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    io.LoadFromFile(camera);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(io.Params.EXIF_HASEXIF);
    io.Params.HDP_LOSSLESS = true;
    io.SaveToFile(Dir.File(name));
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(RunOutput("exiftool -s -s -s -Make -Model -DateTimeOriginal -ExposureTime '" + Dir.File(name) + "'"),
              "Cam\nBox 2\n2021:06:07 08:09:10\n1/250\n");
    ASSERT_TRUE(Succeeds("JxrDecApp -i '" + Dir.File(name) + "' -o '" + Dir.File("decoded.tif") + "'"));
    TPnm decoded;
    ASSERT_TRUE(ReadPnm(RunOutput("convert '" + Dir.File("decoded.tif") + "' -depth 8 ppm:-"), decoded));
    ASSERT_EQ(decoded.Width, 40);
    for (int y = 0; y < 24; y += 5)
      for (int x = 0; x < 40; x += 7) {
        const TRGB c = io.WorkingBitmap()->GetPixelAsRGB(x, y);
        const uint8_t* p = &decoded.Data[(size_t(y) * 40 + x) * 3];
        ASSERT_TRUE(c.r == p[0] && c.g == p[1] && c.b == p[2]) << x << "," << y;
      }
    TIEImageIO back;
    back.LoadFromFile(Dir.File(name));
    EXPECT_FALSE(back.Aborting);
  }
  TIEImageIO plain;
  Fill(*plain.WorkingBitmap(), ie24RGB);
  plain.SaveToFile(Dir.File("plain.wdp"));
  ASSERT_FALSE(plain.Aborting);
  EXPECT_EQ(RunOutput("exiftool -s -s -s -Make -ExifVersion '" + Dir.File("plain.wdp") + "'"), "");
}

}  // namespace codecs_hdphoto_test
