// The processing object's Resample and ResampleTo: size rules, undo,
// finish reports, formats, palettes and alpha.
#include <gtest/gtest.h>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "proc_testing.h"

namespace proc_resamplemethods_test {

TEST(ResampleTo, SizeRules) {
  struct Case {
    int w, h, expectedW, expectedH;
  } cases[] = {
      {-1, 100, 200, 100}, {300, -1, 300, 150}, {-300, 50, 300, 50}, {0, 0, 400, 200}, {0, 10, 400, 10},
      {7, 0, 7, 200},      {-1, 0, 400, 200},   {1, -1, 1, 1},       {-1, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "," + std::to_string(c.h));
    TProcOn p(400, 200, ie24RGB);
    TIEBitmap target;
    p.Proc.ResampleTo(target, c.w, c.h, rfNone);
    EXPECT_EQ(target.GetWidth(), c.expectedW);
    EXPECT_EQ(target.GetHeight(), c.expectedH);
    EXPECT_EQ(p.Bitmap.GetWidth(), 400);  // the image is not touched
    EXPECT_EQ(p.Finished, 1);
  }
  // Both negative, or an empty image: nothing.
  for (auto [w, h] : {std::pair{-1, -1}, std::pair{-5, -7}}) {
    TProcOn p(400, 200, ie24RGB);
    TIEBitmap target(3, 3, ie8g);
    p.Proc.ResampleTo(target, w, h, rfNone);
    EXPECT_EQ(target.GetWidth(), 3);
    EXPECT_EQ(p.Finished, 0);
  }
  // Products beyond 32 bits: 100000 x 60000 / 3 fits, although W x new height does not.
  TProcOn big(3, 100000, ie8g);
  TIEBitmap target;
  big.Proc.ResampleTo(target, -1, 60000, rfNone);
  EXPECT_EQ(target.GetWidth(), 1);
  EXPECT_EQ(target.GetHeight(), 60000);
}

TEST(Resample, InPlaceUndoFinishFormatsAndAlpha) {
  TProcOn p(4, 2, ie24RGB);
  p.Proc.Resample(4, 2, rfTriangle);  // the current size: nothing at all
  EXPECT_EQ(p.Proc.UndoCount(), 0);
  EXPECT_EQ(p.Finished, 0);
  p.Proc.Resample(-1, 4, rfTriangle);
  EXPECT_EQ(p.Bitmap.GetWidth(), 8);
  EXPECT_EQ(p.Bitmap.GetHeight(), 4);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Resample -1,4");
  EXPECT_EQ(p.Finished, 2);  // once in ResampleTo, once here
  p.Proc.Resample(0, 0, rfNone);  // same size through the copy rule
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Resample 0,0");
  EXPECT_EQ(p.Finished, 4);

  // A palette image keeps its palette with rfNone and becomes 24-bit otherwise;
  // the first pixel of 3 x 1 is kept by the nearest stretch.
  TProcOn pal(3, 2, ie8p);
  pal.Bitmap.SetPaletteColor(1, 0x00FF00);
  pal.Bitmap.SetPixel_ie8(0, 0, 1);
  pal.Proc.Resample(1, 1, rfNone);
  EXPECT_EQ(pal.Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(pal.Bitmap.GetPaletteColor(pal.Bitmap.GetPixel_ie8(0, 0)), IECreateRGB(0, 255, 0));
  TProcOn pal2(3, 2, ie8p);
  pal2.Proc.Resample(6, 4, rfTriangle);
  EXPECT_EQ(pal2.Bitmap.GetPixelFormat(), ie24RGB);

  // 24-bit with rfProjectWB becomes 1-bit; the alpha channel follows the size.
  TProcOn rgb(8, 8, ie24RGB);
  rgb.Bitmap.GetAlphaChannel()->Fill(9);
  rgb.Proc.Resample(4, 4, rfProjectWB);
  EXPECT_EQ(rgb.Bitmap.GetPixelFormat(), ie1g);
  ASSERT_TRUE(rgb.Bitmap.HasAlphaChannel());
  EXPECT_EQ(rgb.Bitmap.GetAlphaChannel()->GetWidth(), 4);
  EXPECT_EQ(rgb.Bitmap.GetAlpha(3, 3), 9);

  // The target may be the image itself.
  TProcOn self(6, 6, ie8g);
  self.Proc.ResampleTo(self.Bitmap, 3, -1, rfNone);
  EXPECT_EQ(self.Bitmap.GetWidth(), 3);
  EXPECT_EQ(self.Bitmap.GetHeight(), 3);
}

}  // namespace proc_resamplemethods_test
