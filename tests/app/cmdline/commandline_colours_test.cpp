// What a conversion keeps of a picture's colours: the transparency of PNG
// files of every colour type, depth and transparency kind, interlaced or not,
// through PNG outputs of every colour option (libpng reads source and output);
// and the colours of palette pictures that text, a resize, a turn or a canvas
// changes (ImageMagick reads the outputs).
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "libpngread.h"
#include "libpngwrite.h"
#include "readfile.h"
#include "tempdir.h"

namespace commandline_colours_test {

namespace {

using Bytes = std::vector<uint8_t>;

int Convert(const std::vector<std::string>& params, std::string* errors = nullptr) {
  std::ostringstream lines;
  const int status = RunCommandLine(params, lines);
  if (errors) *errors = lines.str();
  return status;
}

// How a source PNG is transparent.
enum class Kind { AlphaChannel, ColourKey, PaletteLevels, Opaque };

struct Source {
  const char* Name;
  int ColorType, Depth;
  Kind Transparency;
};

constexpr int kW = 16, kH = 8;

// The colour of palette entry i of a palette of n entries: purple and white
// for two, else distinct colours.
png_color PaletteColour(int i, int n) {
  if (n == 2) return i == 0 ? png_color{128, 0, 128} : png_color{255, 255, 255};
  return png_color{uint8_t(i * 37 + 5), uint8_t(255 - i * 11), uint8_t(i * 5 + 100)};
}

// A sample of depth bits at (x, y) for channel c, spread over the range.
uint32_t Sample(int x, int y, int c, int depth) {
  const uint32_t top = (1u << depth) - 1;
  return (uint32_t(x * 17 + y * 29 + c * 71) * (depth == 16 ? 263u : 1u)) % (top + 1);
}

// An opacity of the alpha channel: 0 at the left edge, opaque at the right,
// 51 to 253 between (16-bit: the same high byte, a low byte of its own).
uint32_t Opacity(int x, int y, int depth) {
  const uint32_t a = x == 0 ? 0 : x == kW - 1 ? 255 : 51 + uint32_t(x * 13 + y) % 203;
  return depth == 16 ? a << 8 | uint32_t(x * 7 + y) % 256 : a;
}

// The rows of a w x h source: packed samples, big-endian 16-bit ones.
Bytes Rows(const Source& s, int w, int h, int& rowBytes) {
  const int channels = s.ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : s.ColorType == PNG_COLOR_TYPE_RGB ? 3
                       : s.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA                                      ? 2
                                                                                                       : 1;
  rowBytes = (w * channels * s.Depth + 7) / 8;
  Bytes rows(size_t(rowBytes) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const bool alpha = (c == 3) || (c == 1 && channels == 2);
        const uint32_t v = alpha ? Opacity(x, y, s.Depth) : Sample(x, y, c, s.Depth);
        const int64_t bit = int64_t(y) * rowBytes * 8 + int64_t(x * channels + c) * s.Depth;
        uint8_t* p = &rows[size_t(bit / 8)];
        if (s.Depth == 16) {
          p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
        } else if (s.Depth == 8) {
          p[0] = uint8_t(v);
        } else {
          p[0] |= uint8_t(v << (8 - s.Depth - bit % 8));
        }
      }
  return rows;
}

// Writes a w x h source through libpng, Adam7-interlaced when asked.
bool WriteSource(const Source& s, bool interlaced, const std::string& path, int w = kW, int h = kH) {
  int rowBytes = 0;
  const Bytes rows = Rows(s, w, h, rowBytes);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = false;
  {
    libpngwrite::TWriteRecords r;
    if (setjmp(png_jmpbuf(r.Png)) == 0) {
      png_init_io(r.Png, file);
      png_set_IHDR(r.Png, r.Info, png_uint_32(w), png_uint_32(h), s.Depth, s.ColorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      std::vector<png_color> palette;
      std::vector<png_byte> levels;
      png_color_16 key{};
      if (s.ColorType == PNG_COLOR_TYPE_PALETTE) {
        // Distinct colours, and the levels 0, 128 and 255 in turn.
        for (int i = 0; i < (1 << s.Depth); ++i) {
          palette.push_back(PaletteColour(i, 1 << s.Depth));
          levels.push_back(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255);
        }
        png_set_PLTE(r.Png, r.Info, palette.data(), int(palette.size()));
        if (s.Transparency == Kind::PaletteLevels)
          png_set_tRNS(r.Png, r.Info, levels.data(), int(levels.size()), nullptr);
      } else if (s.Transparency == Kind::ColourKey) {
        // The colour of pixel (3, 2) is the transparent one.
        key.gray = png_uint_16(Sample(3, 2, 0, s.Depth));
        key.red = png_uint_16(Sample(3, 2, 0, s.Depth));
        key.green = png_uint_16(Sample(3, 2, 1, s.Depth));
        key.blue = png_uint_16(Sample(3, 2, 2, s.Depth));
        png_set_tRNS(r.Png, r.Info, nullptr, 0, &key);
      }
      png_write_info(r.Png, r.Info);
      const int passes = png_set_interlace_handling(r.Png);
      for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) png_write_row(r.Png, rows.data() + size_t(y) * rowBytes);
      png_write_end(r.Png, r.Info);
      ok = true;
    }
  }
  return std::fclose(file) == 0 && ok;
}

// A file's pixels as ImageMagick reads them, 8-bit red, green, blue.
Bytes MagickRGB(const std::string& file) {
  const std::string raw = file + ".rgb";
  if (std::system(("convert '" + file + "' -depth 8 'rgb:" + raw + "'").c_str()) != 0) return {};
  return ReadWholeFile<Bytes>(raw);
}

const Source kSources[] = {
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, Kind::AlphaChannel},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, Kind::AlphaChannel},
    {"gray + alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, Kind::AlphaChannel},
    {"gray + alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, Kind::AlphaChannel},
    {"RGB 8 + tRNS", PNG_COLOR_TYPE_RGB, 8, Kind::ColourKey},
    {"RGB 16 + tRNS", PNG_COLOR_TYPE_RGB, 16, Kind::ColourKey},
    {"gray 1 + tRNS", PNG_COLOR_TYPE_GRAY, 1, Kind::ColourKey},
    {"gray 2 + tRNS", PNG_COLOR_TYPE_GRAY, 2, Kind::ColourKey},
    {"gray 4 + tRNS", PNG_COLOR_TYPE_GRAY, 4, Kind::ColourKey},
    {"gray 8 + tRNS", PNG_COLOR_TYPE_GRAY, 8, Kind::ColourKey},
    {"gray 16 + tRNS", PNG_COLOR_TYPE_GRAY, 16, Kind::ColourKey},
    {"palette 1 + tRNS", PNG_COLOR_TYPE_PALETTE, 1, Kind::PaletteLevels},
    {"palette 2 + tRNS", PNG_COLOR_TYPE_PALETTE, 2, Kind::PaletteLevels},
    {"palette 4 + tRNS", PNG_COLOR_TYPE_PALETTE, 4, Kind::PaletteLevels},
    {"palette 8 + tRNS", PNG_COLOR_TYPE_PALETTE, 8, Kind::PaletteLevels},
};

// Every source, plain and interlaced, written as PNG as it came and with each
// colour option (1 bit, 8 bits, 24 bits; interlaced or not): the output's
// opacity of every pixel is the source's (its high byte for 16-bit
// samples), and so is the colour of every pixel that shows.
TEST(KeptColours, PNGTransparencyOfEveryKindReachesEveryPNGOutput) {
  TempDir dir;
  const std::vector<std::string> options[] = {
      {}, {"-png=(9,2,1,0)"}, {"-png=(6,2,0,2)"}, {"-png=(6,1,0,0)"}, {"-png=(9,1,1,1)"}, {"-png=(9,0,0,0)"},
  };
  for (const Source& s : kSources)
    for (const bool interlaced : {false, true}) {
      const std::string source = dir.File("in.png");
      ASSERT_TRUE(WriteSource(s, interlaced, source)) << s.Name;
      const std::vector<uint16_t> expected = LibpngRGBA16(ReadWholeFile<Bytes>(source));
      ASSERT_EQ(expected.size(), size_t(4 * kW * kH)) << s.Name;
      for (const auto& option : options) {
        const std::string label = std::string(s.Name) + (interlaced ? ", interlaced" : "") + ", " +
                                  (option.empty() ? "as read" : option.front());
        SCOPED_TRACE(label);
        std::remove(dir.File("out.png").c_str());
        std::vector<std::string> params = {source};
        params.insert(params.end(), option.begin(), option.end());
        params.push_back("--output=" + dir.File("out.png"));
        std::string errors;
        ASSERT_EQ(Convert(params, &errors), 0) << errors;
        const std::vector<uint16_t> got = LibpngRGBA16(ReadWholeFile<Bytes>(dir.File("out.png")));
        ASSERT_EQ(got.size(), expected.size());
        int wrongAlpha = 0, wrongColour = 0;
        for (size_t i = 0; i < got.size(); i += 4) {
          wrongAlpha += got[i + 3] >> 8 != expected[i + 3] >> 8;
          if (expected[i + 3] != 0)
            for (int c = 0; c < 3; ++c) wrongColour += got[i + c] >> 8 != expected[i + c] >> 8;
        }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(wrongColour, 0);
      }
    }
}

// Text drawn on palette pictures of 1, 4 and 8 bits, and the other edits that
// make new colours (the blends of a resize and of a turn, a canvas of another
// colour), keep the picture's colours in PNG and TIFF outputs of the depth
// the picture had: each output equals the same edit of the picture made
// 24-bit first, whose pixels away from the edit are the picture's. A depth
// the user asks for stays.
TEST(KeptColours, EditsOfPalettePicturesKeepTheirColours) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  constexpr int w = 64, h = 32;
  const char* const edits[] = {"-addtext=(2,2,DejaVu Sans,1,10,0,0,0,Hi)", "-resize=(96,48,5)", "-rotate=(30,2)",
                               "-canvas=(80,40,5,255,0,0)"};
  for (const int depth : {1, 4, 8}) {
    const Source s{"palette", PNG_COLOR_TYPE_PALETTE, depth, Kind::Opaque};
    const std::string source = dir.File("in.png"), wide = dir.File("wide.png");
    ASSERT_TRUE(WriteSource(s, false, source, w, h));
    std::string errors;
    ASSERT_EQ(Convert({source, "-png=(9,2,1,0)", "--output=" + wide}, &errors), 0) << errors;
    ASSERT_EQ(MagickRGB(wide), MagickRGB(source));
    for (const char* edit : edits)
      for (const char* extension : {".png", ".tif"}) {
        SCOPED_TRACE(std::to_string(depth) + " bits, " + edit + ", " + extension);
        const std::string out = dir.File(std::string("out") + extension), reference = dir.File(std::string("ref") + extension);
        ASSERT_EQ(Convert({source, edit, "--output=" + out}, &errors), 0) << errors;
        ASSERT_EQ(Convert({wide, edit, "--output=" + reference}, &errors), 0) << errors;
        const Bytes got = MagickRGB(out), expected = MagickRGB(reference);
        ASSERT_FALSE(expected.empty());
        int wrong = 0;
        for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) wrong += got[i] != expected[i];
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(wrong, 0);
      }
    // The text is drawn, the pixels right of its cell are the picture's.
    ASSERT_EQ(Convert({source, edits[0], "--output=" + dir.File("text.png")}, &errors), 0) << errors;
    const Bytes before = MagickRGB(source), after = MagickRGB(dir.File("text.png"));
    ASSERT_EQ(after.size(), before.size());
    int changed = 0, changedRight = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = 3 * (size_t(y) * w + x) + c;
          changed += after[i] != before[i];
          changedRight += x >= 40 && after[i] != before[i];
        }
    EXPECT_GT(changed, 20);
    EXPECT_EQ(changedRight, 0);
  }
  // A depth the user asks for stays: 1 bit, black and white.
  ASSERT_TRUE(WriteSource({"palette", PNG_COLOR_TYPE_PALETTE, 1, Kind::Opaque}, false, dir.File("in.png"), w, h));
  std::string errors;
  ASSERT_EQ(Convert({dir.File("in.png"), edits[0], "-png=(9,0,1,0)", "--output=" + dir.File("bw.png")}, &errors), 0)
      << errors;
  const Bytes bw = ReadWholeFile<Bytes>(dir.File("bw.png"));
  ASSERT_GT(bw.size(), 26u);
  EXPECT_EQ(bw[24], 1);  // bit depth
  EXPECT_EQ(bw[25], 0);  // gray
}

}  // namespace

}  // namespace commandline_colours_test
