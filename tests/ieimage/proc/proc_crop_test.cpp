// Crop, automatic crop (tolerance table), tiling and the crop to the
// non-transparent pixels.
#include <gtest/gtest.h>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iecrop.h"
#include "ieimage/proc/ieimageproc.h"
#include "proc_testing.h"

namespace proc_crop_test {

namespace {

// Pixel (x, y) is (x, y, 7).
void FillCoords(TIEBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(x), uint8_t(y), 7));
}

}  // namespace

TEST(Crop, RectanglesInsidePartlyOutsideAndRefused) {
  TProcOn p;
  FillCoords(p.Bitmap, 30, 20);
  p.Proc.Crop(0, 0, 29, 19);  // the whole image: nothing
  EXPECT_EQ(p.Proc.UndoCount(), 0);
  EXPECT_EQ(p.Finished, 0);
  p.Proc.Crop(12, 5, 3, 9);  // inverted: refused
  EXPECT_EQ(p.Bitmap.GetWidth(), 30);
  EXPECT_EQ(p.Finished, 0);

  p.Proc.Crop(10, 10, 19, 19);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Crop");
  ASSERT_EQ(p.Bitmap.GetWidth(), 10);
  ASSERT_EQ(p.Bitmap.GetHeight(), 10);
  EXPECT_EQ(p.Bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(0, 0), IECreateRGB(10, 10, 7));
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(9, 9), IECreateRGB(19, 19, 7));

  // Partly outside on every side: the requested size, the inside at its
  // place, Background (opaque) around it.
  TProcOn q;
  FillCoords(q.Bitmap, 6, 4);
  q.Bitmap.GetAlphaChannel()->Fill(100);
  q.Proc.SetBackground(IERGB2TColor(1, 2, 3));
  q.Proc.Crop(-2, -1, 7, 4);
  ASSERT_EQ(q.Bitmap.GetWidth(), 10);
  ASSERT_EQ(q.Bitmap.GetHeight(), 6);
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(0, 0), IECreateRGB(1, 2, 3));
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(2, 1), IECreateRGB(0, 0, 7));
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(7, 4), IECreateRGB(5, 3, 7));
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(9, 5), IECreateRGB(1, 2, 3));
  EXPECT_EQ(q.Bitmap.GetAlpha(2, 1), 100);
  EXPECT_EQ(q.Bitmap.GetAlpha(0, 0), 255);
  ASSERT_EQ(q.Bitmap.GetAlphaChannel()->GetWidth(), 10);
  // Entirely outside: all background.
  q.Proc.Crop(50, 50, 51, 51);
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(1, 1), IECreateRGB(1, 2, 3));

  // Palette images keep their palette; the rectangle form is the same crop.
  TProcOn r;
  r.Bitmap.Allocate(4, 4, ie8p);
  r.Bitmap.Fill(3);
  r.Bitmap.SetPaletteColor(3, 0xABCDEF);
  r.Proc.Crop(TIECropRect{1, 1, 2, 3});
  EXPECT_EQ(r.Bitmap.GetWidth(), 2);
  EXPECT_EQ(r.Bitmap.GetHeight(), 3);
  EXPECT_EQ(r.Bitmap.GetPaletteColor(r.Bitmap.GetPixel_ie8(0, 0)), IECreateRGB(0xAB, 0xCD, 0xEF));
}

TEST(AutoCrop, ToleranceTable) {
  // White page, a mark of 10 x 5 at (100, 200) whose pixels differ from
  // white by 40 (one of them by 90), a faint speck differing by 3 at (5, 5).
  const int W = 160, H = 240;
  TIEBitmap page(W, H, ie24RGB);
  page.Fill(0xFFFFFF);
  for (int y = 200; y < 205; ++y)
    for (int x = 100; x < 110; ++x) page.SetPixel_ie24RGB(x, y, IECreateRGB(215, 255, 255));
  page.SetPixel_ie24RGB(109, 204, IECreateRGB(165, 255, 255));
  page.SetPixel_ie24RGB(5, 5, IECreateRGB(255, 252, 255));
  struct Case {
    int tolerance;
    TIECropRect expected;
  } cases[] = {
      {0, {5, 5, 109, 204}},         // the speck counts
      {2, {5, 5, 109, 204}},
      {3, {100, 200, 109, 204}},     // within tolerance: the mark alone
      {39, {100, 200, 109, 204}},
      {40, {109, 204, 109, 204}},    // only the darker pixel is left
      {90, {0, 0, W - 1, H - 1}},    // nothing differs: the whole image, no crop
      {-1, {0, 0, W - 1, H - 1}},    // every pixel counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    TIEBitmap b;
    b.Assign(&page);
    auto proc = TIEImageProc::CreateFromBitmap(&b);
    const TIECropRect found = proc->AutoCrop(c.tolerance, true, IECreateRGB(255, 255, 255));
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(b.GetWidth(), c.expected.Right - c.expected.Left + 1);
    EXPECT_EQ(b.GetHeight(), c.expected.Bottom - c.expected.Top + 1);
  }
  // Without cropping the image stays; a 1-bit image is read as black and white.
  TIEBitmap bits(20, 10, ie1g);
  bits.Fill(1);
  bits.SetPixel_ie1g(3, 4, false);
  bits.SetPixel_ie1g(12, 7, false);
  auto proc = TIEImageProc::CreateFromBitmap(&bits);
  EXPECT_EQ(proc->AutoCrop(0, false, IECreateRGB(255, 255, 255)), (TIECropRect{3, 4, 12, 7}));
  EXPECT_EQ(bits.GetWidth(), 20);
  proc->AutoCrop(0, true, IECreateRGB(255, 255, 255));
  EXPECT_EQ(bits.GetWidth(), 10);
  EXPECT_EQ(bits.GetHeight(), 4);
  EXPECT_FALSE(bits.GetPixel_ie1g(0, 0));
  EXPECT_FALSE(bits.GetPixel_ie1g(9, 3));
}

TEST(MakeTile, GridsOfCopiesWithAlphaAndRefusedCounts) {
  TProcOn p;
  FillCoords(p.Bitmap, 5, 3);
  p.Bitmap.GetAlphaChannel()->Fill(200);
  p.Proc.MakeTile(3, 2);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "MakeTile");
  ASSERT_EQ(p.Bitmap.GetWidth(), 15);
  ASSERT_EQ(p.Bitmap.GetHeight(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 15; ++x) {
      ASSERT_EQ(p.Bitmap.GetPixel_ie24RGB(x, y), IECreateRGB(uint8_t(x % 5), uint8_t(y % 3), 7)) << x << "," << y;
      ASSERT_EQ(p.Bitmap.GetAlpha(x, y), 200);
    }
  const int finished = p.Finished;
  p.Proc.MakeTile(0, 2);
  p.Proc.MakeTile(1, -1);
  p.Proc.MakeTile(1 << 30, 1);  // a width beyond any bitmap
  EXPECT_EQ(p.Finished, finished);
  EXPECT_EQ(p.Bitmap.GetWidth(), 15);
  TIEBitmap before;
  before.Assign(&p.Bitmap);
  p.Proc.MakeTile(1, 1);
  EXPECT_TRUE(IESameBitmaps(p.Bitmap, before));
}

TEST(CropToAlphaBounds, OpaqueTransparentAndPartial) {
  TProcOn p;
  FillCoords(p.Bitmap, 8, 6);
  p.Proc.CropToAlphaBounds();  // no alpha: whole image
  EXPECT_EQ(p.Bitmap.GetWidth(), 8);
  p.Bitmap.GetAlphaChannel()->Fill(255);
  p.Proc.CropToAlphaBounds();
  EXPECT_EQ(p.Bitmap.GetWidth(), 8);
  p.Bitmap.GetAlphaChannel()->Fill(0);
  p.Proc.CropToAlphaBounds();  // nothing visible: no crop
  EXPECT_EQ(p.Bitmap.GetWidth(), 8);
  EXPECT_EQ(p.Bitmap.GetHeight(), 6);
  p.Bitmap.SetAlpha(2, 1, 1);
  p.Bitmap.SetAlpha(5, 3, 9);
  p.Proc.CropToAlphaBounds();
  ASSERT_EQ(p.Bitmap.GetWidth(), 4);
  ASSERT_EQ(p.Bitmap.GetHeight(), 3);
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(0, 0), IECreateRGB(2, 1, 7));
  EXPECT_EQ(p.Bitmap.GetAlpha(3, 2), 9);
  EXPECT_EQ(p.Proc.UndoCount(), 0);  // no undo of its own
  EXPECT_TRUE(p.Proc.GetAutoUndo());
}

}  // namespace proc_crop_test
