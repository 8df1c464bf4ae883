// JPEG 2000 through the I/O object: saved by extension and by type, loaded
// by extension, by content and by stated type, parameters without pixels.
#include <gtest/gtest.h>

#include "../codecs/codecs_j2kdcm_fixture.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace io_jpeg2000_test {

namespace {

using namespace j2kdcm_fixture;

// The largest values are 18 x 13 = 234, 12 x 19 = 228 and 18 x 12 = 216, so no channel wraps.
// Unequal sides make a swapped width and height show.
void Fill(TIEBitmap& bmp) {
  bmp.Allocate(19, 13, ie24RGB);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 19; ++x) bmp.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 13), uint8_t(y * 19), uint8_t(x * y)});
}

TEST(IOJpeg2000, SavesAndLoadsByNameContentAndType) {
  TempDir dir;
  TIEImageIO source;
  Fill(*source.WorkingBitmap());
  for (const auto& [name, type] : {std::pair{"a.jp2", 13}, std::pair{"a.j2k", 14}}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    source.SaveToFile(file);
    ASSERT_FALSE(source.Aborting);
    EXPECT_EQ(source.Params.FILETYPE, type);
    EXPECT_EQ(IEDetectFileFormat(file, true), type);

    TIEImageIO byName, byContent, fromStream;
    byName.LoadFromFile(file);
    // The extension says nothing about the format, so this load can succeed only by looking at the
    // content.
    const std::string disguised = dir.File("a.bin");
    WriteFile(disguised, ReadFile(file));
    byContent.LoadFromFileAuto(disguised);
    TMemoryStream stream(ReadFile(file));
    fromStream.LoadFromStream(stream);
    for (TIEImageIO* io : {&byName, &byContent, &fromStream}) {
      ASSERT_FALSE(io->Aborting);
      EXPECT_EQ(io->Params.FILETYPE, type);
      EXPECT_EQ(io->Params.WIDTH, 19);
      EXPECT_EQ(io->Params.IMAGECOUNT, 1);
      EXPECT_EQ(io->Params.DPIX, IEDefaultDPIX);
      EXPECT_TRUE(IESameBitmaps(*io->WorkingBitmap(), *source.WorkingBitmap()));
    }
    EXPECT_EQ(byName.Params.FILENAME, file);
    EXPECT_EQ(IEGetFileImageCount(file), 1);

    TIEImageIO params;
    // The object is new and has loaded nothing, so the values checked below can only come from the
    // file.
    params.ReadParamsFromFile(file);
    EXPECT_FALSE(params.Aborting);
    EXPECT_EQ(params.Params.HEIGHT, 13);
    EXPECT_EQ(params.Params.SAMPLESPERPIXEL, 3);
  }
}

TEST(IOJpeg2000, StreamSaversConvertAndFailedSavesKeepTheFile) {
  // A 16-bit gray bitmap is converted to 24 bits for the writer and stays so.
  TIEImageIO io;
  // A reference to the object's own bitmap, so the conversion made during the save is visible
  // through it.
  TIEBitmap& bmp = *io.WorkingBitmap();
  bmp.Allocate(8, 6, ie16g);
  // The largest value is 7 x 8000 + 5 x 100 = 56500, which fits into 16 bits.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) bmp.SetPixel_ie16g(x, y, uint16_t(x * 8000 + y * 100));
  TMemoryStream stream;
  // Two foreign bytes come first: the saver has to write from the current position, and the loader
  // has to start at offset 2, not at the beginning of the stream.
  stream.WriteBuffer("xx", 2);
  io.SaveToStream(stream, 14);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(bmp.GetPixelFormat(), ie24RGB);
  stream.Position(2);
  TIEImageIO back;
  back.LoadFromStreamFormat(stream, 14);
  ASSERT_FALSE(back.Aborting);
  EXPECT_TRUE(IESameBitmaps(*back.WorkingBitmap(), bmp));

  // A colour space the writer refuses: the save fails and the file stays.
  TempDir dir;
  const std::string file = dir.File("keep.jp2");
  WriteFile(file, {1, 2, 3});
  io.Params.J2000_COLORSPACE = 3;
  // The refusal arrives through Aborting and not as an exception, and the three old bytes must
  // survive it.
  io.SaveToFile(file);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadFile(file), (Bytes{1, 2, 3}));
}

}  // namespace

}  // namespace io_jpeg2000_test
