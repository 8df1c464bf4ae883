// The file-side commands of the main window without a window: EXIF rows and
// fractions, the IPTC join, the update that checks before it writes, the
// descriptions list, the names of save for web and save to text.
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/mainwindow/descriptions.h"
#include "app/mainwindow/exifrows.h"
#include "app/mainwindow/webexport.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace {

TEST(ExifRows, ExposureFractions) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {0.008, "1/125"}, {2.5, "5/2"},     {-1, "-1/1"},        {0, "0/1"},
      {0.5, "1/2"},     {1.0 / 3, "333333/1000000"},            // 3 never divides a power of ten
      {4000, "4000/1"},                                         // beyond 2147 s: no range error
      {1e13, "10000000000000"},                                 // too large for 64 bits: the number
  };
  for (const auto& c : cases) EXPECT_EQ(FormatExposureTime(c.Value), c.Text) << c.Value;
  int64_t n = 0, d = 0;
  EXPECT_TRUE(FloatToFraction(2, n, d, 0.25));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 4);
}

TEST(ExifRows, TablesHaveTheirRows) {
  ASSERT_EQ(ExifRows().size(), 47u);
  EXPECT_STREQ(ExifRows()[10].Name, "FNumber");
  EXPECT_STREQ(ExifRows()[46].Name, "XP Subject");
  ASSERT_EQ(IptcItemTable().size(), 31u);
  EXPECT_EQ(IptcItemTable()[2].DataSet, 25);  // Keywords third
}

TEST(ExifRows, GridShowsAndUpdateChecksFirst) {
  IEInitialize();
  TIEImageIO io;
  TIOParamsVals& p = io.Params;
  p.EXIF_MAKE = "Maker";
  p.EXIF_XRESOLUTION = 1.0 / 3;
  p.SetEXIF_ExposureTime(0.008);
  p.EXIF_XPTITLE = "Тест";
  const char* keywords[] = {"one", "two", "three"};
  for (const char* k : keywords) p.IPTC_RECORDS.AddBufferItem(2, 25, k, static_cast<int64_t>(strlen(k)));
  std::vector<std::string> texts = ExifGridTexts(p);
  EXPECT_EQ(texts[1], "Maker");
  EXPECT_EQ(texts[9], "1/125 sec");
  EXPECT_EQ(texts[42], "Тест");
  EXPECT_EQ(IptcGridTexts(p)[2], "one; two; three");
  EXPECT_EQ(IptcGridTexts(p)[0], "");

  // A bad FNumber: nothing is written, not even the rows before it.
  texts[1] = "Other";
  texts[10] = "f/2.8";
  EXPECT_EQ(ApplyExifTexts(p, texts), 11);
  EXPECT_EQ(p.EXIF_MAKE, "Maker");

  texts[10] = "2.8";
  texts[3] = "six";       // orientation: 0 when not a whole number
  texts[15] = "99";       // CompressedBitsPerPixel is not written back
  texts[43] = "Коммент";  // XP Comment
  EXPECT_EQ(ApplyExifTexts(p, texts), 0);
  EXPECT_EQ(p.EXIF_MAKE, "Other");
  EXPECT_DOUBLE_EQ(p.EXIF_FNUMBER, 2.8);
  EXPECT_EQ(p.EXIF_ORIENTATION, 0);
  EXPECT_EQ(p.EXIF_COMPRESSEDBITSPERPIXEL, 0);
  EXPECT_EQ(p.EXIF_XPCOMMENT, "Коммент");
  EXPECT_EQ(p.EXIF_XRESOLUTION, 1.0 / 3);  // shown, not edited: kept exactly
}

TEST(ExifRows, InjectOnlyIntoJpeg) {
  if (!HaveTool("convert") || !HaveTool("exiftool")) GTEST_SKIP() << "ImageMagick or exiftool missing";
  IEInitialize();
  TempDir dir;
  const std::string jpeg = dir.File("a.jpg"), png = dir.File("a.png");
  ASSERT_TRUE(Succeeds("convert -size 64x48 gradient:red-blue '" + jpeg + "' && exiftool -q -overwrite_original "
                       "-Make=Old -FNumber=4 -ExposureTime=0.01 '" + jpeg + "' && convert '" + jpeg + "' '" + png + "'"));
  TIEImageIO io;
  io.LoadFromFile(jpeg);
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(io.Params.EXIF_HASEXIF);
  std::vector<std::string> texts = ExifGridTexts(io.Params);
  EXPECT_EQ(texts[1], "Old");
  texts[1] = "New";
  texts[0] = "A description";
  texts[10] = "5.6";
  texts[44] = "Author X";
  ASSERT_EQ(ApplyExifTexts(io.Params, texts), 0);
  const auto pngBytes = std::filesystem::file_size(png);
  EXPECT_FALSE(InjectExifIntoJpeg(io, png));
  EXPECT_EQ(std::filesystem::file_size(png), pngBytes);
  ASSERT_TRUE(InjectExifIntoJpeg(io, jpeg));
  const std::string json = RunOutput("exiftool -j -Make -ImageDescription -FNumber -XPAuthor '" + jpeg + "'");
  EXPECT_NE(json.find("\"Make\": \"New\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"ImageDescription\": \"A description\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"FNumber\": 5.6"), std::string::npos) << json;
  EXPECT_NE(json.find("\"XPAuthor\": \"Author X\""), std::string::npos) << json;
  EXPECT_TRUE(Succeeds("djpeg '" + jpeg + "' >/dev/null"));
}

// exiftool's reading of the EXIF and GPS directories as "-Group:Tag=value" lines.
std::string ExifGroups(const std::string& file) {
  std::string kept;
  std::istringstream lines(RunOutput("exiftool -args -a -G1 -n '" + file + "'"));
  for (std::string line; std::getline(lines, line);)
    for (const char* group : {"-IFD0:", "-ExifIFD:", "-GPS:", "-InteropIFD:"})
      if (line.rfind(group, 0) == 0) kept += line + "\n";
  return kept;
}

// Update changes the edited field and nothing else: not the thumbnail's
// colours, a resolution without a unit, or the tags no row shows.
TEST(ExifRows, UpdateChangesOnlyTheEditedField) {
  if (!HaveTool("convert") || !HaveTool("exiftool")) GTEST_SKIP() << "ImageMagick or exiftool missing";
  IEInitialize();
  TempDir dir;
  const std::string jpeg = dir.File("a.jpg"), thumb = dir.File("t.jpg");
  ASSERT_TRUE(Succeeds("convert -size 96x64 xc:red -size 96x64 xc:lime -size 96x64 xc:blue +append '" + jpeg +
                       "' && convert '" + jpeg + "' -resize 144x32! '" + thumb + "'"));
  ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -Make=Old -XResolution=1 -YResolution=1 -ResolutionUnit= "
                       "-ComponentsConfiguration='1 2 3 0' -LensModel=Lens -GPSLatitude=1.5 -GPSLatitudeRef=N "
                       "-GPSVersionID= '-ThumbnailImage<=" + thumb + "' '" + jpeg + "'"));
  const std::string before = ExifGroups(jpeg);
  ASSERT_NE(before.find("-IFD0:Make=Old\n"), std::string::npos) << before;
  TIEImageIO io;
  io.LoadFromFile(jpeg);
  ASSERT_FALSE(io.Aborting);
  std::vector<std::string> texts = ExifGridTexts(io.Params);
  texts[1] = "New";
  ASSERT_EQ(ApplyExifTexts(io.Params, texts), 0);
  ASSERT_TRUE(InjectExifIntoJpeg(io, jpeg));
  std::string expected = before;
  expected.replace(expected.find("-IFD0:Make=Old"), 14, "-IFD0:Make=New");
  EXPECT_EQ(ExifGroups(jpeg), expected);
  // The thumbnail's bars keep their colours.
  ASSERT_TRUE(Succeeds("exiftool -b -ThumbnailImage '" + jpeg + "' > '" + thumb + "'"));
  const std::string pixels = RunOutput("convert '" + thumb + "' -depth 8 rgb:-");
  ASSERT_EQ(pixels.size(), 144u * 32 * 3);
  const int bars[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(static_cast<uint8_t>(pixels[(16 * 144 + 24 + 48 * b) * 3 + c]), bars[b][c], 24) << b << " " << c;
}

// On a camera's file, Update changes the edited row and keeps everything it
// can byte for byte: the maker note's values, the thumbnail's bytes and
// directory, and the compressed picture behind the EXIF block.
TEST(ExifRows, UpdateOfACameraFileKeepsTheRest) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const char* env = std::getenv("MORVANE_CORPUS");
  const std::string source = std::string(env ? env : MORVANE_CORPUS) + "/cameras/DSCN0025.jpg";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no camera corpus at " << source;
  IEInitialize();
  TempDir dir;
  const std::string jpeg = dir.File("a.jpg");
  std::filesystem::copy_file(source, jpeg);
  // A copy of a read-only corpus is read-only too: the update writes it.
  std::filesystem::permissions(jpeg, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  auto tags = [](const std::string& file) {
    std::map<std::string, std::string> all;
    std::istringstream lines(RunOutput("exiftool -args -a -G1 -n -x System:all -x File:all '" + file + "'"));
    for (std::string line; std::getline(lines, line);)
      if (const size_t eq = line.find('='); eq != std::string::npos) all[line.substr(0, eq)] = line.substr(eq + 1);
    return all;
  };
  // Everything behind the EXIF segment: the other markers and the picture.
  auto picture = [](const std::string& file) {
    const std::string bytes = ReadWholeFile(file);
    const size_t exif = bytes.find(std::string("Exif\0\0", 6));
    if (exif == std::string::npos || exif < 2) return std::string();
    const size_t length = size_t{uint8_t(bytes[exif - 2])} << 8 | uint8_t(bytes[exif - 1]);
    return bytes.substr(exif - 2 + length);
  };
  auto thumbnail = [](const std::string& file) { return RunOutput("exiftool -b -ThumbnailImage '" + file + "'"); };
  const auto before = tags(jpeg);
  const std::string scan = picture(jpeg), thumb = thumbnail(jpeg);
  ASSERT_GT(thumb.size(), 1000u);
  ASSERT_GT(before.count("-Nikon:NEFBitDepth"), 0u);
  TIEImageIO io;
  io.LoadFromFile(jpeg);
  ASSERT_FALSE(io.Aborting);
  std::vector<std::string> texts = ExifGridTexts(io.Params);
  texts[0] = "A lake";
  ASSERT_EQ(ApplyExifTexts(io.Params, texts), 0);
  ASSERT_TRUE(InjectExifIntoJpeg(io, jpeg));
  auto after = tags(jpeg);
  EXPECT_EQ(after["-IFD0:ImageDescription"], "A lake");
  EXPECT_EQ(picture(jpeg), scan);
  EXPECT_TRUE(thumbnail(jpeg) == thumb);
  for (const auto& [key, value] : before) {
    // Where the thumbnail sits in the block may move; its bytes may not.
    if (key == "-IFD0:ImageDescription" || key == "-IFD1:ThumbnailOffset") continue;
    EXPECT_EQ(after[key], value) << key;
  }
}

TEST(Descriptions, ReplaceAppendOddAndEmpty) {
  TempDir dir;
  const std::string file = dir.File("descript.ion");
  // A description that reads like a path is never taken for one; an odd
  // line count leaves the last path without a description.
  std::ofstream(file, std::ios::binary) << "/p/a.jpg\r\n/p/b.jpg\r\n/p/B.JPG\nsecond\r/p/c.jpg";
  TDescriptionList list;
  list.Load(file);
  ASSERT_EQ(list.Lines().size(), 5u);
  EXPECT_EQ(list.Lookup("/P/A.jpg"), "/p/b.jpg");
  EXPECT_EQ(list.Lookup("/p/b.jpg"), "second");  // the pair of /p/B.JPG, not the description line
  EXPECT_EQ(list.Lookup("/p/c.jpg"), "");
  EXPECT_EQ(list.Lookup("/p/none.jpg"), "");
  list.Set("/p/c.jpg", "third");  // completes the pair
  list.Set("/P/b.jpg", "");       // found without regard to case, emptied
  list.Set("/p/d.jpg", "fourth");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/B.JPG", "", "/p/c.jpg", "third",
                                                    "/p/d.jpg", "fourth"}));
  ASSERT_TRUE(list.Save(file));
  TDescriptionList again;
  again.Load(file);
  EXPECT_EQ(again.Lines(), list.Lines());
  const std::string bytes = ReadWholeFile(file);
  EXPECT_EQ(bytes.substr(0, 10), "/p/a.jpg\r\n");
  // An empty list leaves the file alone.
  TDescriptionList empty;
  EXPECT_TRUE(empty.Save(file));
  EXPECT_EQ(std::filesystem::file_size(file), bytes.size());
}

TEST(WebExport, NamesAndCodes) {
  EXPECT_EQ(WebTargetName("/t/a.jpg", ".gif"), "/t/a.jpg.gif");
  EXPECT_EQ(WebTargetName("/t/a.GIF", ".gif"), "/t/a.GIF");
  EXPECT_EQ(WebTargetName("/t/a", ".jp2"), "/t/a.jp2");
  EXPECT_EQ(TextTargetName("/t/a"), "/t/a.txt");
  EXPECT_EQ(TextTargetName("/t/a.pas"), "/t/a.pas");
  EXPECT_EQ(TextFormatCode(0), 0);
  EXPECT_EQ(TextFormatCode(5), 5);
  EXPECT_EQ(TextFormatCode(7), 8);
  EXPECT_EQ(TextFormatCode(8), 11);
  EXPECT_EQ(TextFormatCode(-1), 0);
  EXPECT_EQ(TextFormatCode(9), 0);
  ASSERT_EQ(WebFormats().size(), 8u);
  EXPECT_STREQ(FindWebFormat("swJPEG2000")->Preset, "swjpeg2k.ini");
  EXPECT_EQ(FindWebFormat("swPNG")->Pages, 128u);
}

}  // namespace
