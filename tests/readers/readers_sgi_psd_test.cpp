// SGI and Photoshop readers against ImageMagick's files and reading.
#include <gtest/gtest.h>

#include "readers/psd.h"
#include "readers/sgi.h"
#include "readers_fixtures.h"
#include "tempdir.h"

namespace readers_sgi_psd_test {

namespace {

using namespace readers_test;

template <class T>
Bytes LoadRGB(const std::string& path, bool alpha = false, TPixelFormat* format = nullptr) {
  T graphic;
  graphic.LoadFromFile(path);
  TBitmap b;
  graphic.AssignTo(b);
  if (format) *format = b.PixelFormat();
  return BitmapRGB(b, alpha);
}

struct FormCase {
  const char* Name;
  int Samples;  // of the source picture
  const char* Options;
  TPixelFormat Format;
};

// Each form ImageMagick writes: channels 1, 3 and 4, 8 and 16 bits, raw and
// run-length coded. Our pixels equal the source's (16-bit files: the high
// bytes, which are the source's bytes) and, for 8-bit files, ImageMagick's
// reading (it misreads the white of its own 16-bit gray files).
TEST(SGIReader, EveryFormImageMagickWritesReadsAsTheOracle) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const FormCase cases[] = {
      {"gray_rle", 1, "-compress RLE", pf8bit},       {"gray_raw", 1, "-compress None", pf8bit},
      {"gray16_raw", 1, "-depth 16 -compress None", pf8bit},
      {"gray16_rle", 1, "-depth 16 -compress RLE", pf8bit},
      {"rgb_rle", 3, "-compress RLE", pf24bit},       {"rgb_raw", 3, "-compress None", pf24bit},
      {"rgb16_raw", 3, "-depth 16 -compress None", pf24bit},
      {"rgb16_rle", 3, "-depth 16 -compress RLE", pf24bit},
      {"rgba_rle", 4, "-compress RLE", pf32bit},      {"rgba16_raw", 4, "-depth 16 -compress None", pf32bit},
  };
  TempDir dir;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Picture p = Pattern(7, 5, c.Samples);
    const std::string source = dir.File(std::string(c.Name) + (c.Samples == 4 ? ".pam" : c.Samples == 1 ? ".pgm" : ".ppm"));
    const std::string sgi = dir.File(std::string(c.Name) + ".sgi");
    WriteNetpbm(source, p);
    ASSERT_TRUE(Succeeds("convert '" + source + "' " + c.Options + " '" + sgi + "'"));
    TPixelFormat format;
    const bool alpha = c.Samples == 4;
    const Bytes ours = LoadRGB<TSGIGraphic>(sgi, alpha, &format);
    EXPECT_EQ(format, c.Format);
    EXPECT_EQ(ours, PictureRGB(p, alpha));
    if (!std::strstr(c.Options, "16")) {
      EXPECT_EQ(ours, OracleRGB(sgi, alpha));
    }
  }
}

Bytes SGIHeader(int storage, int bytes, int width, int height, int channels) {
  Bytes h(512, 0);
  h[0] = 0x01, h[1] = 0xDA, h[2] = static_cast<uint8_t>(storage), h[3] = static_cast<uint8_t>(bytes);
  h[5] = static_cast<uint8_t>(channels < 3 ? 2 : 3);
  h[6] = static_cast<uint8_t>(width >> 8), h[7] = static_cast<uint8_t>(width);
  h[8] = static_cast<uint8_t>(height >> 8), h[9] = static_cast<uint8_t>(height);
  h[11] = static_cast<uint8_t>(channels);
  return h;
}

TEST(SGIReader, TwoChannelsShowTheFirstAsGrayBottomRowFirst) {
  TempDir dir;
  Bytes file = SGIHeader(0, 1, 2, 2, 2);
  // Channel 0: file row 0 (the bottom) 10 20, row 1 30 40; channel 1 (alpha) ignored.
  for (uint8_t v : {10, 20, 30, 40, 99, 99, 99, 99}) file.push_back(v);
  WriteBytes(dir.File("g.bw"), file);
  TPixelFormat format;
  const Bytes rgb = LoadRGB<TSGIGraphic>(dir.File("g.bw"), false, &format);
  EXPECT_EQ(format, pf8bit);
  EXPECT_EQ(rgb, (Bytes{30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}));
}

TEST(SGIReader, RunLengthRowsEndingAtTheEndOfTheFileLoad) {
  // One 16-bit channel, one row whose packed bytes are the last of the file:
  // exactly its byte count is read.
  TempDir dir;
  Bytes file = SGIHeader(1, 2, 3, 1, 1);
  const Bytes packed{0x00, 0x83, 0x12, 0x34, 0x34, 0x56, 0x56, 0x78, 0x00, 0x00};
  for (uint32_t v : {520u, static_cast<uint32_t>(packed.size())})
    for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<uint8_t>(v >> s));
  file.insert(file.end(), packed.begin(), packed.end());
  WriteBytes(dir.File("r.sgi"), file);
  EXPECT_EQ(LoadRGB<TSGIGraphic>(dir.File("r.sgi")), (Bytes{0x12, 0x12, 0x12, 0x34, 0x34, 0x34, 0x56, 0x56, 0x56}));
}

TEST(SGIReader, DamagedFilesFailCleanly) {
  TempDir dir;
  struct Case {
    const char* Name;
    Bytes File;
  };
  Bytes huge = SGIHeader(0, 1, 65535, 65535, 3);
  huge.resize(600);
  Bytes tables = SGIHeader(1, 1, 100, 60000, 4);  // tables longer than the file
  const Case cases[] = {{"empty", {}}, {"magic", Bytes(600, 7)}, {"huge", huge}, {"tables", tables},
                        {"channels", SGIHeader(0, 1, 2, 2, 0)}, {"bytes", SGIHeader(0, 3, 2, 2, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(dir.File("d.sgi"), c.File);
    TSGIGraphic graphic;
    EXPECT_THROW(graphic.LoadFromFile(dir.File("d.sgi")), Exception);
  }
  // The message of a wrong signature names the format.
  WriteBytes(dir.File("m.sgi"), Bytes(600, 7));
  TSGIGraphic graphic;
  try {
    graphic.LoadFromFile(dir.File("m.sgi"));
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.");
  }
}

TEST(PSDReader, MergedImageOfEveryFormImageMagickWrites) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    const char* Name;
    int Samples;
    const char* Options;
    TPixelFormat Format;
    int Tolerance;
  };
  const Case cases[] = {
      {"rgb_rle", 3, "-compress RLE", pf24bit, 0},
      {"rgb_raw", 3, "-compress None", pf24bit, 0},
      {"rgb16_rle", 3, "-depth 16 -compress RLE", pf24bit, 0},
      {"rgb16_raw", 3, "-depth 16 -compress None", pf24bit, 0},
      {"rgba_rle", 4, "-compress RLE", pf32bit, 0},
      {"gray_rle", 1, "-compress RLE", pf8bit, 0},
      {"gray16_raw", 1, "-depth 16 -compress None", pf8bit, 0},
      {"cmyk_rle", 3, "-colorspace CMYK -compress RLE", pf24bit, 1},
      {"palette", 3, "-type Palette -compress None", pf8bit, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Picture p = Pattern(9, 4, c.Samples);
    const std::string source = dir.File(std::string(c.Name) + (c.Samples == 4 ? ".pam" : c.Samples == 1 ? ".pgm" : ".ppm"));
    const std::string psd = dir.File(std::string(c.Name) + ".psd");
    WriteNetpbm(source, p);
    ASSERT_TRUE(Succeeds("convert '" + source + "' " + c.Options + " '" + psd + "'"));
    TPixelFormat format;
    const bool alpha = c.Samples == 4;
    const Bytes ours = LoadRGB<TPSDGraphic>(psd, alpha, &format);
    EXPECT_EQ(format, c.Format);
    // CMYK against ImageMagick's own conversion back, the quantised palette
    // image against PIL (ImageMagick refuses it), the others against the source.
    if (c.Tolerance > 0) {
      EXPECT_LE(MaxDifference(ours, OracleRGB(psd + "[0]", alpha)), c.Tolerance);
    } else if (c.Format == pf8bit && c.Samples == 3) {  // quantised: the file's palette, as PIL reads it
      if (!PythonWithPIL().empty()) {
        EXPECT_EQ(ours, PILRGB(psd));
      }
    } else {
      EXPECT_EQ(ours, PictureRGB(p, alpha));
    }
  }
}

TEST(PSDReader, UnsupportedModesAndMissingChannelsRaise) {
  TempDir dir;
  const auto header = [](uint16_t channels, uint16_t mode) {
    Bytes h{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(channels), 0, 0, 0, 2, 0, 0, 0, 2,
            0, 8, 0, static_cast<uint8_t>(mode)};
    for (int i = 0; i < 12; ++i) h.push_back(0);  // three empty sections
    h.push_back(0);
    h.push_back(0);  // raw
    h.resize(h.size() + 4 * 4 * channels, 128);
    return h;
  };
  for (const auto& [channels, mode] : {std::pair{3, 5}, std::pair{3, 6}, std::pair{2, 3}, std::pair{3, 4}}) {
    SCOPED_TRACE(mode);
    WriteBytes(dir.File("m.psd"), header(static_cast<uint16_t>(channels), static_cast<uint16_t>(mode)));
    TPSDGraphic graphic;
    try {
      graphic.LoadFromFile(dir.File("m.psd"));
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Invalid color format in PSD or PDD file.");
    }
  }
  // A well-formed 2 x 2 RGB file loads.
  WriteBytes(dir.File("ok.psd"), header(3, 3));
  TPSDGraphic graphic;
  graphic.LoadFromFile(dir.File("ok.psd"));
  EXPECT_EQ(graphic.Width(), 2);
}

}  // namespace

}  // namespace readers_sgi_psd_test
