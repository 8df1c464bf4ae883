// The I/O object's JPEG members: loading and saving by file and stream, the
// stream header, detection, abort from the progress handler, and the metadata
// the savers put into the markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../codecs/jpeg/codecs_jpeg_fixture.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/meta/ieicc.h"

namespace io_jpeg_test {

namespace {

using namespace jpeg_fixture;

Bytes SavedPicture(int width, int height, TIOParamsVals* options = nullptr) {
  TIEImageIO io;
  MakePicture(*io.WorkingBitmap(), width, height);
  if (options) io.Params.Assign(*options);
  TMemoryStream stream;
  io.SaveToStreamJPEG(stream);
  EXPECT_FALSE(io.Aborting);
  return stream.Bytes();
}

TEST(ImageIOJpeg, LoadsByFileStreamAndContent) {
  TempDir dir;
  const Bytes file = SavedPicture(40, 30);
  WriteBytes(dir.File("a.jpg"), file);
  WriteBytes(dir.File("a.bin"), file);
  TIEBitmap expected;
  TIOParamsVals expectedParams;
  Decode(file, expected, expectedParams);

  TIEImageIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  auto check = [&](const char* how) {
    SCOPED_TRACE(how);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.FILETYPE, 3);
    EXPECT_EQ(FilePixels(*io.WorkingBitmap()), FilePixels(expected));
    EXPECT_EQ(io.Params.DPIX, IEDefaultDPIX);
  };
  io.LoadFromFileJPEG(dir.File("a.jpg"));
  check("file");
  EXPECT_EQ(io.Params.FILENAME, dir.File("a.jpg"));
  io.LoadFromFileAuto(dir.File("a.bin"));
  check("file by content");
  io.LoadFromFile(dir.File("a.jpg"));
  check("file by extension");
  Bytes prefixed(100, 0x20);
  prefixed.insert(prefixed.end(), file.begin(), file.end());
  TMemoryStream stream(prefixed);
  EXPECT_EQ(IEDetectStreamFormat(stream), 3);
  io.LoadFromStream(stream);
  check("stream by content");
  io.LoadFromFileFormat(dir.File("a.bin"), 3);
  check("file by type");
  stream.Position(100);
  io.LoadFromStreamFormat(stream, 3);
  check("stream by type");
  io.LoadFromBuffer(prefixed.data(), static_cast<int64_t>(prefixed.size()), 0);
  check("buffer by content");
  io.LoadFromBuffer(file.data(), static_cast<int64_t>(file.size()), 3);
  check("buffer by type");
  EXPECT_EQ(finished, 8);

  // Saved by extension and by type.
  io.SaveToFile(dir.File("b.jpeg"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(IEDetectFileFormat(dir.File("b.jpeg"), true), 3);
  TMemoryStream typed;
  io.SaveToStream(typed, 3);
  ASSERT_FALSE(io.Aborting);
  typed.Position(0);
  EXPECT_EQ(IEDetectStreamFormat(typed), 3);

  // Parameters only.
  TIEImageIO params;
  params.ReadParamsFromFile(dir.File("a.jpg"));
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(params.Params.WIDTH, 40);
  EXPECT_EQ(params.Params.HEIGHT, 30);
  EXPECT_EQ(params.Params.JPEG_COLORSPACE, 2);

  // A file that is not a JPEG.
  WriteBytes(dir.File("bad.jpg"), Bytes(300, 1));
  io.LoadFromFileJPEG(dir.File("bad.jpg"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_THROW(io.LoadFromFileJPEG(dir.File("missing.jpg")), Exception);
  EXPECT_TRUE(io.Aborting);
}

// Two images saved one behind the other with stream headers are read back in
// order; the stream loader takes a header whatever StreamHeaders says.
TEST(ImageIOJpeg, StreamHeaders) {
  TMemoryStream stream;
  TIEImageIO writer;
  writer.StreamHeaders = true;
  MakePicture(*writer.WorkingBitmap(), 20, 10);
  writer.SaveToStreamJPEG(stream);
  MakePicture(*writer.WorkingBitmap(), 12, 34);
  writer.SaveToStream(stream, 3);
  ASSERT_FALSE(writer.Aborting);
  const Bytes bytes = stream.Bytes();
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "JFIF");

  stream.Position(0);
  TIEImageIO reader;
  for (int height : {10, 34}) {
    reader.LoadFromStreamJPEG(stream);
    EXPECT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.WorkingBitmap()->GetHeight(), height);
  }
  EXPECT_EQ(stream.Position(), stream.Size());
  stream.Position(0);
  EXPECT_EQ(IEDetectStreamFormat(stream), 3);
}

// Stopping from the progress handler at 50 percent stops a load and a save
// within one row; Aborting stays set, an existing target is unchanged, and
// the finish event fires once, after 100. With 100 rows every row reports its
// own percent, so a row past the stop would show as 51.
TEST(ImageIOJpeg, AbortAtHalf) {
  TempDir dir;
  const std::string target = dir.File("keep.jpg");
  const Bytes before = SavedPicture(64, 100);
  WriteBytes(target, before);
  TIEImageIO io;
  std::vector<int> percents;
  int finished = 0;
  io.OnProgress = [&](TObject*, int p) {
    percents.push_back(p);
    if (p >= 50 && p < 100) io.Aborting = true;
  };
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFileJPEG(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents[percents.size() - 2], 50);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);

  MakePicture(*io.WorkingBitmap(), 64, 100);
  percents.clear();
  io.SaveToFileJPEG(target);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(percents[percents.size() - 2], 50);
  EXPECT_EQ(ReadBytes(target), before);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir.File(""))) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"keep.jpg"});
}

// A 16-bit gray image is saved through 24-bit colour and stays converted.
TEST(ImageIOJpeg, SaveConvertsTheCallersBitmap) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(8, 8, ie16g);
  io.WorkingBitmap()->Fill(30000);
  TMemoryStream stream;
  io.SaveToStreamJPEG(stream);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);
  TIEImageIO back;
  stream.Position(0);
  back.LoadFromStreamJPEG(stream);
  EXPECT_NEAR(back.WorkingBitmap()->GetPixelAsRGB(3, 3).g, 30000 / 257, 2);
}

// A Photoshop block with an IPTC dataset and a resolution resource.
Bytes PhotoshopBlock(int nameLength) {
  TIEIPTCInfoList iptc;
  iptc.AddBufferItem(2, 120, "kept", 4);
  std::vector<uint8_t> block = iptc.SaveToBuffer(true);
  Bytes resource = {'8', 'B', 'I', 'M', 0x03, 0xED, uint8_t(nameLength)};
  for (int i = 0; i < nameLength; ++i) resource.push_back('n');
  if (resource.size() % 2) resource.push_back(0);
  resource.insert(resource.end(), {0, 0, 0, 16});
  for (int i = 0; i < 16; ++i) resource.push_back(0xAA);
  block.insert(block.end(), resource.begin(), resource.end());
  return block;
}

// Loaded IPTC goes back byte for byte (the resolution resource apart) until
// the list is edited; then the block is rebuilt. exiftool reads the result.
TEST(ImageIOJpeg, IPTCAndResolutionResource) {
  TempDir dir;
  for (int nameLength : {0, 3}) {
    SCOPED_TRACE(nameLength);
    const Bytes block = PhotoshopBlock(nameLength);
    WriteBytes(dir.File("in.jpg"), InsertAfterSOI(SavedPicture(16, 16), Segment(0xED, block)));
    TIEImageIO io;
    io.LoadFromFileJPEG(dir.File("in.jpg"));
    ASSERT_EQ(io.Params.IPTC_RECORDS.Count(), 1);
    io.Params.SetDpiX(72);
    io.Params.SetDpiY(300);
    io.SaveToFileJPEG(dir.File("out.jpg"));
    ASSERT_FALSE(io.Aborting);
    Bytes written;
    for (auto& [code, data] : HeaderSegments(ReadBytes(dir.File("out.jpg"))))
      if (code == 0xED) written = data;
    ASSERT_EQ(written.size(), block.size());
    const size_t field = block.size() - 16;
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + std::ptrdiff_t(field), written.begin()));
    EXPECT_EQ(Bytes(written.begin() + std::ptrdiff_t(field), written.end()),
              (Bytes{0, 72, 0, 0, 0, 1, 0, 1, 1, 44, 0, 0, 0, 1, 0, 1}));
  }
  // An edited list is written anew.
  TIEImageIO io;
  io.LoadFromFileJPEG(dir.File("in.jpg"));
  io.Params.IPTC_RECORDS.AddBufferItem(2, 5, "Title", 5);
  io.SaveToFileJPEG(dir.File("edited.jpg"));
  if (HaveTool("exiftool")) {
    EXPECT_EQ(RunOutput("exiftool -s -s -s -IPTC:Caption-Abstract -IPTC:ObjectName '" + dir.File("edited.jpg") + "'"),
              "kept\nTitle\n");
  }
  // Emptied: the block goes.
  io.Params.IPTC_RECORDS.Clear();
  io.Params.IPTC_RECORDS.Changed(true);
  io.SaveToFileJPEG(dir.File("none.jpg"));
  for (auto& [code, data] : HeaderSegments(ReadBytes(dir.File("none.jpg")))) EXPECT_NE(code, 0xED);
}

// A resolution resource whose data would run past its marker is left alone.
TEST(ImageIOJpeg, DamagedResolutionResourceUnchanged) {
  TIEImageIO io;
  Bytes block = PhotoshopBlock(0);
  block.erase(block.end() - 4, block.end());  // 16 bytes announced, 12 there
  io.Params.JPEG_MARKERS.AddMarker(0xED, block.data(), int64_t(block.size()));
  Bytes nameTooLong = {'8', 'B', 'I', 'M', 0x03, 0xED, 200, 'x'};
  io.Params.DPIX = 100000;
  io.UpdateAPP13Resolution();
  EXPECT_EQ(Bytes(io.Params.JPEG_MARKERS.GetMarkerData(0), io.Params.JPEG_MARKERS.GetMarkerData(0) + block.size()),
            block);
  io.Params.JPEG_MARKERS.SetMarker(0, 0xED, nameTooLong.data(), int64_t(nameTooLong.size()));
  io.UpdateAPP13Resolution();
  EXPECT_EQ(io.Params.JPEG_MARKERS.GetMarkerLength(0), int32_t(nameTooLong.size()));
}

}  // namespace

// EXIF, IPTC, XMP and the ICC profile of a file tagged by exiftool come into
// the record and survive a JPEG-to-JPEG save: exiftool reads the same values
// from both files. A changed EXIF field and an emptied XMP packet reach the
// file.
TEST(ImageIOJpeg, MetadataSurvivesAJpegToJpegSave) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const std::string in = dir.File("in.jpg"), out = dir.File("out.jpg");
  WriteBytes(in, SavedPicture(48, 32));
  TIEICC srgb;
  srgb.LoadSRGB();
  WriteBytes(dir.File("p.icc"), Bytes(srgb.GetRaw(), srgb.GetRaw() + srgb.GetRawLength()));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -EXIF:Make=Morvane -EXIF:Model=Kestrel -EXIF:Artist=Ann "
                    "-EXIF:XResolution=150 -EXIF:YResolution=150 -EXIF:ResolutionUnit=inches "
                    "-IPTC:ObjectName=Title -IPTC:Keywords=heron -XMP-dc:Title=Heron '-ICC_Profile<=" +
                    dir.File("p.icc") + "' '" + in + "'"));
  const std::string tags =
      "exiftool -s -s -s -EXIF:Make -EXIF:Model -EXIF:Artist -IPTC:ObjectName -IPTC:Keywords -XMP-dc:Title "
      "-ICC_Profile:ProfileDescription '";
  const std::string expected = RunOutput(tags + in + "'");
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 7) << expected;

  TIEImageIO io;
  io.LoadFromFileJPEG(in);
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(io.Params.EXIF_HASEXIF);
  EXPECT_EQ(io.Params.EXIF_MAKE, "Morvane");
  EXPECT_EQ(io.Params.EXIF_MODEL, "Kestrel");
  EXPECT_NE(io.Params.XMP_INFO.find("Heron"), std::string::npos);
  EXPECT_EQ(io.Params.IPTC_RECORDS.Count(), 3);  // exiftool adds the record version
  ASSERT_TRUE(io.Params.ICC_INPUT);
  io.SaveToFileJPEG(out);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(RunOutput(tags + out + "'"), expected);

  // Edited EXIF, emptied XMP.
  io.Params.EXIF_MODEL = "Egret";
  io.Params.XMP_INFO.clear();
  io.SaveToFileJPEG(out);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(RunOutput("exiftool -s -s -s -EXIF:Model '" + out + "'"), "Egret\n");
  EXPECT_EQ(RunOutput("exiftool -s -s -s -XMP:all '" + out + "'"), "");
  int exifBlocks = 0;
  for (auto& [code, data] : HeaderSegments(ReadBytes(out)))
    exifBlocks += code == 0xE1 && data.size() > 4 && std::equal(data.begin(), data.begin() + 4, "Exif");
  EXPECT_EQ(exifBlocks, 1);
}

// A JFIF density of 1 x 1 stands for "no resolution": the EXIF resolution
// is taken, per centimetre converted to per inch; a real density wins.
TEST(ImageIOJpeg, ResolutionFromEXIFWhenJFIFHasNone) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  struct Case {
    int jfif;
    const char* exif;
    int dpi;
  };
  const Case cases[] = {
      {1, "-EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches", 72},
      {1, "-EXIF:XResolution=28.35 -EXIF:YResolution=28.35 -EXIF:ResolutionUnit=cm", 72},
      {300, "-EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exif);
    TIOParamsVals options;
    options.SetDpiX(c.jfif);
    options.SetDpiY(c.jfif);
    const std::string file = dir.File("r.jpg");
    WriteBytes(file, SavedPicture(16, 16, &options));
    ASSERT_TRUE(Shell(std::string("exiftool -q -overwrite_original ") + c.exif + " '" + file + "'"));
    TIEImageIO io;
    io.LoadFromFileJPEG(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.DPIX, c.dpi);
    EXPECT_EQ(io.Params.DPIY, c.dpi);
  }
}

// With the orientation switch a quarter-turned file comes in upright and its
// orientation becomes 1; without it the image stays as stored.
TEST(ImageIOJpeg, OrientationAdjustedOnRequest) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const std::string file = dir.File("o.jpg");
  WriteBytes(file, SavedPicture(32, 16));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -EXIF:Orientation#=6 '" + file + "'"));
  for (const bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    TIEImageIO io;
    io.Params.JPEG_ENABLEADJUSTORIENTATION = adjust;
    io.LoadFromFileJPEG(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.WorkingBitmap()->GetWidth(), adjust ? 16 : 32);
    EXPECT_EQ(io.Params.EXIF_ORIENTATION, adjust ? 1 : 6);
  }
}

// The record's EXIF goes into an existing file without decoding it: the
// compressed data stay byte for byte, exiftool reads the new value. A file
// that is no JPEG stays as it was and the call fails.
TEST(ImageIOJpeg, InjectJpegEXIFRewritesOnlyTheBlock) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const std::string file = dir.File("i.jpg");
  WriteBytes(file, SavedPicture(40, 24));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -EXIF:Make=Morvane -EXIF:Model=Kestrel '" + file + "'"));
  const Bytes before = ReadBytes(file);
  auto scanData = [](const Bytes& b) {
    const Bytes sos = {0xFF, 0xDA};
    return Bytes(std::search(b.begin(), b.end(), sos.begin(), sos.end()), b.end());
  };
  TIEImageIO io;
  io.LoadFromFileJPEG(file);
  ASSERT_FALSE(io.Aborting);
  io.Params.EXIF_MODEL = "Egret";
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_TRUE(io.InjectJpegEXIF(file));
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  const Bytes after = ReadBytes(file);
  EXPECT_EQ(scanData(after), scanData(before));
  EXPECT_EQ(RunOutput("exiftool -s -s -s -EXIF:Make -EXIF:Model '" + file + "'"), "Morvane\nEgret\n");

  TMemoryStream in(after), out;
  EXPECT_TRUE(io.InjectJpegEXIFStream(in, out));
  EXPECT_EQ(out.Bytes(), after);

  const std::string other = dir.File("n.jpg");
  WriteBytes(other, Bytes(100, 0x41));
  EXPECT_FALSE(io.InjectJpegEXIF(other));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadBytes(other), Bytes(100, 0x41));
}

// Asked for the EXIF thumbnail, a file that has one gives it in place of the
// image; the record keeps the thumbnail either way.
TEST(ImageIOJpeg, EXIFThumbnailInPlaceOfTheImage) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  TempDir dir;
  const std::string file = dir.File("t.jpg");
  WriteBytes(file, SavedPicture(48, 32));
  WriteBytes(dir.File("thumb.jpg"), SavedPicture(16, 12));
  ASSERT_TRUE(Shell("exiftool -q -overwrite_original -EXIF:Make=Morvane '-ThumbnailImage<=" + dir.File("thumb.jpg") +
                    "' '" + file + "'"));
  for (const bool thumbnail : {false, true}) {
    SCOPED_TRACE(thumbnail);
    TIEImageIO io;
    io.Params.SetJPEG_GetExifThumbnail(thumbnail);
    io.LoadFromFileJPEG(file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.WorkingBitmap()->GetWidth(), thumbnail ? 16 : 48);
    EXPECT_EQ(io.WorkingBitmap()->GetHeight(), thumbnail ? 12 : 32);
    ASSERT_TRUE(io.Params.EXIF_THUMBNAIL);
    EXPECT_EQ(io.Params.EXIF_THUMBNAIL->GetWidth(), 16);
  }
}

}  // namespace io_jpeg_test
