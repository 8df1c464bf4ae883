// A JPEG scan encoded from a decoder's rows as they pass through the band
// pipe (jpegahead.h) against the writer's own encoding of the whole
// picture: the same file for each coding set-up, also when the headers
// change after the load; set-ups it cannot encode ahead are refused before
// any row moves (the decoder keeps its bitmap), and a scan that is not
// whole or does not fit the save's options fails the save, never writes
// other pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "codecs_jpeg_fixture.h"
#include "ieimage/codecs/jpeg/jpegahead.h"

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

// The decoder's side on a thread of its own: the offer, then when taken
// the picture's rows up to rows through the bands; then the load ended
// (whole: without a failure). Whether the rows went through the bands.
bool Decode(TJPEGScanAhead& ahead, TIEBitmap& bitmap, int rows, bool whole = true) {
  bool streamed = false;
  std::thread decoder([&] {
    streamed = ahead.Pipe.Begin(bitmap.GetWidth(), bitmap.GetHeight(), ie24RGB);
    for (int y = 0; streamed && y < rows;) {
      TIEBitmap& band = ahead.Pipe.Band();
      int n = 0;
      for (; n < band.GetHeight() && y < rows; ++n, ++y)
        std::memcpy(band.GetScanline(n), bitmap.GetScanline(y), static_cast<size_t>(bitmap.GetWidth()) * 3);
      ahead.Pipe.Pass(n);
    }
    ahead.Pipe.End(whole);
  });
  decoder.join();
  ahead.Finish();
  return streamed;
}

// The save of what the load left: an empty bitmap after a streamed load.
Bytes EncodeWith(TIEBitmap& bitmap, TIOParamsVals& params, TJPEGScanAhead& ahead, bool* aborted = nullptr) {
  TMemoryStream stream;
  bool failed = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &failed;
  WriteJPEGStream(stream, bitmap, params, progress, &ahead);
  if (aborted) *aborted = failed;
  else EXPECT_FALSE(failed);
  return stream.Bytes();
}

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

// Sizes off the MCU grid on either side, and a single row of MCUs (refused:
// its first row already ends the data).
TEST_P(JPEGScanAheadCoding, GivesTheWritersFileOrRefusesBeforeAnyRowMoves) {
  const auto& [coding, size] = GetParam();
  TIEBitmap bitmap;
  MakeNoisyPicture(bitmap, size.Width, size.Height);
  TIOParamsVals params;
  SetCoding(params, coding);
  const Bytes expected = Encode(bitmap, params);
  ASSERT_GT(expected.size(), 100u);

  TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
  const bool streamed = Decode(ahead, bitmap, size.Height);
  EXPECT_EQ(streamed, coding.Ahead && size.Height > 16);
  EXPECT_EQ(ahead.Streamed(), streamed);
  TIEBitmap empty;
  EXPECT_EQ(EncodeWith(streamed ? empty : bitmap, params, ahead), expected);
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
  ASSERT_TRUE(Decode(ahead, bitmap, 200));
  params.SetDpiX(72);
  params.SetDpiY(96);
  const Bytes comment = {'s', 'a', 'v', 'e', 'd'};
  params.JPEG_MARKERS.AddMarker(0xFE, comment.data(), static_cast<int64_t>(comment.size()));
  params.EXIF_HASEXIF = true;
  TIEBitmap empty;
  EXPECT_EQ(EncodeWith(empty, params, ahead), Encode(bitmap, params));
}

// The rows exist only in the scan: a load that failed or stopped short, or
// a save with other coding options, fails the save (the abort flag), and
// no other pixels are written in their place.
TEST(JPEGScanAhead, AScanNotWholeOrOfOtherCodingFailsTheSave) {
  enum TDiffers { Quality, Rows, Failed };
  for (const TDiffers differs : {Quality, Rows, Failed}) {
    TIEBitmap bitmap;
    MakeNoisyPicture(bitmap, 120, 90);
    TIOParamsVals params;
    TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
    ASSERT_TRUE(Decode(ahead, bitmap, differs == Rows ? 89 : 90, differs != Failed)) << differs;
    if (differs == Quality) params.JPEG_QUALITY = 81;
    TIEBitmap empty;
    bool aborted = false;
    EncodeWith(empty, params, ahead, &aborted);
    EXPECT_TRUE(aborted) << differs;
  }
}

// A bitmap that holds pixels is the save's picture, whatever was encoded ahead.
TEST(JPEGScanAhead, ABitmapWithPixelsIsEncodedAnew) {
  TIEBitmap bitmap, other;
  MakeNoisyPicture(bitmap, 120, 90);
  MakeNoisyPicture(other, 120, 90);
  other.GetScanline(40)[7] ^= 0xFF;
  TIOParamsVals params;
  TJPEGScanAhead ahead(params, std::make_unique<TMemoryStream>());
  ASSERT_TRUE(Decode(ahead, bitmap, 90));
  EXPECT_EQ(EncodeWith(other, params, ahead), Encode(other, params));
}

}  // namespace codecs_jpeg_ahead_test
