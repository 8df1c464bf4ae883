// The TIFF members of the I/O object: pages and their count, saves by name
// and into streams with headers, page insertion into files, detection.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs_tiff_testkit.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

using namespace tiff_kit;

namespace {

// Saves a w x h pattern page with the object's options into fileName.
void SavePattern(TIEImageIO& io, int w, int h, const std::string& fileName) {
  Pattern(*io.WorkingBitmap(), w, h);
  io.SaveToFile(fileName);
  // A fatal assertion ends only this helper, so the calling test still runs on after a failed
  // save.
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
  // The file holds one page here, so index 5 lies past its end and the page is appended. The
  // return value is the new page count, 2.
  io.Params.TIFF_IMAGEINDEX = 5;
  EXPECT_EQ(io.InsertIntoFileTIFF(file), 2);
  EXPECT_FALSE(io.Aborting);
  Pattern(*io.WorkingBitmap(), 29, 20);
  io.Params.TIFF_IMAGEINDEX = 0;
  EXPECT_EQ(io.InsertIntoFileTIFF(file), 3);
  EXPECT_EQ(IEGetTIFFImageCount(file), 3);

  TIEImageIO reader;
  // The width tells the pages apart: 30 was saved first, 31 went behind it and 29 in front, which
  // gives 29, 30, 31.
  const int widths[] = {29, 30, 31};
  for (int i = 0; i < 3; ++i) {
    reader.Params.TIFF_IMAGEINDEX = i;
    // The result is the number of pages in the file, not of pages loaded; TIFF_IMAGEINDEX picks
    // the one that is decoded.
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
  // A name without an extension leaves only the content to tell the format.
  std::filesystem::copy_file(file, dir.File("no-extension"));
  reader.LoadFromFileAuto(dir.File("no-extension"));
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(IEDetectFileFormat(dir.File("no-extension"), false), 1);
  // Parameters alone.
  reader.Params.TIFF_IMAGEINDEX = 2;
  reader.ReadParamsFromFile(file);
  EXPECT_EQ(reader.Params.WIDTH, 31);
  // The page at index 2 came from an insertion, so compression 5 here shows that insertion uses
  // the object's options as a plain save does.
  EXPECT_EQ(reader.Params.TIFF_COMPRESSION, 5);

  EXPECT_THROW(IEGetTIFFImageCount(dir.File("missing.tif")), EFOpenError);
  // The exception does not replace the flag: Aborting must be set as well once the load has
  // thrown.
  EXPECT_THROW(reader.LoadFromFileTIFF(dir.File("missing.tif")), EFOpenError);
  EXPECT_TRUE(reader.Aborting);
}

TEST(TiffImageIO, AlphaComesBackAsTheAlphaChannel) {
  TempDir dir;
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 6, 4);
  // Only this pixel gets a value of its own; its neighbour at (3, 1) must still come back as 255.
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
  // The reader still holds the alpha channel of a.tiff, so the load has to drop it and not just
  // leave it unset.
  reader.LoadFromFile(dir.File("b.tif"));
  EXPECT_FALSE(reader.WorkingBitmap()->HasAlphaChannel());
}

TEST(TiffImageIO, StreamsWithHeadersHoldImagesOneAfterTheOther) {
  TIEImageIO io;
  io.StreamHeaders = true;
  TMemoryStream s;
  const uint8_t prefix[5] = {1, 2, 3, 4, 5};
  // Five foreign bytes put the first image at a position other than 0.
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
  // No seek comes before this load: the first one must stop exactly behind its image, where the
  // header of the second begins.
  reader.LoadFromStream(s);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.WorkingBitmap()->GetWidth(), 9);
  EXPECT_EQ(s.Position(), s.Size());
  // A header of another kind is refused before reading.
  s.Position(0);
  // Position 0 holds the prefix bytes and no header. The failure shows as a count of 0 and
  // Aborting, not as an exception.
  EXPECT_EQ(reader.LoadFromStreamTIFF(s), 0);
  EXPECT_TRUE(reader.Aborting);
  // Without headers a TIFF starts anywhere in a stream.
  TIEImageIO plain;
  TMemoryStream t;
  t.WriteBuffer(prefix, 5);
  Pattern(*plain.WorkingBitmap(), 4, 4);
  TMemoryStream tiff;
  plain.SaveToStreamTIFF(tiff);
  // The TIFF was built in a stream of its own, so its inner offsets count from its first byte.
  // Behind the prefix the reader must add 5 to them.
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
  // The bytes are compared whole, so an insertion that fails after writing part of its data would
  // show.
  EXPECT_EQ(FileBytes(file), bytes);
  EXPECT_THROW(io.InsertIntoFileTIFF(dir.File("missing.tif")), EFOpenError);
  // Insertion needs an existing file; the failed open must not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.tif")));
}
