// TIFF reader: pages written by Go's image library, libtiff and ImageMagick
// against their reference pixels, and hand-made files for the tags, layouts
// and damaged structures the reader must handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "codecs_tiff_testkit.h"
#include "hugeimages.h"
#include "peakmemory.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample.h"
#include "processortime.h"

namespace codecs_tiff_read_test {

using namespace tiff_kit;

namespace {

const std::string kGoData = "/usr/share/gocode/src/golang.org/x/image/testdata/";

// Reference pixels: a PNG beside the file, or ImageMagick's decoding of the file.
struct GoCase {
  const char* File;
  const char* Reference;  // nullptr: the file itself through ImageMagick
  bool Native;            // ISNATIVEPIXELFORMAT
  TIEPixelFormat Format;
};

// A tool's command line, its {src} and {out} replaced by the quoted files.
std::string ToolCommand(std::string command, const std::string& src, const std::string& out) {
  command.replace(command.find("{src}"), 5, "'" + src + "'");
  command.replace(command.find("{out}"), 5, "'" + out + "'");
  return command;
}

}  // namespace

TEST(TiffRead, GoImageTestFilesMatchTheirReferences) {
  if (!std::filesystem::exists(kGoData + "video-001.tiff")) GTEST_SKIP() << "golang-golang-x-image-dev missing";
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const GoCase cases[] = {
      {"blue-purple-pink.lzwcompressed.tiff", "blue-purple-pink.png", false, ie24RGB},
      {"bw-deflate.tiff", "bw-gopher.png", false, ie1g},
      {"bw-packbits.tiff", "bw-gopher.png", false, ie1g},
      {"bw-uncompressed.tiff", "bw-gopher.png", false, ie1g},
      {"bw-gopher_ccittGroup3.tiff", "bw-gopher.png", false, ie1g},
      {"bw-gopher_ccittGroup4.tiff", "bw-gopher.png", false, ie1g},
      {"no_compress.tiff", nullptr, false, ie24RGB},
      {"no_rps.tiff", nullptr, false, ie24RGB},
      {"video-001.tiff", "video-001.png", false, ie24RGB},
      {"video-001-16bit.tiff", "video-001.png", false, ie24RGB},
      {"video-001-16bit.tiff", "video-001.png", true, ieRGB48},
      {"video-001-gray.tiff", nullptr, true, ie8g},
      {"video-001-gray-16bit.tiff", nullptr, false, ie24RGB},
      {"video-001-gray-16bit.tiff", nullptr, true, ie16g},
      {"video-001-paletted.tiff", nullptr, false, ie24RGB},
      {"video-001-paletted.tiff", nullptr, true, ie8p},
      {"video-001-strip-64.tiff", "video-001.png", false, ie24RGB},
      {"video-001-tile-64x64.tiff", "video-001.png", false, ie24RGB},
      {"video-001-uncompressed.tiff", "video-001.png", false, ie24RGB},
  };
  for (const GoCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + (c.Native ? " native" : ""));
    auto l = LoadTiff(FileBytes(kGoData + c.File), [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = c.Native; });
    ASSERT_FALSE(l->Aborted);
    EXPECT_EQ(l->Pages, 1);
    EXPECT_EQ(l->Bitmap.GetPixelFormat(), c.Format);
    std::vector<uint8_t> reference;
    ASSERT_TRUE(MagickRGBA(kGoData + (c.Reference ? c.Reference : c.File), reference));
    // 16-bit gray through 8 bits: our high byte against ImageMagick's rounding.
    const int tolerance = std::string(c.File).find("gray-16bit") != std::string::npos ? 1 : 0;
    EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap, l->Mask.get()), reference), tolerance);
  }
}

// Pages libtiff and ImageMagick write from one source image, every layout
// the reader knows: lossless ones against the source's pixels, JPEG against
// ImageMagick's decoding of the same file, CMYK by its ink values.
TEST(TiffRead, LibtiffAndImageMagickLayoutsDecodeToTheSource) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
  TempDir dir;
  TIEBitmap source;
  Pattern(source, 67, 45);
  WritePPM(source, dir.File("src.ppm"));
  ASSERT_TRUE(Shell("convert '" + dir.File("src.ppm") + "' -compress none '" + dir.File("src.tif") + "'"));
  const std::vector<uint8_t> rgba = ToRGBA(source);
  enum Reference { Source, Magick, Ink };
  struct Case {
    const char* Name;
    const char* Command;  // {src} and {out} are replaced
    Reference Against;
    int Tolerance;
  } cases[] = {
      {"lzw predictor", "tiffcp -c lzw:2 {src} {out}", Source, 0},
      {"deflate predictor", "tiffcp -c zip:2 {src} {out}", Source, 0},
      {"packbits", "tiffcp -c packbits {src} {out}", Source, 0},
      {"planar", "tiffcp -p separate -c lzw {src} {out}", Source, 0},
      {"planar deflate predictor", "tiffcp -p separate -c zip:2 {src} {out}", Source, 0},
      {"tiles", "tiffcp -t -w 16 -l 16 -c zip {src} {out}", Source, 0},
      {"planar tiles", "tiffcp -p separate -t -w 32 -l 16 {src} {out}", Source, 0},
      {"big-endian lzw", "tiffcp -B -c lzw:2 {src} {out}", Source, 0},
      {"rows per strip 7", "tiffcp -r 7 -c packbits {src} {out}", Source, 0},
      {"fill order 2", "tiffcp -f lsb2msb -c lzw {src} {out}", Source, 0},
      {"fill order 2 deflate", "tiffcp -f lsb2msb -c zip:2 {src} {out}", Source, 0},
      {"zstd predictor", "tiffcp -c zstd:2 {src} {out}", Source, 0},
      {"zstd planar tiles", "tiffcp -p separate -t -w 16 -l 32 -c zstd {src} {out}", Source, 0},
      {"lzma", "tiffcp -r 5 -c lzma {src} {out}", Source, 0},
      {"lzma predictor tiles", "tiffcp -t -w 32 -l 16 -c lzma:2 {src} {out}", Source, 0},
      {"fill order 2 deflate, ImageMagick", "convert {src} -define tiff:fill-order=lsb -compress zip {out}", Source, 0},
      {"16-bit big-endian predictor", "convert {src} -depth 16 -endian MSB -define tiff:predictor=2 -compress lzw {out}",
       Source, 0},
      {"16-bit deflate", "convert {src} -depth 16 -compress zip {out}", Source, 0},
      {"associated alpha", "convert {src} -alpha set -define tiff:alpha=associated {out}", Source, 0},
      {"jpeg ycbcr", "tiffcp -r 16 -c jpeg:95 {src} {out}", Magick, 3},
      {"jpeg rgb", "tiffcp -r 16 -c jpeg:r:95 {src} {out}", Magick, 3},
      {"jpeg tiles", "tiffcp -t -w 32 -l 32 -c jpeg:95 {src} {out}", Magick, 3},
      {"cmyk", "convert {src} -colorspace CMYK {out}", Ink, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.File("out.tif"), command = ToolCommand(c.Command, dir.File("src.tif"), out);
    ASSERT_TRUE(Shell(command)) << command;
    auto l = LoadTiff(FileBytes(out), [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = c.Against == Ink; });
    ASSERT_FALSE(l->Aborted);
    std::vector<uint8_t> reference = rgba;
    if (c.Against == Magick) {
      ASSERT_TRUE(MagickRGBA(out, reference));
    }
    if (c.Against != Ink) {
      EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap), reference), c.Tolerance);
      continue;
    }
    ASSERT_EQ(l->Bitmap.GetPixelFormat(), ieCMYK);
    ASSERT_TRUE(Shell("convert '" + out + "' -depth 8 cmyk:'" + out + ".cmyk'"));
    const std::vector<uint8_t> ink = FileBytes(out + ".cmyk");
    std::vector<uint8_t> stored;  // ieCMYK holds 255 - ink
    for (int y = 0; y < l->Bitmap.GetHeight(); ++y)
      for (int x = 0; x < l->Bitmap.GetWidth(); ++x) {
        const TCMYK k = l->Bitmap.GetPixel_ieCMYK(x, y);
        stored.insert(stored.end(), {uint8_t(255 - k.c), uint8_t(255 - k.m), uint8_t(255 - k.y), uint8_t(255 - k.k)});
      }
    EXPECT_EQ(MaxDiff(stored, ink), 0);
  }
}

// JPEG-compressed RGB pages with an alpha sample (libtiff and ImageMagick
// store the four components as they are): colours and alpha come back as
// they went in, within the coding's loss, as libtiff's RGBA reader gives
// them; they were taken for ink values before.
TEST(TiffRead, JPEGPagesWithAlphaKeepColoursAndAlpha) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
  TempDir dir;
  TIEBitmap source;
  Pattern(source, 67, 45);
  std::vector<uint8_t> rgba = ToRGBA(source);
  for (size_t i = 0; i < rgba.size() / 4; ++i) rgba[4 * i + 3] = static_cast<uint8_t>(255 - i % 67 * 3);
  const std::string head = "P7\nWIDTH 67\nHEIGHT 45\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  std::vector<uint8_t> pam(head.begin(), head.end());
  pam.insert(pam.end(), rgba.begin(), rgba.end());
  WriteFile(dir.File("src.pam"), pam);
  ASSERT_TRUE(Shell("convert '" + dir.File("src.pam") + "' -depth 8 -compress lzw '" + dir.File("src.tif") + "'"));
  const struct {
    const char* Name;
    const char* Command;  // {src} and {out} are replaced
  } cases[] = {
      {"libtiff strips", "tiffcp -r 16 -c jpeg:r:95 {src} {out}"},
      {"libtiff tiles", "tiffcp -t -w 32 -l 32 -c jpeg:r:95 {src} {out}"},
      {"ImageMagick", "convert {src} -quality 95 -compress jpeg {out}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir.File("out.tif"), command = ToolCommand(c.Command, dir.File("src.tif"), out);
    ASSERT_TRUE(Shell(command)) << command;
    auto l = LoadTiff(FileBytes(out));
    ASSERT_FALSE(l->Aborted);
    ASSERT_TRUE(l->Mask);
    EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap, l->Mask.get()), rgba), 8);
  }
}

// Gray and palette depths of 1 to 16 bits: every depth is spread over the
// full range, as ImageMagick spreads it.
TEST(TiffRead, EveryGrayAndPaletteDepthDecodes) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  TIEBitmap source;
  Pattern(source, 40, 9);
  WritePPM(source, dir.File("src.ppm"));
  for (const char* options : {"-colorspace Gray -depth 2", "-colorspace Gray -depth 4", "-colorspace Gray -depth 6",
                              "-colorspace Gray -depth 12", "-colorspace Gray -depth 16", "-type Palette -depth 4",
                              "-type Palette -depth 8", "-type Palette -colors 3 -depth 2",
                              "-colorspace Gray -alpha set -depth 8"}) {
    SCOPED_TRACE(options);
    const std::string out = dir.File("out.tif");
    ASSERT_TRUE(Shell(std::string("convert '") + dir.File("src.ppm") + "' " + options + " -compress none '" + out + "'"));
    auto l = LoadTiff(FileBytes(out));
    ASSERT_FALSE(l->Aborted);
    std::vector<uint8_t> reference;
    ASSERT_TRUE(MagickRGBA(out, reference));
    EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap, l->Mask.get()), reference), 1);
  }
}

// Bilevel pages: one rule for Photometric over the fax compressions 2, 3 and
// 4 and the others, as libtiff applies it.
TEST(TiffRead, BilevelPhotometricFollowsLibtiffForEveryCompression) {
  if (!HaveTool("tiffcp") || !HaveTool("tiffset") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  TIEBitmap source;
  Pattern(source, 70, 20);
  WritePPM(source, dir.File("src.ppm"));
  ASSERT_TRUE(Shell("convert '" + dir.File("src.ppm") + "' -threshold 50% -depth 1 -compress Group4 '" +
                  dir.File("bw.tif") + "'"));
  for (const char* compression : {"none", "g3:1d", "g3:2d", "g3:2d:fill", "g4", "packbits", "lzw"})
    for (const char* photometric : {"0", "1"}) {
      SCOPED_TRACE(std::string(compression) + " photometric " + photometric);
      const std::string out = dir.File("out.tif");
      ASSERT_TRUE(Shell("tiffcp -c " + std::string(compression) + " '" + dir.File("bw.tif") + "' '" + out + "'"));
      ASSERT_TRUE(Shell("tiffset -s 262 " + std::string(photometric) + " '" + out + "'"));
      auto l = LoadTiff(FileBytes(out));
      ASSERT_FALSE(l->Aborted);
      EXPECT_EQ(l->Bitmap.GetPixelFormat(), ie1g);
      std::vector<uint8_t> reference;
      ASSERT_TRUE(MagickRGBA(out, reference));
      EXPECT_EQ(MaxDiff(ToRGBA(l->Bitmap), reference), 0);
    }
}

TEST(TiffRead, MultiPageFilesCountAndLoadEveryPage) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  std::vector<std::vector<uint8_t>> pages;
  std::string list;
  for (int i = 0; i < 3; ++i) {
    TIEBitmap b;
    Pattern(b, 10 + i, 5 + 2 * i);
    WritePPM(b, dir.File("p" + std::to_string(i) + ".ppm"));
    ASSERT_TRUE(Shell("convert '" + dir.File("p" + std::to_string(i) + ".ppm") + "' '" + dir.File("p" + std::to_string(i) + ".tif") + "'"));
    list += " '" + dir.File("p" + std::to_string(i) + ".tif") + "'";
    pages.push_back(ToRGBA(b));
  }
  ASSERT_TRUE(Shell("tiffcp -c lzw" + list + " '" + dir.File("multi.tif") + "'"));
  const std::vector<uint8_t> bytes = FileBytes(dir.File("multi.tif"));
  TMemoryStream s(bytes);
  EXPECT_EQ(CountTIFFImages(s), 3);
  EXPECT_EQ(s.Position(), 0);
  for (int i = 0; i < 3; ++i) {
    auto l = LoadTiff(bytes, [&](TIOParamsVals& p) { p.TIFF_IMAGEINDEX = i; });
    ASSERT_FALSE(l->Aborted) << i;
    EXPECT_EQ(l->Params.TIFF_IMAGECOUNT, 3);
    EXPECT_EQ(ToRGBA(l->Bitmap), pages[static_cast<size_t>(i)]) << i;
  }
  auto past = LoadTiff(bytes, [](TIOParamsVals& p) { p.TIFF_IMAGEINDEX = 3; });
  EXPECT_TRUE(past->Aborted);
}

// ---- hand-made files

namespace {

// An 8-bit gray page, width x 1 row, from the given samples.
std::vector<uint8_t> GrayRow(const std::vector<uint8_t>& strip, uint32_t width, uint32_t bits, uint32_t photometric = 1,
                             const std::function<void(TiffBuilder&)>& more = nullptr) {
  return OneStripTiff(width, 1, bits, 1, photometric, 1, strip, more);
}

std::vector<uint8_t> Row8(TIEBitmap& b, int y = 0) {
  std::vector<uint8_t> out;
  for (int x = 0; x < b.GetWidth(); ++x) out.push_back(b.GetPixelAsRGB(x, y).r);
  return out;
}

}  // namespace

TEST(TiffRead, SubByteGrayIsSpreadOverTheFullRange) {
  struct Case {
    uint32_t Bits, Width;
    std::vector<uint8_t> Strip;
    std::vector<uint8_t> Expected;
  } cases[] = {
      {4, 4, {0x0F, 0xF0}, {0, 255, 255, 0}},
      {2, 4, {0x1B}, {0, 85, 170, 255}},
      {3, 3, {0b00111001, 0b00000000}, {36, 219, 73}},  // 1, 6, 2 of 7
      {5, 2, {0b11111010, 0b00000000}, {255, 66}},      // 31, 8 of 31
      {6, 2, {0b10000000, 0b00010000}, {130, 4}},       // 32, 1 of 63
      {7, 2, {0b11111110, 0b00000100}, {255, 2}},       // 127, 1 of 127: the top is white
      {12, 2, {0xFF, 0xF0, 0x08}, {255, 0}},                             // 4095, 8 of 4095
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    auto l = LoadTiff(GrayRow(c.Strip, c.Width, c.Bits));
    ASSERT_FALSE(l->Aborted);
    EXPECT_EQ(Row8(l->Bitmap), c.Expected);
  }
  // WhiteIsZero with the native format: ie8g holding 255 - value.
  auto l = LoadTiff(GrayRow({0, 200}, 2, 8, 0), [](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = true; });
  EXPECT_EQ(l->Bitmap.GetPixelFormat(), ie8g);
  EXPECT_EQ(Row8(l->Bitmap), (std::vector<uint8_t>{255, 55}));
}

TEST(TiffRead, PredictorIsUndoneForEveryCompressionInTheFilesByteOrder) {
  // 16-bit gray 1000, 1001 stored as differences 1000, 1 in each byte order,
  // uncompressed and PackBits (a literal run of the four bytes).
  for (bool big : {false, true})
    for (uint32_t compression : {1u, 32773u}) {
      SCOPED_TRACE(std::to_string(big) + " " + std::to_string(compression));
      std::vector<uint8_t> data = big ? std::vector<uint8_t>{0x03, 0xE8, 0x00, 0x01} : std::vector<uint8_t>{0xE8, 0x03, 0x01, 0x00};
      if (compression == 32773) data.insert(data.begin(), 3);
      auto bytes = OneStripTiff(2, 1, 16, 1, 1, compression, data, [](TiffBuilder& t) { t.Short(317, {2}); }, big);
      auto l = LoadTiff(bytes, [](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = true; });
      ASSERT_FALSE(l->Aborted);
      ASSERT_EQ(l->Bitmap.GetPixelFormat(), ie16g);
      EXPECT_EQ(l->Bitmap.GetPixel_ie16g(0, 0), 1000);
      EXPECT_EQ(l->Bitmap.GetPixel_ie16g(1, 0), 1001);
    }
}

// RGB rows with predictor 2 are summed four pixels at a time: every width
// around that step, and a row long enough for several steps, gives the pixels.
TEST(TiffRead, RGBPredictorRowsOfEveryWidth) {
  for (int width : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 33, 100}) {
    SCOPED_TRACE(width);
    auto value = [](int x, int c) { return static_cast<uint8_t>(x * 37 + c * 91 + x * x); };
    std::vector<uint8_t> data;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) data.push_back(static_cast<uint8_t>(value(x, c) - (x ? value(x - 1, c) : 0)));
    auto bytes = OneStripTiff(width, 1, 8, 3, 2, 1, data, [](TiffBuilder& t) { t.Short(317, {2}); });
    auto l = LoadTiff(bytes);
    ASSERT_FALSE(l->Aborted);
    for (int x = 0; x < width; ++x) {
      const TRGB p = l->Bitmap.GetPixelAsRGB(x, 0);
      ASSERT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{value(x, 0), value(x, 1), value(x, 2)})) << x;
    }
  }
}

// 32-bit samples (unsigned, signed, floating point; gray and RGB) with the
// horizontal predictor, as libtiff writes them (LZW and Deflate, each byte
// order, planes apart, tiles): each sample reads by its value, as the file
// without the predictor gives it (integers by their top 16 bits, signed ones
// offset, floats of 0..1 over the full range). The values differ from pixel
// to pixel in every byte, so the sums carry from byte to byte.
TEST(TiffRead, WideSamplesWithTheHorizontalPredictor) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "libtiff-tools missing";
  TempDir dir;
  constexpr int kWidth = 37, kHeight = 5;
  const auto bits32 = [](int x, int y, int c) { return uint32_t(x) * 2654435761u ^ uint32_t(y * 40503 + c * 977) << 7; };
  const auto unit = [](int x, int y, int c) { return float((x * 37 + y * 11 + c * 53) % 101) / 100.0f; };
  // tiffcp keeps the plane layout of its source (planes apart: a source
  // written so).
  const struct {
    const char* Command;
    bool Planes;
  } commands[] = {{"-c lzw:2", false},    {"-c zip:2", false}, {"-B -c lzw:2", false},
                  {"-L -c zip:2", false}, {"-c zip:2", true},  {"-t -w 16 -l 16 -c lzw:2", false}};
  for (int samples : {1, 3})
    for (int format : {1, 2, 3}) {
      std::vector<uint8_t> strip;
      auto planes = std::vector<std::vector<uint8_t>>(size_t(samples));
      std::vector<uint16_t> want;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          for (int c = 0; c < samples; ++c) {
            uint32_t u = bits32(x, y, c);
            if (format == 3) {
              const float f = unit(x, y, c);
              std::memcpy(&u, &f, 4);
              want.push_back(uint16_t(std::nearbyint(double(f) * 65535)));
            } else {
              want.push_back(uint16_t((format == 2 ? u ^ 0x80000000u : u) >> 16));
            }
            for (int b = 0; b < 4; ++b) {
              strip.push_back(uint8_t(u >> 8 * b));
              planes[size_t(c)].push_back(uint8_t(u >> 8 * b));
            }
          }
      const auto formats = std::vector<uint32_t>(size_t(samples), uint32_t(format));
      const std::string contiguous = dir.File("contiguous.tif"), separate = dir.File("separate.tif");
      WriteFile(contiguous, OneStripTiff(kWidth, kHeight, 32, uint32_t(samples), samples == 3 ? 2 : 1, 1, strip,
                                         [&](TiffBuilder& t) { t.Short(339, formats); }));
      TiffBuilder apart;
      std::vector<uint32_t> offsets, counts;
      for (const auto& plane : planes) {
        offsets.push_back(apart.Blob(plane));
        counts.push_back(uint32_t(plane.size()));
      }
      apart.Directory();
      apart.Long(256, {kWidth});
      apart.Long(257, {kHeight});
      apart.Short(258, std::vector<uint32_t>(size_t(samples), 32));
      apart.Short(259, {1});
      apart.Short(262, {samples == 3 ? 2u : 1u});
      apart.Long(273, offsets);
      apart.Short(277, {uint32_t(samples)});
      apart.Long(278, {kHeight});
      apart.Long(279, counts);
      apart.Short(284, {2});
      apart.Short(339, formats);
      WriteFile(separate, apart.Build());
      for (const auto& [command, apartPlanes] : commands) {
        if (samples == 1 && apartPlanes) continue;
        SCOPED_TRACE(std::to_string(samples) + " samples, format " + std::to_string(format) + ", tiffcp " + command +
                     (apartPlanes ? ", planes apart" : ""));
        const std::string plain = apartPlanes ? separate : contiguous;
        const std::string out = dir.File("predicted.tif");
        ASSERT_TRUE(Shell(std::string("tiffcp ") + command + " '" + plain + "' '" + out + "'"));
        auto l = LoadTiff(FileBytes(out), [](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = true; });
        ASSERT_FALSE(l->Aborted);
        TIEBitmap& b = l->Bitmap;
        ASSERT_EQ(b.GetPixelFormat(), samples == 3 ? ieRGB48 : ie16g);
        std::vector<uint16_t> got;
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x) {
            if (samples == 1) {
              got.push_back(b.GetPixel_ie16g(x, y));
              continue;
            }
            const TRGB48 p = b.GetPixel_ieRGB48(x, y);
            got.insert(got.end(), {p.r, p.g, p.b});
          }
        EXPECT_EQ(got, want);
      }
    }
}

TEST(TiffRead, AssociatedAlphaIsDividedOutAndHeldAtWhite) {
  // 100, 50, 0, alpha 128, and an unspecified fifth sample; then 200 over alpha 100.
  auto bytes = OneStripTiff(2, 1, 8, 5, 2, 1, {100, 50, 0, 128, 7, 200, 10, 20, 100, 9},
                            [](TiffBuilder& t) { t.Short(338, {1, 0}); });
  auto l = LoadTiff(bytes);
  ASSERT_FALSE(l->Aborted);
  ASSERT_TRUE(l->Mask);
  EXPECT_EQ(l->Mask->GetPixel(0, 0), 128);
  EXPECT_EQ(l->Bitmap.GetPixelAsRGB(0, 0), (TRGB{0, 99, 199}));
  EXPECT_EQ(l->Mask->GetPixel(1, 0), 100);
  EXPECT_EQ(l->Bitmap.GetPixelAsRGB(1, 0), (TRGB{51, 25, 255}));
  // The same page read with ignore alpha makes no mask.
  auto ignored = LoadTiff(bytes, nullptr, {.IgnoreAlpha = true});
  EXPECT_FALSE(ignored->Aborted);
  EXPECT_FALSE(ignored->Mask);
}

TEST(TiffRead, TagsFillTheRecord) {
  auto bytes = OneStripTiff(3, 2, 8, 1, 1, 1, std::vector<uint8_t>(6, 9), [](TiffBuilder& t) {
    t.Long(278, {0xFFFFFFFF});
    t.Short(296, {3});
    t.Rational(282, 11811, 100);
    t.Rational(283, 0, 1);
    t.Rational(286, 254, 100);
    t.Ascii(269, "doc");
    t.Ascii(270, "a picture");
    t.Ascii(285, "page");
    t.Short(297, {2, 5});
    t.Short(274, {6});
  });
  auto l = LoadTiff(bytes);
  ASSERT_FALSE(l->Aborted);
  const TIOParamsVals& p = l->Params;
  EXPECT_EQ(p.DPIX, 300);           // 118.11 per centimetre
  EXPECT_EQ(p.DPIY, IEDefaultDPIY);  // 0 takes the default
  EXPECT_NEAR(p.EXIF_XRESOLUTION, 299.9994, 1e-3);
  EXPECT_EQ(p.TIFF_XPOS, 6);
  EXPECT_EQ(p.TIFF_DOCUMENTNAME, "doc");
  EXPECT_EQ(p.TIFF_IMAGEDESCRIPTION, "a picture");
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "a picture");
  EXPECT_EQ(p.TIFF_PAGENAME, "page");
  EXPECT_EQ(p.TIFF_PAGENUMBER, 2);
  EXPECT_EQ(p.TIFF_PAGECOUNT, 5);
  EXPECT_EQ(p.TIFF_ORIENTATION, 6);
  EXPECT_EQ(p.EXIF_ORIENTATION, 6);
  EXPECT_EQ(p.TIFF_BYTEORDER, 1);
  EXPECT_EQ(l->Bitmap.GetHeight(), 2);  // RowsPerStrip 4294967295 is the height
  EXPECT_EQ(l->Bitmap.GetPixelAsRGB(2, 1).r, 9);
}

TEST(TiffRead, CompressionAndPhotometricCodes) {
  const std::pair<uint32_t, int> compressions[] = {{1, 0}, {2, 1}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                                                   {8, 10}, {32773, 8}, {32946, 9}, {34676, 11}};
  for (auto [tag, code] : compressions) {
    auto l = LoadTiff(OneStripTiff(1, 1, 8, 1, 1, tag, {0}), nullptr, {.ParametersOnly = true});
    EXPECT_EQ(l->Params.TIFF_COMPRESSION, code) << tag;
  }
  const ReadMode parameters{.ParametersOnly = true};
  auto g3 = LoadTiff(OneStripTiff(1, 1, 1, 1, 0, 3, {0}, [](TiffBuilder& t) { t.Long(292, {1}); }), nullptr, parameters);
  EXPECT_EQ(g3->Params.TIFF_COMPRESSION, 3);
  auto lab = LoadTiff(OneStripTiff(1, 1, 8, 3, 8, 1, {0, 0, 0}), nullptr, parameters);
  EXPECT_EQ(lab->Params.TIFF_PHOTOMETINTEPRET, 7);
  // A bilevel page marked RGB is WhiteIsZero.
  auto bilevel = LoadTiff(OneStripTiff(8, 1, 1, 1, 2, 1, {0x0F}));
  EXPECT_EQ(bilevel->Params.TIFF_PHOTOMETINTEPRET, 0);
  EXPECT_EQ(bilevel->Bitmap.GetScanline(0)[0], 0xF0);
}

TEST(TiffRead, BigEndianMatchesLittleEndian) {
  auto make = [](bool big) {
    return OneStripTiff(3, 1, 8, 3, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, [](TiffBuilder& t) {
      t.Short(296, {2});
      t.Ascii(305, "maker");
    }, big);
  };
  auto le = LoadTiff(make(false)), be = LoadTiff(make(true));
  ASSERT_FALSE(le->Aborted || be->Aborted);
  EXPECT_EQ(be->Bitmap.GetWidth(), 3);
  EXPECT_EQ(ToRGBA(le->Bitmap), ToRGBA(be->Bitmap));
  EXPECT_EQ(be->Params.TIFF_BYTEORDER, 0);
}

TEST(TiffRead, DirectoryChainsEndAtCyclesAndBadLinks) {
  auto page = [](TiffBuilder& t) {
    const uint32_t at = t.Blob({7});
    t.Directory();
    t.Long(256, {1}), t.Long(257, {1}), t.Short(258, {8}), t.Short(262, {1}), t.Long(273, {at}), t.Long(279, {1});
  };
  {
    SCOPED_TRACE("A -> B -> A");
    TiffBuilder t;
    page(t), page(t);
    t.NextOf(1, 0);
    TMemoryStream s(t.Build());
    EXPECT_EQ(CountTIFFImages(s), 2);
    auto second = LoadTiff(t.Build(), [](TIOParamsVals& p) { p.TIFF_IMAGEINDEX = 1; });
    EXPECT_FALSE(second->Aborted);
    EXPECT_TRUE(LoadTiff(t.Build(), [](TIOParamsVals& p) { p.TIFF_IMAGEINDEX = 2; })->Aborted);
  }
  {
    SCOPED_TRACE("last links to itself");
    TiffBuilder t;
    page(t), page(t);
    t.NextOf(1, 1);
    TMemoryStream s(t.Build());
    EXPECT_EQ(CountTIFFImages(s), 2);
  }
  {
    SCOPED_TRACE("link past the end and below 8");
    for (uint32_t link : {0xFFFFFF00u, 4u}) {
      TiffBuilder t;
      page(t);
      auto bytes = t.Build();
      std::memcpy(&bytes[bytes.size() - 4], &link, 4);
      TMemoryStream s(bytes);
      EXPECT_EQ(CountTIFFImages(s), 1);
    }
  }
  {
    SCOPED_TRACE("an EXIF directory that points at itself");
    TiffBuilder t;
    page(t);
    t.Link(34665, 1);
    t.Directory(false);
    t.Short(34850, {2});
    t.Link(34665, 1);
    auto l = LoadTiff(t.Build());
    EXPECT_FALSE(l->Aborted);
    EXPECT_EQ(l->Params.EXIF_EXPOSUREPROGRAM, 2);
  }
}

TEST(TiffRead, SubImagesAndTiles) {
  // Page 0 is a 1 x 1 preview; SubIFDs holds the 2 x 1 image.
  TiffBuilder u;
  const uint32_t s0 = u.Blob({5}), s1 = u.Blob({10, 20});
  u.Directory();
  u.Long(256, {1}), u.Long(257, {1}), u.Short(258, {8}), u.Short(262, {1}), u.Long(273, {s0}), u.Long(279, {1});
  u.Link(330, 1);
  u.Directory(false);
  u.Long(256, {2}), u.Long(257, {1}), u.Short(258, {8}), u.Short(262, {1}), u.Long(273, {s1}), u.Long(279, {2});
  auto l = LoadTiff(u.Build(), [](TIOParamsVals& p) { p.TIFF_SUBINDEX = 0; });
  ASSERT_FALSE(l->Aborted);
  EXPECT_EQ(l->Bitmap.GetWidth(), 2);
  EXPECT_EQ(Row8(l->Bitmap), (std::vector<uint8_t>{10, 20}));

  // Four 2 x 2 tiles of a 3 x 3 image; tile 3 alone lands at the top left.
  TiffBuilder tiles;
  std::vector<uint32_t> offsets;
  for (uint8_t i = 0; i < 4; ++i) offsets.push_back(tiles.Blob({uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(10 * i + 3)}));
  tiles.Directory();
  tiles.Long(256, {3}), tiles.Long(257, {3}), tiles.Short(258, {8}), tiles.Short(262, {1});
  tiles.Long(322, {2}), tiles.Long(323, {2}), tiles.Long(324, offsets), tiles.Long(325, {4, 4, 4, 4});
  const auto tiled = tiles.Build();
  auto all = LoadTiff(tiled);
  ASSERT_FALSE(all->Aborted);
  EXPECT_EQ(Row8(all->Bitmap, 0), (std::vector<uint8_t>{0, 1, 10}));
  EXPECT_EQ(Row8(all->Bitmap, 2), (std::vector<uint8_t>{20, 21, 30}));
  auto one = LoadTiff(tiled, [](TIOParamsVals& p) { p.TIFF_GETTILE = 3; });
  ASSERT_FALSE(one->Aborted);
  EXPECT_EQ(one->Bitmap.GetWidth(), 2);
  EXPECT_EQ(Row8(one->Bitmap, 1), (std::vector<uint8_t>{32, 33}));
  EXPECT_TRUE(LoadTiff(tiled, [](TIOParamsVals& p) { p.TIFF_GETTILE = 4; })->Aborted);
}

// Structures that do not add up are refused or bounded, never read past.
TEST(TiffRead, DamagedStructuresFailCleanly) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Aborts;
  } cases[] = {
      {"bits per sample differ", OneStripTiff(1, 1, 8, 3, 2, 1, {1, 2, 3}, [](TiffBuilder& t) { t.Short(258, {8, 8, 16}); }), true},
      {"palette without ColorMap", OneStripTiff(2, 1, 8, 1, 3, 1, {0, 1}), true},
      {"unknown compression", OneStripTiff(2, 1, 8, 1, 1, 50000, {0, 1}), true},
      {"width 0", OneStripTiff(0, 1, 8, 1, 1, 1, {0}), true},
      {"no strips", [] {
         TiffBuilder t;
         t.Directory();
         t.Long(256, {2}), t.Long(257, {2}), t.Short(258, {8}), t.Short(262, {1});
         return t.Build();
       }(), true},
      {"strip offset past the end", OneStripTiff(2, 2, 8, 1, 1, 1, {1, 2, 3, 4}, [](TiffBuilder& t) { t.Long(273, {0x7FFFFFF0}); }), false},
      {"byte count past the end", OneStripTiff(2, 2, 8, 1, 1, 32773, {1, 2}, [](TiffBuilder& t) { t.Long(279, {0x7FFFFFF0}); }), false},
      {"truncated LZW strip", OneStripTiff(64, 64, 8, 1, 1, 5, {0x80, 0x00}), false},
      {"damaged Deflate strip", OneStripTiff(8, 8, 8, 1, 1, 8, {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), true},
      {"short ColorMap", OneStripTiff(2, 1, 8, 1, 3, 1, {0, 255}, [](TiffBuilder& t) { t.Short(320, {65535, 0, 0}); }), false},
      {"20 samples", OneStripTiff(1, 1, 8, 20, 2, 1, std::vector<uint8_t>(20, 1)), false},
      {"40 samples", OneStripTiff(1, 1, 8, 40, 2, 1, std::vector<uint8_t>(40, 1)), true},
      {"predictor with 4-bit samples", OneStripTiff(2, 1, 4, 1, 1, 1, {0x12}, [](TiffBuilder& t) { t.Short(317, {2}); }), true},
      {"huge rows per strip and tiles", OneStripTiff(3, 3, 8, 1, 1, 1, std::vector<uint8_t>(9, 1), [](TiffBuilder& t) {
         t.Long(322, {0x7FFFFFFF});
         t.Long(323, {1});
       }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto l = LoadTiff(c.Bytes);
    EXPECT_EQ(l->Aborted, c.Aborts);
    // Whatever was decoded, rows hold defined values.
    if (!l->Bitmap.IsEmpty()) ToRGBA(l->Bitmap);
  }
}

// Many strips without byte counts, all pointing into one long stretch of the
// file: each is read only as far as its rows can need, not to the end.
TEST(TiffRead, StripsWithoutByteCountsAreBounded) {
  constexpr uint32_t kStrips = 100000;
  TiffBuilder t;
  const uint32_t at = t.Blob({0xFD, 0x7F});  // PackBits: four bytes of 0x7F
  t.Directory();
  t.Long(256, {4}), t.Long(257, {kStrips}), t.Short(258, {8}), t.Short(259, {32773}), t.Short(262, {1});
  t.Long(273, std::vector<uint32_t>(kStrips, at)), t.Long(278, {1});
  auto l = LoadTiff(t.Build());
  ASSERT_FALSE(l->Aborted);
  ASSERT_EQ(l->Bitmap.GetHeight(), static_cast<int>(kStrips));
  EXPECT_EQ(Row8(l->Bitmap, 0), (std::vector<uint8_t>(4, 0x7F)));
  EXPECT_EQ(Row8(l->Bitmap, kStrips - 1), (std::vector<uint8_t>(4, 0x7F)));
}

// A header may claim any size: a page its strips cannot come near filling is
// refused before anything is allocated, while a highly compressed page whose
// data do fill it still loads.
TEST(TiffRead, PagesTheirDataCannotFillAreRefused) {
  std::vector<uint8_t> blankRow;  // PackBits: 70 runs of 128 zeros, then 40
  for (int i = 0; i < 70; ++i) blankRow.insert(blankRow.end(), {0x81, 0x00});
  blankRow.insert(blankRow.end(), {0xD9, 0x00});
  std::vector<uint8_t> blank;
  for (int y = 0; y < 9000; ++y) blank.insert(blank.end(), blankRow.begin(), blankRow.end());
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Aborts;
  } cases[] = {
      {"100000 x 100000 with one byte", OneStripTiff(100000, 100000, 8, 1, 1, 1, {0}), true},
      {"20000 x 20000 RGB, LZW, 64 bytes", OneStripTiff(20000, 20000, 8, 3, 2, 5, std::vector<uint8_t>(64, 0x80)), true},
      {"20000 x 20000, Deflate, a byte count past the end",
       OneStripTiff(20000, 20000, 8, 1, 1, 8, {0x78, 0x9C, 0x03, 0x00}, [](TiffBuilder& t) { t.Long(279, {0x7FFFFFF0}); }),
       true},
      {"30000 x 30000 fax, 100 bytes", OneStripTiff(30000, 30000, 1, 1, 0, 4, std::vector<uint8_t>(100, 0)), true},
      {"9000 x 9000 blank, PackBits", OneStripTiff(9000, 9000, 8, 1, 1, 32773, blank), false},
  };
  // The yardstick of a refusal: a blank page of 3000 x 3000 that loads.
  std::vector<uint8_t> smallRow, small;  // PackBits: 23 runs of 128 zeros, then 56
  for (int i = 0; i < 23; ++i) smallRow.insert(smallRow.end(), {0x81, 0x00});
  smallRow.insert(smallRow.end(), {0xC9, 0x00});
  for (int y = 0; y < 3000; ++y) small.insert(small.end(), smallRow.begin(), smallRow.end());
  const std::vector<uint8_t> loads = OneStripTiff(3000, 3000, 8, 1, 1, 32773, small);
  ASSERT_FALSE(LoadTiff(loads)->Aborted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto l = LoadTiff(c.Bytes);
    EXPECT_EQ(l->Aborted, c.Aborts);
    if (c.Aborts) {
      EXPECT_TRUE(l->Bitmap.IsEmpty());
      // A refusal costs less than the blank page that loads (read in turns
      // with it); a page of the size claimed, made, tens of times that.
      const TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { LoadTiff(c.Bytes); }); },
                                            [&] { return SecondsOf([&] { LoadTiff(loads); }); });
      EXPECT_LT(costs.Work, costs.Reference) << costs;
    }
  }
}

// One Deflate strip of a whole gray page is inflated into the page's rows as
// it goes: the decode takes little beyond the picture, in the page's own
// format (ie8g) as in the 24 bits of the default.
TEST(TiffRead, ADeflateStripInflatesIntoThePicture) {
  const std::vector<uint8_t> file = hugeimages::MakeTIFF(4096, 1);
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "24 bits");
    std::string delivered;
    const TPeakMemory peak = MeasurePeakMemory(
        [&] {
          auto l = LoadTiff(file, [&](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = native; });
          if (l->Aborted) return std::string("aborted");
          TIEBitmap& b = l->Bitmap;
          bool same = true;
          for (int y = 0; y < b.GetHeight(); y += 1021)
            for (int x = 0; x < b.GetWidth(); x += 7)
              same = same && b.GetPixelAsRGB(x, y).g == hugeimages::Level(uint64_t(y), uint64_t(x));
          return std::to_string(b.GetPixelFormat()) + " " + std::to_string(b.GetRowLen() * b.GetHeight()) +
                 (same ? " same" : " differs");
        },
        &delivered);
    ASSERT_TRUE(peak.Ran);
    std::istringstream fields(delivered);
    int format = 0;
    int64_t bytes = 0;
    std::string pixels;
    fields >> format >> bytes >> pixels;
    EXPECT_EQ(format, native ? ie8g : ie24RGB);
    EXPECT_EQ(pixels, "same");
    if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, bytes * 3 / 2 + (int64_t(8) << 20)) << bytes; }
  }
}

TEST(TiffRead, ParametersOnlyAndThumbnailModes) {
  // A JPEG-compressed page read for its parameters allocates nothing.
  auto jpeg = LoadTiff(OneStripTiff(300, 200, 8, 3, 6, 7, {0xFF, 0xD8}), nullptr, {.ParametersOnly = true});
  EXPECT_FALSE(jpeg->Aborted);
  EXPECT_TRUE(jpeg->Bitmap.IsEmpty());
  EXPECT_EQ(jpeg->Params.WIDTH, 300);
  EXPECT_EQ(jpeg->Params.TIFF_COMPRESSION, 7);
  // Thumbnail mode refuses more than 400 pixels.
  const ReadMode thumbnail{.IgnoreAlpha = true, .Thumbnail = true};
  EXPECT_TRUE(LoadTiff(OneStripTiff(401, 1, 8, 1, 1, 1, std::vector<uint8_t>(401, 1)), nullptr, thumbnail)->Aborted);
  auto fits = LoadTiff(OneStripTiff(400, 1, 8, 1, 1, 1, std::vector<uint8_t>(400, 1)), nullptr, thumbnail);
  EXPECT_FALSE(fits->Aborted);
  EXPECT_EQ(fits->Bitmap.GetWidth(), 400);
}

// A TIFF stream read at a position P > 0 with relative offsets counts every
// directory, the EXIF one included, from P.
TEST(TiffRead, RelativeOffsetsReachTheExifDirectory) {
  TiffBuilder t;
  const uint32_t at = t.Blob({42});
  t.Directory();
  t.Long(256, {1}), t.Long(257, {1}), t.Short(258, {8}), t.Short(262, {1}), t.Long(273, {at}), t.Long(279, {1});
  t.Link(34665, 1);
  t.Directory(false);
  t.Short(34850, {3});          // ExposureProgram
  t.Rational(33434, 1, 250);    // ExposureTime
  std::vector<uint8_t> bytes(100, 0xAB);
  const auto tiff = t.Build();
  bytes.insert(bytes.end(), tiff.begin(), tiff.end());
  auto l = LoadTiff(bytes, nullptr, {.At = 100});
  ASSERT_FALSE(l->Aborted);
  EXPECT_EQ(Row8(l->Bitmap), std::vector<uint8_t>{42});
  EXPECT_TRUE(l->Params.EXIF_HASEXIF);
  EXPECT_EQ(l->Params.EXIF_EXPOSUREPROGRAM, 3);
  EXPECT_DOUBLE_EQ(l->Params.EXIF_EXPOSURETIME, 1.0 / 250);
}

// Strips are decoded on several workers at once: an LZW or uncompressed file
// of libtiff's with many strips (with and without alpha) gives the same
// pixels, alpha and outcome as one strip after another, also when a strip in
// the middle of the LZW file is broken (the rows from the break on are then
// left zero and the load fails).
TEST(TiffRead, StripsDecodedSideBySideGiveWhatOneAfterAnotherGives) {
  TempDir dir;
  TIEBitmap source;
  Pattern(source, 97, 61);
  WritePPM(source, dir.File("in.ppm"));
  ASSERT_TRUE(Shell("convert '" + dir.File("in.ppm") + "' '" + dir.File("rgb.tif") + "' && convert '" +
                    dir.File("in.ppm") + "' -alpha set -channel A -fx 'i/w' '" + dir.File("rgba.tif") + "'"));
  for (const std::string compression : {"lzw:2", "none"})
  for (const char* name : {"rgb", "rgba"}) {
    const std::string lzw = dir.File(std::string(name) + "_coded.tif");
    ASSERT_TRUE(Shell("tiffcp -r 3 -c " + compression + " '" + dir.File(std::string(name) + ".tif") + "' '" + lzw + "'"));
    std::vector<uint8_t> file = FileBytes(lzw);
    // The strip offsets (tag 273, LONG values in the little-endian file).
    auto u16 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<uint32_t> offsets, counts;
    const size_t ifd = u32(4);
    for (uint32_t i = 0; i < u16(ifd); ++i) {
      const size_t e = ifd + 2 + 12 * i;
      std::vector<uint32_t>* values = u16(e) == 273 ? &offsets : u16(e) == 279 ? &counts : nullptr;
      if (!values) continue;
      const uint32_t n = u32(e + 4), size = u16(e + 2) == 3 ? 2 : 4;
      const size_t at = n * size <= 4 ? e + 8 : u32(e + 8);
      for (uint32_t k = 0; k < n; ++k) values->push_back(size == 2 ? u16(at + 2 * k) : u32(at + 4 * k));
    }
    ASSERT_EQ(offsets.size(), 21u);
    std::vector<uint8_t> broken = file;  // strip 9 (rows 27 to 29) made of codes beyond the table
    std::fill_n(broken.begin() + offsets[9], counts[9], 0xFF);
    for (const std::vector<uint8_t>* bytes : {&file, &broken}) {
      if (compression == "none" && bytes == &broken) continue;  // 0xFF bytes are pixels there
      SCOPED_TRACE(compression + ", " + name + (bytes == &file ? "" : ", broken"));
      IESetResampleWorkers(1);
      auto serial = LoadTiff(*bytes);
      IESetResampleWorkers(4);
      auto parallel = LoadTiff(*bytes);
      IESetResampleWorkers(0);
      EXPECT_EQ(parallel->Aborted, bytes == &broken);
      EXPECT_EQ(serial->Aborted, parallel->Aborted);
      EXPECT_EQ(ToRGBA(serial->Bitmap, serial->Mask.get()), ToRGBA(parallel->Bitmap, parallel->Mask.get()));
      if (bytes == &file) {
        EXPECT_EQ(MaxDiff(ToRGBA(parallel->Bitmap), ToRGBA(source)), 0);
      } else {
        EXPECT_EQ(parallel->Bitmap.GetPixelAsRGB(50, 26), source.GetPixelAsRGB(50, 26));
        EXPECT_EQ(parallel->Bitmap.GetPixelAsRGB(50, 40), (TRGB{0, 0, 0}));
      }
    }
  }
}

}  // namespace codecs_tiff_read_test
