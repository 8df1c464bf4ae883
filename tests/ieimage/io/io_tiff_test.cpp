// The TIFF members of the I/O object: pages and their count, saves by name
// and into streams with headers, page insertion into files, detection.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../codecs/tiff/codecs_tiff_testkit.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

namespace io_tiff_test {

using namespace tiff_kit;

namespace {

// Saves a w x h pattern page with the object's options into fileName.
void SavePattern(TIEImageIO& io, int w, int h, const std::string& fileName) {
  Pattern(*io.WorkingBitmap(), w, h);
  io.SaveToFile(fileName);
  ASSERT_FALSE(io.Aborting);
}

}  // namespace

TEST(TiffImageIO, PagesLoadAndCount) {
  TempDir dir;
  const std::string file = dir.File("pages.tif");
  TIEImageIO io;
  io.Params.TIFF_COMPRESSION = 5;
  SavePattern(io, 30, 20, file);
  EXPECT_EQ(io.Params.FILETYPE, 1);
  // Two more pages, at the end and at the front.
  Pattern(*io.WorkingBitmap(), 31, 20);
  io.Params.TIFF_IMAGEINDEX = 5;
  EXPECT_EQ(io.InsertIntoFileTIFF(file), 2);
  EXPECT_FALSE(io.Aborting);
  Pattern(*io.WorkingBitmap(), 29, 20);
  io.Params.TIFF_IMAGEINDEX = 0;
  EXPECT_EQ(io.InsertIntoFileTIFF(file), 3);
  EXPECT_EQ(IEGetTIFFImageCount(file), 3);

  TIEImageIO reader;
  const int widths[] = {29, 30, 31};
  for (int i = 0; i < 3; ++i) {
    reader.Params.TIFF_IMAGEINDEX = i;
    EXPECT_EQ(reader.LoadFromFileTIFF(file), 3);
    EXPECT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), widths[i]);
    EXPECT_EQ(reader.Params.FILENAME, file);
    EXPECT_EQ(reader.Params.FILETYPE, 1);
    EXPECT_EQ(reader.Params.TIFF_IMAGECOUNT, 3);
  }
  // By extension and by content.
  reader.Params.TIFF_IMAGEINDEX = 1;
  reader.LoadFromFile(file);
  EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), 30);
  std::filesystem::copy_file(file, dir.File("no-extension"));
  reader.LoadFromFileAuto(dir.File("no-extension"));
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(IEDetectFileFormat(dir.File("no-extension"), false), 1);
  // Parameters alone.
  reader.Params.TIFF_IMAGEINDEX = 2;
  reader.ReadParamsFromFile(file);
  EXPECT_EQ(reader.Params.WIDTH, 31);
  EXPECT_EQ(reader.Params.TIFF_COMPRESSION, 5);

  EXPECT_THROW(IEGetTIFFImageCount(dir.File("missing.tif")), EFOpenError);
  EXPECT_THROW(reader.LoadFromFileTIFF(dir.File("missing.tif")), EFOpenError);
  EXPECT_TRUE(reader.Aborting);
}

TEST(TiffImageIO, AlphaComesBackAsTheAlphaChannel) {
  TempDir dir;
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 6, 4);
  io.WorkingBitmap()->GetAlphaChannel()->SetPixel_ie8(2, 1, 40);
  io.SaveToFile(dir.File("a.tiff"));
  TIEImageIO reader;
  reader.LoadFromFile(dir.File("a.tiff"));
  ASSERT_TRUE(reader.WorkingBitmap()->HasAlphaChannel());
  EXPECT_EQ(reader.WorkingBitmap()->GetAlpha(2, 1), 40);
  EXPECT_EQ(reader.WorkingBitmap()->GetAlpha(3, 1), 255);
  EXPECT_TRUE(IESameBitmaps(*reader.WorkingBitmap(), *io.WorkingBitmap()));
  // The next image without alpha has no alpha channel.
  TIEImageIO opaque;
  Pattern(*opaque.WorkingBitmap(), 3, 3);
  opaque.SaveToFile(dir.File("b.tif"));
  reader.LoadFromFile(dir.File("b.tif"));
  EXPECT_FALSE(reader.WorkingBitmap()->HasAlphaChannel());
}

TEST(TiffImageIO, StreamsWithHeadersHoldImagesOneAfterTheOther) {
  TIEImageIO io;
  io.StreamHeaders = true;
  TMemoryStream s;
  const uint8_t prefix[5] = {1, 2, 3, 4, 5};
  s.WriteBuffer(prefix, 5);
  Pattern(*io.WorkingBitmap(), 7, 3);
  io.SaveToStreamTIFF(s);
  Pattern(*io.WorkingBitmap(), 9, 2);
  io.Params.TIFF_COMPRESSION = 8;
  io.SaveToStream(s, 1);
  ASSERT_FALSE(io.Aborting);

  TIEImageIO reader;
  reader.StreamHeaders = true;
  s.Position(5);
  EXPECT_EQ(IEDetectStreamFormat(s), 1);
  EXPECT_EQ(reader.LoadFromStreamTIFF(s), 1);
  EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), 7);
  reader.LoadFromStream(s);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), 9);
  EXPECT_EQ(s.Position(), s.Size());
  // A header of another kind is refused before reading.
  s.Position(0);
  EXPECT_EQ(reader.LoadFromStreamTIFF(s), 0);
  EXPECT_TRUE(reader.Aborting);
  // Without headers a TIFF starts anywhere in a stream.
  TIEImageIO plain;
  TMemoryStream t;
  t.WriteBuffer(prefix, 5);
  Pattern(*plain.WorkingBitmap(), 4, 4);
  TMemoryStream tiff;
  plain.SaveToStreamTIFF(tiff);
  t.WriteBuffer(tiff.Memory(), tiff.Size());
  t.Position(5);
  EXPECT_EQ(IEDetectStreamFormat(t), 1);
  plain.LoadFromStream(t);
  EXPECT_FALSE(plain.Aborting);
  EXPECT_EQ(plain.WorkingBitmap()->GetWidth(), 4);
}

TEST(TiffImageIO, InsertionFailuresLeaveTheFile) {
  TempDir dir;
  const std::string file = dir.File("be.tif");
  TiffBuilder big(true);
  big.Directory();
  big.Long(256, {1});
  const auto bytes = big.Build();
  WriteFile(file, bytes);
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 3, 3);
  EXPECT_EQ(io.InsertIntoFileTIFF(file), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(FileBytes(file), bytes);
  EXPECT_THROW(io.InsertIntoFileTIFF(dir.File("missing.tif")), EFOpenError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.tif")));
}

namespace {

// Red, green, blue, alpha bytes of the object's image (alpha 255 without an alpha channel).
std::vector<uint8_t> ImageRGBA(TIEImageIO& io) {
  TIEBitmap& b = *io.WorkingBitmap();
  std::vector<uint8_t> out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      out.insert(out.end(), {c.r, c.g, c.b, static_cast<uint8_t>(b.HasAlphaChannel() ? b.GetAlpha(x, y) : 255)});
    }
  return out;
}

}  // namespace

// A file libtiff put together from pages of different compressions and
// layouts: every page loads with its own pixels, a page inserted in the middle
// lands where asked, and the others stay as they were.
TEST(TiffImageIO, EveryPageOfALibtiffFileLoadsAndTakesAPageInTheMiddle) {
  if (!HaveTool("tiffcp") || !HaveTool("convert") || !HaveTool("tiffinfo")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const char* compressions[] = {"lzw:2", "zip", "packbits", "none"};
  std::vector<std::vector<uint8_t>> pages;
  std::string list;
  for (int i = 0; i < 4; ++i) {
    TIEBitmap b;
    Pattern(b, 12 + i, 7 + i);
    const std::string n = dir.File("p" + std::to_string(i));
    WritePPM(b, n + ".ppm");
    // The last page is gray, in 4-bit tiles.
    const std::string layout = i == 3 ? " -colorspace gray -depth 4 -define tiff:tile-geometry=16x16" : "";
    ASSERT_TRUE(Shell("convert '" + n + ".ppm'" + layout + " '" + n + "a.tif' && tiffcp -c " + compressions[i] + " '" +
                      n + "a.tif' '" + n + ".tif'"));
    ASSERT_TRUE(MagickRGBA(n + ".tif", pages.emplace_back()));
    list += " '" + n + ".tif'";
  }
  const std::string file = dir.File("multi.tif");
  ASSERT_TRUE(Shell("tiffcp" + list + " '" + file + "'"));
  EXPECT_EQ(IEGetTIFFImageCount(file), 4);

  TIEImageIO reader;
  auto expectPage = [&](int index, const std::vector<uint8_t>& expected, int32_t count) {
    SCOPED_TRACE(index);
    reader.Params.TIFF_IMAGEINDEX = index;
    EXPECT_EQ(reader.LoadFromFileTIFF(file), count);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.Params.TIFF_IMAGECOUNT, count);
    EXPECT_EQ(ImageRGBA(reader), expected);
  };
  for (int i = 0; i < 4; ++i) expectPage(i, pages[static_cast<size_t>(i)], 4);
  reader.Params.TIFF_IMAGEINDEX = 4;
  reader.LoadFromFileTIFF(file);
  EXPECT_TRUE(reader.Aborting);

  // A page inserted at index 2, with PackBits.
  TIEImageIO writer;
  Pattern(*writer.WorkingBitmap(), 40, 3);
  writer.Params.TIFF_IMAGEINDEX = 2;
  writer.Params.TIFF_COMPRESSION = 8;
  EXPECT_EQ(writer.InsertIntoFileTIFF(file), 5);
  ASSERT_FALSE(writer.Aborting);
  EXPECT_EQ(IEGetTIFFImageCount(file), 5);
  ASSERT_TRUE(Shell("tiffinfo '" + file + "' 2>/dev/null | grep -c 'Image Width' | grep -qx 5"));
  const std::vector<uint8_t> inserted = ImageRGBA(writer);
  const std::vector<const std::vector<uint8_t>*> order = {&pages[0], &pages[1], &inserted, &pages[2], &pages[3]};
  for (int i = 0; i < 5; ++i) expectPage(i, *order[static_cast<size_t>(i)], 5);
}

// Content detection: an HD Photo directory (checked before TIFF), an ordinary
// TIFF, and camera raw files that only use the TIFF structure.
TEST(TiffImageIO, DetectionByContentTellsTiffFromHdPhotoAndCameraRaw) {
  const auto page = [](bool big, uint8_t byte8, const std::function<void(TiffBuilder&)>& tags) {
    TiffBuilder t(big);
    t.Blob({byte8, 0});  // the byte after the header
    t.Directory();
    tags(t);
    return t.Build();
  };
  const auto size = [](uint32_t w, uint32_t h) {
    return [=](TiffBuilder& t) {
      t.Long(256, {w});
      t.Long(257, {h});
    };
  };
  const auto hdp = [](TiffBuilder& t) {
    for (uint16_t tag : {48129, 48256, 48257, 48320, 48321}) t.Long(tag, {16});
  };
  const auto both = [&](auto a, auto b) {
    return [=](TiffBuilder& t) {
      a(t);
      b(t);
    };
  };
  constexpr int32_t kNeither = -1;  // neither TIFF nor HD Photo
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    int32_t Type;
  } cases[] = {
      {"TIFF", page(false, 0, size(4, 4)), 1},
      {"big-endian TIFF", page(true, 0, size(4, 4)), 1},
      {"big-endian TIFF with 0xBA after the header", page(true, 0xBA, size(4, 4)), kNeither},
      {"little-endian TIFF with 0xBA after the header", page(false, 0xBA, size(4, 4)), 1},
      {"TIFF without ImageLength", page(false, 0, [](TiffBuilder& t) { t.Long(256, {4}); }), kNeither},
      {"HD Photo", page(false, 0, hdp), 29},
      {"HD Photo with TIFF sizes too", page(false, 0, both(hdp, size(4, 4))), 29},
      {"HD Photo tags, big-endian", page(true, 0, hdp), kNeither},
      {"HD Photo without ImageByteCount", page(false, 0, both(size(4, 4), [](TiffBuilder& t) {
         for (uint16_t tag : {48129, 48256, 48257, 48320}) t.Long(tag, {16});
       })), 1},
      {"DNG", page(false, 0, both(size(4, 4), [](TiffBuilder& t) { t.Values(50706, 1, {1, 4, 0, 0}); })), kNeither},
      {"DNGVersion as SHORTs", page(false, 0, both(size(4, 4), [](TiffBuilder& t) { t.Short(50706, {1, 4, 0, 0}); })), 1},
      {"colour filter array", page(false, 0, both(size(4, 4), [](TiffBuilder& t) { t.Short(262, {32803}); })), kNeither},
      {"linear raw", page(false, 0, both(size(4, 4), [](TiffBuilder& t) { t.Short(262, {34892}); })), kNeither},
      {"TIFF/EP with a 160 x 120 first page", page(false, 0, both(size(160, 120), [](TiffBuilder& t) {
         t.Long(330, {8});
         t.Values(37398, 1, {1, 0, 0, 0});
       })), kNeither},
      {"TIFF/EP with a 256 x 171 first page", page(false, 0, both(size(256, 171), [](TiffBuilder& t) {
         t.Long(330, {8});
         t.Values(37398, 1, {1, 0, 0, 0});
       })), 1},
  };
  for (const Case& c : cases) {
    for (int64_t start : {0, 5}) {
      SCOPED_TRACE(std::string(c.What) + " at " + std::to_string(start));
      TMemoryStream s;
      s.Size(start);
      s.Position(start);
      s.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
      s.Position(start);
      const int32_t type = IEDetectStreamFormat(s);
      EXPECT_EQ(s.Position(), start);
      if (c.Type == kNeither) {
        EXPECT_NE(type, 1);
        EXPECT_NE(type, 29);
      } else {
        EXPECT_EQ(type, c.Type);
      }
    }
  }
}

// Orientations read from the file turn the image and its alpha channel as
// ImageMagick's auto-orient does, when the record asks for it.
TEST(TiffImageIO, OrientationTurnsTheImageAndItsAlphaWhenAsked) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  TIEImageIO writer;
  TIEBitmap& b = *writer.WorkingBitmap();
  Pattern(b, 5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.GetAlphaChannel()->SetPixel_ie8(x, y, uint8_t(40 * y + 7 * x + 1));
  const std::vector<uint8_t> upright = ImageRGBA(writer);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::string file = dir.File("o" + std::to_string(o) + ".tif");
    writer.Params.EXIF_HASEXIF = true;
    writer.Params.SetTIFF_Orientation(o);
    writer.SaveToFile(file);
    ASSERT_FALSE(writer.Aborting);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(MagickRGBA(file, expected, "-auto-orient"));
    TIEImageIO reader;
    reader.Params.TIFF_ENABLEADJUSTORIENTATION = true;
    reader.LoadFromFile(file);
    ASSERT_FALSE(reader.Aborting);
    // Turned upright, the page's orientation is 1: a save does not turn it again.
    EXPECT_EQ(reader.Params.TIFF_ORIENTATION, 1);
    EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), o >= 5 ? 3 : 5);
    EXPECT_EQ(ImageRGBA(reader), expected);
    // Without the switch the rows come as stored.
    TIEImageIO plain;
    plain.LoadFromFile(file);
    EXPECT_EQ(ImageRGBA(plain), upright);
  }
}

// A CMYK picture read (as colours) and saved again keeps its inks, round
// after round, as ImageMagick reads them: from ImageMagick's own CMYK TIFF,
// from tiffcp's planar LZW copy of it, and turned upright when the file asks.
// Pixels changed in between get the inks of their new colours.
TEST(TiffImageIO, CMYKSavedAgainKeepsItsInks) {
  if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  const int w = 23, h = 9;
  std::vector<uint8_t> inks(size_t{w} * h * 4);
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = static_cast<uint8_t>(i * 97 + i / 4 * 31 + (i * i) % 13);
  WriteFile(dir.File("inks.cmyk"), inks);
  const std::string magick = dir.File("magick.tif"), raw = " -depth 8 cmyk:'" + dir.File("inks.cmyk") + "' ";
  ASSERT_TRUE(Shell("convert -size 23x9" + raw + "'" + magick + "' && tiffcp -c lzw -p separate '" + magick + "' '" +
                    dir.File("planar.tif") + "' && convert -size 23x9" + raw + "-orient RightTop '" +
                    dir.File("turned.tif") + "'"));
  // The inks of a file as ImageMagick reads them (turned upright when asked).
  auto inksOf = [&](const std::string& file, const std::string& options = "") {
    const std::string out = file + ".cmyk";
    EXPECT_TRUE(Shell("convert '" + file + "' " + options + " -depth 8 cmyk:'" + out + "'"));
    return FileBytes(out);
  };
  for (const char* name : {"magick.tif", "planar.tif", "turned.tif"}) {
    SCOPED_TRACE(name);
    const bool turned = name[0] == 't';
    const std::vector<uint8_t> expected = inksOf(dir.File(name), turned ? "-auto-orient" : "");
    std::string file = dir.File(name);
    std::vector<uint8_t> first;
    for (int round = 1; round <= 3; ++round) {
      TIEImageIO io;
      io.Params.TIFF_ENABLEADJUSTORIENTATION = turned;
      io.LoadFromFile(file);
      ASSERT_FALSE(io.Aborting);
      ASSERT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);
      file = dir.File("round" + std::to_string(round) + ".tif");
      io.SaveToFile(file);
      ASSERT_FALSE(io.Aborting);
      // The first round's file has the inks; the later ones are that file again.
      if (round == 1) { ASSERT_EQ(inksOf(file), expected); }
      if (round == 1) first = FileBytes(file);
      else ASSERT_EQ(FileBytes(file), first) << "round " << round;
    }
  }

  // Rows 0 and 1 painted over: the rest keeps its inks; the painted rows get
  // the inks a picture of those colours gets.
  TIEImageIO io;
  io.LoadFromFile(magick);
  ASSERT_TRUE(io.Params.TIFF_CMYKSOURCE);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < w; ++x) io.WorkingBitmap()->SetPixel_ie24RGB(x, y, TRGB{20, uint8_t(10 * x), 200});
  io.SaveToFile(dir.File("painted.tif"));
  TIEImageIO fresh;
  fresh.WorkingBitmap()->Assign(io.WorkingBitmap());
  fresh.Params.TIFF_PHOTOMETINTEPRET = 5;
  fresh.SaveToFile(dir.File("fresh.tif"));
  const std::vector<uint8_t> painted = inksOf(dir.File("painted.tif")), plain = inksOf(dir.File("fresh.tif"));
  ASSERT_EQ(painted.size(), inks.size());
  const size_t split = size_t{2} * w * 4;
  EXPECT_TRUE(std::equal(painted.begin(), painted.begin() + split, plain.begin()));
  EXPECT_TRUE(std::equal(painted.begin() + split, painted.end(), inks.begin() + split));
  // The next load takes the inks away.
  Pattern(*fresh.WorkingBitmap(), 4, 4);
  fresh.Params.TIFF_PHOTOMETINTEPRET = 2;
  fresh.SaveToFile(dir.File("rgb.tif"));
  io.LoadFromFile(dir.File("rgb.tif"));
  EXPECT_FALSE(io.Params.TIFF_CMYKSOURCE);
}

// The preset file of a record holds the EXIF, GPS and XP data of a loaded
// image, which a later save writes again; damaged preset files fail and
// leave the record as it was.
TEST(TiffImageIO, PresetFilesCarryTheMetadataOfALoadedImage) {
  TempDir dir;
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 9, 4);
  TIOParamsVals& p = io.Params;
  p.EXIF_HASEXIF = true;
  p.EXIF_MAKE = "Maker";
  p.EXIF_XPTITLE = "Titel \xc3\xa4";
  p.EXIF_GPSVERSIONID = "2.2.0.0";  // the GPS directory is written only with a version
  p.EXIF_GPSLATITUDEREF = "N";
  p.EXIF_GPSLATITUDEDEGREES = 48, p.EXIF_GPSLATITUDEMINUTES = 30;
  p.EXIF_GPSMAPDATUM = "WGS-84";
  p.SetEXIF_FNumber(2.8);
  p.TIFF_COMPRESSION = 5;
  io.SaveToFile(dir.File("a.tif"));
  ASSERT_FALSE(io.Aborting);

  TIEImageIO loaded;
  loaded.LoadFromFile(dir.File("a.tif"));
  ASSERT_FALSE(loaded.Aborting);
  const std::string preset = dir.File("tiff.ini");
  loaded.Params.SaveToFile(preset);

  TIEImageIO other;
  other.Params.LoadFromFile(preset);
  auto expectMetadata = [](const TIOParamsVals& q) {
    EXPECT_TRUE(q.EXIF_HASEXIF);
    EXPECT_EQ(q.EXIF_MAKE, "Maker");
    EXPECT_EQ(q.EXIF_XPTITLE, "Titel \xc3\xa4");
    EXPECT_EQ(q.EXIF_GPSLATITUDEREF.substr(0, 1), "N");
    EXPECT_EQ(q.EXIF_GPSLATITUDEMINUTES, 30);
    EXPECT_EQ(q.EXIF_GPSMAPDATUM, "WGS-84");
    EXPECT_DOUBLE_EQ(q.EXIF_FNUMBER, 2.8);
    EXPECT_EQ(q.TIFF_COMPRESSION, 5);
  };
  expectMetadata(other.Params);
  Pattern(*other.WorkingBitmap(), 3, 3);
  other.SaveToFile(dir.File("b.tif"));
  TIEImageIO again;
  again.LoadFromFile(dir.File("b.tif"));
  ASSERT_FALSE(again.Aborting);
  expectMetadata(again.Params);

  // Damaged preset files: cut short fails; an EXIF block whose directory
  // links to itself, or counts more entries than the block holds, is read as
  // far as it goes, and the rest of the preset loads.
  const std::vector<uint8_t> good = FileBytes(preset);
  TIEImageIO victim;
  victim.Params.EXIF_MAKE = "mine";
  victim.Params.JPEG_QUALITY = 12;
  for (size_t cut : {size_t{2}, size_t{6}, size_t{20}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFile(preset, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_THROW(victim.Params.LoadFromFile(preset), EStreamError);
    EXPECT_EQ(victim.Params.EXIF_MAKE, "mine");
    EXPECT_EQ(victim.Params.JPEG_QUALITY, 12);
  }
  int32_t blockLength;
  std::memcpy(&blockLength, good.data() + 4, 4);
  const uint8_t* block = good.data() + 8;
  ASSERT_EQ(block[0], 'I');
  uint32_t first;
  uint16_t entries;
  std::memcpy(&first, block + 4, 4);
  std::memcpy(&entries, block + first, 2);
  const uint32_t next = first + 2 + 12u * entries;
  ASSERT_LE(next + 4, static_cast<uint32_t>(blockLength));
  for (bool selfLink : {true, false}) {
    SCOPED_TRACE(selfLink ? "self link" : "too many entries");
    std::vector<uint8_t> damaged = good;
    uint8_t* at = damaged.data() + 8;
    if (selfLink) std::memcpy(at + next, &first, 4);
    else std::memcpy(at + first, "\xff\x7f", 2);
    WriteFile(preset, damaged);
    TIEImageIO fresh;
    EXPECT_NO_THROW(fresh.Params.LoadFromFile(preset));
    EXPECT_EQ(fresh.Params.TIFF_COMPRESSION, 5);
    if (selfLink) {
      EXPECT_EQ(fresh.Params.EXIF_MAKE, "Maker");
    }
  }
}

}  // namespace io_tiff_test
