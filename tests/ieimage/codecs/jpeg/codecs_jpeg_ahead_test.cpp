// A JPEG scan encoded while a decoder still fills the bitmap (jpegahead.h)
// against the writer's own encoding: the same file for each coding set-up,
// also when the headers change after the load; the copy used only where the
// set-up, the bitmap and every row match. Whether the copy was used shows
// in a pixel changed after the rows were encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "codecs_jpeg_fixture.h"
#include "ieimage/codecs/jpeg/jpegahead.h"
#include "ieimage/io/ierowfeed.h"

namespace codecs_jpeg_ahead_test {

using namespace jpeg_fixture;

namespace {

// Gradients with noise: every block has work for the coder.
void MakeNoisyPicture(TIEBitmap& bitmap, int width, int height) {
  MakePicture(bitmap, width, height);
  std::mt19937 random(5);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int i = 0; i < 3 * width; ++i) row[i] = static_cast<uint8_t>(row[i] + random() % 24);
  }
}

struct TCoding {
  const char* Name;
  int Quality, ColorSpace, Subsampling, Dct, Smooth;
  bool Optimal, Progressive;
  bool Ahead;  // encoded ahead (false: a set-up whose headers follow the first pass)
};

void SetCoding(TIOParamsVals& p, const TCoding& c) {
  p.JPEG_QUALITY = c.Quality;
  p.JPEG_COLORSPACE = static_cast<uint8_t>(c.ColorSpace);
  p.JPEG_CROMASUBSAMPLING = static_cast<uint8_t>(c.Subsampling);
  p.JPEG_DCTMETHOD = static_cast<uint8_t>(c.Dct);
  p.JPEG_SMOOTH = c.Smooth;
  p.JPEG_OPTIMALHUFFMAN = c.Optimal;
  p.JPEG_PROGRESSIVE = c.Progressive;
}

// The decoder's side on a thread of its own: the bitmap, then its rows in
// small steps up to rows; then the load ended (whole: without a failure).
void Decode(TJPEGScanAhead& ahead, TIEBitmap& bitmap, int rows, bool whole = true) {
  std::thread decoder([&] {
    ahead.Feed.Begin(bitmap);
    for (int y = 0; y < rows; y += 7) ahead.Feed.Rows.Publish(static_cast<uint32_t>(std::min(y + 7, rows)));
    ahead.Feed.End(whole);
  });
  decoder.join();
  ahead.Finish();
}

Bytes EncodeWith(TIEBitmap& bitmap, TIOParamsVals& params, TJPEGScanAhead& ahead) {
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteJPEGStream(stream, bitmap, params, progress, &ahead);
  EXPECT_FALSE(aborted);
  return stream.Bytes();
}

void ChangeLastPixel(TIEBitmap& bitmap) { bitmap.GetScanline(bitmap.GetHeight() - 1)[0] ^= 0xFF; }

const TCoding kCodings[] = {
    {"q85_420", 85, 2, 1, 0, 0, false, false, true},
    {"q90_422", 90, 2, 0, 0, 0, false, false, true},
    {"q75_444", 75, 2, 2, 0, 0, false, false, true},
    {"gray", 80, 1, 1, 0, 0, false, false, true},
    {"rgb", 80, 0, 1, 0, 0, false, false, true},
    {"fast_dct", 85, 2, 1, 1, 0, false, false, true},
    {"float_dct_smoothed", 85, 2, 1, 2, 30, false, false, true},
    {"optimal_huffman", 85, 2, 1, 0, 0, true, false, false},
    {"progressive", 85, 2, 1, 0, 0, false, true, false},
};

struct TSize {
  int Width, Height;
};

class JPEGScanAheadCoding : public ::testing::TestWithParam<std::tuple<TCoding, TSize>> {};

}  // namespace

// Sizes off the MCU grid on either side, and a single row of MCUs (not
// encoded ahead: its first row already ends the data).
TEST_P(JPEGScanAheadCoding, GivesTheWritersFileAndIsCopiedWhereItCan) {
  const auto& [coding, size] = GetParam();
  TIEBitmap bitmap;
  MakeNoisyPicture(bitmap, size.Width, size.Height);
  TIOParamsVals params;
  SetCoding(params, coding);
  const Bytes expected = Encode(bitmap, params);
  ASSERT_GT(expected.size(), 100u);

  TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
  Decode(ahead, bitmap, size.Height);
  ChangeLastPixel(bitmap);
  const bool copied = coding.Ahead && size.Height > 16;
  EXPECT_EQ(EncodeWith(bitmap, params, ahead), copied ? expected : Encode(bitmap, params));
  if (!copied) {
    EXPECT_NE(Encode(bitmap, params), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, JPEGScanAheadCoding,
                         ::testing::Combine(::testing::ValuesIn(kCodings),
                                            ::testing::Values(TSize{203, 77}, TSize{640, 480}, TSize{50, 8})),
                         [](const auto& info) {
                           const TSize s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).Name) + "_" + std::to_string(s.Width) + "x" +
                                  std::to_string(s.Height);
                         });

// The record's header fields (resolution, the kept markers, a camera's file
// without JFIF header) may change after the load: the save's own headers,
// then the copied scan.
TEST(JPEGScanAhead, TheHeadersAreTheSavesOwn) {
  TIEBitmap bitmap;
  MakeNoisyPicture(bitmap, 300, 200);
  TIOParamsVals params;
  TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
  Decode(ahead, bitmap, 200);
  params.SetDpiX(72);
  params.SetDpiY(96);
  const Bytes comment = {'s', 'a', 'v', 'e', 'd'};
  params.JPEG_MARKERS.AddMarker(0xFE, comment.data(), static_cast<int64_t>(comment.size()));
  params.EXIF_HASEXIF = true;
  const Bytes expected = Encode(bitmap, params);
  ChangeLastPixel(bitmap);
  const Bytes written = EncodeWith(bitmap, params, ahead);
  EXPECT_EQ(written, expected);
  EXPECT_NE(written, Encode(bitmap, params));  // the copy, not a new encoding
}

// Anything else than the rows of a whole load encoded ahead with the same
// set-up is encoded anew.
TEST(JPEGScanAhead, OtherCodingOtherBitmapMissingRowsOrAFailedLoadEncodeAnew) {
  enum TDiffers { Quality, Bitmap, Rows, Failed };
  for (const TDiffers differs : {Quality, Bitmap, Rows, Failed}) {
    TIEBitmap bitmap, twin;
    MakeNoisyPicture(bitmap, 120, 90);
    MakeNoisyPicture(twin, 120, 90);
    TIOParamsVals params;
    TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
    Decode(ahead, differs == Bitmap ? twin : bitmap, differs == Rows ? 89 : 90, differs != Failed);
    if (differs == Quality) params.JPEG_QUALITY = 81;
    ChangeLastPixel(bitmap);
    EXPECT_EQ(EncodeWith(bitmap, params, ahead), Encode(bitmap, params)) << differs;
  }
}

// A bitmap whose rows are not in one block of memory is never announced;
// the thread ends with the feed.
TEST(JPEGScanAhead, FileBitmapsAreNotAnnounced) {
  TIEBitmap bitmap;
  bitmap.SetMinFileSize(0);
  bitmap.SetLocation(ieFile);
  MakeNoisyPicture(bitmap, 64, 48);
  ASSERT_EQ(bitmap.GetLocation(), ieFile);
  TIOParamsVals params;
  TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
  Decode(ahead, bitmap, 48);
  EXPECT_EQ(EncodeWith(bitmap, params, ahead), Encode(bitmap, params));
}

}  // namespace codecs_jpeg_ahead_test
