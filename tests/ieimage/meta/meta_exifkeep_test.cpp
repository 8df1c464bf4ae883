// EXIF written back as it came: files made with exiftool (phone, camera and
// editor metadata, maker notes of three layouts) go through a load and a
// JPEG and a TIFF save, and exiftool reads the same tags from the outputs,
// no more, with a thumbnail of the same colours and turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <map>
#include <sstream>

#include "../codecs/cameraraw/codecs_cameraraw_fixture.h"
#include "../codecs/tiff/codecs_tiff_testkit.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/meta/ieicc.h"

namespace meta_exifkeep_test {

using namespace tiff_kit;

namespace {

using TTags = std::map<std::string, std::string>;

bool HaveTools() { return HaveTool("exiftool") && HaveTool("convert"); }

// exiftool's reading as "Group:Tag" -> value (numbers as numbers).
TTags ExifTool(const std::string& file) {
  TTags tags;
  std::istringstream lines(RunOutput("exiftool -args -a -G1 -n '" + file + "'"));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos) tags[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return tags;
}

std::string GroupOf(const std::string& key) { return key.substr(0, key.find(':')); }

// The groups whose every tag must come back with its value.
bool Compared(const std::string& key) {
  static const char* kGroups[] = {"ExifIFD", "GPS", "InteropIFD", "IFD0", "XMP-dc", "IPTC", "ICC-header",
                                  "Canon", "Apple", "Nikon", "Olympus"};
  const std::string group = GroupOf(key);
  for (const char* g : kGroups)
    if (group == g) return true;
  return false;
}

// A 96 x 64 JPEG of red, green and blue bars.
void MakeBars(const std::string& path) {
  ASSERT_TRUE(Shell("convert -size 96x64 xc:white -fill red -draw 'rectangle 0,0 31,63' -fill lime -draw "
                    "'rectangle 32,0 63,63' -fill blue -draw 'rectangle 64,0 95,63' -quality 95 '" + path + "'"));
}

// Loads the source and writes it as JPEG and TIFF beside it.
void Convert(const std::string& source, const std::string& jpeg, const std::string& tiff) {
  TIEImageIO io;
  io.LoadFromFile(source);
  ASSERT_FALSE(io.Aborting);
  io.SaveToFile(jpeg);
  ASSERT_FALSE(io.Aborting);
  io.SaveToFile(tiff);
  ASSERT_FALSE(io.Aborting);
}

// Every compared tag of the source comes back with its value.
void ExpectKept(const TTags& source, const TTags& out, const std::string& what) {
  for (const auto& [key, value] : source) {
    if (!Compared(key) || key == "IPTC:ApplicationRecordVersion") continue;
    if (what.rfind("PNG", 0) == 0 && GroupOf(key) == "IPTC") continue;  // a PNG carries no IPTC record
    // The first directory of a TIFF page describes its pixels as written.
    if (GroupOf(key) == "IFD0" && (key == "IFD0:YCbCrPositioning")) continue;
    // Tags that describe a JPEG's compressed data have no place in a TIFF.
    static const char* kJPEGOnly[] = {"ExifIFD:ComponentsConfiguration", "ExifIFD:CompressedBitsPerPixel",
                                      "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight", "InteropIFD:InteropIndex"};
    if (what == "TIFF" && std::find(std::begin(kJPEGOnly), std::end(kJPEGOnly), key) != std::end(kJPEGOnly)) continue;
    auto it = out.find(key);
    if (it == out.end()) {
      ADD_FAILURE() << what << ": " << key << " lost";
      continue;
    }
    EXPECT_EQ(it->second, value) << what << ": " << key;
  }
}

// No EXIF or GPS tag appears that the source did not have.
void ExpectNothingNew(const TTags& source, const TTags& out, const std::string& what,
                      std::initializer_list<const char*> groups) {
  for (const auto& [key, value] : out) {
    for (const char* g : groups) {
      if (GroupOf(key) == g && !source.count(key)) {
        ADD_FAILURE() << what << ": " << key << " = " << value << " appeared";
      }
    }
  }
}

// An "Exif" APP1 holding tiff, put behind the start of a JPEG file.
void InsertExif(const std::string& jpeg, const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> bytes = FileBytes(jpeg);
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  const size_t length = app1.size() - 2;
  app1[2] = static_cast<uint8_t>(length >> 8), app1[3] = static_cast<uint8_t>(length);
  bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  WriteFile(jpeg, bytes);
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void Append(std::vector<uint8_t>& b, uint32_t v, int size, bool big) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * (big ? size - 1 - i : i))));
}

// A maker note's directory: entries (tag, type, count, value or offset) in the note's byte order.
std::vector<uint8_t> NoteDirectory(const std::vector<std::array<uint32_t, 4>>& entries, bool big) {
  std::vector<uint8_t> d;
  Append(d, static_cast<uint32_t>(entries.size()), 2, big);
  for (const auto& e : entries) {
    Append(d, e[0], 2, big);
    Append(d, e[1], 2, big);
    Append(d, e[2], 4, big);
    Append(d, e[3], 4, big);
  }
  Append(d, 0, 4, big);
  return d;
}

// An EXIF TIFF whose first blob (at offset 8) is the maker note, its entry's
// count declared (0: the note's size).
std::vector<uint8_t> ExifWithNote(const std::string& make, const std::vector<uint8_t>& note, bool big,
                                  uint32_t declared = 0) {
  TiffBuilder t(big);
  t.Blob(note);
  t.Directory();
  t.Ascii(271, make);
  t.Link(34665, 1);
  t.Directory(false);
  t.Raw(36864, 7, 4, Text("0230"));
  std::vector<uint8_t> at;
  Append(at, 8, 4, big);
  t.Raw(37500, 7, declared ? declared : static_cast<uint32_t>(note.size()), at);  // the value field points at the blob
  return t.Build();
}

}  // namespace

TEST(ExifKept, PhoneCameraAndEditorTagsComeBack) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  TIEICC srgb;
  srgb.LoadSRGB();
  WriteFile(dir.File("srgb.icc"), std::vector<uint8_t>(srgb.GetRaw(), srgb.GetRaw() + srgb.GetRawLength()));
  const struct Case {
    const char* Name;
    std::string Args;
  } cases[] = {
      // A phone's file: GPS without GPSVersionID, lens data, the required
      // ComponentsConfiguration, interoperability, offset times (big-endian).
      {"phone", "-Make=Apple -Model='iPhone 12' -HostComputer='iPhone 12' -GPSLatitude=48.8584 -GPSLatitudeRef=N "
                "-GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSVersionID= -LensInfo='4.2 4.2 1.6 1.6' -LensMake=Apple "
                "-LensModel='iPhone 12 back camera 4.2mm f/1.6' -SubjectArea='100 200 300 400' "
                "-ComponentsConfiguration='1 2 3 0' -OffsetTimeOriginal=+02:00 -InteropIndex=R98 -ExifVersion=0232"},
      // A camera's file, little-endian: a sea-level altitude and a midnight time are values.
      {"camera", "-ExifByteOrder=II -Make=Canon -Model='Canon EOS 5D' -Orientation#=8 -XResolution=240 "
                 "-YResolution=240 -ResolutionUnit=inches -FNumber=2.8 -ExposureTime=0.004 -ISO=400 "
                 "-GPSVersionID=2.2.0.0 -GPSLatitude=10 -GPSLatitudeRef=S -GPSAltitude=0 -GPSAltitudeRef=0 "
                 "-GPSTimeStamp=00:00:00 -BodySerialNumber=123456 -LensSerialNumber=987"},
      // A resolution of 1 x 1 without a unit stays that, and no unit or orientation appears.
      {"no unit", "-Make=X -XResolution=1 -YResolution=1 -ResolutionUnit= -Orientation="},
      // An editor's file: XMP, IPTC and a colour profile beside the EXIF.
      {"editor", "-Software=Editor -Artist=Ann -XMP:Title=Lake -XMP:Subject=water -IPTC:Keywords=kw1 "
                 "-IPTC:City=Paris '-ICC_Profile<=" + dir.File("srgb.icc") + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string source = dir.File("source.jpg"), jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
    MakeBars(source);
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original " + c.Args + " '" + source + "'"));
    Convert(source, jpeg, tiff);
    const TTags in = ExifTool(source), outJpeg = ExifTool(jpeg), outTiff = ExifTool(tiff);
    ASSERT_FALSE(in.empty());
    ExpectKept(in, outJpeg, "JPEG");
    ExpectKept(in, outTiff, "TIFF");
    ExpectNothingNew(in, outJpeg, "JPEG", {"IFD0", "ExifIFD", "GPS", "InteropIFD"});
    ExpectNothingNew(in, outTiff, "TIFF", {"ExifIFD", "GPS", "InteropIFD"});
    if (HaveTool("tiffinfo")) { EXPECT_TRUE(Shell("tiffinfo '" + tiff + "'")); }
    // A PNG output holds the EXIF data (eXIf), the XMP packet and the
    // profile, and a JPEG made from that PNG has them again.
    const std::string png = dir.File("out.png"), again = dir.File("again.jpg");
    {
      TIEImageIO io;
      io.LoadFromFile(source);
      io.SaveToFile(png);
      ASSERT_FALSE(io.Aborting);
      TIEImageIO back;
      back.LoadFromFile(png);
      back.SaveToFile(again);
      ASSERT_FALSE(back.Aborting);
    }
    const TTags outPng = ExifTool(png), outAgain = ExifTool(again);
    ExpectKept(in, outPng, "PNG");
    ExpectKept(in, outAgain, "PNG to JPEG");
    ExpectNothingNew(in, outPng, "PNG", {"IFD0", "ExifIFD", "GPS", "InteropIFD"});
    ExpectNothingNew(in, outAgain, "PNG to JPEG", {"IFD0", "ExifIFD", "GPS", "InteropIFD"});
    if (HaveTool("pngcheck")) { EXPECT_TRUE(Shell("pngcheck -q '" + png + "'")); }
  }
}

TEST(ExifKept, MakerNotesOfFourLayouts) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  // Canon: a bare directory whose offsets count from the TIFF header (the note sits at 8).
  std::vector<uint8_t> canon = NoteDirectory({{6, 2, 16, 8 + 30}, {0x10, 4, 1, 0x80000213}}, false);
  const std::vector<uint8_t> type = Text(std::string("IMG:EOS 5D JPEG\0", 16));
  canon.insert(canon.end(), type.begin(), type.end());
  // Apple: a signature, then a big-endian directory with offsets from the note's start.
  std::vector<uint8_t> apple = Text(std::string("Apple iOS\0\0\x01MM", 14));
  const std::vector<uint8_t> appleDir = NoteDirectory({{1, 9, 1, 11}, {8, 10, 3, 14 + 30}}, true);
  apple.insert(apple.end(), appleDir.begin(), appleDir.end());
  for (uint32_t v : {uint32_t(-5), 100u, 20u, 100u, 30u, 100u}) Append(apple, v, 4, true);
  // Nikon: a signature and a TIFF header of its own, offsets from that header.
  std::vector<uint8_t> nikon = Text(std::string("Nikon\0\x02\x10\0\0MM\0\x2A\0\0\0\x08", 18));
  const std::vector<uint8_t> nikonDir = NoteDirectory({{1, 7, 4, 0x30323130}, {4, 2, 8, 8 + 30}}, true);
  nikon.insert(nikon.end(), nikonDir.begin(), nikonDir.end());
  const std::vector<uint8_t> quality = Text(std::string("FINE   \0", 8));
  nikon.insert(nikon.end(), quality.begin(), quality.end());
  // Olympus: a signature, then a little-endian directory with offsets from
  // the note's start, declared 134 bytes long while its last entries, their
  // values and its Equipment sub-directory (with values of its own) lie
  // behind that, as a camera wrote it.
  std::vector<uint8_t> olympus = Text(std::string("OLYMPUS\0II\x03\0", 12));
  const std::vector<uint8_t> olympusDir = NoteDirectory(
      {{0x0200, 4, 3, 126}, {0x0201, 3, 1, 2}, {0x0202, 3, 1, 0}, {0x0204, 5, 1, 138}, {0x0207, 2, 6, 146},
       {0x0209, 7, 32, 152}, {0x0404, 2, 32, 184}, {0x0e00, 3, 1, 7}, {0x2010, 13, 1, 216}},
      false);
  olympus.insert(olympus.end(), olympusDir.begin(), olympusDir.end());  // to 126
  for (uint32_t v : {0u, 1u, 2u, 150u, 100u}) Append(olympus, v, 4, false);  // SpecialMode, DigitalZoom
  const std::vector<uint8_t> cameraType = Text(std::string("D4040\0", 6)), cameraId = Text(std::string(32, 'C')),
                             serial = Text(std::string("123456789012345678901234567890\0\0", 32));
  for (const auto* part : {&cameraType, &cameraId, &serial}) olympus.insert(olympus.end(), part->begin(), part->end());
  const std::vector<uint8_t> equipment =
      NoteDirectory({{0x0000, 7, 4, 0x30303130}, {0x0101, 2, 32, 264}, {0x0201, 1, 6, 258}}, false);
  olympus.insert(olympus.end(), equipment.begin(), equipment.end());  // at 216, to 258
  for (uint8_t b : {0, 1, 2, 0, 3, 0}) olympus.push_back(b);        // LensType
  const std::vector<uint8_t> bodySerial = Text(std::string("BODY-4711\0", 10) + std::string(22, '\0'));
  olympus.insert(olympus.end(), bodySerial.begin(), bodySerial.end());
  const struct Case {
    const char* Make;
    const std::vector<uint8_t>& Note;
    bool Big;
    const char* Group;
    uint32_t Declared = 0;
  } cases[] = {
      {"Canon", canon, false, "Canon"},
      {"Apple", apple, true, "Apple"},
      {"NIKON CORPORATION", nikon, false, "Nikon"},
      {"OLYMPUS IMAGING CORP.", olympus, false, "Olympus", 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Make);
    const std::string source = dir.File("note.jpg"), jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
    MakeBars(source);
    InsertExif(source, ExifWithNote(c.Make, c.Note, c.Big, c.Declared));
    const TTags in = ExifTool(source);
    size_t decoded = 0;
    for (const auto& [key, value] : in) decoded += GroupOf(key) == c.Group;
    ASSERT_GE(decoded, 2u) << "exiftool does not read the source's note";
    Convert(source, jpeg, tiff);
    ExpectKept(in, ExifTool(jpeg), "JPEG");
    ExpectKept(in, ExifTool(tiff), "TIFF");
  }
}

TEST(ExifKept, ThumbnailKeepsItsColoursAndItsTurn) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  const std::string source = dir.File("source.jpg"), thumb = dir.File("thumb.jpg");
  MakeBars(source);
  ASSERT_TRUE(Shell("convert '" + source + "' -resize 48x32 '" + thumb + "'"));
  // Orientation 6: image and thumbnail are stored lying, and viewers turn both.
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=6 '-ThumbnailImage<=" + thumb + "' '" + source + "'"));
  TIEImageIO io;
  io.LoadFromFile(source);
  ASSERT_FALSE(io.Aborting);
  // The record holds it upright, for the EXIF dialog.
  ASSERT_TRUE(io.Params.EXIF_THUMBNAIL);
  EXPECT_EQ(io.Params.EXIF_THUMBNAIL->GetWidth(), 32);
  EXPECT_EQ(io.Params.EXIF_THUMBNAIL->GetHeight(), 48);
  const TRGB top = io.Params.EXIF_THUMBNAIL->GetPixelAsRGB(16, 4);  // red bar, turned to the top
  EXPECT_GT(top.r, 200);
  EXPECT_LT(top.g + top.b, 60);
  const std::string out = dir.File("out.jpg");
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ExifTool(out)["IFD0:Orientation"], "6");
  ASSERT_TRUE(Shell("exiftool -b -ThumbnailImage '" + out + "' > '" + dir.File("t.jpg") + "'"));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(MagickRGBA(dir.File("t.jpg"), rgba));
  ASSERT_EQ(rgba.size(), 48u * 32 * 4);  // stored as the image is: not turned
  const struct {
    int X;
    uint8_t R, G, B;
  } bars[] = {{8, 255, 0, 0}, {24, 0, 255, 0}, {40, 0, 0, 255}};
  for (const auto& b : bars) {
    const uint8_t* p = rgba.data() + (16 * 48 + b.X) * 4;
    EXPECT_NEAR(p[0], b.R, 24) << b.X;
    EXPECT_NEAR(p[1], b.G, 24) << b.X;
    EXPECT_NEAR(p[2], b.B, 24) << b.X;
  }
}

namespace {

// The TIFF inside a JPEG's "Exif" APP1.
std::vector<uint8_t> ExifOf(const std::string& jpeg) {
  const std::vector<uint8_t> bytes = FileBytes(jpeg);
  const std::string exif("Exif\0\0", 6);
  const auto at = std::search(bytes.begin(), bytes.end(), exif.begin(), exif.end());
  if (at == bytes.end() || at - bytes.begin() < 4) return {};
  const size_t start = static_cast<size_t>(at - bytes.begin());
  const size_t length = size_t{bytes[start - 2]} << 8 | bytes[start - 1];
  return std::vector<uint8_t>(at + 6, at + static_cast<std::ptrdiff_t>(std::min(length - 2, bytes.size() - start)));
}

// One directory of an EXIF TIFF: 0 the first, 1 the thumbnail's, or the one
// a link tag of the first (34665) points at.
struct TDirectoryOf {
  TMemoryStream Stream;
  TIFFDirectory Dir;
  TDirectoryOf(const std::vector<uint8_t>& tiff, int which) : Stream(tiff) {
    const bool little = tiff.size() > 8 && tiff[0] == 'I';
    Dir.Init(Stream, little, 0);
    int32_t count = 0;
    const uint32_t first = tiff.size() > 8 ? IETIFFGet32(tiff.data() + 4, !little) : 0;
    if (which <= 1) {
      Dir.ReadTIFFIFD(which, first, count);
      return;
    }
    TIFFDirectory main;
    main.Init(Stream, little, 0);
    main.ReadTIFFIFD(0, first, count);
    Dir.ReadTIFFIFD(0, static_cast<uint32_t>(main.GetTIFFTagInt(static_cast<uint16_t>(which), 0)), count);
  }
  // type, count and the values' bytes, little-endian; empty when absent.
  std::string Form(uint16_t tag) const {
    const TIFFDirEntry* e = Dir.Entry(tag);
    if (!e) return {};
    std::vector<uint8_t> values;
    Dir.ReadValues(*e, values, 1 << 20);
    const size_t word = e->type == 5 || e->type == 10 ? 4 : static_cast<size_t>(IETIFFFieldSize(e->type));
    if (!Dir.LittleEndian)
      for (size_t i = 0; i + word <= values.size(); i += word)
        std::reverse(values.begin() + static_cast<std::ptrdiff_t>(i), values.begin() + static_cast<std::ptrdiff_t>(i + word));
    return std::to_string(e->type) + "/" + std::to_string(e->count) + "/" + std::string(values.begin(), values.end());
  }
};

std::vector<uint8_t> Rational(uint32_t num, uint32_t den) {
  std::vector<uint8_t> b;
  Append(b, num, 4, false);
  Append(b, den, 4, false);
  return b;
}

}  // namespace

// Fields the program did not change go out as the file had them: a
// rational's own terms (0/0, 10/3000), a width of 0, blank texts, an EXIF
// directory without ExifVersion; a field changed goes out as the record holds it.
TEST(ExifKept, UnchangedFieldsKeepTheirFileForm) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  TiffBuilder t;
  t.Directory();
  t.Ascii(271, "Cam");
  t.Raw(315, 2, 4, Text(std::string("   \0", 4)));  // Artist: blanks
  t.Raw(33432, 2, 1, {0});                         // Copyright: empty
  t.Link(34665, 1);
  t.Directory(false);
  t.Raw(33434, 5, 1, Rational(10, 3000));   // ExposureTime
  t.Raw(37380, 10, 1, Rational(0, 0));      // ExposureBiasValue: undefined
  t.Raw(37386, 5, 1, Rational(0, 0));       // FocalLength: undefined
  t.Short(40962, {0});                      // ExifImageWidth 0
  t.Long(40963, {480});                     // ExifImageHeight as a LONG
  t.Raw(37510, 7, 16, Text(std::string("ASCII\0\0\0        ", 16)));  // UserComment: blanks
  const std::vector<uint8_t> source = t.Build();
  const std::string jpeg = dir.File("in.jpg");
  MakeBars(jpeg);
  InsertExif(jpeg, source);
  const std::string out = dir.File("out.jpg"), tiff = dir.File("out.tif");
  Convert(jpeg, out, tiff);
  const TDirectoryOf in0(source, 0), inExif(source, 34665);
  const std::vector<uint8_t> written = ExifOf(out);
  const TDirectoryOf out0(written, 0), outExif(written, 34665);
  for (uint16_t tag : {271, 315, 33432}) EXPECT_EQ(out0.Form(tag), in0.Form(tag)) << tag;
  for (uint16_t tag : {33434, 37380, 37386, 40962, 40963, 37510}) EXPECT_EQ(outExif.Form(tag), inExif.Form(tag)) << tag;
  EXPECT_EQ(outExif.Form(36864), "");  // no ExifVersion appears
  // exiftool reads the same values from both.
  TTags a = ExifTool(jpeg), b = ExifTool(out);
  for (const char* key : {"ExifIFD:ExposureCompensation", "ExifIFD:FocalLength", "ExifIFD:ExifImageWidth",
                          "IFD0:Artist", "IFD0:Copyright", "ExifIFD:UserComment"})
    EXPECT_EQ(b[key], a[key]) << key;

  // Changed in the record: written from the record.
  TIEImageIO io;
  io.LoadFromFile(jpeg);
  io.Params.EXIF_ARTIST = "Ann";
  io.Params.SetEXIF_ExposureTime(0.5);
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting);
  const std::vector<uint8_t> edited = ExifOf(out);
  EXPECT_EQ(TDirectoryOf(edited, 0).Form(315), std::string("2/4/Ann\0", 8));
  EXPECT_EQ(TDirectoryOf(edited, 34665).Form(33434), "5/1/" + std::string(reinterpret_cast<const char*>(Rational(1, 2).data()), 8));
  EXPECT_EQ(TDirectoryOf(edited, 34665).Form(37380), inExif.Form(37380));  // the others as they were
}

// Sets the count of a first-directory entry of a built TIFF (little-endian).
void SetFirstCount(std::vector<uint8_t>& tiff, uint16_t tag, uint32_t count) {
  const uint32_t first = IETIFFGet32(tiff.data() + 4, false);
  const uint16_t entries = static_cast<uint16_t>(tiff[first] | tiff[first + 1] << 8);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* e = tiff.data() + first + 2 + 12 * i;
    if ((e[0] | e[1] << 8) != tag) continue;
    for (int b = 0; b < 4; ++b) e[4 + b] = static_cast<uint8_t>(count >> (8 * b));
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// What a camera's odd entries become in a JPEG and a TIFF output, as the
// bytes and exiftool show them: a GPS pointer of no value (count 0, its value
// field the EXIF directory's place) points nowhere and brings no GPS
// directory; Microsoft's OffsetSchema (a number) stays; texts of no
// characters stay as they were; the JPEG-only ExifImageWidth and Height stay
// in a JPEG and leave a TIFF page, from the EXIF directory and the first.
TEST(ExifKept, OddEntriesOfCameras) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  TiffBuilder t;
  t.Directory();
  t.Ascii(271, "Cam");
  t.Raw(315, 2, 0, {});            // Artist: no characters, not even the NUL
  t.Raw(33432, 2, 1, {0});         // Copyright: the NUL alone
  t.Short(40962, {640});           // ExifImageWidth where a camera put it
  t.Link(34665, 1);
  t.Link(34853, 1);                // GPS: made count 0 below
  t.Directory(false);
  t.Raw(33434, 5, 1, Rational(10, 3000));  // ExposureTime
  t.Short(40962, {96});                    // ExifImageWidth
  t.Short(40963, {64});                    // ExifImageHeight
  t.Values(0xEA1D, 9, {uint32_t(-4188)});  // OffsetSchema
  std::vector<uint8_t> source = t.Build();
  SetFirstCount(source, 34853, 0);
  const std::string jpeg = dir.File("in.jpg");
  MakeBars(jpeg);
  InsertExif(jpeg, source);
  const std::string out = dir.File("out.jpg"), tiff = dir.File("out.tif");
  Convert(jpeg, out, tiff);
  const TDirectoryOf in0(source, 0);
  const std::vector<uint8_t> written = ExifOf(out), page = FileBytes(tiff);
  struct TOutput {
    const char* Name;
    const std::vector<uint8_t>& Bytes;
    std::string File;
    bool Page;
  };
  for (const TOutput& o : {TOutput{"JPEG", written, out, false}, TOutput{"TIFF", page, tiff, true}}) {
    SCOPED_TRACE(o.Name);
    const TDirectoryOf first(o.Bytes, 0), exif(o.Bytes, 34665);
    EXPECT_EQ(first.Form(34853), "");  // no GPS pointer
    for (uint16_t tag : {315, 33432}) EXPECT_EQ(first.Form(tag), in0.Form(tag)) << tag;
    const TTags tags = ExifTool(o.File);
    for (const auto& [key, value] : tags) EXPECT_NE(GroupOf(key), "GPS") << key << " = " << value;
    EXPECT_EQ(tags.count("ExifIFD:OffsetSchema") ? tags.at("ExifIFD:OffsetSchema") : "lost", "-4188");
    EXPECT_EQ(tags.count("IFD0:Artist"), 1u);
    EXPECT_EQ(tags.count("IFD0:Copyright"), 1u);
    EXPECT_EQ(exif.Form(40962).empty(), o.Page);
    EXPECT_EQ(exif.Form(40963).empty(), o.Page);
    EXPECT_EQ(first.Form(40962).empty(), o.Page);
  }
}

// A geotagging tool's GPS directory: its pointer an SLONG, eleven tags, the
// processing method of an odd count. Every tag comes back in a JPEG and a
// TIFF output with its value.
TEST(ExifKept, GPSWithASignedPointerAndAnOddCount) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  const auto rationals = [](std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b;
    for (uint32_t x : v) Append(b, x, 4, false);
    return b;
  };
  TiffBuilder t;
  t.Directory();
  t.Ascii(271, "Cam");
  t.Link(34853, 1, 9);
  t.Directory(false);
  t.Raw(0, 1, 4, {2, 2, 0, 0});
  t.Ascii(1, "N");
  t.Raw(2, 5, 3, rationals({36, 1, 27, 1, 1234, 100}));
  t.Ascii(3, "W");
  t.Raw(4, 5, 3, rationals({116, 1, 51, 1, 4321, 100}));
  t.Raw(5, 1, 1, {1});
  t.Raw(6, 5, 1, rationals({5, 1}));
  t.Raw(7, 5, 3, rationals({17, 1, 5, 1, 0, 1}));
  t.Ascii(18, "WGS-84");
  t.Raw(27, 7, 13, Text(std::string("ASCII\0\0\0HYBRID", 14)));  // 13 of its 14 bytes counted
  t.Ascii(29, "2009:02:14");
  std::vector<uint8_t> exif = t.Build();
  const std::string source = dir.File("geo.jpg"), jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
  MakeBars(source);
  InsertExif(source, exif);
  const TTags in = ExifTool(source);
  size_t gps = 0;
  for (const auto& [key, value] : in) gps += GroupOf(key) == "GPS";
  ASSERT_EQ(gps, 11u) << "exiftool does not read the source's GPS directory";
  Convert(source, jpeg, tiff);
  ExpectKept(in, ExifTool(jpeg), "JPEG");
  ExpectKept(in, ExifTool(tiff), "TIFF");
}

// The thumbnail's directory goes out as the file had it (its own resolution,
// orientation and positioning, no strip tags) and its JPEG bytes unchanged,
// even a large one; a file's multi-picture index, which points at pictures
// the output does not hold, is not written.
TEST(ExifKept, ThumbnailBytesAndDirectoryAsTheFileHadThem) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  const std::string source = dir.File("source.jpg"), thumb = dir.File("thumb.jpg"), out = dir.File("out.jpg");
  ASSERT_TRUE(Shell("convert -size 1008x752 -seed 7 plasma: -quality 90 '" + source + "' && convert '" + source +
                    "' -resize 504x376 -quality 80 '" + thumb + "'"));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Cam -IFD1:XResolution=72 -IFD1:YResolution=72 "
                    "-IFD1:ResolutionUnit=inches -IFD1:YCbCrPositioning=2 '-ThumbnailImage<=" + thumb + "' '" + source + "'"));
  // A multi-picture index in APP2 behind the EXIF block.
  std::vector<uint8_t> bytes = FileBytes(source);
  const std::vector<uint8_t> mpf = {0xFF, 0xE2, 0, 16, 'M', 'P', 'F', 0, 'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0};
  bytes.insert(bytes.begin() + 2, mpf.begin(), mpf.end());
  WriteFile(source, bytes);
  ASSERT_GT(FileBytes(thumb).size(), 8000u);
  TIEImageIO io;
  io.LoadFromFile(source);
  ASSERT_FALSE(io.Aborting);
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(Shell("exiftool -b -ThumbnailImage '" + out + "' > '" + dir.File("t.jpg") + "'"));
  EXPECT_EQ(FileBytes(dir.File("t.jpg")), FileBytes(thumb));
  const TDirectoryOf in1(ExifOf(source), 1), out1(ExifOf(out), 1);
  std::vector<uint16_t> inTags, outTags;
  for (const TIFFDirEntry& e : in1.Dir.Entries) inTags.push_back(e.tag);
  for (const TIFFDirEntry& e : out1.Dir.Entries) outTags.push_back(e.tag);
  EXPECT_EQ(outTags, inTags);
  for (uint16_t tag : {259, 282, 283, 296, 531}) EXPECT_EQ(out1.Form(tag), in1.Form(tag)) << tag;
  const std::vector<uint8_t> written = FileBytes(out);
  EXPECT_EQ(std::search(written.begin(), written.end(), mpf.begin() + 4, mpf.begin() + 8), written.end());
  EXPECT_EQ(RunOutput("exiftool -validate -warning -a -s '" + out + "' | grep -c Warning"), "0\n");
}

// The camera tags of a TIFF without an EXIF directory (camera, software,
// author, date, description, orientation) and its colour profile come along
// into a JPEG and a TIFF.
TEST(ExifKept, TIFFCameraTagsAndProfileTravel) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  TIEICC srgb;
  srgb.LoadSRGB();
  WriteFile(dir.File("srgb.icc"), std::vector<uint8_t>(srgb.GetRaw(), srgb.GetRaw() + srgb.GetRawLength()));
  const std::string source = dir.File("source.tif");
  ASSERT_TRUE(Shell("convert -size 40x30 gradient:red-blue -profile '" + dir.File("srgb.icc") + "' '" + source +
                    "' && exiftool -q -overwrite_original -Make=Cam -Model='Cam 2' -Software=Scan -Artist=Ann "
                    "'-IFD0:ModifyDate=2020:01:02 03:04:05' -ImageDescription=Lake -Orientation#=3 '" + source + "'"));
  const std::string jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
  Convert(source, jpeg, tiff);
  const TTags in = ExifTool(source);
  for (const std::string& out : {jpeg, tiff}) {
    SCOPED_TRACE(out);
    const TTags o = ExifTool(out);
    for (const char* key : {"IFD0:Make", "IFD0:Model", "IFD0:Software", "IFD0:Artist", "IFD0:ModifyDate",
                            "IFD0:ImageDescription", "IFD0:Orientation", "ICC_Profile:ProfileDescription"})
      EXPECT_EQ(o.count(key) ? o.at(key) : "(none)", in.count(key) ? in.at(key) : "(missing)") << key;
  }
  EXPECT_EQ(RunOutput("exiftool -validate -warning -a -s '" + jpeg + "' | grep -c Warning"), "0\n");
}

// The text tags of the first directory, in a camera's JPEG, a TIFF with an
// EXIF directory and a camera RAW file (a DNG), come back in JPEG and TIFF
// outputs as exiftool reads them.
TEST(ExifKept, TextTagsOfTheFirstDirectoryComeBack) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  const std::pair<const char*, const char*> tags[] = {
      {"DocumentName", "NEX-3N roll 4"}, {"ImageDescription", "Lake at dawn"}, {"Make", "SONY"},
      {"Model", "NEX-3N"},              {"Software", "NEX-3N v1.00"},         {"Artist", "Ann Example"},
      {"Copyright", "(c) Ann"},         {"PageName", "front"},                {"HostComputer", "desk 2"},
      {"TargetPrinter", "Laser 9"},
  };
  std::string args = "-ExposureTime=0.01";  // an EXIF directory beside the first
  for (const auto& [tag, value] : tags) args += std::string(" '-IFD0:") + tag + "=" + value + "'";
  const std::string dng = dir.File("source.dng");
  WriteFile(dng, raw_fixture::MakeDNG());
  const std::string sources[] = {dir.File("source.jpg"), dir.File("source.tif"), dng};
  MakeBars(sources[0]);
  ASSERT_TRUE(Shell("convert -size 40x30 gradient:red-blue '" + sources[1] + "'"));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original " + args + " '" + source + "'"));
    const TTags in = ExifTool(source);
    const std::string jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
    if (source == dng) {
      // The camera RAW reader itself (the program's file types reach it through a plug-in).
      TIEImageIO io;
      bool aborted = false;
      TIEProgressRecord progress;
      progress.AbortFlag = &aborted;
      TMemoryStream stream(FileBytes(dng));
      ReadRAWStream(stream, *io.WorkingBitmap(), io.Params, false, progress);
      ASSERT_FALSE(aborted);
      io.SaveToFile(jpeg);
      io.SaveToFile(tiff);
      ASSERT_FALSE(io.Aborting);
    } else {
      Convert(source, jpeg, tiff);
    }
    for (const std::string& out : {jpeg, tiff}) {
      const TTags o = ExifTool(out);
      for (const auto& [tag, value] : tags) {
        const std::string key = std::string("IFD0:") + tag;
        EXPECT_EQ(in.count(key) ? in.at(key) : "(not made)", value) << key;
        EXPECT_EQ(o.count(key) ? o.at(key) : "(lost)", value) << out << ": " << key;
      }
      // Each tag once: libtiff warns of a tag written twice.
      if (out == tiff && HaveTool("tiffinfo")) {
        EXPECT_EQ(RunOutput("tiffinfo '" + tiff + "' 2>&1 >/dev/null"), "");
      }
    }
  }
}

// A camera's file has its EXIF block right behind the start of image, no
// JFIF header: a JPEG written from it keeps that, so the block and the file
// positions readers make of its offsets (a preview's start) stay where they
// were. A file with a JFIF header keeps one.
TEST(ExifKept, ACameraFileKeepsItsEXIFBlockRightBehindTheStart) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  TempDir dir;
  for (const bool jfif : {false, true}) {
    SCOPED_TRACE(jfif);
    const std::string source = dir.File("source.jpg"), out = dir.File("out.jpg");
    MakeBars(source);
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=Cam " + std::string(jfif ? "" : "-JFIF:all= ") + "'" +
                      source + "'"));
    TIEImageIO io;
    io.LoadFromFile(source);
    ASSERT_FALSE(io.Aborting);
    io.SaveToFile(out);
    ASSERT_FALSE(io.Aborting);
    const std::vector<uint8_t> in = FileBytes(source), written = FileBytes(out);
    ASSERT_GT(written.size(), 12u);
    EXPECT_EQ(written[3], in[3]);  // the first segment: APP1 or APP0 as the source had it
    EXPECT_EQ(written[3], jfif ? 0xE0 : 0xE1);
    if (!jfif) { EXPECT_EQ(std::string(written.begin() + 6, written.begin() + 10), "Exif"); }
    EXPECT_EQ(ExifTool(out)["IFD0:Make"], "Cam");
  }
}

// Real cameras' files: every maker-note tag exiftool reads in the input reads
// the same in a JPEG and a TIFF output, and the JPEG output has no warning
// of exiftool's that the input had not. What a TIFF cannot hold is named:
// the CIFF block of early PowerShots is a JPEG APP0 marker, and offsets of
// previews outside the note count from the file's start, where a TIFF's
// EXIF data begins earlier than a JPEG's.
TEST(ExifKept, CameraFilesKeepEveryMakerNoteTag) {
  if (!HaveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const char* env = std::getenv("MORVANE_CORPUS");
  const std::string corpus = std::string(env ? env : MORVANE_CORPUS) + "/cameras";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no camera corpus at " << corpus;
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 20u);
  std::string list;
  for (const std::string& name : names) {
    const std::string stem = name.substr(0, name.rfind('.'));
    Convert(corpus + "/" + name, dir.File(stem + ".jpg"), dir.File(stem + ".tif"));
    list += " '" + corpus + "/" + name + "' '" + dir.File(stem + ".jpg") + "' '" + dir.File(stem + ".tif") + "'";
  }
  // One exiftool run for all: per file, its maker-note tags and its warnings.
  std::map<std::string, TTags> notes;
  std::map<std::string, std::set<std::string>> warnings;
  std::istringstream lines(RunOutput("exiftool -args -a -G0:1 -n -validate -warning -MakerNotes:all" + list));
  std::string file;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("======== ", 0) == 0) file = line.substr(9);
    const size_t eq = line.find('=');
    if (line.size() < 2 || line[0] != '-' || eq == std::string::npos) continue;
    const std::string key = line.substr(1, eq - 1), value = line.substr(eq + 1);
    if (key.rfind("ExifTool:Warning", 0) == 0) {
      // The same rule for both kinds of file is one warning.
      std::string w = value;
      if (const size_t at = w.find("required TIFF"); at != std::string::npos) w.replace(at, 13, "required JPEG");
      warnings[file].insert(w);
    } else if (key.rfind("MakerNotes:", 0) == 0) {
      notes[file][key] = value;
    }
  }
  size_t compared = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string stem = name.substr(0, name.rfind('.')), source = corpus + "/" + name;
    for (const std::string& out : {dir.File(stem + ".jpg"), dir.File(stem + ".tif")}) {
      const bool tiff = out.back() == 'f';
      for (const auto& [key, value] : notes[source]) {
        if (tiff && (key.rfind("MakerNotes:CIFF:", 0) == 0 || key.find("PreviewImageStart") != std::string::npos)) continue;
        ++compared;
        const auto it = notes[out].find(key);
        EXPECT_TRUE(it != notes[out].end() && it->second == value)
            << out << ": " << key << " = " << value << " became " << (it == notes[out].end() ? "(none)" : it->second);
      }
      if (tiff) continue;
      for (const std::string& w : warnings[out])
        if (!warnings[source].count(w) && w.find("original decision data") == std::string::npos)
          ADD_FAILURE() << out << ": new warning " << w;
    }
  }
  EXPECT_GT(compared, 1000u);
}

}  // namespace meta_exifkeep_test
