// The reader's own inflate of 8-bit rows against libpng's row reading: the
// same pixels from every filter across chunk and input-buffer edges, and the
// same verdict (fails or loads) on every damaged byte and every cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codecs_png_fixture.h"
#include "libpngread.h"

namespace codecs_png_inflate_test {

using namespace pngtest;

namespace {

// The file through libpng alone as 8-bit red, green, blue, alpha; empty
// when libpng fails.
std::vector<uint8_t> LibpngRGBA(const Bytes& file) {
  std::vector<uint8_t> out;
  for (const uint16_t v : LibpngRGBA16(file)) out.push_back(static_cast<uint8_t>(v >> 8));
  return out;
}

// Ours as the same bytes; empty when the load aborted.
std::vector<uint8_t> OursRGBA(const Bytes& file, bool native) {
  const auto loaded = Load(file, native);
  if (loaded->Aborted) return {};
  std::vector<uint8_t> out;
  for (const uint16_t v : RGBA16(loaded->Bitmap)) out.push_back(static_cast<uint8_t>(v >> 8));
  return out;
}

// Rows filtered in turn by each of the five filters, deflated, cut into IDAT
// chunks of the given sizes (the rest in the last), a text after them.
Bytes FilteredPNG(uint32_t w, uint32_t h, int colorType, int channels, const std::vector<size_t>& cuts,
                  uint32_t seed) {
  std::mt19937 random(seed);
  const size_t bytes = size_t{w} * channels;
  Bytes raw, above(bytes, 0);
  for (uint32_t y = 0; y < h; ++y) {
    Bytes row(bytes);
    // Smooth runs with noise: every filter has work, and deflate finds matches.
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i / 7 + y * 3 + (random() % 5));
    if (colorType == 3) for (auto& v : row) v %= 4;
    const uint8_t filter = static_cast<uint8_t>(y % 5);
    raw.push_back(filter);
    for (size_t i = 0; i < bytes; ++i) {
      const int a = i >= size_t(channels) ? row[i - channels] : 0, b = above[i],
                c = i >= size_t(channels) ? above[i - channels] : 0;
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      raw.push_back(static_cast<uint8_t>(row[i] - predicted[filter]));
    }
    above = row;
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(size);

  // The signature, IHDR and PLTE of MakePNG's file; the image data made here.
  const std::vector<TChunkSpec> palette = {{"PLTE", {9, 8, 7, 200, 100, 50, 1, 2, 3, 255, 254, 253}}};
  const Bytes made = MakePNG(w, h, 8, colorType, {}, colorType == 3 ? palette : std::vector<TChunkSpec>{});
  Bytes out(made.begin(), made.begin() + 8);
  for (const auto& c : Chunks(made))
    if (c.Type != "IDAT" && c.Type != "IEND") {
      const Bytes b = Chunk(c.Type, c.Data);
      out.insert(out.end(), b.begin(), b.end());
    }
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t n = i < cuts.size() ? std::min(cuts[i], packed.size() - at) : packed.size() - at;
    const Bytes b = Chunk("IDAT", Bytes(packed.begin() + at, packed.begin() + at + n));
    out.insert(out.end(), b.begin(), b.end());
    at += n;
  }
  for (const auto& [type, data] : {std::pair<std::string, Bytes>{"tEXt", {'k', 0, 'v'}}, {"IEND", {}}}) {
    const Bytes b = Chunk(type, data);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

struct TInflateCase {
  const char* Name;
  uint32_t W, H;
  int ColorType, Channels;
  bool Native;
  std::vector<size_t> Cuts;
  size_t Stride;  // every Stride-th byte damaged (1 in the small files)
};

const TInflateCase kInflateCases[] = {
    {"rgb", 37, 23, 2, 3, false, {1, 2, 5, 64, 300}, 1},
    {"rgba", 29, 17, 6, 4, false, {3, 100}, 1},
    {"gray", 41, 19, 0, 1, false, {7}, 1},
    {"gray_native", 41, 19, 0, 1, true, {2, 2, 2}, 1},
    {"palette", 33, 13, 3, 1, false, {}, 1},
    {"palette_native", 33, 13, 3, 1, true, {50}, 1},
    // Rows of 36,000 bytes, more data than one read of the stream.
    {"rgb_big", 12000, 40, 2, 3, false, {100000, 1, 400000}, 30011},
};

void PrintTo(const TInflateCase& c, std::ostream* os) { *os << c.Name; }

class PNGInflate : public ::testing::TestWithParam<TInflateCase> {};

}  // namespace

TEST_P(PNGInflate, PixelsAndFailuresAreLibpngs) {
  const TInflateCase& c = GetParam();
  const Bytes file = FilteredPNG(c.W, c.H, c.ColorType, c.Channels, c.Cuts, 7);
  const std::vector<uint8_t> reference = LibpngRGBA(file);
  ASSERT_EQ(reference.size(), size_t{c.W} * c.H * 4);
  ASSERT_EQ(OursRGBA(file, c.Native), reference);

  const size_t stride = c.Stride * (getenv("MORVANE_SANITIZED") ? 5 : 1);
  // What libpng reads we read; what it refuses we refuse, or keep with a
  // note where the damage reads as the file's end (image data whose length
  // runs past it).
  for (size_t at = 8; at < file.size(); at += stride)
    for (const uint8_t flip : {0x01, 0x20, 0x80}) {
      Bytes damaged = file;
      damaged[at] ^= flip;
      const auto ours = Load(damaged, c.Native);
      if (!LibpngRGBA(damaged).empty()) ASSERT_FALSE(ours->Aborted) << "byte " << at << " ^ " << int(flip);
      else ASSERT_TRUE(ours->Aborted || !ours->Params.LOAD_DAMAGE.empty()) << "byte " << at << " ^ " << int(flip);
    }
  // A cut fails, or keeps the rows its data gave (libpng's) and says how many.
  int kept = 0;
  for (size_t n = 8; n < file.size(); n += stride) {
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(n));
    const std::vector<uint8_t> ours = OursRGBA(cut, c.Native);
    if (ours.empty()) continue;
    ++kept;
    const int rows = RowsReadOf(Load(cut, c.Native)->Params.LOAD_DAMAGE, int(c.H));
    ASSERT_GT(rows, 0) << n;
    const size_t bytes = size_t(rows) * c.W * 4;
    ASSERT_TRUE(std::equal(ours.begin(), ours.begin() + long(bytes), reference.begin())) << n;
  }
  EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PNGInflate, ::testing::ValuesIn(kInflateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace codecs_png_inflate_test
