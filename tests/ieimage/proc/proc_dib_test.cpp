// DIB import of every depth and compression, YUV layouts, damaged blocks,
// gamma correction and the row-depth converter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iedib.h"
#include "ieimage/proc/iequantizer.h"
#include "readfile.h"

namespace proc_dib_test {

namespace {
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
// A 40-byte header and room for the rest.
std::vector<uint8_t> Header(int width, int height, int bits, uint32_t compression, uint32_t colorsUsed = 0) {
  std::vector<uint8_t> d(40, 0);
  Put32(d, 0, 40);
  Put32(d, 4, static_cast<uint32_t>(width));
  Put32(d, 8, static_cast<uint32_t>(height));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(bits);
  Put32(d, 16, compression);
  Put32(d, 32, colorsUsed);
  return d;
}
void Append(std::vector<uint8_t>& d, std::initializer_list<uint8_t> bytes) { d.insert(d.end(), bytes); }
void AppendColor(std::vector<uint8_t>& d, TRGB c) { Append(d, {c.b, c.g, c.r, 0}); }
uint32_t Code(const char* s) { return uint8_t(s[0]) | uint8_t(s[1]) << 8 | uint8_t(s[2]) << 16 | uint32_t(uint8_t(s[3])) << 24; }
}  // namespace

TEST(Dib, IndexedAndBitFieldLayouts) {
  // 4 bits, odd width 3: each row's last byte gives one pixel; rows bottom-up.
  auto d = Header(3, 2, 4, 0, 4);
  const TRGB table[4] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  for (const TRGB& c : table) AppendColor(d, c);
  Append(d, {0x12, 0x30, 0, 0});  // bottom row: 1, 2, 3
  Append(d, {0x32, 0x1F, 0, 0});  // top row: 3, 2, 1 (low nibble of the last byte unused)
  TIEBitmap b;
  ASSERT_EQ(IECopyDIBToBitmap(d.data(), int64_t(d.size()), b), 4);
  ASSERT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 1), table[1]);
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 1), table[3]);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), table[3]);
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), table[1]);

  // 1 bit: bits as they stand with black first; inverted when white is first.
  for (bool whiteFirst : {false, true}) {
    auto m = Header(9, 1, 1, 0);
    AppendColor(m, whiteFirst ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
    AppendColor(m, whiteFirst ? Rgb(0, 0, 0) : Rgb(255, 255, 255));
    Append(m, {0x80, 0x80, 0, 0});
    TIEBitmap one;
    ASSERT_EQ(IECopyDIBToBitmap(m.data(), int64_t(m.size()), one), 1);
    ASSERT_EQ(one.GetPixelFormat(), ie1g);
    EXPECT_EQ(one.GetPixel_ie1g(0, 0), !whiteFirst);
    EXPECT_EQ(one.GetPixel_ie1g(8, 0), !whiteFirst);
    EXPECT_EQ(one.GetPixel_ie1g(1, 0), whiteFirst);
  }

  // 16 bits: 5-5-5 without masks, 5-6-5 with them.
  auto s = Header(2, 1, 16, 0);
  Append(s, {0xFF, 0x7F, 0x1F, 0x00});  // white, pure blue
  TIEBitmap b16;
  ASSERT_EQ(IECopyDIBToBitmap(s.data(), int64_t(s.size()), b16), 16);
  EXPECT_EQ(b16.GetPixel_ie24RGB(0, 0), Rgb(248, 248, 248));
  EXPECT_EQ(b16.GetPixel_ie24RGB(1, 0), Rgb(0, 0, 248));
  auto f = Header(2, 1, 16, 3);
  Append(f, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0});
  Append(f, {0x00, 0xF8, 0xE0, 0x07});  // pure red, pure green
  TIEBitmap b565;
  ASSERT_EQ(IECopyDIBToBitmap(f.data(), int64_t(f.size()), b565), 16);
  EXPECT_EQ(b565.GetPixel_ie24RGB(0, 0), Rgb(248, 0, 0));
  EXPECT_EQ(b565.GetPixel_ie24RGB(1, 0), Rgb(0, 252, 0));

  // 32 bits with bit fields: the masks are skipped, bytes are blue, green, red.
  auto t = Header(1, 1, 32, 3);
  Append(t, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0});
  Append(t, {10, 20, 30, 40});
  TIEBitmap b32;
  ASSERT_EQ(IECopyDIBToBitmap(t.data(), int64_t(t.size()), b32), 32);
  EXPECT_EQ(b32.GetPixel_ie24RGB(0, 0), Rgb(30, 20, 10));

  // A negative height is top-down.
  auto td = Header(1, -2, 24, 0);
  Append(td, {1, 2, 3, 0, 4, 5, 6, 0});
  TIEBitmap top;
  ASSERT_EQ(IECopyDIBToBitmap(td.data(), int64_t(td.size()), top), 24);
  EXPECT_EQ(top.GetPixel_ie24RGB(0, 0), Rgb(3, 2, 1));
  EXPECT_EQ(top.GetPixel_ie24RGB(0, 1), Rgb(6, 5, 4));
}

TEST(Dib, RunLengthCodes) {
  // RLE8: a run, a literal, end of line, a delta, end of bitmap.
  auto d = Header(6, 3, 8, 1, 3);
  AppendColor(d, Rgb(0, 0, 0));
  AppendColor(d, Rgb(255, 0, 0));
  AppendColor(d, Rgb(0, 0, 255));
  Append(d, {3, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 2, 1, 2, 2, 0, 1});
  TIEBitmap b;
  ASSERT_EQ(IECopyDIBToBitmap(d.data(), int64_t(d.size()), b), 8);
  const TRGB R = Rgb(255, 0, 0), B = Rgb(0, 0, 255), K = Rgb(0, 0, 0);
  const TRGB bottom[6] = {R, R, R, B, R, B};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel_ie24RGB(x, 2), bottom[x]) << x;
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 1), K);
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), B);  // after the delta (2, 1)
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 0), B);
  EXPECT_EQ(b.GetPixel_ie24RGB(4, 0), K);

  // RLE4 with data cut short: what is there is decoded, the rest stays black.
  auto n = Header(4, 2, 4, 2, 2);
  AppendColor(n, Rgb(0, 0, 0));
  AppendColor(n, Rgb(0, 255, 0));
  Append(n, {4, 0x10, 0});
  TIEBitmap c;
  ASSERT_EQ(IECopyDIBToBitmap(n.data(), int64_t(n.size()), c), 4);
  EXPECT_EQ(c.GetPixel_ie24RGB(0, 1), Rgb(0, 255, 0));
  EXPECT_EQ(c.GetPixel_ie24RGB(1, 1), K);
  EXPECT_EQ(c.GetPixel_ie24RGB(2, 1), Rgb(0, 255, 0));
  EXPECT_EQ(c.GetPixel_ie24RGB(0, 0), K);

  // A few codes for a picture of 4200 x 4200 (70 MB of indices and pixels):
  // made only when they end it, as in BMP files, never from codes that just
  // run out (a block of 57 bytes once made 540 MB this way).
  struct TCase {
    const char* Name;
    std::initializer_list<uint8_t> Codes;
    int Result;
  } cases[] = {{"no codes", {}, 0}, {"an end of line", {0, 0}, 0}, {"a run, then the end", {2, 1, 0, 1}, 8}};
  for (const TCase& t : cases) {
    auto big = Header(4200, 4200, 8, 1, 2);
    AppendColor(big, K);
    AppendColor(big, R);
    Append(big, t.Codes);
    TIEBitmap image;
    EXPECT_EQ(IECopyDIBToBitmap(big.data(), int64_t(big.size()), image), t.Result) << t.Name;
    if (t.Result) {
      EXPECT_EQ(image.GetPixel_ie24RGB(1, 4199), R);
    }
  }
}

TEST(Dib, DamagedBlocksAreRefused) {
  auto good = Header(3, 2, 8, 0, 2);
  AppendColor(good, Rgb(1, 2, 3));
  AppendColor(good, Rgb(4, 5, 6));
  Append(good, {0, 1, 0, 0, 1, 1, 0, 0});
  TIEBitmap keep(2, 2, ie8g);
  keep.Fill(77);
  // Every block shorter than the header, table and rows.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_EQ(IECopyDIBToBitmap(good.data(), int64_t(n), keep), 0) << n;
    ASSERT_EQ(keep.GetPixelFormat(), ie8g);
    ASSERT_EQ(keep.GetPixel_ie8(1, 1), 77);
  }
  EXPECT_EQ(IECopyDIBToBitmap(nullptr, 100, keep), 0);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"header size below 40", [](std::vector<uint8_t>& d) { Put32(d, 0, 12); }},
      {"header size past the block", [](std::vector<uint8_t>& d) { Put32(d, 0, 4000); }},
      {"width 0", [](std::vector<uint8_t>& d) { Put32(d, 4, 0); }},
      {"negative width", [](std::vector<uint8_t>& d) { Put32(d, 4, 0xFFFFFFFD); }},
      {"height 0", [](std::vector<uint8_t>& d) { Put32(d, 8, 0); }},
      {"huge height", [](std::vector<uint8_t>& d) { Put32(d, 8, 0x7FFFFFFF); }},
      {"bit count 7", [](std::vector<uint8_t>& d) { d[14] = 7; }},
      {"more colours than 8 bits hold", [](std::vector<uint8_t>& d) { Put32(d, 32, 257); }},
      {"table past the block", [](std::vector<uint8_t>& d) { Put32(d, 32, 200); }},
      {"run-length code on 24 bits", [](std::vector<uint8_t>& d) { d[14] = 24; Put32(d, 16, 1); }},
      {"unknown four-character code", [](std::vector<uint8_t>& d) { Put32(d, 16, 1024); }},
      {"YUV code without a bit count", [](std::vector<uint8_t>& d) { d[14] = 0; Put32(d, 16, Code("UYVY")); }},
  };
  for (const Case& c : cases) {
    auto d = good;
    c.damage(d);
    EXPECT_EQ(IECopyDIBToBitmap(d.data(), int64_t(d.size()), keep), 0) << c.what;
    EXPECT_EQ(keep.GetPixel_ie8(1, 1), 77) << c.what;
  }
  // The good one loads, indices past the table are black.
  auto wide = good;
  wide[wide.size() - 4] = 200;
  TIEBitmap b;
  ASSERT_EQ(IECopyDIBToBitmap(wide.data(), int64_t(wide.size()), b), 8);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), Rgb(4, 5, 6));
}

TEST(Dib, YUVLayouts) {
  EXPECT_EQ(IEYUVToRGB(16, 128, 128), Rgb(0, 0, 0));
  EXPECT_EQ(IEYUVToRGB(235, 128, 128), Rgb(255, 255, 255));
  EXPECT_EQ(IEYUVToRGB(81, 90, 240), Rgb(254, 0, 0));  // BT.601 red: 254.41, -0.54, -1.02
  const TRGB red = IEYUVToRGB(81, 90, 240), gray = IEYUVToRGB(126, 128, 128);

  // Two pixels (red, gray) in each packed 4:2:2 order; the same colours come out.
  struct Case {
    const char* code;
    std::vector<uint8_t> group;
    bool firstIsTop;
  } cases[] = {
      {"UYVY", {90, 81, 240, 81}, true},  {"YUY2", {81, 90, 81, 240}, true}, {"YVYU", {81, 240, 81, 90}, true},
      {"cyuv", {90, 81, 240, 81}, false},
  };
  for (const Case& c : cases) {
    auto d = Header(2, 2, 16, Code(c.code));
    d.insert(d.end(), c.group.begin(), c.group.end());       // first data row
    Append(d, {128, 126, 128, 126});                           // UYVY-like gray, wrong for YUY2 but only used for position
    TIEBitmap b;
    ASSERT_EQ(IECopyDIBToBitmap(d.data(), int64_t(d.size()), b), 16) << c.code;
    EXPECT_EQ(b.GetPixel_ie24RGB(0, c.firstIsTop ? 0 : 1), red) << c.code;
    EXPECT_EQ(b.GetPixel_ie24RGB(1, c.firstIsTop ? 0 : 1), red) << c.code;
  }
  // IYU2 rows start 3 x width bytes apart.
  auto iyu2 = Header(3, 2, 24, Code("IYU2"));
  for (int i = 0; i < 3; ++i) Append(iyu2, {128, 126, 128});
  for (int i = 0; i < 3; ++i) Append(iyu2, {90, 81, 240});
  TIEBitmap b2;
  ASSERT_EQ(IECopyDIBToBitmap(iyu2.data(), int64_t(iyu2.size()), b2), 24);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(b2.GetPixel_ie24RGB(x, 0), gray);
    EXPECT_EQ(b2.GetPixel_ie24RGB(x, 1), red);
  }
  // YVU9: chroma row k serves rows 4k to 4k + 3.
  const int w = 4, h = 8;
  auto yvu9 = Header(w, h, 9, Code("YVU9"));
  for (int i = 0; i < w * h; ++i) yvu9.push_back(81);
  Append(yvu9, {240, 128});  // V plane: rows 0 and 1
  Append(yvu9, {90, 128});   // U plane
  TIEBitmap b9;
  ASSERT_EQ(IECopyDIBToBitmap(yvu9.data(), int64_t(yvu9.size()), b9), 9);
  EXPECT_EQ(b9.GetPixel_ie24RGB(3, 3), red);
  EXPECT_EQ(b9.GetPixel_ie24RGB(0, 4), IEYUVToRGB(81, 128, 128));
  // Too short for its planes: refused before the image is made (a few
  // hundred bytes claiming a huge picture made it, black, before).
  yvu9.resize(yvu9.size() - 1);
  TIEBitmap cut;
  EXPECT_EQ(IECopyDIBToBitmap(yvu9.data(), int64_t(yvu9.size()), cut), 0);
  EXPECT_TRUE(cut.IsEmpty());
  auto huge = Header(20000, 20000, 16, Code("YUY2"));
  huge.resize(huge.size() + 300, 0x28);
  EXPECT_EQ(IECopyDIBToBitmap(huge.data(), int64_t(huge.size()), cut), 0);
  EXPECT_TRUE(cut.IsEmpty());
}

// BMP files written by ImageMagick, less their 14-byte file header, read as
// ImageMagick reads them.
TEST(Dib, ImageMagickBitmaps) {
  if (std::system("command -v convert >/dev/null") != 0) GTEST_SKIP() << "ImageMagick missing";
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "/dib_src.ppm";
  {
    std::ofstream f(src, std::ios::binary);
    f << "P6\n13 7\n255\n";
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const int v = (x * 7 + y * 3) % 4;  // four colours
        const unsigned char rgb[3] = {uint8_t(v * 80), uint8_t(255 - v * 60), uint8_t(v & 1 ? 200 : 16)};
        f.write(reinterpret_cast<const char*>(rgb), 3);
      }
  }
  // 16-bit samples are widened by a shift here; ImageMagick repeats the high bits.
  struct Case {
    const char* options;
    int bits, tolerance;
  } cases[] = {
      {"-type truecolor bmp3:", 24, 0}, {"-type palette bmp3:", 4, 0}, {"-colors 4 -type palette -compress RLE bmp3:", 8, 0},
      {"-define bmp:subtype=RGB565 bmp:", 16, 7}, {"-threshold 50% -type bilevel bmp3:", 1, 0},
  };
  for (const Case& c : cases) {
    const std::string bmp = dir + "/dib.bmp", ppm = dir + "/dib_back.ppm";
    const std::string cmd = std::string("convert ") + src + " " + c.options + bmp + " && convert " + bmp + " -depth 8 " + ppm;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << c.options;
    const auto file = ReadWholeFile<std::vector<uint8_t>>(bmp);
    ASSERT_GT(file.size(), 54u);
    TIEBitmap b;
    const int bits = IECopyDIBToBitmap(file.data() + 14, int64_t(file.size() - 14), b);
    EXPECT_EQ(bits, c.bits) << c.options;
    std::ifstream fp(ppm, std::ios::binary);
    std::string magic;
    int w, h, maxval;
    fp >> magic >> w >> h >> maxval;
    fp.get();
    ASSERT_EQ(w, b.GetWidth());
    ASSERT_EQ(h, b.GetHeight());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char rgb[3];
        fp.read(reinterpret_cast<char*>(rgb), 3);
        const TRGB p = b.GetPixelAsRGB(x, y);
        ASSERT_NEAR(p.r, rgb[0], c.tolerance) << c.options << " at " << x << "," << y;
        ASSERT_NEAR(p.g, rgb[1], c.tolerance) << c.options << " at " << x << "," << y;
        ASSERT_NEAR(p.b, rgb[2], c.tolerance) << c.options << " at " << x << "," << y;
      }
  }
}

TEST(Dib, GammaAndRowDepth) {
  auto d = Header(2, 1, 24, 0);
  Append(d, {64, 0, 255, 1, 128, 200, 0, 0});
  auto once = d;
  IEGammaCorrectDIB(once.data(), int64_t(once.size()), 2.0);
  EXPECT_EQ(once[40], 128);
  EXPECT_EQ(once[41], 0);
  EXPECT_EQ(once[42], 255);
  EXPECT_EQ(once[46], 0);  // padding untouched
  auto same = d;
  IEGammaCorrectDIB(same.data(), int64_t(same.size()), 1.0);
  EXPECT_EQ(same, d);
  IEGammaCorrectDIB(same.data(), int64_t(same.size()), 0.0);
  EXPECT_EQ(same, d);
  auto eight = Header(2, 1, 8, 0);
  auto e2 = eight;
  IEGammaCorrectDIB(e2.data(), int64_t(e2.size()), 2.0);
  EXPECT_EQ(e2, eight);
  IEGammaCorrectDIB(d.data(), 45, 2.0);  // rows past the block: unchanged
  EXPECT_EQ(d[40], 64);

  const TRGB palette[256] = {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(9, 9, 9)};
  const uint8_t bits[2] = {0xA0, 0x80};  // 1 0 1 0 0 0 0 0 | 1
  uint8_t out[32] = {};
  EXPECT_EQ(IEConvertRowDepth(bits, out, 1, nullptr, palette, 9, 8), 9);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(IEConvertRowDepth(bits, out, 1, nullptr, palette, 9, 4), 5);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[4], 0x10);
  const uint8_t bytes[9] = {1, 0, 1, 0, 0, 0, 0, 0, 1};
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(IEConvertRowDepth(bytes, out, 8, nullptr, palette, 9, 1), 2);
  EXPECT_EQ(out[0], 0xA0);
  EXPECT_EQ(out[1], 0x80);
  EXPECT_EQ(IEConvertRowDepth(bytes, out, 8, nullptr, palette, 2, 24), 6);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 0);
  const uint8_t nib[2] = {0x21, 0x00};
  EXPECT_EQ(IEConvertRowDepth(nib, out, 4, nullptr, palette, 2, 24), 6);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[3], 255);
  const uint8_t quad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(IEConvertRowDepth(quad, out, 32, nullptr, nullptr, 2, 24), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(IEConvertRowDepth(quad, out, 8, nullptr, nullptr, 2, 16), 0);

  // 24 bits into indices through a quantizer of the same image.
  TIEBitmap img(3, 1, ie24RGB);
  img.SetPixel_ie24RGB(0, 0, Rgb(255, 0, 0));
  img.SetPixel_ie24RGB(1, 0, Rgb(0, 255, 0));
  img.SetPixel_ie24RGB(2, 0, Rgb(255, 0, 0));
  TRGB qp[16];
  TIEQuantizer q(img, qp, 16);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(IEConvertRowDepth(img.GetScanline(0), out, 24, &q, nullptr, 3, 4), 2);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x00);
}

}  // namespace proc_dib_test
