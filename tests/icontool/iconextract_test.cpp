// Icon extraction from modules and icon files, against what icoutils and
// PIL read from the same icons.
#include "icontool/iconextract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "display/thumbgrid.h"
#include "icontool_support.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"

namespace iconextract_test {

namespace {

TEST(IconChoice, ExactThenNearestLargerThenDeeper) {
  const std::vector<TIconCandidate> c = {{16, 16, 4}, {16, 16, 32}, {32, 32, 8}, {48, 48, 32}, {256, 256, 32}};
  struct Case {
    int size, chosen;
  } cases[] = {{16, 1}, {32, 2}, {40, 3}, {24, 2}, {20, 1}, {100, 3}, {200, 4}, {256, 4}, {1, 1}};
  for (const Case& k : cases) EXPECT_EQ(ChooseIconImage(c, k.size, k.size), k.chosen) << k.size;
  EXPECT_EQ(ChooseIconImage({}, 16, 16), -1);
}

TEST(IconExtraction, CountsGroupsOfModulesAndOneForAnIconFile) {
  REQUIRE_ICON_FIXTURES(f);
  EXPECT_EQ(CountIconsInFile(f->File("x86_64.dll")), 2);
  EXPECT_EQ(CountIconsInFile(f->File("i686.dll")), 2);
  EXPECT_EQ(CountIconsInFile(f->File("a.ico")), 1);
  EXPECT_EQ(CountIconsInFile(f->File("p32.png")), 0);
  EXPECT_EQ(CountIconsInFile(f->File("missing.dll")), 0);
}

// For each size the icon comes out at exactly that size; at the sizes the
// group holds, its pixels are the entry's as PIL decodes the icon wrestool
// extracts.
TEST(IconExtraction, BestSizeAgainstWrestoolAndPIL) {
  REQUIRE_ICON_FIXTURES(f);
  if (!HaveTool("wrestool") || PythonWithPIL().empty()) GTEST_SKIP();
  TempDir dir;
  const std::string ico = dir.File("group1.ico");
  ASSERT_TRUE(Succeeds("wrestool -x -t14 -n1 -o '" + ico + "' " + f->File("x86_64.dll")));
  const std::vector<int> sizes = {16, 24, 48, 100, 256};
  std::vector<std::pair<std::string, int>> decode;
  for (const int size : sizes) {
    TMemoryStream stream(std::vector<uint8_t>(100000, 0xEE));  // a longer earlier content
    ASSERT_TRUE(ExtractIconToStream(f->File("x86_64.dll"), 1, size, stream, size));
    const std::string out = dir.File("out" + std::to_string(size) + ".ico");
    stream.SaveToFile(out);
    // One image, and the stream ends with it.
    EXPECT_EQ(RunOutput("icotool -l '" + out + "'"),
              "--icon --index=1 --width=" + std::to_string(size) + " --height=" + std::to_string(size) +
                  " --bit-depth=32 --palette-size=0\n");
    decode.push_back({out, size});
  }
  for (const int size : {16, 48, 256}) decode.push_back({ico, size});
  const std::vector<TPILImage> images = PILDecode(decode);
  ASSERT_EQ(images.size(), decode.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(images[i].Width, sizes[i]);
    EXPECT_EQ(images[i].Height, sizes[i]);
  }
  // At the sizes the group holds, the entry's own pixels.
  EXPECT_EQ(images[0].RGBA, images[5].RGBA);
  EXPECT_EQ(images[2].RGBA, images[6].RGBA);
  EXPECT_EQ(images[4].RGBA, images[7].RGBA);
}

TEST(IconExtraction, IconFilesAndAPNGEntryDecode) {
  REQUIRE_ICON_FIXTURES(f);
  TIEBitmap bitmap;
  ASSERT_TRUE(ExtractIconBitmap(f->File("a.ico"), 0, 256, 256, bitmap));
  EXPECT_EQ(bitmap.GetWidth(), 256);
  ASSERT_TRUE(bitmap.HasAlphaChannel());
  // p256.png: opaque left half, alpha 128 on the right.
  EXPECT_EQ(bitmap.GetAlpha(10, 10), 255);
  EXPECT_NEAR(bitmap.GetAlpha(200, 10), 128, 1);
  EXPECT_FALSE(ExtractIconBitmap(f->File("a.ico"), 1, 32, 32, bitmap));
  EXPECT_FALSE(ExtractIconBitmap(f->File("x86_64.dll"), 2, 32, 32, bitmap));
  EXPECT_FALSE(ExtractIconBitmap(f->File("x86_64.dll"), 0, 300, 300, bitmap));
  // The loader reads the extracted stream as an icon file of the size asked for.
  TMemoryStream stream;
  ASSERT_TRUE(ExtractIconToStream(f->File("i686.dll"), 0, 20, stream, 30));
  TIEImageIO io;
  stream.Position(0);
  io.LoadFromStreamICO(stream);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 20);
  EXPECT_EQ(io.WorkingBitmap()->GetHeight(), 30);
}

TEST(IconExtraction, AnIconOfAnNEIconLibrary) {
  TempDir dir;
  const std::vector<uint8_t> ne = MakeNEIconLibrary();
  std::ofstream(dir.File("lib.icl"), std::ios::binary).write(reinterpret_cast<const char*>(ne.data()), static_cast<std::streamsize>(ne.size()));
  EXPECT_EQ(CountIconsInFile(dir.File("lib.icl")), 1);
  TIEBitmap bitmap;
  ASSERT_TRUE(ExtractIconBitmap(dir.File("lib.icl"), 0, 16, 16, bitmap));
  for (const int y : {0, 15}) {
    EXPECT_EQ(bitmap.GetPixelAsRGB(0, y).r, 80);   // index 5
    EXPECT_EQ(bitmap.GetPixelAsRGB(1, y).r, 160);  // index 10
    EXPECT_EQ(bitmap.GetAlpha(0, y), 255);
  }
  // icoutils takes the same icon out of the library; PIL decodes it to our pixels.
  if (!HaveTool("wrestool") || PythonWithPIL().empty()) GTEST_SKIP() << "icoutils or python3 with PIL missing";
  ASSERT_TRUE(Succeeds("wrestool -x -t14 -o '" + dir.File("ne.ico") + "' '" + dir.File("lib.icl") + "'"));
  const std::vector<TPILImage> decoded = PILDecode({{dir.File("ne.ico"), 16}});
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].RGBA, RGBABytes(bitmap));
}

// A 1-bit icon keeps the two colours of its palette, as icotool reads it.
TEST(IconExtraction, AOneBitIconKeepsItsPalette) {
  TempDir dir;
  const std::string ico = dir.File("mono.ico");
  // 16 x 16 at 1 bit: palette blue and yellow; pixels 0-3 and 12-15 of each
  // row index 1, the rest index 0; every pixel opaque.
  std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, 16, 16, 2, 0, 1, 0, 1, 0, 176, 0, 0, 0, 22, 0, 0, 0,
                               40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 128, 0, 0, 0};
  file.resize(file.size() + 16, 0);                        // resolutions and colour counts
  file.insert(file.end(), {255, 0, 0, 0, 0, 255, 255, 0});  // blue, yellow (blue, green, red, 0)
  for (int row = 0; row < 16; ++row) file.insert(file.end(), {0xF0, 0x0F, 0, 0});
  file.resize(file.size() + 16 * 4, 0);  // the mask
  ASSERT_EQ(file.size(), 22u + 176u);
  std::ofstream(ico, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  TIEBitmap bitmap;
  ASSERT_TRUE(ExtractIconBitmap(ico, 0, 16, 16, bitmap));
  const TRGB blue{255, 0, 0}, yellow{0, 255, 255};
  for (const int y : {0, 7, 15}) {
    EXPECT_EQ(bitmap.GetPixelAsRGB(0, y), yellow);
    EXPECT_EQ(bitmap.GetPixelAsRGB(5, y), blue);
    EXPECT_EQ(bitmap.GetPixelAsRGB(13, y), yellow);
    EXPECT_EQ(bitmap.GetAlpha(5, y), 255);
  }
  if (!HaveTool("icotool") || PythonWithPIL().empty()) GTEST_SKIP() << "icoutils or python3 with PIL missing";
  ASSERT_TRUE(Succeeds("icotool -x --index=1 -o '" + dir.File("mono.png") + "' '" + ico + "'"));
  const std::vector<TPILImage> decoded = PILDecode({{dir.File("mono.png"), 0}});
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].RGBA, RGBABytes(bitmap));
}

TEST(ThumbGrid, SmallPicturesCentredAboveTheCaptionBand) {
  EXPECT_EQ(ThumbPictureRect(QRect(100, 50, 80, 80), 16, 16), QRect(132, 72, 16, 16));
  EXPECT_EQ(ThumbPictureRect(QRect(0, 0, 80, 80), 33, 33), QRect(24, 14, 33, 33));  // 23.5 -> 24, 13.5 -> 14
  EXPECT_EQ(ThumbPictureRect(QRect(0, 0, 80, 80), 160, 60), QRect(0, 15, 80, 30));  // fitted
}

}  // namespace

}  // namespace iconextract_test
