// Skin pieces, window outline and the shadow's blur and colouring, against a
// small Python reference of the same arithmetic.
#include "icontool/skin.h"

#include <gtest/gtest.h>

#include <sstream>

#include "icontool_support.h"

namespace skin_test {

namespace {

TEST(Skin, PiecesOfBothLayouts) {
  const auto main = SkinPieces(TSkinLayout::Main, 320, 220, 640, 480);
  // The size is asserted, not just expected, because the pieces are then read by fixed index.
  ASSERT_EQ(main.size(), 9u);
  // The strip along the top is stretched sideways only: 60 skin columns (221 to 281) fill 400
  // window columns (220 to 620), while the height stays 130.
  const TSkinPiece& middle = main[2];
  EXPECT_EQ((std::vector<int>{middle.SrcLeft, middle.SrcTop, middle.SrcRight, middle.SrcBottom}), (std::vector<int>{221, 0, 281, 130}));
  EXPECT_EQ((std::vector<int>{middle.DstLeft, middle.DstTop, middle.DstRight, middle.DstBottom}), (std::vector<int>{220, 0, 620, 130}));
  EXPECT_TRUE(middle.Stretched);
  // The centre leaves the same borders in skin and window: 20 at the right (320 - 300 and 640 -
  // 620) and 30 at the bottom (220 - 190 and 480 - 450). The right and bottom values are thus one
  // past the last pixel.
  const TSkinPiece& centre = main[8];
  EXPECT_EQ((std::vector<int>{centre.SrcLeft, centre.SrcTop, centre.SrcRight, centre.SrcBottom}), (std::vector<int>{20, 130, 300, 190}));
  EXPECT_EQ((std::vector<int>{centre.DstLeft, centre.DstTop, centre.DstRight, centre.DstBottom}), (std::vector<int>{20, 130, 620, 450}));
  const auto dialog = SkinPieces(TSkinLayout::Export, 120, 100, 420, 350);
  // A corner keeps its size and its distance from the far edge: 120 - 80 and 420 - 380 are both
  // 40, so it is copied unstretched.
  const TSkinPiece& topRight = dialog[1];
  EXPECT_EQ((std::vector<int>{topRight.SrcLeft, topRight.DstLeft, topRight.DstRight}), (std::vector<int>{80, 380, 420}));
  EXPECT_FALSE(topRight.Stretched);
  EXPECT_EQ(dialog[7].DstTop, 330);
}

TEST(Skin, CornersAreCopiedAndTheOutlineIsRounded) {
  TestApp();
  QImage skin(320, 220, QImage::Format_RGB32);
  // The colour changes with both coordinates, so a corner copied one pixel off is noticed: pixel
  // (100, 50) is red 100, green 50, blue 150.
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 320; ++x) skin.setPixel(x, y, qRgb(x % 256, y, (x + y) % 256));
  const QImage painted = PaintSkin(TSkinLayout::Main, skin, 640, 480);
  EXPECT_EQ(painted.pixel(100, 50), skin.pixel(100, 50));         // top left
  // Right and bottom corners are matched by distance from the far edge: 640 - 630 and 320 - 310
  // are both 10.
  EXPECT_EQ(painted.pixel(630, 10), skin.pixel(310, 10));         // top right
  EXPECT_EQ(painted.pixel(5, 470), skin.pixel(5, 210));           // bottom left
  EXPECT_EQ(painted.pixel(635, 475), skin.pixel(315, 215));       // bottom right
  // At half height the outline starts at column 1 and ends at column 99. Near the corner (1, 1) is
  // cut off, while (6, 6) is already inside.
  const QRegion region = SkinWindowRegion(100, 80);
  EXPECT_FALSE(region.contains(QPoint(0, 40)));
  EXPECT_FALSE(region.contains(QPoint(1, 1)));
  EXPECT_TRUE(region.contains(QPoint(1, 40)));
  EXPECT_TRUE(region.contains(QPoint(6, 6)));
  EXPECT_TRUE(region.contains(QPoint(99, 40)));
  EXPECT_FALSE(region.contains(QPoint(100, 40)));
}

// The same three passes and colouring, written plainly in Python.
const char* kReference = R"(import sys
w, h = 40, 30
px = [[((x * 37 + y * 11) % 256, (x * 5 + y * 29) % 256, (x * y) % 256) for x in range(w)] for y in range(h)]
for d in (1, 2, 3):
    for y in range(h):
        for x in range(w):
            l, r, u, b = max(x - d, 0), min(x + d, w - 1), max(y - d, 0), min(y + d, h - 1)
            q = [px[u][l], px[u][r], px[b][l], px[b][r]]
            px[y][x] = tuple(sum(p[i] for p in q) // 4 for i in range(3))
c = 10582346
colour = (c & 255, c >> 8 & 255, c >> 16 & 255)  # red in the low byte
out = []
for y in range(h):
    for x in range(w):
        a = px[y][x][2]
        out.append('%d,%d,%d,%d' % (colour[0] * a // 255, colour[1] * a // 255, colour[2] * a // 255, a))
print(' '.join(out))
)";

TEST(Shadow, BlurPassesAndColouringEqualThePythonReference) {
  TempDir dir;
  WriteText(dir.File("ref.py"), kReference);
  const std::string expected = RunOutput("/usr/bin/python3 " + dir.File("ref.py"));
  ASSERT_FALSE(expected.empty()) << "the Python reference printed nothing";
  QImage picture(40, 30, QImage::Format_ARGB32);
  // This is the reference's own input formula; the two must be changed together.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * 5 + y * 29) % 256, (x * y) % 256, 255));
  // The order matters, as each pass blurs the result of the one before. Within a pass the
  // reference also writes in place, so a pixel averages neighbours above and to the left that are
  // already blurred.
  for (const int d : {1, 2, 3}) BlurShadowPass(picture, d);
  // The blurred blue channel becomes the alpha and scales the colour, whose red is in the low
  // byte: 10582346 is red 74, green 121, blue 161, so a blue of 100 gives 29, 47, 63 with alpha
  // 100.
  ColourShadowPicture(picture, 10582346, true);
  std::ostringstream ours;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const QRgb p = picture.pixel(x, y);
      ours << (x || y ? " " : "") << qRed(p) << "," << qGreen(p) << "," << qBlue(p) << "," << qAlpha(p);
    }
  // The reference's print ends its line, so the newline is added here.
  EXPECT_EQ(ours.str() + "\n", expected);
  // The table is indexed by one factor times 256 plus the other, and divides by 255 rounding down:
  // 20000 / 255 gives 78.
  EXPECT_EQ(ShadowMultiplyTable()[200 * 256 + 100], 200 * 100 / 255);
}

TEST(Shadow, AHaloAroundTheFormOnly) {
  // The shadow adds 16 pixels on each side: 60 + 32 is 92 and 40 + 32 is 72. The form therefore
  // covers columns 16 to 75 and rows 16 to 55, and the probes at column 14 and row 57 lie two
  // pixels outside it.
  const QImage shadow = BuildShadowPicture(60, 40, QRegion(), 10582346);
  ASSERT_EQ(shadow.size(), QSize(92, 72));
  EXPECT_EQ(qAlpha(shadow.pixel(46, 36)), 0);   // under the form: cleared
  EXPECT_EQ(qAlpha(shadow.pixel(0, 0)), 0);     // far corner: untouched black
  EXPECT_GT(qAlpha(shadow.pixel(14, 36)), 0);   // just outside the left edge
  EXPECT_GT(qAlpha(shadow.pixel(46, 57)), 0);   // just below
}

}  // namespace

}  // namespace skin_test
