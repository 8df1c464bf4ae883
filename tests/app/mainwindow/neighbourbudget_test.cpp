// What a neighbour of the viewed picture may cost before it is decoded ahead:
// its declared pixels times their bytes (3 at least) against 12 bytes a
// pixel of the view, 96 MB at least. Headers alone are weighed, so the files
// here declare large pictures in a few bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/common/inputload.h"
#include "app/mainwindow/prefetch.h"
#include "ieimage/core/iesetup.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace neighbourbudget_test {

namespace {

using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  PutBE32(out, uint32_t(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A PNG declaring w x h pixels of colour type and depth, with one byte of data.
Bytes DeclaringPNG(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBE32(header, w);
  PutBE32(header, h);
  header.insert(header.end(), {depth, colourType, 0, 0, 0});
  Chunk(b, "IHDR", header);
  Chunk(b, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
  Chunk(b, "IEND", {});
  return b;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class NeighbourBudget : public ::testing::Test {
protected:
  void SetUp() override { IEInitialize(); }

  bool Within(const std::string& name, const Bytes& file, int viewWidth, int viewHeight) {
    const std::string path = Dir.File(name);
    Write(path, file);
    TOpenOptions options;
    options.FitWidth = viewWidth, options.FitHeight = viewHeight;
    return WithinNeighbourBudget(path, BatchDetectFileType(path), options);
  }

  TempDir Dir;
};

}  // namespace

// Each kind of pixel at the widest picture of 3000 rows that fits the budget,
// and a column more: the budget counts bytes, a pixel's as many as its
// samples hold (gray 8-bit pictures are decoded as three bytes).
TEST_F(NeighbourBudget, CountsTheBytesOfTheDeclaredPixels) {
  const struct {
    const char* What;
    uint8_t Depth, ColourType;
    int64_t PixelBytes;
  } kinds[] = {{"gray", 8, 0, 3}, {"RGB", 8, 2, 3}, {"RGBA", 8, 6, 4}, {"RGB 16", 16, 2, 6}, {"RGBA 16", 16, 6, 8}};
  const struct {
    int W, H;
    int64_t Budget;
  } views[] = {{640, 480, int64_t(96) << 20}, {4000, 3000, int64_t(12) * 4000 * 3000}};
  const uint32_t rows = 3000;
  for (const auto& view : views)
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.What) + " beside a view of " + std::to_string(view.W) + " x " + std::to_string(view.H));
      const uint32_t widest = uint32_t(view.Budget / k.PixelBytes / rows);
      EXPECT_TRUE(Within("fits.png", DeclaringPNG(widest, rows, k.Depth, k.ColourType), view.W, view.H));
      EXPECT_FALSE(Within("over.png", DeclaringPNG(widest + 1, rows, k.Depth, k.ColourType), view.W, view.H));
    }
}

// A JPEG is weighed at the scale the view's decode takes (1/8 of a side at
// most): 46,336 pixels square is 5,792 at 1/8, three bytes a pixel within
// 96 MB; 46,344 is 5,793, past it. Without a view size it is weighed whole.
TEST_F(NeighbourBudget, WeighsAJPEGAtTheViewsScale) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string made = Dir.File("made.jpg");
  ASSERT_TRUE(Succeeds("convert -size 16x16 gradient:red-blue '" + made + "'"));
  const Bytes jpeg = ReadWholeFile<Bytes>(made);
  size_t sof = 0;
  for (size_t i = 2; i + 9 < jpeg.size() && sof == 0; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u) << "no baseline frame header";
  const auto declaring = [&](uint16_t side) {
    Bytes b = jpeg;
    b[sof + 5] = b[sof + 7] = uint8_t(side >> 8);
    b[sof + 6] = b[sof + 8] = uint8_t(side);
    return b;
  };
  EXPECT_TRUE(Within("fits.jpg", declaring(46336), 640, 480));
  EXPECT_FALSE(Within("over.jpg", declaring(46344), 640, 480));
  EXPECT_TRUE(Within("whole.jpg", declaring(5792), 0, 0));
  EXPECT_FALSE(Within("whole.jpg", declaring(5800), 0, 0));
}

}  // namespace neighbourbudget_test
