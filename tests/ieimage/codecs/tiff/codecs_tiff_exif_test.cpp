// EXIF, GPS and Windows XP tags in TIFF form: our round trip, the write
// conditions, and exiftool reading ours and writing what we read.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "codecs_tiff_testkit.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/codecs/tiff/tiffexif.h"

namespace codecs_tiff_exif_test {

using namespace tiff_kit;

namespace {

// A record with a value in most of the EXIF group.
void FillExif(TIOParamsVals& p) {
  p.EXIF_HASEXIF = true;
  p.EXIF_IMAGEDESCRIPTION = "a lake";
  p.EXIF_MAKE = "Maker";
  p.EXIF_MODEL = "Model 7";
  p.SetEXIF_XResolution(300);
  p.SetEXIF_YResolution(300);
  p.SetTIFF_Orientation(6);
  p.EXIF_SOFTWARE = "mvn";
  p.EXIF_DATETIME = "2024:05:06 07:08:09";
  p.EXIF_ARTIST = "Ann";
  p.EXIF_COPYRIGHT = "(c) Ann";
  p.EXIF_WHITEPOINT[0] = 0.3127, p.EXIF_WHITEPOINT[1] = 0.329;
  p.EXIF_YCBCRPOSITIONING = 2;
  p.EXIF_XPRATING = 4;
  p.EXIF_XPTITLE = "Titel \xc3\xa4\xe2\x82\xac";  // with an a-umlaut and a euro sign
  p.EXIF_XPKEYWORDS = "k1;k2";
  p.SetEXIF_ExposureTime(1.0 / 250);
  p.SetEXIF_FNumber(2.8);
  p.SetEXIF_ExposureProgram(2);
  p.EXIF_ISOSPEEDRATINGS[0] = 100, p.EXIF_ISOSPEEDRATINGS[1] = 200;
  p.EXIF_EXIFVERSION = "0230";
  p.EXIF_DATETIMEORIGINAL = "2024:05:06 07:08:09";
  p.SetEXIF_ShutterSpeedValue(-2.5);
  p.SetEXIF_BrightnessValue(-1.25);
  p.SetEXIF_ExposureBiasValue(-0.7);
  p.SetEXIF_Flash(16);
  p.SetEXIF_FocalLength(35);
  p.EXIF_SUBSECTIME = "12";
  p.EXIF_FLASHPIXVERSION = "0100";
  p.SetEXIF_ColorSpace(1);
  p.SetEXIF_ExifImageWidth(70000);
  p.SetEXIF_FileSource(3);
  p.EXIF_EXPOSUREMODE = 0;
  p.EXIF_DIGITALZOOMRATIO = 1.5;
  p.EXIF_IMAGEUNIQUEID = "0123456789abcdef";
  p.EXIF_USERCOMMENTCODE = std::string("UNICODE\0", 8);
  p.EXIF_USERCOMMENT = "h\xc3\xa9llo";
  p.EXIF_GPSVERSIONID = "2.2.0.0";
  p.EXIF_GPSLATITUDEREF = std::string("N\0", 2);
  p.EXIF_GPSLATITUDEDEGREES = 48, p.EXIF_GPSLATITUDEMINUTES = 30, p.EXIF_GPSLATITUDESECONDS = 15.5;
  p.EXIF_GPSLONGITUDEREF = "W";
  p.EXIF_GPSLONGITUDEDEGREES = 122, p.EXIF_GPSLONGITUDEMINUTES = 15;
  p.EXIF_GPSALTITUDEREF = "1";
  p.EXIF_GPSALTITUDE = 12.5;
  p.EXIF_GPSTIMESTAMPHOUR = 7;
  p.EXIF_GPSMAPDATUM = "WGS-84";
  p.EXIF_GPSDESTLATITUDEREF = "S";
  p.EXIF_GPSDESTLONGITUDEREF = "E";
  p.EXIF_GPSDATESTAMP = "2024:05:06";
}

// The EXIF-only TIFF a record gives, and the record read back from it.
std::vector<uint8_t> ExifTiff(TIOParamsVals& p) {
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteTIFFStream(s, false, nullptr, progress, p);
  EXPECT_FALSE(aborted);
  return s.TakeBytes();
}

std::unique_ptr<Loaded> ReadBack(const std::vector<uint8_t>& bytes) {
  return LoadTiff(bytes, nullptr, {.ParametersOnly = true});
}

// Directories of an EXIF TIFF: 0 the first, 1 the EXIF one, 2 the GPS one.
struct ExifDirs {
  explicit ExifDirs(const std::vector<uint8_t>& bytes) : S(bytes) {
    int32_t count;
    for (auto* d : {&Main, &Exif, &Gps}) d->Init(S, true, 0);
    uint8_t head[8] = {};
    S.Read(head, 8);
    Main.ReadTIFFIFD(0, IETIFFGet32(head + 4, false), count);
    if (uint32_t at = static_cast<uint32_t>(Main.GetTIFFTagInt(34665, 0))) Exif.ReadTIFFIFD(0, at, count);
    if (uint32_t at = static_cast<uint32_t>(Main.GetTIFFTagInt(34853, 0))) Gps.ReadTIFFIFD(0, at, count);
  }
  TMemoryStream S;
  TIFFDirectory Main, Exif, Gps;
};

// exiftool -j -n output as key -> value text (numbers and strings alike).
std::map<std::string, std::string> ExifTool(const std::string& file, const std::string& options = "") {
  std::map<std::string, std::string> out;
  const std::string json = file + ".json";
  if (!Shell("exiftool -j -n " + options + " '" + file + "' > '" + json + "'")) return out;
  std::ifstream in(json);
  std::string line;
  while (std::getline(in, line)) {
    const size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1), colon = line.find(':', q2);
    if (q1 == std::string::npos || q2 == std::string::npos || colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == ',' || value.back() == ' ')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(q1 + 1, q2 - q1 - 1)] = value;
  }
  return out;
}

double Num(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? -99999 : std::stod(it->second);
}

}  // namespace

TEST(TiffExif, TheGroupRoundTrips) {
  TIOParamsVals p;
  FillExif(p);
  auto l = ReadBack(ExifTiff(p));
  const TIOParamsVals& q = l->Params;
  EXPECT_TRUE(q.EXIF_HASEXIF);
  EXPECT_EQ(q.EXIF_IMAGEDESCRIPTION, "a lake");
  EXPECT_EQ(q.EXIF_MAKE, "Maker");
  EXPECT_EQ(q.EXIF_MODEL, "Model 7");
  EXPECT_EQ(q.EXIF_XRESOLUTION, 300);
  EXPECT_EQ(q.TIFF_ORIENTATION, 6);
  EXPECT_EQ(q.EXIF_ORIENTATION, 6);
  EXPECT_EQ(q.EXIF_SOFTWARE, "mvn");
  EXPECT_EQ(q.EXIF_ARTIST, "Ann");
  EXPECT_EQ(q.EXIF_COPYRIGHT, "(c) Ann");
  EXPECT_NEAR(q.EXIF_WHITEPOINT[1], 0.329, 1e-9);
  EXPECT_EQ(q.EXIF_PRIMARYCHROMATICITIES[0], -1);
  EXPECT_EQ(q.EXIF_YCBCRPOSITIONING, 2);
  EXPECT_EQ(q.EXIF_XPRATING, 4);
  EXPECT_EQ(q.EXIF_XPTITLE, p.EXIF_XPTITLE);
  EXPECT_EQ(q.EXIF_XPKEYWORDS, "k1;k2");
  EXPECT_EQ(q.EXIF_XPAUTHOR, "");
  EXPECT_DOUBLE_EQ(q.EXIF_EXPOSURETIME, 1.0 / 250);
  EXPECT_DOUBLE_EQ(q.EXIF_FNUMBER, 2.8);
  EXPECT_EQ(q.EXIF_EXPOSUREPROGRAM, 2);
  EXPECT_EQ(q.EXIF_ISOSPEEDRATINGS[0], 100);
  EXPECT_EQ(q.EXIF_ISOSPEEDRATINGS[1], 200);
  EXPECT_EQ(q.EXIF_EXIFVERSION, "0230");
  EXPECT_EQ(q.EXIF_DATETIMEORIGINAL, "2024:05:06 07:08:09");
  EXPECT_DOUBLE_EQ(q.EXIF_SHUTTERSPEEDVALUE, -2.5);
  EXPECT_DOUBLE_EQ(q.EXIF_BRIGHTNESSVALUE, -1.25);
  EXPECT_DOUBLE_EQ(q.EXIF_EXPOSUREBIASVALUE, -0.7);
  EXPECT_EQ(q.EXIF_MAXAPERTUREVALUE, -1000);
  EXPECT_EQ(q.EXIF_FLASH, 16);
  EXPECT_EQ(q.EXIF_METERINGMODE, -1);
  EXPECT_EQ(q.EXIF_SUBSECTIME, "12");
  EXPECT_EQ(q.EXIF_FLASHPIXVERSION, "0100");
  EXPECT_EQ(q.EXIF_COLORSPACE, 1);
  EXPECT_EQ(q.EXIF_EXIFIMAGEWIDTH, 70000);
  EXPECT_EQ(q.EXIF_FILESOURCE, 3);
  EXPECT_EQ(q.EXIF_EXPOSUREMODE, 0);
  EXPECT_EQ(q.EXIF_WHITEBALANCE, -1);
  EXPECT_DOUBLE_EQ(q.EXIF_DIGITALZOOMRATIO, 1.5);
  EXPECT_EQ(q.EXIF_IMAGEUNIQUEID, "0123456789abcdef");
  EXPECT_EQ(q.EXIF_USERCOMMENT, "h\xc3\xa9llo");
  // The listed values, and the Orientation the block now holds.
  EXPECT_EQ(q.EXIF_TAGLIST.size(), p.EXIF_TAGLIST.size() + 1);
  EXPECT_EQ(std::count(q.EXIF_TAGLIST.begin(), q.EXIF_TAGLIST.end(), 274), 1);
  // GPS: references are read with every byte of the file, their closing NUL
  // too; one given without a NUL is written with it.
  EXPECT_EQ(q.EXIF_GPSVERSIONID, "2.2.0.0");
  EXPECT_EQ(q.EXIF_GPSLATITUDEREF, std::string("N\0", 2));
  EXPECT_DOUBLE_EQ(q.EXIF_GPSLATITUDESECONDS, 15.5);
  EXPECT_EQ(q.EXIF_GPSLONGITUDEREF, std::string("W\0", 2));
  EXPECT_EQ(q.EXIF_GPSLONGITUDEDEGREES, 122);
  EXPECT_EQ(q.EXIF_GPSALTITUDEREF, "1");
  EXPECT_DOUBLE_EQ(q.EXIF_GPSALTITUDE, 12.5);
  EXPECT_EQ(q.EXIF_GPSTIMESTAMPHOUR, 7);
  EXPECT_EQ(q.EXIF_GPSMAPDATUM, "WGS-84");
  EXPECT_EQ(q.EXIF_GPSDESTLATITUDEREF, std::string("S\0", 2));
  EXPECT_EQ(q.EXIF_GPSDESTLONGITUDEREF, std::string("E\0", 2));
  EXPECT_EQ(q.EXIF_GPSDATESTAMP, "2024:05:06");
  EXPECT_EQ(q.EXIF_GPSSATELLITES, "");
}

TEST(TiffExif, WhatIsWrittenAndHow) {
  TIOParamsVals p;
  FillExif(p);
  p.EXIF_ISOSPEEDRATINGS[1] = 0;
  p.EXIF_YCBCRPOSITIONING = -1;  // absent
  p.EXIF_USERCOMMENTCODE = std::string("ASCII\0\0\0", 8);
  p.EXIF_USERCOMMENT = "hello";
  ExifDirs d(ExifTiff(p));
  // Signed values are SRATIONAL, the others RATIONAL.
  for (uint16_t tag : {37377, 37379, 37380, 33434, 34855, 37510, 36864}) ASSERT_TRUE(d.Exif.HasTag(tag)) << tag;
  ASSERT_TRUE(d.Gps.HasTag(0) && d.Gps.HasTag(1));
  for (uint16_t tag : {37377, 37379, 37380}) EXPECT_EQ(d.Exif.Entry(tag)->type, 10) << tag;
  EXPECT_EQ(d.Exif.Entry(33434)->type, 5);
  EXPECT_FALSE(d.Main.HasTag(531));
  EXPECT_EQ(d.Exif.Entry(34855)->count, 1u);
  EXPECT_EQ(d.Exif.Entry(37510)->count, 14u);  // code, 5 characters, a zero byte
  // ExifVersion and FlashpixVersion: four bytes of type UNDEFINED.
  EXPECT_EQ(d.Exif.Entry(36864)->type, 7);
  EXPECT_EQ(d.Exif.Entry(36864)->count, 4u);
  EXPECT_EQ(d.Gps.Entry(0)->count, 4u);
  EXPECT_EQ(d.Gps.GetTIFFTagIntArray(0), (std::vector<uint32_t>{2, 2, 0, 0}));
  EXPECT_EQ(d.Gps.Entry(1)->count, 2u);
  // Values at their absent value stay out; ExposureMode 0 is a value.
  p.SetEXIF_ExposureTime(-1);
  p.EXIF_EXPOSUREMODE = -1;
  p.EXIF_WHITEBALANCE = 0;
  p.EXIF_GPSVERSIONID.clear();
  p.EXIF_USERCOMMENTCODE = "KANJI";
  ExifDirs e(ExifTiff(p));
  EXPECT_FALSE(e.Exif.HasTag(33434));
  EXPECT_FALSE(e.Exif.HasTag(41986));
  EXPECT_TRUE(e.Exif.HasTag(41987));
  EXPECT_FALSE(e.Exif.HasTag(37510));
  // GPS data without a version keeps its directory, without tag 0; the
  // fields at 0 or empty that no file gave stay out.
  ASSERT_TRUE(e.Main.HasTag(34853));
  EXPECT_FALSE(e.Gps.HasTag(0));
  EXPECT_TRUE(e.Gps.HasTag(2) && e.Gps.HasTag(6));
  EXPECT_FALSE(e.Gps.HasTag(11) || e.Gps.HasTag(13) || e.Gps.HasTag(24) || e.Gps.HasTag(8));
  // No GPS data at all: no GPS directory.
  TIOParamsVals noGps;
  noGps.EXIF_HASEXIF = true;
  noGps.EXIF_MAKE = "Maker";
  EXPECT_FALSE(ExifDirs(ExifTiff(noGps)).Main.HasTag(34853));
  EXPECT_EQ(std::count(p.EXIF_TAGLIST.begin(), p.EXIF_TAGLIST.end(), 33434), 0);
  // A record with no EXIF directory fields gets no EXIF directory, unless the
  // first directory would be empty: it then holds the EXIF directory with
  // ExifVersion (libtiff refuses a directory without entries, and with it
  // the whole file).
  TIOParamsVals bare;
  bare.EXIF_HASEXIF = true;
  ExifDirs b(ExifTiff(bare));
  EXPECT_EQ(b.Exif.GetTIFFTagData(36864), (std::vector<uint8_t>{'0', '2', '3', '0'}));
  bare.EXIF_MAKE = "Maker";
  EXPECT_FALSE(ExifDirs(ExifTiff(bare)).Main.HasTag(34665));
}

TEST(TiffExif, EncodingsOfTheSmallFields) {
  EXPECT_EQ(IEBytesToDottedText({2, 2, 0, 0}), "2.2.0.0");
  EXPECT_EQ(IEDottedTextToBytes("2.2.0.0"), (std::vector<uint8_t>{2, 2, 0, 0}));
  EXPECT_EQ(IEDottedTextToBytes("2.x.7"), (std::vector<uint8_t>{2, 0, 7}));
  // UserComment read back by its length: 8 bytes give the UNICODE code and
  // no text; "UNICODE" + NUL and 7 more bytes give 4 characters.
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Code, Text;
  } cases[] = {
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0}, std::string("UNICODE\0", 8), ""},
      {{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0, 'b', 0, 'c', 0, 'd'}, std::string("UNICODE\0", 8), "abcd"},
      {{'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', 0}, std::string("ASCII\0\0\0", 8), "hi"},
  };
  for (const Case& c : cases) {
    TiffBuilder t;
    t.Directory();
    t.Link(34665, 1);
    t.Directory(false);
    t.Raw(37510, 7, static_cast<uint32_t>(c.Bytes.size()), c.Bytes);
    auto l = ReadBack(t.Build());
    EXPECT_EQ(l->Params.EXIF_USERCOMMENTCODE, c.Code);
    EXPECT_EQ(l->Params.EXIF_USERCOMMENT, c.Text);
  }
}

// FileSource and SceneType are one byte each: a file that stores them wider
// with a value outside 0..255 has them dropped from the record; a value in
// range stays, whatever its type. Written again, the file's own entries go
// back byte for byte, as every entry the record leaves unchanged does.
TEST(TiffExif, OneByteTagsStoredWiderKeepOnlyByteValues) {
  const struct {
    uint16_t type;
    uint32_t value;
    int32_t read;  // -1: dropped
  } cases[] = {{7, 3, 3}, {3, 2, 2}, {3, 256, -1}, {4, 70000, -1}, {9, 0xFFFFFFF0u, -1}, {8, 0xFFFF, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value));
    TiffBuilder t;
    t.Directory();
    t.Link(34665, 1);
    t.Directory(false);
    t.Values(41728, c.type, {c.value});
    t.Values(41729, c.type, {c.value});
    auto l = ReadBack(t.Build());
    EXPECT_EQ(l->Params.EXIF_FILESOURCE, c.read);
    EXPECT_EQ(l->Params.EXIF_SCENETYPE, c.read);
    TiffBuilder source;
    source.Directory();
    source.Values(41728, c.type, {c.value});
    const ExifDirs original(source.Build()), dirs(ExifTiff(l->Params));
    EXPECT_EQ(dirs.Exif.GetTIFFTagInt(41728, -1), original.Main.GetTIFFTagInt(41728, -1));
    EXPECT_EQ(dirs.Exif.GetTIFFTagInt(41729, -1), original.Main.GetTIFFTagInt(41728, -1));
  }
}

TEST(TiffExif, ExiftoolReadsOurs) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  TIEBitmap b;
  Pattern(b, 8, 6);
  TIOParamsVals p;
  FillExif(p);
  WriteFile(dir.File("e.tif"), SaveTiff(b, p));
  const auto m = ExifTool(dir.File("e.tif"));
  EXPECT_EQ(m.at("Make"), "Maker");
  EXPECT_EQ(m.at("Model"), "Model 7");
  EXPECT_EQ(Num(m, "Orientation"), 6);
  EXPECT_EQ(Num(m, "ExposureTime"), 0.004);
  EXPECT_EQ(Num(m, "FNumber"), 2.8);
  EXPECT_EQ(Num(m, "ExposureCompensation"), -0.7);
  EXPECT_EQ(Num(m, "BrightnessValue"), -1.25);
  EXPECT_EQ(Num(m, "ExposureProgram"), 2);
  EXPECT_EQ(m.at("ISO"), "100 200");
  EXPECT_EQ(m.at("DateTimeOriginal"), "2024:05:06 07:08:09");
  EXPECT_EQ(m.at("ExifVersion"), "0230");
  EXPECT_EQ(m.at("XPTitle"), p.EXIF_XPTITLE);
  EXPECT_EQ(m.at("XPKeywords"), "k1;k2");
  EXPECT_EQ(Num(m, "Rating"), 4);
  EXPECT_EQ(m.at("UserComment"), "h\xc3\xa9llo");
  EXPECT_EQ(m.at("GPSVersionID"), "2 2 0 0");
  EXPECT_NEAR(Num(m, "GPSLatitude"), 48 + 30 / 60.0 + 15.5 / 3600, 1e-6);
  EXPECT_NEAR(Num(m, "GPSLongitude"), -(122 + 15 / 60.0), 1e-6);
  EXPECT_EQ(Num(m, "GPSAltitude"), -12.5);  // reference 1: below sea level
  EXPECT_EQ(m.at("GPSMapDatum"), "WGS-84");
  // A TIFF page leaves out what describes a JPEG's compressed data.
  EXPECT_EQ(m.count("ExifImageWidth"), 0u);
  // No complaint about formats or offsets.
  const std::string warnings = dir.File("warn.txt");
  Shell("exiftool -validate -warning -a '" + dir.File("e.tif") + "' > '" + warnings + "'");
  std::ifstream in(warnings);
  std::string line;
  while (std::getline(in, line))
    EXPECT_TRUE(line.find("format") == std::string::npos && line.find("offset") == std::string::npos) << line;
}

TEST(TiffExif, WeReadWhatExiftoolWrites) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  TIEBitmap b;
  Pattern(b, 8, 6);
  TIOParamsVals plain;
  WriteFile(dir.File("x.tif"), SaveTiff(b, plain));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Nikon -Model=Z -ExposureTime=1/60 -FNumber=4 "
                    "-ExposureCompensation=-0.7 -ISO=400 -DateTimeOriginal='2020:01:02 03:04:05' -XPComment=Hallo "
                    "-XPAuthor='J\xc3\xb6rg' -GPSLatitude=10.5 -GPSLatitudeRef=S -GPSAltitude=100 -GPSAltitudeRef=0 "
                    "-UserComment=note -Orientation#=8 '" + dir.File("x.tif") + "'"));
  auto l = LoadTiff(FileBytes(dir.File("x.tif")));
  ASSERT_FALSE(l->Aborted);
  const TIOParamsVals& q = l->Params;
  EXPECT_TRUE(q.EXIF_HASEXIF);
  EXPECT_EQ(q.EXIF_MAKE, "Nikon");
  EXPECT_EQ(q.EXIF_MODEL, "Z");
  EXPECT_NEAR(q.EXIF_EXPOSURETIME, 1 / 60.0, 1e-9);
  EXPECT_DOUBLE_EQ(q.EXIF_FNUMBER, 4);
  EXPECT_NEAR(q.EXIF_EXPOSUREBIASVALUE, -0.7, 1e-9);
  EXPECT_EQ(q.EXIF_ISOSPEEDRATINGS[0], 400);
  EXPECT_EQ(q.EXIF_DATETIMEORIGINAL, "2020:01:02 03:04:05");
  EXPECT_EQ(q.EXIF_XPCOMMENT, "Hallo");
  EXPECT_EQ(q.EXIF_XPAUTHOR, "J\xc3\xb6rg");
  EXPECT_EQ(q.EXIF_GPSLATITUDEREF.substr(0, 1), "S");
  EXPECT_DOUBLE_EQ(q.EXIF_GPSLATITUDEDEGREES + q.EXIF_GPSLATITUDEMINUTES / 60 + q.EXIF_GPSLATITUDESECONDS / 3600, 10.5);
  EXPECT_DOUBLE_EQ(q.EXIF_GPSALTITUDE, 100);
  EXPECT_EQ(q.EXIF_GPSALTITUDEREF, "0");
  EXPECT_EQ(q.EXIF_USERCOMMENT, "note");
  EXPECT_EQ(q.TIFF_ORIENTATION, 8);
}

// The ASCII entries tiffdump lists in the directory at offset (0: the first)
// that lack their closing NUL, one line each (tiffdump cuts long values short
// with "...", which tiffinfo's warnings cover).
std::string AsciiWithoutNul(const std::string& file, uint32_t offset = 0) {
  const std::string dump = RunOutput("tiffdump " + (offset ? "-o " + std::to_string(offset) + " " : "") + "'" + file + "'");
  std::istringstream lines(dump);
  std::string line, bad;
  while (std::getline(lines, line))
    if (line.find(" ASCII (2) ") != std::string::npos && line.compare(line.size() - 3, 3, "\\0>") != 0 &&
        line.compare(line.size() - 5, 5, " ...>") != 0)
      bad += line + "\n";
  return bad;
}

// Every ASCII field ends in a NUL, as TIFF requires, whatever its length
// (texts of up to 4 bytes are held in the entry itself); a text that already
// ends in one (a GPS reference read from a file) keeps just that one. Files
// without the NUL are still read.
TEST(TiffExif, AsciiFieldsEndInNul) {
  if (!HaveTool("tiffdump") || !HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
  TempDir dir;
  TIEBitmap b;
  Pattern(b, 4, 3);
  TIOParamsVals p;
  FillExif(p);
  p.EXIF_IMAGEDESCRIPTION = "d";
  p.EXIF_MAKE = "Ab";
  p.EXIF_MODEL = "M1";
  p.EXIF_SOFTWARE = "xyz";
  p.EXIF_ARTIST = "ABCD";
  p.EXIF_GPSMAPDATUM = "WGS";
  p.EXIF_IMAGEUNIQUEID = "0123456789abcdef0123456789abcdef";
  p.TIFF_DOCUMENTNAME = "doc";
  p.TIFF_PAGENAME = "p1";
  TIOParamsVals plain;
  plain.TIFF_IMAGEDESCRIPTION = "abc";
  plain.TIFF_DOCUMENTNAME = "longer name";
  for (TIOParamsVals* record : {&p, &plain}) {
    const std::string file = dir.File(record == &p ? "exif.tif" : "plain.tif");
    WriteFile(file, SaveTiff(b, *record));
    SCOPED_TRACE(file);
    // libtiff reads the EXIF and GPS directories too; it does not know the
    // Windows XP tags, which is no fault of the file.
    EXPECT_EQ(RunOutput("tiffinfo '" + file + "' 2>&1 >/dev/null | grep -E 'null byte|incorrect count'"), "");
    EXPECT_EQ(AsciiWithoutNul(file), "");
    const ExifDirs d(FileBytes(file));
    for (const char* name : {"EXIF", "GPS"}) {
      const uint32_t at = static_cast<uint32_t>(d.Main.GetTIFFTagInt(name[0] == 'E' ? 34665 : 34853, 0));
      if (at) { EXPECT_EQ(AsciiWithoutNul(file, at), "") << name; }
    }
  }
  ExifDirs d(FileBytes(dir.File("exif.tif")));
  EXPECT_EQ(d.Main.Entry(272)->count, 3u);   // "M1" and its NUL, in the entry
  EXPECT_EQ(d.Main.Entry(315)->count, 5u);   // "ABCD" and its NUL, out of line
  EXPECT_EQ(d.Gps.Entry(1)->count, 2u);      // "N" read with its NUL keeps one
  EXPECT_EQ(d.Gps.Entry(3)->count, 2u);      // "W" gets one
  EXPECT_EQ(d.Main.GetTIFFTagString(272, true), "M1");
  auto l = ReadBack(FileBytes(dir.File("exif.tif")));
  EXPECT_EQ(l->Params.EXIF_MODEL, "M1");
  EXPECT_EQ(l->Params.EXIF_ARTIST, "ABCD");
  EXPECT_EQ(l->Params.EXIF_SOFTWARE, "xyz");
  // A file written without the NULs reads the same.
  TiffBuilder t;
  t.Directory();
  t.Raw(272, 2, 2, {'M', '1'});
  t.Raw(305, 2, 5, {'a', 'b', 'c', 'd', 'e'});
  auto old = ReadBack(t.Build());
  EXPECT_EQ(old->Params.EXIF_MODEL, "M1");
  EXPECT_EQ(old->Params.EXIF_SOFTWARE, "abcde");
}

// The record stream keeps its EXIF group in the EXIF block.
TEST(TiffExif, ParameterRecordStreamCarriesTheGroup) {
  TIOParamsVals p;
  FillExif(p);
  p.JPEG_QUALITY = 61;
  TMemoryStream s;
  p.SaveToStream(s);
  s.Position(0);
  TIOParamsVals q;
  q.LoadFromStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_TRUE(q.EXIF_HASEXIF);
  EXPECT_EQ(q.EXIF_MAKE, "Maker");
  EXPECT_EQ(q.EXIF_XPTITLE, p.EXIF_XPTITLE);
  EXPECT_DOUBLE_EQ(q.EXIF_EXPOSUREBIASVALUE, -0.7);
  EXPECT_EQ(q.EXIF_GPSMAPDATUM, "WGS-84");
  EXPECT_EQ(q.JPEG_QUALITY, 61);
  EXPECT_EQ(q.TIFF_ORIENTATION, 6);
  // A preset whose EXIF block is not a TIFF still loads the rest; one whose
  // block is longer than the stream fails and leaves the record.
  std::vector<uint8_t> bytes = s.TakeBytes();
  std::vector<uint8_t> garbled = bytes;
  std::fill(garbled.begin() + 8, garbled.begin() + 40, 0x5A);
  TMemoryStream g(garbled);
  TIOParamsVals r;
  EXPECT_NO_THROW(r.LoadFromStream(g));
  EXPECT_EQ(r.JPEG_QUALITY, 61);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 30);
  TMemoryStream c(cut);
  TIOParamsVals t;
  t.JPEG_QUALITY = 5;
  EXPECT_THROW(t.LoadFromStream(c), EStreamError);
  EXPECT_EQ(t.JPEG_QUALITY, 5);
}

}  // namespace codecs_tiff_exif_test
