// Rows handed in bands between two threads (iebandpipe.h): every row comes
// through once and in order, through no more bands than the pipe holds,
// many rounds over (a lost wake-up hangs the test); a refusal keeps the
// decoder's rows at home, a failed load stops the writer at once, and a
// writer that quits never holds the decoder again.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

#include "ieimage/io/iebandpipe.h"

namespace io_bandpipe_test {

namespace {

// The decoder's side: rows numbered from 0 (the number in each row's first
// four bytes) through the bands, then the end. Whether the offer was taken.
bool SendRows(TIEBandPipe& pipe, int width, int height, bool whole = true) {
  const bool taken = pipe.Begin(width, height, ie24RGB);
  for (int y = 0; taken && y < height;) {
    TIEBitmap& band = pipe.Band();
    int n = 0;
    for (; n < band.GetHeight() && y < height; ++n, ++y) std::memcpy(band.GetScanline(n), &y, sizeof y);
    pipe.Pass(n);
  }
  pipe.End(whole);
  return taken;
}

}  // namespace

TEST(IEBandPipe, EveryRowOnceInOrderThroughAFewBands) {
  for (const int height : {1, 15, 16, 17, 100, 1000}) {
    for (int round = 0; round < 20; ++round) {
      TIEBandPipe pipe(3, 4096);  // 16 rows a band at this width
      bool taken = false;
      std::thread decoder([&] { taken = SendRows(pipe, 100, height); });
      int width = 0, h = 0;
      TIEPixelFormat format = ieNull;
      ASSERT_TRUE(pipe.WaitBegin(width, h, format));
      EXPECT_EQ(width, 100);
      EXPECT_EQ(h, height);
      EXPECT_EQ(format, ie24RGB);
      pipe.Accept(true);
      std::set<const TIEBitmap*> bands;
      int expected = 0, rows = 0;
      while (TIEBitmap* band = pipe.Next(rows)) {
        bands.insert(band);
        EXPECT_EQ(band->GetWidth(), 100);
        EXPECT_LE(band->GetHeight(), 16);
        for (int i = 0; i < rows; ++i, ++expected) {
          int y = -1;
          std::memcpy(&y, band->GetScanline(i), sizeof y);
          ASSERT_EQ(y, expected);
        }
        pipe.Release();
      }
      EXPECT_EQ(expected, height);
      EXPECT_LE(bands.size(), 3u);
      EXPECT_TRUE(pipe.WaitEnd());
      decoder.join();
      EXPECT_TRUE(taken);
      EXPECT_TRUE(pipe.Streamed());
    }
  }
}

// Refused by the writer's answer, or before the offer (no writer at all):
// the decoder keeps its rows and never waits.
TEST(IEBandPipe, ARefusedOfferKeepsTheRowsAtHome) {
  for (const bool beforeOffer : {false, true}) {
    TIEBandPipe pipe;
    if (beforeOffer) pipe.Accept(false);
    bool taken = true;
    std::thread decoder([&] { taken = SendRows(pipe, 50, 40); });
    if (!beforeOffer) {
      int w, h;
      TIEPixelFormat f;
      ASSERT_TRUE(pipe.WaitBegin(w, h, f));
      pipe.Accept(false);
    }
    decoder.join();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(pipe.Streamed());
    int rows = 0;
    EXPECT_EQ(pipe.Next(rows), nullptr);
  }
}

// A load that fails: the bands still waiting are not handed out; a writer
// waiting for an offer that never comes learns the end.
TEST(IEBandPipe, AFailedLoadEndsTheWriterAtOnce) {
  TIEBandPipe pipe;
  std::thread decoder([&] {
    ASSERT_TRUE(pipe.Begin(40, 100, ie24RGB));
    pipe.Pass(pipe.Band().GetHeight());
    pipe.End(false);
  });
  int w, h;
  TIEPixelFormat f;
  ASSERT_TRUE(pipe.WaitBegin(w, h, f));
  pipe.Accept(true);
  decoder.join();
  int rows = 0;
  EXPECT_EQ(pipe.Next(rows), nullptr);
  EXPECT_FALSE(pipe.WaitEnd());

  TIEBandPipe never;
  std::thread ended([&] { never.End(true); });
  EXPECT_FALSE(never.WaitBegin(w, h, f));
  ended.join();
}

// A writer that quits after its first band: the decoder sends every row all
// the same (into a band that goes nowhere) and ends.
TEST(IEBandPipe, AWriterThatQuitsNeverHoldsTheDecoder) {
  TIEBandPipe pipe(2, 4096);
  bool taken = false;
  std::thread decoder([&] { taken = SendRows(pipe, 100, 500); });
  int w, h, rows = 0;
  TIEPixelFormat f;
  ASSERT_TRUE(pipe.WaitBegin(w, h, f));
  pipe.Accept(true);
  ASSERT_NE(pipe.Next(rows), nullptr);
  pipe.Quit();
  decoder.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(pipe.WaitEnd());
}

}  // namespace io_bandpipe_test
