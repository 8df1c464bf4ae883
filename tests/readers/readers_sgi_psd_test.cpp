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

// PIL's files (uncompressed, 8 and 16 bits, 1, 3 and 4 channels) and
// netpbm's (pnmtosgi, run-length coded by default) read to their sources.
TEST(SGIReader, FilesOfPILAndNetpbmRead) {
  const std::string& python = PythonWithPIL();
  if (python.empty() || !HaveTool("pnmtosgi")) GTEST_SKIP() << "PIL or netpbm missing";
  TempDir dir;
  const std::string pil = python + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'SGI'";
  const struct {
    const char* Name;
    int Samples;
    std::string Command;  // from SOURCE to SGI
  } cases[] = {
      {"pil_l", 1, pil + ")\""},           {"pil_rgb", 3, pil + ")\""},
      {"pil_rgba", 4, pil + ")\""},        {"pil_l16", 1, pil + ", bpc=2)\""},
      {"pil_rgb16", 3, pil + ", bpc=2)\""},
      {"netpbm_rle", 3, "sh -c 'pnmtosgi \"$0\" > \"$1\"'"},
      {"netpbm_gray", 1, "sh -c 'pnmtosgi -verbatim \"$0\" > \"$1\"'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Picture p = Pattern(9, 4, c.Samples);
    const std::string source = dir.File(std::string(c.Name) + (c.Samples == 4 ? ".pam" : c.Samples == 1 ? ".pgm" : ".ppm"));
    const std::string sgi = dir.File(std::string(c.Name) + ".sgi");
    WriteNetpbm(source, p);
    if (c.Samples == 4) { ASSERT_TRUE(Succeeds("convert '" + source + "' PNG32:'" + source + ".png'")); }
    ASSERT_TRUE(Succeeds(c.Command + " '" + source + (c.Samples == 4 ? ".png" : "") + "' '" + sgi + "'"));
    // PIL's 16-bit samples are the 8-bit ones shifted up, which the colour
    // manager's truncating reduction (v x 255 / 65535) takes one level down.
    EXPECT_LE(MaxDifference(LoadRGB<TSGIGraphic>(sgi, c.Samples == 4), PictureRGB(p, c.Samples == 4)),
              std::strstr(c.Name, "16") ? 1 : 0);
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

// One 8-bit channel of 8192 x 8200 pixels (above what is allocated without
// weighing the data) in runs of 127 (two bytes each): every row, or only the
// first with every table entry pointing at it (at = 0: where the data would
// be), or every entry pointing at where the file ends (at = 1).
Bytes RunRowsSGI(bool everyRow, int at = 0) {
  constexpr int kW = 8192, kH = 8200;
  Bytes file = SGIHeader(1, 1, kW, kH, 1);
  Bytes row;
  for (int left = kW; left > 0; left -= 127) row.insert(row.end(), {static_cast<uint8_t>(std::min(left, 127)), 77});
  row.push_back(0);
  const uint32_t rowsAt = 512 + 8 * kH + at * static_cast<uint32_t>(row.size());
  for (int y = 0; y < kH; ++y) AppendBE(file, rowsAt + (everyRow ? y * static_cast<uint32_t>(row.size()) : 0), 4);
  for (int y = 0; y < kH; ++y) AppendBE(file, static_cast<uint32_t>(row.size()), 4);
  for (int y = 0; y < (everyRow ? kH : 1); ++y) file.insert(file.end(), row.begin(), row.end());
  return file;
}

// Rows may share their data: a 66 KB file whose table points every row at
// one row of runs is whole and loads. The same table pointing past the end
// leaves rows without data: weighed by the runs each row would need, it is
// refused before the 67 MB image is made.
TEST(SGIReader, RowsSharingTheirDataLoad) {
  TempDir dir;
  for (bool everyRow : {false, true}) {
    SCOPED_TRACE(everyRow);
    WriteBytes(dir.File("rows.bw"), RunRowsSGI(everyRow));
    TSGIGraphic graphic;
    graphic.LoadFromFile(dir.File("rows.bw"));
    ASSERT_EQ(graphic.Bitmap().Width(), 8192);
    ASSERT_EQ(graphic.Bitmap().Height(), 8200);
    EXPECT_EQ(graphic.Bitmap().Scanline(0)[8191], 77);
    EXPECT_EQ(graphic.Bitmap().Scanline(8199)[0], 77);
  }
  WriteBytes(dir.File("missing.bw"), RunRowsSGI(false, 1));
  TSGIGraphic refused;
  EXPECT_THROW(refused.LoadFromFile(dir.File("missing.bw")), EInvalidGraphic);

  // Rows shared across rows and channels read as ImageMagick reads them.
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  constexpr int kW = 300, kH = 6;
  Bytes file = SGIHeader(1, 1, kW, kH, 3);
  const Bytes even{127, 10, 127, 10, 46, 10, 0}, odd{0x83, 1, 2, 3, 127, 200, 127, 200, 43, 200, 0};
  const uint32_t rowsAt = 512 + 3 * kH * 8;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < kH; ++y) AppendBE(file, y % 2 ? rowsAt + static_cast<uint32_t>(even.size()) : rowsAt, 4);
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < kH; ++y) AppendBE(file, static_cast<uint32_t>(y % 2 ? odd.size() : even.size()), 4);
  file.insert(file.end(), even.begin(), even.end());
  file.insert(file.end(), odd.begin(), odd.end());
  WriteBytes(dir.File("shared.sgi"), file);
  const Bytes ours = LoadRGB<TSGIGraphic>(dir.File("shared.sgi"));
  EXPECT_EQ(ours, OracleRGB(dir.File("shared.sgi")));
  EXPECT_EQ((Bytes(ours.begin(), ours.begin() + 4)), (Bytes{1, 1, 1, 2}));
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
  Bytes channels256 = SGIHeader(0, 1, 2, 2, 0), channels65535 = SGIHeader(0, 1, 2, 2, 255);
  channels256[10] = 1;
  channels65535[10] = 255;
  const Case cases[] = {{"empty", {}}, {"magic", Bytes(600, 7)}, {"huge", huge}, {"tables", tables},
                        {"channels", SGIHeader(0, 1, 2, 2, 0)}, {"bytes", SGIHeader(0, 3, 2, 2, 1)},
                        {"256 channels", channels256}, {"65535 channels", channels65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(dir.File("d.sgi"), c.File);
    TSGIGraphic graphic;
    EXPECT_THROW(graphic.LoadFromFile(dir.File("d.sgi")), Exception);
  }
  // Headers no converter takes (no channel, more than 255, samples of 3
  // bytes) are refused with the format's message before anything is made.
  for (const Case& c : {cases[4], cases[5], cases[6], cases[7]}) {
    SCOPED_TRACE(c.Name);
    Bytes file = c.File;
    file.resize(file.size() + 64, 0);
    WriteBytes(dir.File("h.sgi"), file);
    TSGIGraphic graphic;
    try {
      graphic.LoadFromFile(dir.File("h.sgi"));
      ADD_FAILURE() << "read";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.");
    }
  }
  // The message of a wrong signature names the format.
  WriteBytes(dir.File("m.sgi"), Bytes(600, 7));
  TSGIGraphic graphic;
  try {
    graphic.LoadFromFile(dir.File("m.sgi"));
    ADD_FAILURE() << "read";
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
  // 8000 x 8000 RGB in PackBits rows: the row lengths are there, but two
  // bytes for every 128 (a run) could not fill the rows.
  Bytes packed = header(3, 3);
  packed.resize(26 + 12);
  packed[16] = packed[20] = 0x1F, packed[17] = packed[21] = 0x40;  // 8000 rows and columns
  packed.insert(packed.end(), {0, 1});
  for (int i = 0; i < 3 * 8000; ++i) packed.insert(packed.end(), {0, 2});
  packed.resize(packed.size() + 3 * 8000 * 2, 0x81);
  WriteBytes(dir.File("big.psd"), packed);
  EXPECT_THROW(graphic.LoadFromFile(dir.File("big.psd")), EInvalidGraphic);
}

}  // namespace

}  // namespace readers_sgi_psd_test
