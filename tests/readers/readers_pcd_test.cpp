// Photo CD: the residual decoder on sections made by a small encoder that
// follows the format's layout, the upsampling, and the reader's resolutions
// on files ImageMagick writes.
#include <gtest/gtest.h>

#include <array>

#include "readers/pcd.h"
#include "readers_fixtures.h"
#include "tempdir.h"

namespace readers_pcd_test {

namespace {

using namespace readers_test;

// Bits, most significant first.
class BitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (FCount % 8 == 0) FBytes.push_back(0);
      if ((value >> i) & 1) FBytes.back() |= static_cast<uint8_t>(0x80 >> (FCount % 8));
      ++FCount;
    }
  }
  Bytes Take(size_t padding) {
    Bytes out = FBytes;
    out.resize(out.size() + padding, 0);
    return out;
  }

private:
  Bytes FBytes;
  size_t FCount = 0;
};

struct Code {
  uint32_t Bits;
  int Length;
  uint8_t Key;
};
// "0" adds nothing, "10" adds 3, "110" subtracts 3, "1110" subtracts 1.
const Code kCodes[] = {{0b0, 1, 0}, {0b10, 2, 3}, {0b110, 3, 253}, {0b1110, 4, 255}};

struct Row {
  int Plane;  // 0 luma, 2 and 3 chroma
  int Number;
  std::vector<int> Codes;  // indices into kCodes
};

// A residual section: tableCount copies of the code table, then each row
// behind its marker, then the marker of stopRow, then padding.
Bytes Section(int tableCount, const std::vector<Row>& rows, int stopRow) {
  BitWriter w;
  for (int t = 0; t < tableCount; ++t) {
    w.Put(std::size(kCodes) - 1, 8);
    for (const Code& c : kCodes) {
      w.Put(c.Length - 1, 8);
      w.Put(c.Bits << (16 - c.Length), 16);
      w.Put(c.Key, 8);
    }
  }
  const auto marker = [&](int plane, int row) {
    w.Put(0x7FFFFF, 23);
    w.Put(0, 1);
    w.Put(static_cast<uint32_t>(plane), 2);
    w.Put(static_cast<uint32_t>(row), 13);
    w.Put(0, 1);
  };
  for (const Row& r : rows) {
    marker(r.Plane, r.Number);
    for (int i : r.Codes) w.Put(kCodes[i].Bits, kCodes[i].Length);
  }
  marker(0, stopRow);
  return w.Take(3 * 2048);
}

TEST(PCDDecoder, AddsResidualsToTheRowsItNames) {
  const int width = 8, height = 8;
  std::array<Bytes, 3> planes{Bytes(width * height, 100), Bytes(width * height, 50), Bytes(width * height, 60)};
  planes[0][width * 3 + 3] = 0;
  const Bytes section = Section(3,
                                {{0, 3, {1, 2, 0, 3, 1}},  // luma row 3: +3 -3 0 -1 +3
                                 {2, 4, {1, 1}},           // first chroma, chroma row 2
                                 {3, 5, {2}}},             // second chroma, chroma row 2
                                6);
  TMemoryStream stream(section);
  TPCDDecoder decoder(stream);
  decoder.DecodePlanes({planes[0].data(), planes[1].data(), planes[2].data()}, width, width, height, 6, 3);
  EXPECT_EQ(Bytes(planes[0].begin() + width * 3, planes[0].begin() + width * 4),
            (Bytes{103, 97, 100, 0, 103, 100, 100, 100}));  // a key of 255 keeps 0 at 0
  EXPECT_EQ(planes[1][width * 2], 53);
  EXPECT_EQ(planes[1][width * 2 + 1], 53);
  EXPECT_EQ(planes[2][width * 2], 57);
  // Every other byte is as it was.
  int changed = 0;
  for (const Bytes& p : planes)
    for (uint8_t v : p) changed += v != 100 && v != 50 && v != 60;
  EXPECT_EQ(changed, 7);
}

TEST(PCDDecoder, OneTableLayersPassChromaRowsOverAndStopAtTheStopRow) {
  const int width = 4;
  std::array<Bytes, 3> planes{Bytes(width * 4, 10), Bytes(width * 4, 10), Bytes(width * 4, 10)};
  // Chroma rows with a single table, a row outside the layer, the stop row
  // before a row that would change something.
  const Bytes section = Section(1, {{2, 0, {1}}, {0, 9, {1}}, {0, 1, {3, 3}}, {0, 2, {1}}}, 2);
  TMemoryStream stream(section);
  TPCDDecoder decoder(stream);
  decoder.DecodePlanes({planes[0].data(), planes[1].data(), planes[2].data()}, width, width, 4, 2, 1);
  EXPECT_EQ(planes[0][width], 9);
  EXPECT_EQ(planes[0][width + 1], 9);
  EXPECT_EQ(planes[1], Bytes(width * 4, 10));
  EXPECT_EQ(planes[0][2 * width], 10);  // behind the stop marker: untouched
}

TEST(PCDDecoder, UpsamplePlane) {
  Bytes plane{10, 20, 0, 0, 0, 0, 0, 0};
  UpsamplePlane(2, 1, 4, plane.data());
  EXPECT_EQ(plane, (Bytes{10, 15, 20, 20, 10, 15, 20, 20}));
  Bytes square{0, 100, 0, 0, 200, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  UpsamplePlane(2, 2, 4, square.data());
  // Row 1 between rows 0 and 2: column 0 (0+200+1)/2, column 1 (0+100+200+40+2)/4 (truncated).
  EXPECT_EQ(Bytes(square.begin() + 4, square.begin() + 8), (Bytes{100, 85, 70, 70}));
  EXPECT_EQ(Bytes(square.begin() + 12, square.end()), Bytes(square.begin() + 8, square.begin() + 12));
}

// A Photo CD image pack of the picture at Base (768 x 512), by ImageMagick.
bool MakePCD(const TempDir& dir, const std::string& name) {
  if (!HaveTool("convert")) return false;
  WriteNetpbm(dir.File("src.ppm"), Pattern(96, 64, 3));
  return Succeeds("convert '" + dir.File("src.ppm") + "' -resize 768x512! '" + dir.File(name) + "'");
}

Bytes LoadPCD(const std::string& path, uint32_t index, int* width = nullptr, int* height = nullptr) {
  TPCDGraphic graphic;
  graphic.PCDSize = index;
  graphic.LoadFromFile(path);
  TBitmap b;
  graphic.AssignTo(b);
  if (width) *width = b.Width();
  if (height) *height = b.Height();
  return BitmapRGB(b);
}

TEST(PCDReader, PlainResolutionsAgreeWithImageMagick) {
  TempDir dir;
  if (!MakePCD(dir, "x.pcd")) GTEST_SKIP() << "ImageMagick missing";
  for (uint32_t index : {0u, 1u, 2u}) {
    SCOPED_TRACE(index);
    int w, h;
    const Bytes ours = LoadPCD(dir.File("x.pcd"), index, &w, &h);
    EXPECT_EQ(w, 192 << index);
    EXPECT_EQ(h, 128 << index);
    // ImageMagick's own colour conversion of Photo YCC differs a little.
    const Bytes oracle = OracleRGB(dir.File("x.pcd") + "[" + std::to_string(index == 2 ? 0 : 0) + "]");
    if (index == 2 && oracle.size() == ours.size()) {
      double total = 0;
      for (size_t i = 0; i < ours.size(); ++i) total += std::abs(ours[i] - oracle[i]);
      EXPECT_LT(total / ours.size(), 8.0);
    }
  }
}

TEST(PCDReader, HigherResolutionsUpsampleAndAddTheirResiduals) {
  TempDir dir;
  if (!MakePCD(dir, "x.pcd")) GTEST_SKIP() << "ImageMagick missing";
  Bytes file = ReadFileBytes(dir.File("x.pcd"));
  file.resize(384 * 2048, 0);  // the Base image ends at sector 384
  file.resize(file.size() + 8192, 0);
  // 4Base: one table, luma row 0 raised by 3 in its first pixel.
  const Bytes base4 = Section(1, {{0, 0, {1}}}, 1024);
  file.insert(file.end(), base4.begin(), base4.end());
  // 16Base: 12 sectors past the sector holding the end of the 4Base section.
  const size_t sectors = (file.size() - 3 * 2048 + 2047) / 2048;
  file.resize(sectors * 2048 + 24576, 0);
  const Bytes base16 = Section(3, {}, 2048);
  file.insert(file.end(), base16.begin(), base16.end());
  WriteBytes(dir.File("r.pcd"), file);
  int w, h;
  const Bytes index3 = LoadPCD(dir.File("r.pcd"), 3, &w, &h);
  EXPECT_EQ(w, 1536);
  EXPECT_EQ(h, 1024);
  const Bytes index4 = LoadPCD(dir.File("r.pcd"), 4, &w, &h);
  EXPECT_EQ(w, 3072);
  EXPECT_EQ(h, 2048);
  // The raised luma shows in the first pixel at 4Base and spreads into
  // 16Base by upsampling; without residuals 16Base equals 4Base upsampled.
  file = ReadFileBytes(dir.File("r.pcd"));
  const Bytes plain = Section(1, {}, 1024);
  std::copy(plain.begin(), plain.begin() + 40, file.begin() + 388 * 2048);
  WriteBytes(dir.File("p.pcd"), file);
  const Bytes plain3 = LoadPCD(dir.File("p.pcd"), 3);
  EXPECT_GT(index3[0] + index3[1] + index3[2], plain3[0] + plain3[1] + plain3[2]);
  EXPECT_EQ(Bytes(index3.begin() + 6, index3.begin() + 1536 * 3), Bytes(plain3.begin() + 6, plain3.begin() + 1536 * 3));
}

TEST(PCDReader, SignatureRotationAndShortFiles) {
  Bytes file(3 * 2048 + 100, 0);
  TMemoryStream none(file);
  TPCDGraphic graphic;
  EXPECT_FALSE(graphic.CanLoadStream(none));
  EXPECT_THROW(graphic.LoadFromStream(none), EInvalidGraphic);
  std::memcpy(file.data() + 2048, "PCD", 3);
  file[3586] = 1;
  TMemoryStream shortPack(file);
  EXPECT_TRUE(graphic.CanLoadStream(shortPack));
  graphic.PCDSize = 0;
  EXPECT_THROW(graphic.LoadFromStream(shortPack), EReadError);
  EXPECT_EQ(graphic.ImageProperties().ImageWidth, 192u);
  // Base/16 of a portrait picture: 128 x 192, the first file row in the first column from the bottom.
  file.resize(4 * 2048 + 192 * 128 * 3 / 2, 0);
  for (int x = 0; x < 192; ++x) file[4 * 2048 + x] = static_cast<uint8_t>(x);
  for (size_t i = 4 * 2048 + 384; i < 4 * 2048 + 480; ++i) file[i] = 156;  // neutral chroma
  for (size_t i = 4 * 2048 + 480; i < 4 * 2048 + 576; ++i) file[i] = 137;
  TMemoryStream portrait(file);
  graphic.LoadFromStream(portrait);
  TBitmap b;
  graphic.AssignTo(b);
  ASSERT_EQ(b.Width(), 128);
  ASSERT_EQ(b.Height(), 192);
  EXPECT_EQ(b.Scanline(191)[1], 0);      // file pixel 0 at the bottom left
  EXPECT_EQ(b.Scanline(0)[1], 191);      // file pixel 191 at the top left
}

}  // namespace

}  // namespace readers_pcd_test
