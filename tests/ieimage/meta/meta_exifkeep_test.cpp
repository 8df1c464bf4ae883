// EXIF written back as it came: files made with exiftool (phone, camera and
// editor metadata, maker notes of three layouts) go through a load and a
// JPEG and a TIFF save, and exiftool reads the same tags from the outputs,
// no more, with a thumbnail of the same colours and turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "../codecs/tiff/codecs_tiff_testkit.h"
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
                                  "Canon", "Apple", "Nikon"};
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

// An EXIF TIFF whose first blob (at offset 8) is the maker note.
std::vector<uint8_t> ExifWithNote(const std::string& make, const std::vector<uint8_t>& note, bool big) {
  TiffBuilder t(big);
  t.Blob(note);
  t.Directory();
  t.Ascii(271, make);
  t.Link(34665, 1);
  t.Directory(false);
  t.Raw(36864, 7, 4, Text("0230"));
  std::vector<uint8_t> at;
  Append(at, 8, 4, big);
  t.Raw(37500, 7, static_cast<uint32_t>(note.size()), at);  // the value field points at the blob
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
    if (HaveTool("tiffinfo")) EXPECT_TRUE(Shell("tiffinfo '" + tiff + "'"));
  }
}

TEST(ExifKept, MakerNotesOfThreeLayouts) {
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
  const struct Case {
    const char* Make;
    const std::vector<uint8_t>& Note;
    bool Big;
    const char* Group;
  } cases[] = {
      {"Canon", canon, false, "Canon"},
      {"Apple", apple, true, "Apple"},
      {"NIKON CORPORATION", nikon, false, "Nikon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Make);
    const std::string source = dir.File("note.jpg"), jpeg = dir.File("out.jpg"), tiff = dir.File("out.tif");
    MakeBars(source);
    InsertExif(source, ExifWithNote(c.Make, c.Note, c.Big));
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

}  // namespace meta_exifkeep_test
