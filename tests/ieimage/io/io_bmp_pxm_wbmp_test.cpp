// BMP, PBM/PGM/PPM and WBMP members of the I/O object: saving and loading by
// name, by content and by stated type, with their parameters.
#include <gtest/gtest.h>

#include "../codecs/codecs_gifbmp_fixture.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

namespace io_bmp_pxm_wbmp_test {

using namespace gifbmp_fixture;

namespace {

// Saves a small picture as BMP, PPM and WBMP, loads it back by name, by content and by stated
// type, and compares the RGB bytes each time. A table drives that test, and the picture is drawn
// to suit what the format can hold. A second test carries format parameters through a save and a
// load, and checks which formats convert the caller's bitmap.
struct TFormat {
  const char* Extension;
  int32_t FileType;
  int32_t Detected;  // by content (WBMP has no content test)
  bool OneBit;       // WBMP holds black and white only
};
// The type number serves both as the stated type and as the one expected in FILETYPE. A Detected
// of 0 skips the load by content alone.
const TFormat kFormats[] = {{".bmp", 5, 5, false}, {".ppm", 12, 12, false}, {".wbmp", 16, 0, true}};

// 13 pixels do not fill a row evenly: 39 bytes of colour are padded to 40 in a BMP, and 13 bits
// take 2 bytes in a WBMP. The factors keep the samples within a byte, at most 12 * 19 = 228 and 6
// * 35 = 210.
void Picture(TIEImageIO& io, bool oneBit) {
  if (oneBit) {
    TIEBitmap& b = *io.WorkingBitmap();
    b.Allocate(13, 7, ie1g);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) b.SetPixel_ie1g(x, y, (x * y) % 3 == 0);
  } else {
    FillRGB(*io.WorkingBitmap(), 13, 7, [](int x, int y) {
      return TRGB{static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 35), static_cast<uint8_t>(x ^ y)};
    });
  }
}

TEST(BMPFamilyImageIO, SaveAndLoadEveryWay) {
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Extension);
    TempDir dir;
    const std::string path = dir.File(std::string("image") + f.Extension);
    TIEImageIO source;
    Picture(source, f.OneBit);
    source.SaveToFile(path);
    ASSERT_FALSE(source.Aborting);
    EXPECT_EQ(source.Params.FILETYPE, f.FileType);
    // Taken after the save, because saving may convert the source bitmap.
    const Bytes expected = BitmapRGB(*source.WorkingBitmap());

    TIEImageIO byName;
    int finished = 0;
    byName.OnFinishWork = [&](TObject*) { ++finished; };
    byName.LoadFromFile(path);
    ASSERT_FALSE(byName.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(byName.Params.FILETYPE, f.FileType);
    EXPECT_EQ(byName.Params.FILENAME, path);
    EXPECT_EQ(BitmapRGB(*byName.WorkingBitmap()), expected);

    TIEImageIO automatic;
    automatic.LoadFromFileAuto(path);  // content, else the extension
    EXPECT_FALSE(automatic.Aborting);
    EXPECT_EQ(BitmapRGB(*automatic.WorkingBitmap()), expected);

    TMemoryStream s;
    source.SaveToStream(s, f.FileType);
    ASSERT_FALSE(source.Aborting);
    // Detection reads from the current position, so the stream is rewound after writing. The load
    // by type follows without another rewind, so detection must also leave the position where it
    // found it.
    s.Position(0);
    EXPECT_EQ(IEDetectStreamFormat(s), f.Detected);
    TIEImageIO byType;
    byType.LoadFromStreamFormat(s, f.FileType);
    ASSERT_FALSE(byType.Aborting);
    EXPECT_EQ(byType.Params.FILETYPE, f.FileType);
    // A stream has no name to record, unlike the load by file name above.
    EXPECT_TRUE(byType.Params.FILENAME.empty());
    EXPECT_EQ(BitmapRGB(*byType.WorkingBitmap()), expected);
    if (f.Detected) {
      s.Position(0);
      TIEImageIO byContent;
      byContent.LoadFromStream(s);
      EXPECT_FALSE(byContent.Aborting);
      EXPECT_EQ(BitmapRGB(*byContent.WorkingBitmap()), expected);
    }

    TIEImageIO params;
    params.ReadParamsFromFileFormat(path, f.FileType);
    EXPECT_FALSE(params.Aborting);
    EXPECT_EQ(params.Params.WIDTH, 13);
    EXPECT_EQ(params.Params.HEIGHT, 7);
    // Reading the parameters fills in the size but must not decode pixels into the bitmap.
    EXPECT_TRUE(params.WorkingBitmap()->IsEmpty());

    // A damaged file fails the load.
    WriteBytes(path, Bytes{0xFF, 0x01});
    TIEImageIO bad;
    bad.LoadFromFile(path);
    EXPECT_TRUE(bad.Aborting);
  }
}

// One source object is used for the BMP and PXM steps, so parameters set for one save stay in
// force for the next unless they are changed.
TEST(BMPFamilyImageIO, FormatParameters) {
  TempDir dir;
  // BMP: the alpha channel both ways with BMP_HANDLETRANSPARENCY, and the depth chosen by the record.
  TIEImageIO io;
  Picture(io, false);
  io.WorkingBitmap()->GetAlphaChannel()->SetPixel_ie8(2, 3, 40);
  io.Params.BMP_HANDLETRANSPARENCY = true;
  io.SaveToFile(dir.File("alpha.bmp"));
  TIEImageIO back;
  back.Params.BMP_HANDLETRANSPARENCY = true;
  back.LoadFromFileBMP(dir.File("alpha.bmp"));
  ASSERT_TRUE(back.WorkingBitmap()->HasAlphaChannel());
  EXPECT_EQ(back.WorkingBitmap()->GetAlpha(2, 3), 40);
  // Without the flag the same file loads with no alpha channel, so the flag is needed on the
  // reading side as well.
  TIEImageIO opaque;
  opaque.LoadFromFileBMP(dir.File("alpha.bmp"));
  EXPECT_FALSE(opaque.WorkingBitmap()->HasAlphaChannel());
  io.Params.BITSPERSAMPLE = 4;
  io.Params.BMP_COMPRESSION = 1;
  io.SaveToFile(dir.File("rle4.bmp"));
  TIEImageIO rle;
  // Reads back just the parameters: what matters is that the file itself records 4 bits and
  // run-length compression, not how its pixels look.
  rle.ReadParamsFromFile(dir.File("rle4.bmp"));
  EXPECT_EQ(rle.Params.BITSPERSAMPLE, 4);
  EXPECT_EQ(rle.Params.BMP_COMPRESSION, 1);

  // PXM: comments and a gray map.
  io.Params.BITSPERSAMPLE = 8;
  // One sample of 8 bits turns the colour picture into a gray map. The depth has to be set again
  // because the BMP step left it at 4.
  io.Params.SAMPLESPERPIXEL = 1;
  io.Params.PXM_COMMENTTEXTS = {"hello"};
  io.SaveToFilePXM(dir.File("gray.pgm"));
  TIEImageIO gray;
  gray.LoadFromFile(dir.File("gray.pgm"));
  EXPECT_EQ(gray.Params.PXM_COMMENTTEXTS, (std::vector<std::string>{"hello"}));
  EXPECT_EQ(gray.Params.SAMPLESPERPIXEL, 1);
  EXPECT_TRUE(gray.WorkingBitmap()->IsGrayscale());

  // Saving converts the caller's bitmap for PXM and WBMP (not for BMP and GIF).
  for (const std::pair<const char*, TIEPixelFormat>& c :
       {std::pair<const char*, TIEPixelFormat>{".ppm", ie24RGB}, {".wbmp", ie24RGB}, {".bmp", ie16g}, {".gif", ie16g}}) {
    TIEImageIO wide;
    wide.WorkingBitmap()->Allocate(3, 2, ie16g);
    wide.WorkingBitmap()->Fill(30000);
    wide.SaveToFile(dir.File(std::string("wide") + c.first));
    EXPECT_FALSE(wide.Aborting) << c.first;
    // For WBMP the caller's bitmap ends as ie24RGB, not as ie1g, although the file holds one bit a
    // pixel.
    EXPECT_EQ(wide.WorkingBitmap()->GetPixelFormat(), c.second) << c.first;
  }
}

}  // namespace

}  // namespace io_bmp_pxm_wbmp_test
