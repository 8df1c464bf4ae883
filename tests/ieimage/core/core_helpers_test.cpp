// Numeric, colour, bit and row helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

namespace core_helpers_test {

TEST(CoreHelpers, IntegerAndRealHelpers) {
  EXPECT_EQ(IECeil(-1.5), -1);
  EXPECT_EQ(IEFloor(-1.5), -2);
  EXPECT_EQ(IECeil(3.0), 3);
  EXPECT_EQ(IEFloor(3.0), 3);
  EXPECT_EQ(IECeil(2.1), 3);
  EXPECT_EQ(IELimit(5, 10, 0), 10);  // the low bound wins
  EXPECT_EQ(IELimit(5, 0, 10), 5);
  EXPECT_EQ(IELimit(15, 0, 10), 10);
  EXPECT_EQ(IEByteLimit(-3), 0);
  EXPECT_EQ(IEByteLimit(300), 255);
  EXPECT_EQ(IEByteLimit(77), 77);
  EXPECT_EQ(IEMin(3, -2), -2);
  EXPECT_EQ(IEMax(3, -2), 3);
  EXPECT_DOUBLE_EQ(IEDMin(1.5, -0.5), -0.5);
  EXPECT_DOUBLE_EQ(IEDMax(1.5, -0.5), 1.5);
  // Each axis is sorted on its own: x 5, 2 is swapped and y 1, 4 stays, which gives the corners
  // (2, 1) and (5, 4).
  int x1 = 5, y1 = 1, x2 = 2, y2 = 4;
  IEOrderCoords(x1, y1, x2, y2);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(x2, 5);
  EXPECT_EQ(y1, 1);
  EXPECT_EQ(y2, 4);
  // A right angle is any multiple of 90, so 0, 180 and negative turns count too. 1e300 and NAN fit
  // in no integer type and must simply answer false.
  struct Angle {
    double a;
    bool right;
  } angles[] = {{-270, true}, {90.5, false}, {0, true}, {180, true}, {45, false}, {1e300, false}, {NAN, false}};
  for (const auto& c : angles) EXPECT_EQ(IEIsRightAngle(c.a), c.right) << c.a;
  EXPECT_NEAR(IEArcCos(0), M_PI / 2, 1e-12);
  EXPECT_NEAR(IEArcSin(1), M_PI / 2, 1e-12);
}

TEST(CoreHelpers, Colours) {
  // (r 21 + g 71 + b 8) div 100: pure green 181, pure red 53, white 255.
  struct Gray {
    TRGB p;
    int level;
  } grays[] = {{IECreateRGB(0, 255, 0), 181}, {IECreateRGB(255, 0, 0), 53}, {IECreateRGB(255, 255, 255), 255},
               {IECreateRGB(0, 0, 255), 20}, {IECreateRGB(100, 100, 100), 100}};
  // The division drops the fraction: 255 * 71 / 100 = 181.05 gives 181, 255 * 21 / 100 = 53.55
  // gives 53, and 255 * 8 / 100 = 20.4 gives 20. The weights add up to 100, so a gray keeps its
  // own level.
  for (const auto& g : grays) EXPECT_EQ(IEGrayLevel(g.p), g.level);
  // Red sits in the lowest byte here and alpha in the highest.
  EXPECT_EQ(IECreateRGBA(1, 2, 3, 4), 0x04030201u);
  EXPECT_EQ(IERGB2TColor(0x11, 0x22, 0x33), 0x332211u);
  EXPECT_EQ(IETColor2TRGB(0x332211), IECreateRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(IETRGB2TColor(IECreateRGB(0x11, 0x22, 0x33)), 0x332211u);
  // 0x0000FF is pure red as a TColor. In this result red lands in bits 16 to 23, under the alpha,
  // which is not the order IECreateRGBA packs.
  EXPECT_EQ(IETColor2TRGBA(0x0000FF, 0x80), 0x80FF0000u);
  // System colours resolve through the table, which the display may change.
  EXPECT_EQ(IETColor2TRGB(clWindow), IECreateRGB(255, 255, 255));
  EXPECT_EQ(IETColor2TRGB(clBtnFace), IECreateRGB(240, 240, 240));
  // The table is shared by the whole process, so entry 15 is put back to 0xF0F0F0 (240 in each
  // channel) after the check. Entries are TColor values: 0x102030 has red 0x30 in its low byte.
  IESetSystemColor(15, 0x102030);
  EXPECT_EQ(IETColor2TRGB(clBtnFace), IECreateRGB(0x30, 0x20, 0x10));
  IESetSystemColor(15, 0xF0F0F0);
  EXPECT_EQ(IETColor2TRGB(clSystemColor | 200), IECreateRGB(0, 0, 0));
  // Only the low 24 bits are compared; the differing top bytes 0xFF and 0x00 are ignored.
  EXPECT_TRUE(IESameRGB(0xFF123456, 0x00123456));
  EXPECT_FALSE(IESameRGB(0x123456, 0x123457));
  const TRGB pal[] = {IECreateRGB(10, 10, 10), IECreateRGB(10, 10, 10), IECreateRGB(200, 0, 0)};
  EXPECT_EQ(IEFindNearestColor(pal, 3, IECreateRGB(12, 9, 10)), 0);  // first of equal entries
  EXPECT_EQ(IEFindNearestColor(pal, 3, IECreateRGB(190, 5, 0)), 2);
  // An empty palette also answers 0, so the result alone can't tell a match on the first entry
  // from no entries at all.
  EXPECT_EQ(IEFindNearestColor(pal, 0, IECreateRGB(190, 5, 0)), 0);
}

TEST(CoreHelpers, HslRoundTripAndPinnedHues) {
  double h, s, l;
  IERGB2HSL(IECreateRGB(255, 0, 0), h, s, l);
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  IERGB2HSL(IECreateRGB(0, 0, 255), h, s, l);
  // Hue is a fraction of the full circle: blue lies at 240 of 360 degrees, hence 2/3.
  EXPECT_NEAR(h, 2.0 / 3, 1e-12);
  TRGB p;
  IEHSL2RGB(p, 0.5, 1, 0.5);  // red turned half way round: cyan
  EXPECT_EQ(p, IECreateRGB(0, 255, 255));
  IEHSL2RGB(p, 1.25, 2, -1);  // hue wrapped once, the others held inside 0..1
  EXPECT_EQ(p, IECreateRGB(0, 0, 0));
  // The fixed seed gives the same colours on each run. The way through HSL and back may cost one
  // level per channel in rounding, no more.
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 2000; ++i) {
    const TRGB c = IECreateRGB(byte(gen), byte(gen), byte(gen));
    IERGB2HSL(c, h, s, l);
    IEHSL2RGB(p, h, s, l);
    ASSERT_NEAR(p.r, c.r, 1);
    ASSERT_NEAR(p.g, c.g, 1);
    ASSERT_NEAR(p.b, c.b, 1);
  }
}

TEST(CoreHelpers, CopyBitsKeepsTheBitsAround) {
  // 3 bits from source offset 6 to destination offset 2 change only bits 2..4.
  const uint8_t src[2] = {0b00000011, 0b10000000};  // bits 6, 7, 8 set
  uint8_t dst[1] = {0b01000001};
  // Bits count from the high bit of the first byte. The arguments after the buffers are
  // destination offset, source offset, bit count and source length in bytes; the three set bits
  // turn 01 000 001 into 01 111 001.
  IECopyBits(dst, src, 2, 6, 3, 2);
  EXPECT_EQ(dst[0], 0b01111001);
  uint8_t none[1] = {0x5A};
  // A count of zero and a negative destination offset must both leave the destination as it was.
  IECopyBits(none, src, 0, 0, 0, 2);
  IECopyBits(none, src, -1, 0, 3, 2);
  EXPECT_EQ(none[0], 0x5A);
  // Against the bit-by-bit copy for random offsets and lengths.
  std::mt19937 gen(1);
  // The furthest bit touched is 40 + 60 - 1 = 99, inside the 128 bits of each 16-byte buffer.
  std::uniform_int_distribution<int> byte(0, 255), off(0, 40), len(1, 60);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> s(16), a(16), b;
    for (auto& v : s) v = static_cast<uint8_t>(byte(gen));
    for (auto& v : a) v = static_cast<uint8_t>(byte(gen));
    b = a;
    const int so = off(gen), d = off(gen), n = len(gen);
    IECopyBits(a.data(), s.data(), d, so, n, 16);
    IECopyBitsOneByOne(b.data(), s.data(), d, so, n);
    // Whole buffers are compared, so a changed bit before or after the run fails as well.
    ASSERT_EQ(a, b) << so << " " << d << " " << n;
  }
  // The source is never read past its length (bits beyond count as 0).
  uint8_t tail[1] = {0xFF}, out[2] = {0, 0};
  // Twelve bits are asked for from offset 4 of a one-byte source. Bits 4 to 7 give 0xF0 and the
  // other eight arrive as 0.
  IECopyBits(out, tail, 0, 4, 12, 1);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[1], 0x00);
}

TEST(CoreHelpers, RowsTablesAndSwaps) {
  // Each byte value has a row of 24 entries, three per pixel with the high bit first. Entries 0 to
  // 2 belong to bit 7, entry 3 starts bit 6 and entry 23 ends bit 0.
  EXPECT_EQ(IE1BitExpansion[0x80][0], 255);
  EXPECT_EQ(IE1BitExpansion[0x80][3], 0);
  EXPECT_EQ(IE1BitExpansion[0x01][23], 255);
  const uint8_t bits[2] = {0b10100000, 0b11000000};
  // The fill value 7 is neither 0 nor 255, so a component left unwritten shows up.
  std::vector<uint8_t> row(10 * 3, 7);
  IEExpand1To24Row(bits, row.data(), 10);
  const int expect[10] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
  for (int x = 0; x < 10; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * x + c], expect[x] ? 255 : 0) << x;
  // The dither threshold of column x, row y.
  EXPECT_EQ(IEDitherMatrix[0][1], 48);  // x = 1, y = 0
  EXPECT_EQ(IEDitherMatrix[1][0], 32);  // x = 0, y = 1
  // Every threshold from 0 to 63 must occur, or some gray levels would dither alike.
  std::vector<bool> seen(64);
  for (auto& r : IEDitherMatrix)
    for (uint8_t v : r) seen[v] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 64);
  uint8_t px[6] = {1, 2, 3, 4, 5, 6}, copy[6];
  IECopySwapRB(copy, px, 2);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  IESwapRB(px, 2);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  // Runs copied four pixels a step: every length around the step, into
  // another row (whose bytes after the run stay) and in place.
  for (int count = 0; count <= 13; ++count) {
    std::vector<uint8_t> source(3 * 13), expect(3 * 13, 7), into(3 * 13, 7);
    // The 39 source bytes are all different, so a byte taken from the wrong place can't pass by
    // chance.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
    for (int x = 0; x < count; ++x)
      for (int c = 0; c < 3; ++c) expect[3 * x + c] = source[3 * x + 2 - c];
    IECopySwapRB(into.data(), source.data(), count);
    EXPECT_EQ(into, expect) << count;
    // In place, the bytes after the run are the source's own and not 7. They are taken before the
    // call, since a swap that ran too far would otherwise change the expectation with it.
    std::copy(source.begin() + 3 * count, source.end(), expect.begin() + 3 * count);
    IECopySwapRB(source.data(), source.data(), count);
    EXPECT_EQ(source, expect) << count;
  }
  uint16_t w[3] = {1, 2, 3};
  IESwapRB48(w, 1);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[2], 1);
  TRGB pal[1] = {TRGB{1, 2, 3}};
  IESwapPaletteRB(pal, 1);
  EXPECT_EQ(pal[0], (TRGB{3, 2, 1}));
  uint8_t inv[2] = {0x0F, 0xFF};
  IEInvertBytes(inv, 2);
  EXPECT_EQ(inv[0], 0xF0);
  EXPECT_EQ(inv[1], 0x00);
}

TEST(CoreHelpers, QuarterTurnsAndBitmapCompare) {
  TIEBitmap src(3, 2, ie24RGB);
  // The value 10 * y + x names each pixel uniquely. It goes into the first member of TRGB, which
  // is b, and is read back from there below.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(10 * y + x), 0, 0});
  TIEBitmap right, left;
  IERotate90Right24(src, right);
  IERotate90Left24(src, left);
  ASSERT_EQ(right.GetWidth(), 2);
  ASSERT_EQ(right.GetHeight(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // For a source of height 2 and width 3, a right turn moves (x, y) to (1 - y, x) and a left
      // turn moves it to (y, 2 - x). Pixel (0, 0) thus lands at (1, 0) and at (0, 2).
      EXPECT_EQ(right.GetPixel_ie24RGB(2 - 1 - y, x).b, 10 * y + x);
      EXPECT_EQ(left.GetPixel_ie24RGB(y, 3 - 1 - x).b, 10 * y + x);
    }
  TIEBitmap back;
  IERotate90Left24(right, back);
  EXPECT_TRUE(IESameBitmaps(src, back));
  back.SetPixel_ie24RGB(0, 0, TRGB{99, 0, 0});
  EXPECT_FALSE(IESameBitmaps(src, back));
  TIEBitmap g(4, 3, ie8g), g90;
  g.Fill(9);
  g.SetPixel_ie8(3, 0, 1);
  // The marked pixel (3, 0) of the 4 by 3 image moves to (3 - 1 - 0, 3) = (2, 3).
  IERotate90Right8(g, g90);
  EXPECT_EQ(g90.GetPixel_ie8(2, 3), 1);
  IEInvertRows(g);
  EXPECT_EQ(g.GetPixel_ie8(0, 0), 255 - 9);
  EXPECT_EQ(g.GetPixel_ie8(3, 0), 254);
}

}  // namespace core_helpers_test
