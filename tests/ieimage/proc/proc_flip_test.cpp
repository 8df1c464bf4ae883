// Flip of every format (1-bit rows at every bit offset), crop to the
// selection, canvas size and clearing through the processing object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieflip.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "proc_testing.h"

namespace proc_flip_test {

TEST(FlipBitmap, EveryFormatMirrorsWholePixelsAndTwiceRestores) {
  for (int f = ie1g; f < IEPixelFormatCount; ++f) {
    const auto format = static_cast<TIEPixelFormat>(f);
    SCOPED_TRACE(f);
    TIEBitmap b(5, 3, format), original;
    FillPattern(b, 1);
    original.Assign(&b);
    IEFlipBitmap(b, 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(PixelBytes(b, x, y), PixelBytes(original, 4 - x, y)) << x << "," << y;
    IEFlipBitmap(b, 0);
    EXPECT_TRUE(IESameBitmaps(b, original));
    IEFlipBitmap(b, 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(PixelBytes(b, x, y), PixelBytes(original, x, 2 - y));
  }
}

TEST(FlipBitmap, OneBitRowsAtEveryWidthKeepTheirBitsInPlace) {
  // Widths 1..33 put the row's end at every bit offset of its last byte.
  for (int w = 1; w <= 33; ++w) {
    SCOPED_TRACE(w);
    TIEBitmap b(w, 2, ie1g), original;
    FillPattern(b, static_cast<uint32_t>(w));
    original.Assign(&b);
    IEFlipBitmap(b, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(b.GetPixel_ie1g(x, y), original.GetPixel_ie1g(w - 1 - x, y)) << x;
    IEFlipBitmap(b, 0);
    ASSERT_TRUE(IESameBitmaps(b, original));
  }
}

// Flips run in bands of rows on the workers: odd and even heights, a single
// row and photographs' sizes flip every pixel of every format to its mirror
// place on one worker and on three.
TEST(FlipBitmap, BandsOnTheWorkersMirrorEveryPixel) {
  struct Case {
    int w, h;
    TIEPixelFormat format;  // ieNull: every format
  } cases[] = {{1, 1, ieNull}, {7, 1, ieNull}, {9, 2, ieNull}, {31, 77, ieNull}, {130, 64, ieNull},
               {4032, 3024, ie24RGB}, {4032, 3023, ie1g}};
  for (const Case& c : cases)
    for (int f = ie1g; f < IEPixelFormatCount; ++f) {
      if (c.format != ieNull && f != c.format) continue;
      for (int workers : {1, 3})
        for (int direction : {0, 1}) {
          SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " format " + std::to_string(f) +
                       " workers " + std::to_string(workers) + " direction " + std::to_string(direction));
          IESetResampleWorkers(workers);
          TIEBitmap b(c.w, c.h, static_cast<TIEPixelFormat>(f)), original;
          FillPattern(b, static_cast<uint32_t>(f + c.w));
          original.Assign(&b);
          IEFlipBitmap(b, direction);
          const int n = b.GetBitCount() / 8;
          for (int y = 0; y < c.h; ++y) {
            const int sy = direction == 1 ? c.h - 1 - y : y;
            const uint8_t* row = b.GetScanline(y);
            const uint8_t* source = original.GetScanline(sy);
            int wrong = -1;  // the first pixel of the row that is not its mirror's
            for (int x = 0; x < c.w && wrong < 0; ++x) {
              const int sx = direction == 0 ? c.w - 1 - x : x;
              const bool same = n == 0 ? IEGetBitAt(row, x) == IEGetBitAt(source, sx)
                                       : std::memcmp(row + int64_t{x} * n, source + int64_t{sx} * n, n) == 0;
              if (!same) wrong = x;
            }
            ASSERT_EQ(wrong, -1) << "row " << y;
          }
        }
    }
  IESetResampleWorkers(0);
}

// A row mirrored into another row leaves the source as it was and gives the
// row mirrored in place; mirrored twice it is the source again (the whole
// bytes of its pixels compared).
TEST(FlipBitmap, RowsMirrorIntoAnotherRow) {
  for (int bits : {1, 8, 16, 24, 32, 48}) {
    SCOPED_TRACE(bits);
    const int width = 13, bytes = (width * bits + 7) / 8;
    const auto whole = static_cast<std::ptrdiff_t>(width * bits / 8);
    std::vector<uint8_t> source(static_cast<size_t>(bytes)), dest(source.size(), 0);
    for (int i = 0; i < bytes; ++i) source[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37 + 5);
    const std::vector<uint8_t> kept = source;
    IEMirrorRow(source.data(), dest.data(), width, bits);
    EXPECT_EQ(source, kept);
    std::vector<uint8_t> inPlace = source;
    IEMirrorRow(inPlace.data(), inPlace.data(), width, bits);
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + whole, inPlace.begin()));
    IEMirrorRow(dest.data(), dest.data(), width, bits);
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + whole, source.begin()));
  }
}

TEST(FlipBitmap, FileStoredImagesFlipAlike) {
  for (TIEPixelFormat format : {ie1g, ie24RGB, ieRGB48})
    for (int direction : {0, 1}) {
      TIEBitmap memory(13, 7, format), file;
      FillPattern(memory, 2);
      CopyToFileStorage(memory, file);
      IEFlipBitmap(memory, direction);
      IEFlipBitmap(file, direction);
      EXPECT_TRUE(IESameBitmaps(memory, file)) << int(format) << " " << direction;
    }
}

TEST(FlipBitmap, AlphaChannelAndPaletteGoAlong) {
  TIEBitmap b(3, 2, ie8p);
  for (int x = 0; x < 3; ++x) b.SetPixel_ie8(x, 0, static_cast<uint8_t>(x));
  b.SetPaletteColor(2, 0x123456);
  b.GetAlphaChannel()->SetPixel_ie8(0, 1, 7);
  IEFlipBitmap(b, 0);
  EXPECT_EQ(b.GetPixel_ie8(0, 0), 2);
  EXPECT_EQ(b.GetPaletteColor(2), IECreateRGB(0x12, 0x34, 0x56));
  EXPECT_EQ(b.GetAlpha(2, 1), 7);
  IEFlipBitmap(b, 1);
  EXPECT_EQ(b.GetAlpha(2, 0), 7);
}

TEST(FlipMethods, FlipClearAndImageResize) {
  TIEBitmap b(4, 3, ie24RGB);
  b.Fill(0);
  b.SetPixel_ie24RGB(0, 0, IECreateRGB(255, 0, 0));
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedBitmap(&b);
  proc.SetAutoUndo(true);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };

  proc.Flip(1);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 2), IECreateRGB(255, 0, 0));
  EXPECT_EQ(proc.GetUndoCaption(0), "Flip");

  // A larger canvas centres the content; the new area is Background, and
  // with alphaFill 0 transparent.
  proc.SetBackground(IERGB2TColor(0, 0, 255));
  proc.ImageResize(6, 5, 1, 1, 0);
  EXPECT_EQ(proc.GetUndoCaption(0), "ImageResize 6,5");
  ASSERT_EQ(b.GetWidth(), 6);
  ASSERT_EQ(b.GetHeight(), 5);
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 3), IECreateRGB(255, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(0, 0, 255));
  EXPECT_EQ(b.GetAlpha(0, 0), 0);
  EXPECT_EQ(b.GetAlpha(1, 1), 255);

  // The current size: nothing at all.
  const int before = finished;
  proc.ImageResize(6, 5, 0, 0, 255);
  proc.ImageResize(0, 9, 0, 0, 255);
  EXPECT_EQ(finished, before);

  proc.Clear();
  EXPECT_EQ(proc.GetUndoCaption(0), "Clear");
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 3), IECreateRGB(0, 0, 255));
}

TEST(FlipMethods, CropSelRectangleShapedSelectionAndAlphaOnly) {
  auto setUp = [](FakeView& view) {
    TIEBitmap& b = view.Bitmap();
    b.Allocate(6, 6, ie24RGB);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) b.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(x * 10), uint8_t(y * 10), 1));
  };
  {
    // A rectangle: exactly its pixels, no alpha channel left.
    FakeView view;
    setUp(view);
    view.SelectRect(1, 2, 3, 4);
    TIEImageProc proc;
    proc.SetAttachedIEImage(&view);
    proc.CropSel(false);
    TIEBitmap& b = view.Bitmap();
    ASSERT_EQ(b.GetWidth(), 3);
    ASSERT_EQ(b.GetHeight(), 3);
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(10, 20, 1));
    EXPECT_EQ(b.GetPixel_ie24RGB(2, 2), IECreateRGB(30, 40, 1));
    EXPECT_FALSE(b.HasAlphaChannel());
  }
  {
    // A shape: its bounding box, Background and alpha 0 outside it.
    FakeView view;
    setUp(view);
    view.SelectRect(1, 1, 3, 3);
    view.Mask.SetPixel(1, 1, 0);  // cut a corner
    view.Background = IERGB2TColor(9, 8, 7);
    TIEImageProc proc;
    proc.SetAttachedIEImage(&view);
    proc.CropSel(false);
    TIEBitmap& b = view.Bitmap();
    ASSERT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(9, 8, 7));
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), IECreateRGB(20, 10, 1));
    EXPECT_EQ(b.GetAlpha(1, 0), 255);
  }
  {
    // Alpha only: the size stays, everything outside transparent.
    FakeView view;
    setUp(view);
    view.SelectRect(2, 2, 3, 3);
    TIEImageProc proc;
    proc.SetAttachedIEImage(&view);
    proc.CropSel(true);
    TIEBitmap& b = view.Bitmap();
    EXPECT_EQ(b.GetWidth(), 6);
    EXPECT_EQ(b.GetAlpha(0, 0), 0);
    EXPECT_EQ(b.GetAlpha(2, 3), 255);
    EXPECT_EQ(b.GetAlphaChannel()->GetPixelFormat(), ie8g);
  }
  {
    // Without a selection: undo saved and finish reported, nothing changed.
    FakeView view;
    setUp(view);
    TIEImageProc proc(&view);
    proc.SetAttachedIEImage(&view);
    int finished = 0;
    proc.OnFinishWork = [&](TObject*) { ++finished; };
    proc.CropSel(false);
    EXPECT_EQ(view.Bitmap().GetWidth(), 6);
    EXPECT_EQ(proc.UndoCount(), 1);
    EXPECT_EQ(finished, 1);
  }
}

}  // namespace proc_flip_test
