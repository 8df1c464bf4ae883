// Channel reordering of 24- and 48-bit pixels, as the DICOM reader uses it.
#include <gtest/gtest.h>

#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iechannels.h"

namespace proc_channels_test {

// Runs small bitmaps through IEReorderChannels and compares one pixel, or the whole bitmap, with
// the expected result. The first three letters of the order name the sources of blue, green and
// red in turn, and a 0 writes zero. One table serves both sample widths, so a row must describe
// the same mapping twice. A second test covers the progress callback and the formats that pass
// through unchanged.
TEST(ReorderChannels, OrdersOnEightAndSixteenBitSamples) {
  struct Case {
    std::string order;
    TRGB expected;          // from blue 1, green 2, red 3
    TRGB48 expectedWide;    // from red 1000, green 2000, blue 3000
  } cases[] = {
      {"BGR", IECreateRGB(3, 2, 1), TRGB48{1000, 2000, 3000}},
      {"RGB", IECreateRGB(1, 2, 3), TRGB48{3000, 2000, 1000}},
      {"rgb", IECreateRGB(1, 2, 3), TRGB48{3000, 2000, 1000}},
      {"R00", IECreateRGB(0, 0, 3), TRGB48{0, 0, 1000}},
      {"GGG", IECreateRGB(2, 2, 2), TRGB48{2000, 2000, 2000}},
      {"RGBA", IECreateRGB(1, 2, 3), TRGB48{3000, 2000, 1000}},  // characters past the third are not read
      // No three sources named: unchanged.
      {"RG", IECreateRGB(3, 2, 1), TRGB48{1000, 2000, 3000}},
      {"", IECreateRGB(3, 2, 1), TRGB48{1000, 2000, 3000}},
      {"RXB", IECreateRGB(3, 2, 1), TRGB48{1000, 2000, 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TIEBitmap b(2, 2, ie24RGB);
    b.Fill(IERGB2TColor(3, 2, 1));  // TColor red low: blue 1, green 2, red 3
    // For R00 blue takes the old red, 3, and green and red become 0. RXB has a letter that is no
    // source, so even its valid R and B have no effect.
    IEReorderChannels(b, c.order);
    EXPECT_EQ(b.GetPixel_ie24RGB(1, 1), c.expected);
    TIEBitmap wide(2, 2, ieRGB48);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) wide.SetPixel_ieRGB48(x, y, TRGB48{1000, 2000, 3000});
    IEReorderChannels(wide, c.order);
    EXPECT_EQ(wide.GetPixel_ieRGB48(1, 1), c.expectedWide);
  }
}

TEST(ReorderChannels, ProgressPerRowAndOtherFormatsUntouched) {
  TIEBitmap b(1, 4, ie24RGB);
  std::vector<int> progress;
  IEReorderChannels(b, "RGB", nullptr, [&](TObject*, int p) { progress.push_back(p); });
  // The value is the row index times 100 over the height, so four rows end at 75 and 100 is not
  // reported.
  EXPECT_EQ(progress, (std::vector<int>{0, 25, 50, 75}));
  for (TIEPixelFormat f : {ie8g, ie1g, ie8p, ie32RGB}) {
    TIEBitmap other(3, 2, f);
    other.Fill(1);
    TIEBitmap copy;
    copy.Assign(&other);
    progress.clear();
    IEReorderChannels(other, "RGB", nullptr, [&](TObject*, int p) { progress.push_back(p); });
    EXPECT_TRUE(IESameBitmaps(other, copy)) << int(f);
    // An untouched format returns without calling the callback at all, not even with 0.
    EXPECT_TRUE(progress.empty());
  }
}

}  // namespace proc_channels_test
