// WBMP reader and writer.
#include <gtest/gtest.h>

#include "codecs_gifbmp_fixture.h"
#include "ieimage/codecs/wbmp.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ioparams.h"

namespace codecs_wbmp_test {

using namespace gifbmp_fixture;

namespace {

TEST(WBMPInt, MultiByteIntegers) {
  const std::pair<uint32_t, Bytes> cases[] = {
      {0, {0}}, {127, {0x7F}}, {128, {0x81, 0x00}}, {200, {0x81, 0x48}}, {300, {0x82, 0x2C}},
      {16384, {0x81, 0x80, 0x00}}, {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(IEWBMPIntBytes(value), bytes) << value;
    TMemoryStream s(bytes);
    EXPECT_EQ(ReadWBMPInt(s), value);
  }
  // A continuation on a zero still reads 0; a fifth byte or the end is an error.
  for (const auto& [bytes, value] : std::vector<std::pair<Bytes, int64_t>>{
           {{0x80, 0x00}, 0}, {{0x81, 0x81, 0x81, 0x81, 0x01}, -1}, {{0x81}, -1}, {{}, -1}}) {
    TMemoryStream s(bytes);
    EXPECT_EQ(ReadWBMPInt(s), value);
  }
}

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  TProgress Progress;
  void Read(const Bytes& b, bool parametersOnly = false) {
    TMemoryStream s(b);
    ReadWBMPStream(s, Bitmap, Params, parametersOnly, Progress.Record);
  }
};

Bytes Write(TIEBitmap& b, TProgress& progress) {
  TIOParamsVals params;
  TMemoryStream s;
  WriteWBMPStream(s, b, params, progress.Record);
  return StreamBytes(s);
}

TEST(WBMPCodec, ExactBytesAndFullSizes) {
  TProgress progress;
  TIEBitmap dot(1, 1, ie1g);
  dot.Fill(1);
  EXPECT_EQ(Write(dot, progress), (Bytes{0, 0, 1, 1, 0x80}));

  TIEBitmap square(100, 100, ie1g);
  square.Fill(0);
  EXPECT_EQ(Write(square, progress).size(), 4u + 100 * 13);

  // Sizes of more than one byte are written and read in full, never cut.
  TIEBitmap wide(1000, 500, ie1g);
  wide.Fill(0);
  wide.SetPixel_ie1g(999, 499, true);
  wide.SetPixel_ie1g(300, 0, true);
  const Bytes file = Write(wide, progress);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0, 0, 0x87, 0x68, 0x83, 0x74}));
  EXPECT_EQ(file.size(), 6u + 500 * 125);
  TRead r;
  r.Read(file);
  ASSERT_FALSE(r.Progress.Aborting);
  EXPECT_EQ(r.Params.WIDTH, 1000);
  EXPECT_EQ(r.Params.HEIGHT, 500);
  EXPECT_EQ(r.Params.BITSPERSAMPLE, 1);
  EXPECT_EQ(r.Params.DPIX, 300);
  EXPECT_TRUE(IESameBitmaps(r.Bitmap, wide));
  EXPECT_EQ(r.Progress.Reports.back(), 99);  // after row r: r x 100 / height

  // A row of 9 pixels takes 2 bytes, the last 7 bits padding (written clear).
  TIEBitmap nine(9, 1, ie1g);
  nine.Fill(1);
  EXPECT_EQ(Write(nine, progress), (Bytes{0, 0, 9, 1, 0xFF, 0x80}));
}

TEST(WBMPCodec, OtherFormatsGoThroughACopy) {
  TIEBitmap image;
  FillRGB(image, 3, 1, [](int x, int) { return x == 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  TProgress progress;
  EXPECT_EQ(Write(image, progress), (Bytes{0, 0, 3, 1, 0x40}));
  EXPECT_EQ(image.GetPixelFormat(), ie24RGB);
}

TEST(WBMPCodec, Refusals) {
  const std::pair<const char*, Bytes> cases[] = {
      {"type 1", {1, 0, 1, 1, 0}},           {"fixed header 2", {0, 2, 1, 1, 0}},
      {"width 0", {0, 0, 0, 1}},             {"integer of five bytes", {0, 0, 0x81, 0x81, 0x81, 0x81, 1, 1, 0}},
      {"cut in the header", {0, 0, 0x81}},   {"size the data cannot fill", {0, 0, 0x81, 0xEA, 0x30, 0x81, 0xEA, 0x30, 0}},  // 30000 x 30000
  };
  for (const auto& [name, file] : cases) {
    TRead r;
    r.Read(file);
    EXPECT_TRUE(r.Progress.Aborting) << name;
  }
  TRead params;
  params.Read({0x80, 0x00, 0, 0x81, 0x48, 3}, true);  // a continuation on the type still reads 0
  EXPECT_FALSE(params.Progress.Aborting);
  EXPECT_EQ(params.Params.WIDTH, 200);
  EXPECT_TRUE(params.Bitmap.IsEmpty());

  TRead cut;  // rows the data do not reach stay black
  cut.Read({0, 0, 8, 3, 0xFF});
  EXPECT_FALSE(cut.Progress.Aborting);
  EXPECT_EQ(cut.Bitmap.GetScanline(0)[0], 0xFF);
  EXPECT_EQ(cut.Bitmap.GetScanline(2)[0], 0x00);
}

// A picture its rows cannot fill is refused before it is allocated, once it
// would pass 64 MiB as the 24-bit image viewers make of it; below that, or
// with at least half its rows, it loads and what is missing stays black.
TEST(WBMPCodec, DeclaredSizeWeighedAgainstTheRows) {
  const auto file = [](uint32_t side, size_t rowBytes) {
    Bytes b = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const Bytes v = IEWBMPIntBytes(side);
      b.insert(b.end(), v.begin(), v.end());
    }
    b.resize(b.size() + rowBytes, 0xFF);
    return b;
  };
  struct Case {
    const char* Name;
    uint32_t Side;
    size_t Rows;  // rows of data present
    bool Loads;
  };
  const Case cases[] = {
      {"16384 x 16384 and no data (8 bytes)", 16384, 0, false},
      {"5000 x 5000 with less than half its rows", 5000, 2499, false},
      {"5000 x 5000 with half its rows", 5000, 2500, true},
      {"4096 x 4096 and no data: 48 MiB in 24 bits", 4096, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Read(file(c.Side, c.Rows * ((c.Side + 7) / 8)));
    ASSERT_EQ(r.Progress.Aborting, !c.Loads);
    if (!c.Loads) {
      EXPECT_TRUE(r.Bitmap.IsEmpty());
      continue;
    }
    ASSERT_EQ(r.Bitmap.GetHeight(), int(c.Side));
    if (c.Rows > 0) { EXPECT_EQ(r.Bitmap.GetScanline(int(c.Rows) - 1)[0], 0xFF); }
    EXPECT_EQ(r.Bitmap.GetScanline(int(c.Rows))[0], 0);
  }
}

TEST(WBMPCrossCheck, NetpbmAndImageMagick) {
  if (!HaveTool("pbmtowbmp") || !HaveTool("wbmptopbm") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
  TempDir dir;
  // A 300 x 130 PBM: theirs into ours.
  std::string head = "P4\n300 130\n";
  Bytes pbm(head.begin(), head.end());
  for (int i = 0; i < 38 * 130; ++i) pbm.push_back(static_cast<uint8_t>(i * 29));
  WriteBytes(dir.File("in.pbm"), pbm);
  ASSERT_TRUE(Succeeds("pbmtowbmp '" + dir.File("in.pbm") + "' > '" + dir.File("in.wbmp") + "'"));
  TRead r;
  r.Read(ReadBytes(dir.File("in.wbmp")));
  ASSERT_FALSE(r.Progress.Aborting);
  ASSERT_EQ(r.Bitmap.GetWidth(), 300);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 300; ++x)
      ASSERT_EQ(r.Bitmap.GetPixel_ie1g(x, y), !((pbm[head.size() + y * 38 + x / 8] >> (7 - x % 8)) & 1)) << x << "," << y;

  // Ours into theirs.
  TProgress progress;
  WriteBytes(dir.File("ours.wbmp"), Write(r.Bitmap, progress));
  ASSERT_TRUE(Succeeds("wbmptopbm '" + dir.File("ours.wbmp") + "' > '" + dir.File("back.pbm") + "'"));
  const Bytes back = ReadBytes(dir.File("back.pbm"));
  ASSERT_EQ(back.size(), pbm.size());
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 300; ++x) {
      const size_t at = head.size() + static_cast<size_t>(y) * 38 + x / 8;
      ASSERT_EQ((back[at] >> (7 - x % 8)) & 1, (pbm[at] >> (7 - x % 8)) & 1) << x << "," << y;
    }
  ASSERT_TRUE(Succeeds("convert 'wbmp:" + dir.File("ours.wbmp") + "' -depth 8 'gray:" + dir.File("ours.gray") + "'"));
  const Bytes gray = ReadBytes(dir.File("ours.gray"));
  ASSERT_EQ(gray.size(), 300u * 130);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(gray[y * 300 + x] != 0, r.Bitmap.GetPixel_ie1g(x, y));
}

}  // namespace

}  // namespace codecs_wbmp_test
