// The I/O object's PNG members: loaders and savers by name and by stream, the
// dispatch and content detection, the background exchange, the alpha channel,
// progress and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../codecs/png/codecs_png_fixture.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "tempdir.h"

namespace io_png_test {

using pngtest::Bytes;

namespace {

constexpr int32_t kPNG = 8;

// A 24-bit image with an alpha channel whose left column is transparent.
void FillWithAlpha(TIEBitmap& b, int width, int height) {
  b.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 9), uint8_t(y * 5), uint8_t(x + y)});
      b.SetAlpha(x, y, x == 0 ? 0 : uint8_t(255 - y));
    }
}

}  // namespace

TEST(ImageIOPNG, FilesRoundTripWithAlphaByNameAndByType) {
  TempDir dir;
  TIEImageIO io;
  FillWithAlpha(*io.WorkingBitmap(), 13, 7);
  io.Params.SetDpiX(72);
  io.Params.SetDpiY(72);
  io.SaveToFile(dir.File("a.png"));  // dispatch by extension
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, kPNG);

  TIEImageIO loader;
  loader.LoadFromFileAuto(dir.File("a.png"));
  ASSERT_FALSE(loader.Aborting);
  EXPECT_EQ(loader.Params.FILETYPE, kPNG);
  EXPECT_EQ(loader.Params.FILENAME, dir.File("a.png"));
  EXPECT_EQ(loader.Params.DPIX, 72);
  ASSERT_TRUE(loader.WorkingBitmap()->HasAlphaChannel());
  EXPECT_EQ(pngtest::RGBA16(*loader.WorkingBitmap()), pngtest::RGBA16(*io.WorkingBitmap()));

  // The same through the stream members, found by content.
  TMemoryStream stream;
  io.SaveToStream(stream, kPNG);
  ASSERT_FALSE(io.Aborting);
  stream.Position(0);
  EXPECT_EQ(IEDetectStreamFormat(stream), kPNG);
  TIEImageIO streamLoader;
  streamLoader.LoadFromStream(stream);
  ASSERT_FALSE(streamLoader.Aborting);
  EXPECT_EQ(streamLoader.Params.FILETYPE, kPNG);
  EXPECT_TRUE(streamLoader.Params.FILENAME.empty());
  EXPECT_EQ(pngtest::RGBA16(*streamLoader.WorkingBitmap()), pngtest::RGBA16(*io.WorkingBitmap()));

  // A PNG under another extension is still found by its content.
  std::filesystem::copy_file(dir.File("a.png"), dir.File("a.bin"));
  EXPECT_EQ(IEDetectFileFormat(dir.File("a.bin"), false), kPNG);

  // The parameters alone.
  TIEImageIO reader;
  reader.ReadParamsFromFile(dir.File("a.png"));
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.Params.FILETYPE, kPNG);
  EXPECT_EQ(reader.Params.WIDTH, 13);
  EXPECT_EQ(reader.Params.SAMPLESPERPIXEL, 4);
  EXPECT_TRUE(reader.WorkingBitmap()->IsEmpty());
}

// Detection wants more than the eight signature bytes.
TEST(ImageIOPNG, DetectionNeedsMoreThanTheSignature) {
  Bytes bytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  TMemoryStream eight(bytes);
  EXPECT_NE(IEDetectStreamFormat(eight), kPNG);
  bytes.push_back(0);
  TMemoryStream nine(bytes);
  EXPECT_EQ(IEDetectStreamFormat(nine), kPNG);
  EXPECT_EQ(nine.Position(), 0);
}

TEST(ImageIOPNG, LoadingAnOpaqueFileDropsThePreviousAlphaChannel) {
  TIEImageIO io;
  FillWithAlpha(*io.WorkingBitmap(), 5, 4);
  TMemoryStream withAlpha, opaque;
  io.SaveToStreamPNG(withAlpha);
  io.WorkingBitmap()->RemoveAlphaChannel(false, 0);
  io.SaveToStreamPNG(opaque);
  withAlpha.Position(0);
  opaque.Position(0);
  TIEImageIO loader;
  loader.LoadFromStreamPNG(withAlpha);
  ASSERT_TRUE(loader.WorkingBitmap()->HasAlphaChannel());
  loader.LoadFromStreamPNG(opaque);
  ASSERT_FALSE(loader.Aborting);
  EXPECT_FALSE(loader.WorkingBitmap()->HasAlphaChannel());
}

// The file loader offers the object's Background to a file without bKGD; the
// stream loader keeps the record's; both take a file's bKGD as Background.
TEST(ImageIOPNG, BackgroundTravelsBetweenTheObjectAndTheFile) {
  TempDir dir;
  const Bytes plain = pngtest::MakePNG(1, 1, 8, 2, {{1, 2, 3}});
  const Bytes withBKGD = pngtest::MakePNG(1, 1, 8, 2, {{1, 2, 3}}, {{"bKGD", {0, 10, 0, 20, 0, 30}}});
  pngtest::WriteFile(dir.File("plain.png"), plain);
  pngtest::WriteFile(dir.File("bkgd.png"), withBKGD);

  TIEImageIO io;
  io.SetBackground(0x0000FF);  // red
  io.Params.PNG_BACKGROUND = TRGB{9, 9, 9};
  io.LoadFromFilePNG(dir.File("plain.png"));
  EXPECT_EQ(io.Params.PNG_BACKGROUND, (TRGB{0, 0, 255}));
  EXPECT_EQ(io.GetBackground(), 0x0000FFu);

  io.LoadFromFilePNG(dir.File("bkgd.png"));
  EXPECT_EQ(io.GetBackground(), 0x1E140Au);  // red 10, green 20, blue 30

  io.Params.PNG_BACKGROUND = TRGB{3, 2, 1};
  TMemoryStream stream(plain);
  io.LoadFromStreamPNG(stream);
  EXPECT_EQ(io.GetBackground(), 0x030201u);
}

TEST(ImageIOPNG, SixteenBitGrayIsSavedWithoutConversion) {
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(4, 2, ie16g);
  io.WorkingBitmap()->SetPixel_ie16g(1, 1, 0x1234);
  io.Params.SAMPLESPERPIXEL = 1;
  io.Params.BITSPERSAMPLE = 16;
  TMemoryStream stream;
  io.SaveToStreamPNG(stream);
  EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie16g);
  stream.Position(0);
  TIEImageIO loader;
  loader.SetNativePixelFormat(true);
  loader.LoadFromStreamFormat(stream, kPNG);
  ASSERT_EQ(loader.WorkingBitmap()->GetPixelFormat(), ie16g);
  EXPECT_EQ(loader.WorkingBitmap()->GetPixel_ie16g(1, 1), 0x1234);
}

// Stopping from the progress handler at 50 percent stops a save or a load
// within one row: Aborting stays set, the file already there is untouched, the
// finish event fires once, after 100.
TEST(ImageIOPNG, AbortAtHalfKeepsTheTargetAndFinishesOnce) {
  TempDir dir;
  const std::string target = dir.File("keep.png");
  const std::vector<uint8_t> before = {'o', 'l', 'd'};
  pngtest::WriteFile(target, before);
  TIEImageIO io;
  FillWithAlpha(*io.WorkingBitmap(), 30, 40);
  TMemoryStream good;
  io.SaveToStreamPNG(good);

  for (const bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "save" : "load");
    TIEImageIO worker;
    worker.WorkingBitmap()->Assign(io.WorkingBitmap());
    std::vector<int> percents;
    int finished = 0;
    worker.OnProgress = [&](TObject*, int p) {
      percents.push_back(p);
      if (p >= 50 && p < 100) worker.Aborting = true;
    };
    worker.OnFinishWork = [&](TObject*) { ++finished; };
    if (saving) {
      worker.SaveToFilePNG(target);
      EXPECT_EQ(ReadWholeFile<Bytes>(target), before);
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.png"});
    } else {
      good.Position(0);
      worker.LoadFromStreamPNG(good);
    }
    EXPECT_TRUE(worker.Aborting);
    EXPECT_EQ(finished, 1);
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
    EXPECT_EQ(percents[percents.size() - 2], 50);  // no row after the one that reported 50
  }
}

TEST(ImageIOPNG, DamagedFilesSetAborting) {
  TempDir dir;
  Bytes file = pngtest::MakePNG(2, 2, 8, 2, {Bytes(6, 1), Bytes(6, 2)});
  file.resize(8 + 25 + 8);  // cut before any of its image data: nothing to keep
  pngtest::WriteFile(dir.File("cut.png"), file);
  TIEImageIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromFile(dir.File("cut.png"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, kPNG);
  EXPECT_EQ(finished, 1);
  EXPECT_THROW(io.LoadFromFilePNG(dir.File("missing.png")), EFOpenError);
  EXPECT_TRUE(io.Aborting);
}

}  // namespace io_png_test
