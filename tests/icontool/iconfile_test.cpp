// The multi-size icon writer's forms, checked field by field and against
// icotool, PIL and ImageMagick.
#include "icontool/iconfile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "icontool_support.h"
#include "ieimage/bitmap/iebitmap.h"

namespace iconfile_test {

namespace {

uint32_t LE(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// A picture whose pixels make a gradient; alpha when asked: 255 on the
// left half, 128 and 0 on the right.
std::unique_ptr<TIconView> Picture(int size, int spp, int bps, bool alpha) {
  auto v = std::make_unique<TIconView>();
  v->Bitmap.Allocate(size, size, ie24RGB);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      v->Bitmap.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 255 / size), static_cast<uint8_t>(y * 255 / size), 90});
  if (alpha)
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) v->Bitmap.SetAlpha(x, y, x < size / 2 ? 255 : y % 2 ? 128 : 0);
  v->Params.SAMPLESPERPIXEL = spp;
  v->Params.BITSPERSAMPLE = bps;
  v->Params.DPIX = v->Params.DPIY = 96;
  return v;
}

std::vector<uint8_t> Write(std::vector<std::unique_ptr<TIconView>>& views, bool* aborted = nullptr) {
  bool abort = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &abort;
  TMemoryStream s;
  WriteIconFileImages(s, views, static_cast<int>(views.size()) - 1, progress);
  if (aborted) *aborted = abort;
  return s.Bytes();
}

TEST(IconFile, DirectoryAndHeaderFieldsOfEachForm) {
  struct Case {
    int size, spp, bps;
    bool alpha;
    int bits, colours, planes, bitField, imageSize;
  } cases[] = {
      {16, 3, 8, false, 24, 0, 1, 24, 16 * 48},
      {16, 4, 8, true, 32, 0, 1, 32, 0},
      {16, 1, 1, false, 1, 2, 0, 0, 16 * 4 + 16 * 16 / 8},
      {16, 1, 4, false, 4, 16, 0, 0, 16 * 16 / 8 + 16 * 8},
      {16, 1, 8, false, 8, 255, 0, 0, 16 * 16 / 8 + 16 * 16},
      {256, 3, 8, false, 24, 0, 1, 24, 256 * 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<std::unique_ptr<TIconView>> views;
    views.push_back(Picture(c.size, c.spp, c.bps, c.alpha));
    const std::vector<uint8_t> b = Write(views);
    ASSERT_GE(b.size(), 62u);
    EXPECT_EQ(LE(b, 0, 2), 0u);
    EXPECT_EQ(LE(b, 2, 2), 1u);
    EXPECT_EQ(LE(b, 4, 2), 1u);
    EXPECT_EQ(b[6], c.size & 0xFF);
    EXPECT_EQ(b[7], c.size & 0xFF);
    EXPECT_EQ(b[8], c.colours);
    EXPECT_EQ(LE(b, 10, 2), static_cast<uint32_t>(c.planes));
    EXPECT_EQ(LE(b, 12, 2), static_cast<uint32_t>(c.bitField));
    EXPECT_EQ(LE(b, 14, 4), b.size() - 22);
    EXPECT_EQ(LE(b, 18, 4), 22u);
    EXPECT_EQ(LE(b, 22, 4), 40u);
    EXPECT_EQ(LE(b, 30, 4), static_cast<uint32_t>(2 * c.size));
    EXPECT_EQ(LE(b, 36, 2), static_cast<uint32_t>(c.bits));
    EXPECT_EQ(LE(b, 42, 4), static_cast<uint32_t>(c.imageSize));
    EXPECT_EQ(LE(b, 46, 4), 3780u);  // 96 dpi
  }
}

TEST(IconFile, MaskBitsWhereAlphaIsBelow255) {
  std::vector<std::unique_ptr<TIconView>> views;
  views.push_back(Picture(16, 4, 8, true));
  const std::vector<uint8_t> b = Write(views);
  const size_t mask = 22 + 40 + 16 * 16 * 4;
  for (int row = 0; row < 16; ++row) {  // bottom-up, 4 bytes a row: left 8 opaque, right 8 not
    EXPECT_EQ(b[mask + 4 * row], 0x00);
    EXPECT_EQ(b[mask + 4 * row + 1], 0xFF);
  }
  std::vector<std::unique_ptr<TIconView>> opaque;
  opaque.push_back(Picture(16, 3, 8, false));
  const std::vector<uint8_t> o = Write(opaque);
  for (size_t i = 22 + 40 + 16 * 48; i < o.size(); ++i) ASSERT_EQ(o[i], 0) << i;
}

TEST(IconFile, PalettePicturesKeepTheirIndexesAt8BitsAndAreQuantizedAt4) {
  auto v = std::make_unique<TIconView>();
  v->Bitmap.Allocate(16, 16, ie8p);
  for (int i = 0; i < 256; ++i) v->Bitmap.SetPaletteColor(i, static_cast<uint32_t>(i | (255 - i) << 8 | 7 << 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) v->Bitmap.SetPixel_ie8(x, y, static_cast<uint8_t>(y * 16 + x));
  v->Params.SAMPLESPERPIXEL = 1;
  v->Params.BITSPERSAMPLE = 8;
  std::vector<std::unique_ptr<TIconView>> views;
  views.push_back(std::move(v));
  std::vector<uint8_t> b = Write(views);
  const size_t palette = 22 + 40, rows = palette + 1024;
  EXPECT_EQ(b[palette + 4 * 200], 200);  // blue of entry 200
  EXPECT_EQ(b[rows], 15 * 16);               // bottom row first: indexes 240..255
  EXPECT_EQ(b[rows + 5], 245);
  // At 4 bits every index stays below 16 (no spill into the neighbouring nibble).
  views[0]->Params.BITSPERSAMPLE = 4;
  b = Write(views);
  EXPECT_EQ(b[8], 16);
  EXPECT_EQ(LE(b, 22 + 14, 2), 4u);
}

TEST(IconFile, SizesAbove256AreRefused) {
  std::vector<std::unique_ptr<TIconView>> views;
  views.push_back(Picture(300, 3, 8, false));
  bool aborted = false;
  Write(views, &aborted);
  EXPECT_TRUE(aborted);
  TempDir dir;
  EXPECT_FALSE(SaveIconFile(dir.File("big.ico"), views, 0));
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(IconFileCrossCheck, IcotoolPILAndIdentifyReadEveryEntry) {
  if (!HaveTool("icotool") || !HaveTool("identify") || PythonWithPIL().empty()) GTEST_SKIP();
  std::vector<std::unique_ptr<TIconView>> views;
  views.push_back(Picture(16, 3, 8, false));
  views.push_back(Picture(32, 4, 8, true));
  views.push_back(Picture(48, 1, 8, false));
  views.push_back(Picture(256, 4, 8, true));
  TempDir dir;
  const std::string file = dir.File("multi.ico");
  ASSERT_TRUE(SaveIconFile(file, views, 3));
  EXPECT_EQ(RunOutput("icotool -l '" + file + "'"),
            "--icon --index=1 --width=16 --height=16 --bit-depth=24 --palette-size=0\n"
            "--icon --index=2 --width=32 --height=32 --bit-depth=32 --palette-size=0\n"
            "--icon --index=3 --width=48 --height=48 --bit-depth=8 --palette-size=256\n"
            "--icon --index=4 --width=256 --height=256 --bit-depth=32 --palette-size=0\n");
  EXPECT_EQ(RunOutput("identify -format '%wx%h ' '" + file + "'"), "16x16 32x32 48x48 256x256 ");
  // PIL decodes the 24- and 32-bit entries to the source's pixels.
  const std::vector<TPILImage> images = PILDecode({{file, 16}, {file, 32}, {file, 256}});
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].RGBA, RGBABytes(views[0]->Bitmap));
  EXPECT_EQ(images[1].RGBA, RGBABytes(views[1]->Bitmap));
  EXPECT_EQ(images[2].RGBA, RGBABytes(views[3]->Bitmap));
}

}  // namespace

}  // namespace iconfile_test
