// Content tests of TIFF-structured streams and the copy of EXIF tags into
// an existing TIFF file.
#include <gtest/gtest.h>

#include "codecs_tiff_testkit.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/meta/tifftags_file.h"

namespace codecs_tiff_probe_test {

using namespace tiff_kit;

namespace {

// Answers of the three content probes for one stream; also used as the expected row in the case
// table.
struct Probe {
  bool Tiff, Raw, Hdp;
};

// Runs the three probes one after another on the same stream, starting at the given position. A
// braced list is evaluated left to right, so each probe starts where the one before left the
// stream, and the check at the end requires that the position is back at the start.
Probe Run3(const std::vector<uint8_t>& bytes, int64_t at = 0) {
  TMemoryStream s(bytes);
  s.Position(at);
  Probe p{IsTIFFStream(s), IsCameraRawTIFFStream(s), IsHDPStream(s)};
  EXPECT_EQ(s.Position(), at);
  return p;
}

// Builds a file of one directory holding just the tags the callback adds. No pixel data is
// written, so the probes have to decide from the tags.
std::vector<uint8_t> Page(const std::function<void(TiffBuilder&)>& tags, bool big = false) {
  TiffBuilder t(big);
  t.Directory();
  tags(t);
  return t.Build();
}

}  // namespace

TEST(TiffProbe, TellsTiffCameraRawAndHdPhotoApart) {
  // Returns a callback for Page. Width and height are captured by value because the callback
  // outlives this call.
  const auto size = [](uint32_t w, uint32_t h) {
    return [=](TiffBuilder& t) {
      t.Long(256, {w});
      t.Long(257, {h});
    };
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    Probe Expected;
  } cases[] = {
      {"plain", Page(size(4, 4)), {true, false, false}},
      {"big-endian", Page(size(4, 4), true), {true, false, false}},
      {"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, {false, false, false}},
      {"no ImageLength", Page([](TiffBuilder& t) { t.Long(256, {4}); }), {false, false, false}},
      {"DNG", Page([&](TiffBuilder& t) {
         size(4, 4)(t);
         // Type 1 is BYTE; the next case stores the same four numbers as SHORTs and is expected
         // not to count as camera raw.
         t.Values(50706, 1, {1, 4, 0, 0});
       }), {true, true, false}},
      {"DNGVersion as SHORTs", Page([&](TiffBuilder& t) {
         size(4, 4)(t);
         t.Short(50706, {1, 4, 0, 0});
       }), {true, false, false}},
      {"colour filter array", Page([&](TiffBuilder& t) {
         size(4, 4)(t);
         t.Short(262, {32803});
       }), {true, true, false}},
      {"TIFF/EP with a 256 x 171 first page", Page([&](TiffBuilder& t) {
         // This case and the next differ only in the size of the first page: 256 x 171 is expected
         // to be a plain TIFF, 160 x 120 camera raw.
         size(256, 171)(t);
         t.Long(330, {8});
         t.Values(37398, 1, {1, 0, 0, 0});
       }), {true, false, false}},
      {"TIFF/EP with a 160 x 120 first page", Page([&](TiffBuilder& t) {
         size(160, 120)(t);
         t.Long(330, {8});
         t.Values(37398, 1, {1, 0, 0, 0});
       }), {true, true, false}},
      {"HD Photo", Page([](TiffBuilder& t) {
         // Neither tag 256 nor 257 is present, so this page is expected to fail the TIFF probe
         // while passing the HD Photo one.
         for (uint16_t tag : {48256, 48257, 48129, 48320, 48321}) t.Long(tag, {1});
       }), {false, false, true}},
  };
  for (const Case& c : cases) {
    const Probe p = Run3(c.Bytes);
    EXPECT_EQ(p.Tiff, c.Expected.Tiff) << c.Name;
    EXPECT_EQ(p.Raw, c.Expected.Raw) << c.Name;
    EXPECT_EQ(p.Hdp, c.Expected.Hdp) << c.Name;
  }
  // A big-endian file whose ninth byte is 0xBA is not a TIFF.
  auto ba = Page(size(4, 4), true);
  // Index 8 is the first byte after the eight-byte header. The unchanged page passes as
  // "big-endian" in the table, so this byte alone turns the answer.
  ba[8] = 0xBA;
  EXPECT_FALSE(Run3(ba).Tiff);
  // Further into a stream, positions count from where the TIFF starts.
  std::vector<uint8_t> later(37, 0);
  const auto plain = Page(size(4, 4));
  // The page's own offsets stay as built, counted from its first byte, although it now begins at
  // 37.
  later.insert(later.end(), plain.begin(), plain.end());
  EXPECT_TRUE(Run3(later, 37).Tiff);
}

// A TIFF whose first directory lies past the end of the file, or runs past
// it, is a TIFF cut short: found as a TIFF, and refused by the reader as
// damaged, with its reason. Other version numbers are not TIFF.
TEST(TiffProbe, AFileCutBeforeItsDirectoryIsADamagedTIFF) {
  TempDir dir;
  const std::vector<uint8_t> whole = OneStripTiff(4, 4, 8, 1, 1, 1, std::vector<uint8_t>(16, 0x40));
  std::vector<uint8_t> past = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0};  // directory at 4096
  // 600 bytes leave plenty of data after the header, yet end well before the directory offset of
  // 4096.
  past.resize(600, 0x55);
  std::vector<uint8_t> bigPast = {'M', 'M', 0, 42, 0, 0, 0x10, 0};
  bigPast.resize(600, 0x55);
  std::vector<uint8_t> otherVersion = past;
  // Byte 2 is the low byte of the little-endian version number, so 42 becomes 43 and the rest
  // stays equal to the first case.
  otherVersion[2] = 43;
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Tiff;
  } cases[] = {
      {"directory past the end", past, true},
      {"big-endian, directory past the end", bigPast, true},
      {"directory's entries cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 8 + 16 + 2 + 12 * 2), true},
      {"version 43", otherVersion, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Run3(c.Bytes).Tiff, c.Tiff);
    // Files that are not TIFF are checked by the probe alone; the reader's failure reason below
    // applies to damaged TIFFs.
    if (!c.Tiff) continue;
    const std::string path = dir.File("cut.tif");
    WriteFile(path, c.Bytes);
    TIEImageIO io;
    io.LoadFromFile(path);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.Params.FILETYPE, 1);
    EXPECT_EQ(io.Params.LOAD_FAILREASON, "damaged: the file ends before its first directory");
  }
  // Counterpart to the cut cases: the uncut bytes of the same page must load with an empty reason,
  // so the failures above come from the cut.
  TIEImageIO io;  // the whole file reads
  WriteFile(dir.File("whole.tif"), whole);
  io.LoadFromFile(dir.File("whole.tif"));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.LOAD_FAILREASON, "");
}

// Saves a pattern, injects a record with a few EXIF and TIFF fields, and loads the result to
// compare both pixels and tags. Each byte order goes through the stream form and the file form of
// the call.
TEST(TiffProbe, InjectedExifTagsReadBack) {
  TempDir dir;
  TIEBitmap b;
  Pattern(b, 6, 5);
  TIOParamsVals plain;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::vector<uint8_t> bytes = SaveTiff(b, plain);
    if (big) {
      // Without tiffcp only the big-endian round is left out; the little-endian one has already
      // run.
      if (!HaveTool("tiffcp")) continue;
      WriteFile(dir.File("le.tif"), bytes);
      ASSERT_TRUE(Shell("tiffcp -B '" + dir.File("le.tif") + "' '" + dir.File("be.tif") + "'"));
      bytes = FileBytes(dir.File("be.tif"));
    }
    TIOParamsVals p;
    p.EXIF_HASEXIF = true;
    p.EXIF_MAKE = "Injected";
    p.EXIF_XPTITLE = "title";
    p.SetTIFF_Orientation(3);
    p.SetEXIF_FNumber(8);
    // Stream to stream, in place.
    TMemoryStream s(bytes);
    // Source and destination are the same stream, so the result replaces the input and is taken
    // from that stream afterwards.
    EXPECT_TRUE(IEInjectTIFFMetadata(&s, &s, "", "", 0, p));
    auto l = LoadTiff(s.TakeBytes());
    ASSERT_FALSE(l->Aborted);
    // Injection must leave the picture as it was, not just add the tags.
    EXPECT_EQ(ToRGBA(l->Bitmap), ToRGBA(b));
    EXPECT_EQ(l->Params.EXIF_MAKE, "Injected");
    EXPECT_EQ(l->Params.EXIF_XPTITLE, "title");
    EXPECT_EQ(l->Params.TIFF_ORIENTATION, 3);
    EXPECT_EQ(l->Params.EXIF_FNUMBER, 8);
    // File to file.
    WriteFile(dir.File("in.tif"), bytes);
    // With null streams the two paths name the source and the destination.
    EXPECT_TRUE(IEInjectTIFFMetadata(nullptr, nullptr, dir.File("in.tif"), dir.File("out.tif"), 0, p));
    EXPECT_EQ(LoadTiff(FileBytes(dir.File("out.tif")))->Params.EXIF_MAKE, "Injected");
  }
}

}  // namespace codecs_tiff_probe_test
