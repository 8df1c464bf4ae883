// Colour-depth operations of the processing object: reduction, black and
// white, expansion, gray, negative and the colour count, in their frames.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"

namespace proc_depthmethods_test {

namespace {

TRGB Rgb(int r, int g, int b) { return IECreateRGB(uint8_t(r), uint8_t(g), uint8_t(b)); }

// w x h pixels of count distinct colours (count <= w h).
void Colours(TIEBitmap& b, int w, int h, int count) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int i = 0; i < w * h; ++i) {
    const int c = i % count;
    b.SetPixel_ie24RGB(i % w, i / w, Rgb(c * 37 % 256, c * 11 % 256, c / 7));
  }
}

size_t Distinct(TIEBitmap& b) {
  std::set<uint32_t> seen;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) seen.insert(IETRGB2TColor(b.GetPixel_ie24RGB(x, y)));
  return seen.size();
}

}  // namespace

TEST(ImageProcDepth, ReductionToColoursAndToBlackAndWhite) {
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetUndoLimit(10);
  TIEBitmap& b = *proc.GetBitmap();
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };

  // Few colours are kept exactly; more are reduced, and the image stays 24-bit.
  Colours(b, 20, 15, 100);
  TIEBitmap before;
  before.Assign(&b);
  proc.ConvertTo(256);
  EXPECT_TRUE(IESameBitmaps(b, before));
  Colours(b, 20, 15, 300);
  proc.ConvertTo(256);
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_LE(Distinct(b), 256u);

  // Above 1024 nothing changes, but the entry and the finish are there.
  before.Assign(&b);
  proc.ConvertTo(1025);
  EXPECT_TRUE(IESameBitmaps(b, before));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertTo 1025");
  EXPECT_EQ(finished, 3);

  // Two colours: the ordered dither, read as T[y mod 8][x mod 8]. Gray 160
  // gives d = 40: white where the threshold is below, at (0, 1) (32) but not
  // at (1, 0) (48). An 8-bit image is brought to 24 bits first.
  ASSERT_TRUE(b.Allocate(8, 8, ie8g));
  b.Fill(160);
  proc.ConvertTo(2);
  ASSERT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_FALSE(b.GetPixel_ie1g(1, 0));
  EXPECT_TRUE(b.GetPixel_ie1g(0, 1));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertTo 2");

  // With the threshold: the automatic level of a half black, half white image.
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB));
  b.Fill(0);
  b.FillRect(0, 1, 3, 1, 0xFFFFFF);
  proc.ConvertTo(2, true);
  ASSERT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_FALSE(b.GetPixel_ie1g(0, 0));
  EXPECT_TRUE(b.GetPixel_ie1g(3, 1));
}

TEST(ImageProcDepth, PaletteOfTheReduction) {
  TObject owner;
  TIEImageProc proc(&owner);
  TIEBitmap& b = *proc.GetBitmap();
  std::vector<TRGB> palette(4, Rgb(1, 2, 3));

  Colours(b, 6, 2, 3);
  proc.ConvertToPalette(0, palette.data());
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);

  proc.ConvertToPalette(4, palette.data());
  const std::set<uint32_t> used = {IETRGB2TColor(palette[0]), IETRGB2TColor(palette[1]), IETRGB2TColor(palette[2])};
  for (int x = 0; x < 3; ++x) EXPECT_TRUE(used.count(IETRGB2TColor(b.GetPixel_ie24RGB(x, 0))));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertToPalette");

  proc.ConvertToPalette(2, palette.data());
  EXPECT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_EQ(palette[0], Rgb(0, 0, 0));
  EXPECT_EQ(palette[1], Rgb(255, 255, 255));
}

TEST(ImageProcDepth, BlackAndWhiteAndBack) {
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetUndoLimit(10);
  TIEBitmap& b = *proc.GetBitmap();
  ASSERT_TRUE(b.Allocate(9, 2, ie24RGB));
  b.Fill(0);
  b.SetPixel_ie24RGB(8, 1, Rgb(252, 252, 252));
  b.SetPixel_ie24RGB(0, 1, Rgb(200, 200, 200));
  proc.ConvertToBWThreshold(128);
  ASSERT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_TRUE(b.GetPixel_ie1g(0, 1));
  EXPECT_FALSE(b.GetPixel_ie1g(1, 1));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertToBWThreshold 128");

  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  proc.ConvertTo24Bit();
  ASSERT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 1), Rgb(255, 255, 255));
  EXPECT_EQ(b.GetPixel_ie24RGB(8, 1), Rgb(255, 255, 255));
  EXPECT_EQ(b.GetPixel_ie24RGB(8, 0), Rgb(0, 0, 0));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertTo24Bit");
  EXPECT_EQ(finished, 1);

  // Only black and white images are expanded: nothing else is reported.
  proc.ConvertTo24Bit();
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  proc.ConvertTo24Bit();
  EXPECT_EQ(b.GetPixelFormat(), ie8g);
  EXPECT_EQ(finished, 1);

  ASSERT_TRUE(b.Allocate(16, 2, ie24RGB));
  b.Fill(0xFFFFFF);
  proc.ConvertToBWOrdered();
  EXPECT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_TRUE(b.GetPixel_ie1g(15, 1));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertToBWOrdered");
}

TEST(ImageProcDepth, GrayAndNegativeOfTheSelection) {
  FakeView view;
  TIEBitmap& b = view.Bitmap();
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB));
  b.Fill(0x0000FF);  // red
  view.SelectRect(1, 0, 2, 0);
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetUndoLimit(10);
  proc.SetAttachedIEImage(&view);

  proc.ConvertToGray();
  const uint8_t g = uint8_t(IEGrayLevel(Rgb(255, 0, 0)));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), Rgb(g, g, g));
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 0), Rgb(255, 0, 0));
  EXPECT_EQ(proc.GetUndoCaption(0), "ConvertToGray");

  proc.Negative();
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), Rgb(255 - g, 255 - g, 255 - g));
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 1), Rgb(255, 0, 0));
  EXPECT_EQ(proc.GetUndoCaption(0), "Negative");

  // A palette image with a selection is negated as 24-bit: the selected
  // pixels change, the others keep their colours.
  ASSERT_TRUE(b.Allocate(4, 2, ie8p));
  b.SetPaletteColor(0, 0x102030);
  b.Fill(0);
  proc.Negative();
  ASSERT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), Rgb(255 - 0x10, 255 - 0x20, 255 - 0x30));
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 1), Rgb(0x10, 0x20, 0x30));

  // Without a selection a palette image negates its palette and stays ie8p.
  view.Selected = false;
  ASSERT_TRUE(b.Allocate(4, 2, ie8p));
  b.SetPaletteColor(0, 0x102030);
  b.Fill(0);
  proc.Negative();
  ASSERT_EQ(b.GetPixelFormat(), ie8p);
  EXPECT_EQ(b.GetPaletteColor(0), Rgb(255 - 0x10, 255 - 0x20, 255 - 0x30));

  TIEBitmap deep(2, 2, ieRGB48);
  deep.SetPixel_ieRGB48(1, 1, TRGB48{1000, 2000, 3000});
  auto deepProc = TIEImageProc::CreateFromBitmap(&deep);
  deepProc->Negative();
  EXPECT_EQ(deep.GetPixel_ieRGB48(1, 1), (TRGB48{64535, 63535, 62535}));
}

TEST(ImageProcDepth, ColourCount) {
  FakeView view;
  TIEBitmap& b = view.Bitmap();
  Colours(b, 10, 10, 50);
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  EXPECT_EQ(proc.CalcImageNumColors(), 50);

  // The selection's bounding rectangle counts, also where it is not selected.
  view.SelectRect(0, 0, 4, 0);
  view.Mask.SetPixel(4, 0, 0);
  EXPECT_EQ(proc.CalcImageNumColors(), 5);

  view.Selected = false;
  ASSERT_TRUE(b.Allocate(3, 3, ie1g));
  EXPECT_EQ(proc.CalcImageNumColors(), 2);
  ASSERT_TRUE(b.Allocate(3, 3, ie8g));
  EXPECT_EQ(proc.CalcImageNumColors(), 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(proc.UndoCount(), 0);
}

}  // namespace proc_depthmethods_test
