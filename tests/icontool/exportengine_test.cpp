// Export names, settings and the export engine.
#include "icontool/exportengine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "icontool_support.h"
#include "ieimage/io/ieimageio.h"
#include "platform/inifile.h"

namespace exportengine_test {

namespace {

TEST(ExportNames, NumberedAndNeverOverwriting) {
  TempDir dir;
  const std::string folder = dir.File("");
  EXPECT_EQ(MakeExportFileName(folder, "/x/photo.jpg", 0, ".png", ".jpg"), folder + "photo_00001.png");
  EXPECT_EQ(MakeExportFileName(folder, "/x/lib.dll", 41, ".ico", ".dll"), folder + "lib_00042.ico");
  EXPECT_EQ(MakeExportFileName(folder, "/x/lib.dll", 123455, ".ico", ".dll"), folder + "lib_123456.ico");
  WriteText(dir.File("lib_00004.ico"), "x");
  EXPECT_EQ(MakeExportFileName(folder, "/x/lib.dll", 3, ".ico", ".dll"), folder + "lib_00004_1.ico");
  WriteText(dir.File("lib_00004_1.ico"), "x");
  EXPECT_EQ(MakeExportFileName(folder, "/x/lib.dll", 3, ".ico", ".dll"), folder + "lib_00004_2.ico");
}

TEST(ExportSettings, DefaultsRoundTripAndLongSizeText) {
  TempDir dir;
  const std::string file = dir.File("Options.ini");
  TExportChoices c;
  c.Read(TIniFile(file));
  EXPECT_EQ(c.Format, 0);
  EXPECT_FALSE(c.Transparent);
  EXPECT_EQ(c.Size, "");
  EXPECT_EQ(c.Width, 128);
  EXPECT_EQ(c.Height, 128);
  EXPECT_EQ(c.GradualColor, 16777215u);
  c.Format = 2, c.Transparent = true, c.Size = "10100000111", c.SavePath = "/tmp/a=b;c", c.GradualColor = 0x00FF00;
  TIniFile ini(file);
  c.Write(ini);
  ASSERT_TRUE(ini.UpdateFile());
  TExportChoices back;
  back.Read(TIniFile(file));
  EXPECT_EQ(back.Size, c.Size);
  EXPECT_EQ(back.SavePath, c.SavePath);
  EXPECT_EQ(back.CheckedSizes(), (std::vector<int>{16, 32, 256}));  // the tenth and eleventh ignored
  if (Succeeds("/usr/bin/python3 -c 'import configparser'")) {
    WriteText(dir.File("read.py"),
              "import configparser, sys\np = configparser.ConfigParser(delimiters=('=',), interpolation=None, strict=False)\n"
              "p.optionxform = str\np.read(sys.argv[1], encoding='utf-8')\ne = p['EXPORT']\n"
              "print(e['Format'], e['Transparent'], e['Size'], e['SavePath'], e['Width'], e['GradualColor'])\n");
    EXPECT_EQ(RunOutput("/usr/bin/python3 " + dir.File("read.py") + " " + file), "2 1 10100000111 /tmp/a=b;c 128 65280\n");
  }
}

TEST(ExportEngine, PicturesIconsSkippedItemsAndTransparency) {
  REQUIRE_ICON_FIXTURES(f);
  TempDir out;
  TExportChoices c;
  c.SavePath = out.File("");
  // A picture as PNG at 100 x 50, and an icon of a module as BMP.
  c.Format = 2, c.Width = 100, c.Height = 50;
  TExportReport r = ExportItems({f->File("q24.bmp"), f->File("gone.png")}, {0, 0}, c);
  ASSERT_EQ(r.Written, std::vector<std::string>{out.File("q24_00001.png")});
  EXPECT_EQ(r.Skipped, std::vector<std::string>{f->File("gone.png")});
  if (HaveTool("identify")) { EXPECT_EQ(RunOutput("identify -format '%wx%h' " + out.File("q24_00001.png")), "100x50"); }
  // ICO with 16, 32 and 256 of a module's second icon, twice: the second file is numbered _1.
  c.Format = 0, c.Size = "101000001";
  r = ExportItems({f->File("x86_64.dll"), f->File("x86_64.dll")}, {1, 1}, c);
  ASSERT_EQ(r.Written.size(), 2u);
  EXPECT_EQ(r.Written[0], out.File("x86_64_00002.ico"));
  EXPECT_EQ(r.Written[1], out.File("x86_64_00002_1.ico"));
  if (HaveTool("icotool")) {
    EXPECT_EQ(RunOutput("icotool -l '" + r.Written[0] + "' | cut -d' ' -f3,4"),
              "--width=16 --height=16\n--width=32 --height=32\n--width=256 --height=256\n");
  }
  // Transparency after resampling: q24.bmp's bottom-left pixel is its green background.
  c.Transparent = true, c.GradualColor = 0x0000FF, c.Size = "001000000";  // red fill, 32 x 32 (q24 is 24 x 24)
  r = ExportItems({f->File("q24.bmp")}, {0}, c);
  ASSERT_EQ(r.Written.size(), 1u);
  const std::vector<TPILImage> decoded = PILDecode({{r.Written[0], 32}});
  ASSERT_EQ(decoded.size(), 1u);
  const std::vector<uint8_t>& px = decoded[0].RGBA;
  ASSERT_EQ(px.size(), 32u * 32 * 4) << "PIL read no 32 x 32 icon from " << r.Written[0];
  const auto count = [&](std::vector<uint8_t> rgba) {
    int n = 0;
    for (size_t i = 0; i + 4 <= px.size(); i += 4) n += std::equal(rgba.begin(), rgba.end(), px.begin() + static_cast<long>(i));
    return n;
  };
  EXPECT_GT(count({255, 0, 0, 0}), 500);       // background: fill colour, transparent
  EXPECT_GT(count({255, 255, 255, 255}), 50);  // the white square stays
  EXPECT_EQ(count({32, 128, 64, 255}), 0);     // no opaque background left
}

// Transparency: every pixel of the bottom-left pixel's colour, and no other,
// becomes the fill colour, transparent; the other corners, each of a colour
// of its own, stay as they are. Checked as PIL reads the icon.
TEST(ExportEngine, TransparencyTakesTheBottomLeftPixelsColour) {
  if (PythonWithPIL().empty()) GTEST_SKIP() << "python3 with PIL (python3-pil) missing";
  constexpr int kSide = 32;  // the icon's size: nothing is resampled
  const auto colour = [](int x, int y) {
    const auto rgb = [](uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; };
    const bool left = x < 4, right = x >= kSide - 4, top = y < 4, bottom = y >= kSide - 4;
    if (bottom && left) return rgb(32, 128, 64);                    // the key
    if (top && left) return rgb(200, 10, 10);
    if (top && right) return rgb(10, 10, 200);
    if (bottom && right) return rgb(10, 200, 10);
    if (x >= 12 && x < 20 && y >= 12 && y < 20) return rgb(32, 128, 64);  // the key inside
    return rgb(255, 255, 255);
  };
  TempDir dir;
  {
    TIEImageIO io;
    io.WorkingBitmap()->Allocate(kSide, kSide, ie24RGB);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) io.WorkingBitmap()->SetPixel_ie24RGB(x, y, colour(x, y));
    io.SaveToFile(dir.File("corners.bmp"));
    ASSERT_FALSE(io.Aborting);
  }
  TExportChoices c;
  c.SavePath = dir.File("");
  c.Format = 0, c.Transparent = true, c.GradualColor = 0x0000FF, c.Size = "001000000";  // red fill, 32 x 32
  const TExportReport r = ExportItems({dir.File("corners.bmp")}, {0}, c);
  ASSERT_EQ(r.Written.size(), 1u) << r.Failure;
  const std::vector<TPILImage> decoded = PILDecode({{r.Written[0], kSide}});
  ASSERT_EQ(decoded.size(), 1u);
  ASSERT_EQ(decoded[0].RGBA.size(), size_t(kSide * kSide * 4)) << "PIL read no 32 x 32 icon from " << r.Written[0];
  std::vector<uint8_t> expected;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const TRGB p = colour(x, y);
      const bool key = p == colour(0, kSide - 1);
      expected.insert(expected.end(), {key ? uint8_t(255) : p.r, key ? uint8_t(0) : p.g, key ? uint8_t(0) : p.b,
                                       key ? uint8_t(0) : uint8_t(255)});
    }
  EXPECT_EQ(decoded[0].RGBA, expected);
}

// Every picture type, from an icon and from a picture, opens in ImageMagick
// at the size asked for.
TEST(ExportEngine, EveryPictureTypeFromIconsAndPictures) {
  REQUIRE_ICON_FIXTURES(f);
  if (!HaveTool("identify")) GTEST_SKIP();
  TempDir out;
  TExportChoices c;
  c.SavePath = out.File("");
  c.Width = 40, c.Height = 30;
  std::string files, expected;
  for (int type = 1; type <= 8; ++type) {
    SCOPED_TRACE(ExportTypes[type].Text);
    c.Format = type;
    const TExportReport r = ExportItems({f->File("i686.dll"), f->File("q24.bmp")}, {1, 0}, c);
    ASSERT_EQ(r.Written.size(), 2u) << r.Failure;
    EXPECT_EQ(r.Written[0], out.File(std::string("i686_00002") + ExportTypes[type].Extension));
    for (const std::string& file : r.Written) {
      files += " '" + file + "[0]'";
      expected += file + " 40x30\n";
    }
  }
  EXPECT_EQ(RunOutput("identify -format '%d/%f %wx%h\\n'" + files + " 2>/dev/null"), expected);
}

TEST(ExportEngine, NothingToDoForAnEmptyList) {
  TExportChoices c;
  const TExportReport r = ExportItems({}, {}, c);
  EXPECT_TRUE(r.Written.empty());
  EXPECT_TRUE(r.Skipped.empty());
}

TEST(ExportSources, IconAndPictureSources) {
  EXPECT_TRUE(IsIconSource("/a/B.DLL"));
  EXPECT_TRUE(IsIconSource("x.icl"));
  EXPECT_FALSE(IsIconSource("x.png"));
  EXPECT_TRUE(IsReadablePicture("x.png"));
  EXPECT_TRUE(IsReadablePicture("x.JPG"));
  EXPECT_FALSE(IsReadablePicture("x.txt"));
  EXPECT_FALSE(IsSupportedSourceFile("noextension"));
}

}  // namespace

}  // namespace exportengine_test
