// Both PNG readers' un-filtering against libpng's, on files netpbm's
// pnmtopng writes with one filter type on every row: each colour type at
// 8 and 16 bits (and gray and palette below 8), plain and interlaced, from
// pictures of small steps and noise, where the Paeth predictor meets its
// ties. The library's reader un-filters 8-bit plain rows itself (the rest
// through libpng); the graphic kit's reader un-filters every row itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../ieimage/codecs/png/codecs_png_fixture.h"
#include "graphicpixels.h"
#include "libpngread.h"
#include "readers/pnggraphic.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_pngfilters_test {

using namespace pngtest;

namespace {

constexpr uint32_t kWidth = 37, kHeight = 19;
struct TPass {
  uint32_t X, Y, XStep, YStep;
};
constexpr TPass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// A netpbm file of channels samples (1: gray, 3: colour) up to maxval a
// pixel: a slope of small steps with noise, so that neighbours often tie;
// colours: pixels of at most that many colours instead (0: any).
Bytes Netpbm(int channels, int maxval, int colours, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string head = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(kWidth) + " " +
                           std::to_string(kHeight) + "\n" + std::to_string(maxval) + "\n";
  Bytes out(head.begin(), head.end());
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int index = static_cast<int>(random() % (colours ? colours : 1));
      for (int c = 0; c < channels; ++c) {
        int v = colours ? (index * 53 + c * 97) % (maxval + 1)
                        : static_cast<int>((x * 3 + y * 5 + c * 40 + random() % 6) % 256 * (maxval / 255.0));
        if (maxval == 65535) v = (v & 0xFF00) | static_cast<int>(random() % 256);
        if (maxval < 255) v = static_cast<int>(random() % (maxval + 1));
        if (maxval > 255) out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
      }
    }
  return out;
}

// The filter types of every row of the image data, in every pass.
std::vector<int> RowFilters(const Bytes& file) {
  const Bytes header = FindChunk(file, "IHDR").value_or(Bytes(13, 0));
  const uint32_t w = GetBE32(&header[0]), h = GetBE32(&header[4]);
  const int depth = header[8], colourType = header[9], channels = colourType == 2 ? 3 : colourType == 4 ? 2
                                                                  : colourType == 6 ? 4 : 1;
  const Bytes raw = InflatedIDAT(file);
  std::vector<int> filters;
  size_t at = 0;
  const std::vector<TPass> passes = header[12] ? std::vector<TPass>(std::begin(kAdam7), std::end(kAdam7))
                                               : std::vector<TPass>{{0, 0, 1, 1}};
  for (const TPass& p : passes) {
    const uint32_t pw = w > p.X ? (w - p.X + p.XStep - 1) / p.XStep : 0;
    const uint32_t ph = h > p.Y ? (h - p.Y + p.YStep - 1) / p.YStep : 0;
    if (pw == 0) continue;
    const size_t rowBytes = (size_t{pw} * channels * depth + 7) / 8;
    for (uint32_t y = 0; y < ph && at < raw.size(); ++y, at += rowBytes + 1) filters.push_back(raw[at]);
  }
  return filters;
}

struct TForm {
  const char* Name;
  int Channels, Maxval, Colours;
  bool Alpha;
  int ColourType, Depth;  // of the file pnmtopng makes
};

const TForm kForms[] = {
    {"gray 4", 1, 15, 0, false, 0, 4},         {"gray 8", 1, 255, 0, false, 0, 8},
    {"gray 16", 1, 65535, 0, false, 0, 16},    {"gray alpha 8", 1, 255, 0, true, 4, 8},
    {"gray alpha 16", 1, 65535, 0, true, 4, 16}, {"RGB 8", 3, 255, 0, false, 2, 8},
    {"RGB 16", 3, 65535, 0, false, 2, 16},     {"RGBA 8", 3, 255, 0, true, 6, 8},
    {"RGBA 16", 3, 65535, 0, true, 6, 16},     {"palette 2", 3, 255, 4, false, 3, 2},
    {"palette 8", 3, 255, 200, false, 3, 8},
};

}  // namespace

// Every filter type, every form, plain and interlaced: the library's reader
// (converted and native) gives libpng's pixels, and the graphic kit's those
// of the same picture without filters (which are libpng's, rounded to 8 bits
// its way).
TEST(PNGFilterCrossCheck, EveryFilterTypeOfEveryFormGivesLibpngsPixels) {
  if (!HaveTool("pnmtopng")) GTEST_SKIP() << "netpbm missing";
  TempDir dir;
  const char* const filters[] = {"nofilter", "sub", "up", "avg", "paeth"};
  uint32_t seed = 1;
  for (const TForm& form : kForms) {
    WriteFile(dir.File("in.pnm"), Netpbm(form.Channels, form.Maxval, form.Colours, seed++));
    WriteFile(dir.File("alpha.pgm"), Netpbm(1, form.Maxval, 0, seed++));
    for (const bool interlaced : {false, true}) {
      Bytes unfiltered;  // the graphic's pixels of the file without filters
      for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(std::string(form.Name) + (interlaced ? ", interlaced" : "") + ", filter " + filters[type]);
        const std::string png = dir.File("out.png");
        ASSERT_TRUE(Succeeds(std::string("pnmtopng -") + filters[type] + (interlaced ? " -interlace" : "") +
                             (form.Alpha ? " -alpha='" + dir.File("alpha.pgm") + "'" : std::string()) + " '" +
                             dir.File("in.pnm") + "' > '" + png + "'"));
        const Bytes file = ReadWholeFile<Bytes>(png);
        const Bytes header = FindChunk(file, "IHDR").value_or(Bytes(13, 0));
        ASSERT_EQ(header[9], form.ColourType);
        ASSERT_EQ(header[8], form.Depth);
        ASSERT_EQ(header[12], interlaced ? 1 : 0);
        const std::vector<int> rows = RowFilters(file);
        ASSERT_GE(rows.size(), size_t{kHeight});
        ASSERT_EQ(std::count(rows.begin(), rows.end(), type), std::ptrdiff_t(rows.size())) << "rows of other filters";

        const std::vector<uint16_t> reference = LibpngRGBA16(file);
        ASSERT_EQ(reference.size(), size_t{kWidth} * kHeight * 4);
        for (const bool native : {false, true}) {
          SCOPED_TRACE(native ? "library, native" : "library");
          const auto loaded = Load(file, native);
          ASSERT_FALSE(loaded->Aborted);
          const TIEPixelFormat format = loaded->Bitmap.GetPixelFormat();
          const bool whole = format == ie16g || format == ieRGB48;  // 16-bit samples kept
          const std::vector<uint16_t> ours = RGBA16(loaded->Bitmap);
          ASSERT_EQ(ours.size(), reference.size());
          long differs = -1;  // the first sample that differs
          for (size_t i = 0; i < ours.size() && differs < 0; ++i) {
            const bool alpha = i % 4 == 3;
            if (alpha && !loaded->Bitmap.HasAlphaChannel()) continue;  // native gray and palette leave tRNS aside
            if (whole && !alpha ? ours[i] != reference[i] : ours[i] >> 8 != reference[i] >> 8) differs = long(i);
          }
          EXPECT_EQ(differs, -1) << (differs < 0 ? 0 : ours[differs]) << " against "
                                 << (differs < 0 ? 0 : reference[differs]);
        }
        TPNGGraphic graphic;
        TMemoryStream stream(file);
        graphic.LoadFromStream(stream);
        const Bytes rgb = RGBOf(graphic);  // alpha is dropped
        ASSERT_EQ(rgb.size(), size_t{kWidth} * kHeight * 3);
        if (type == 0) {
          // Its 16-bit samples are rounded to 8 bits its own way.
          for (size_t i = 0; i < rgb.size(); ++i)
            ASSERT_LE(std::abs(rgb[i] - (reference[i / 3 * 4 + i % 3] >> 8)), form.Depth == 16 ? 1 : 0)
                << "graphic: sample " << i << " of pixel " << i / 3;
          unfiltered = rgb;
        } else {
          EXPECT_EQ(std::mismatch(rgb.begin(), rgb.end(), unfiltered.begin(), unfiltered.end()).first - rgb.begin(),
                    std::ptrdiff_t(rgb.size()))
              << "graphic: the first sample that differs from the file without filters";
        }
      }
    }
  }
}

}  // namespace readers_pngfilters_test
