// The colour manager's converters, palettes and errors.
#include <gtest/gtest.h>

#include "readers/colormanager.h"
#include "readers/graphicstrings.h"

namespace readers_colormanager_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the callable and returns the text of an EColorConversionError, or an empty string when
// nothing is thrown, so comparing with "" checks for acceptance. Any other exception type passes
// through and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EColorConversionError& e) {
    return e.what();
  }
  return "";
}

TEST(ColorManager, FreshManagerTurnsRGBIntoBGR) {
  TColorManager m;
  const Bytes row{1, 2, 3, 4, 5, 6};
  Bytes out(6);
  // Nothing is configured first, so the defaults themselves are under test: 8-bit samples, three
  // to a pixel. The braced list holds one pointer for an interleaved row; planar rows pass one
  // pointer per plane.
  m.ConvertRow({row.data()}, out.data(), 2);
  EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST(ColorManager, Errors) {
  TColorManager m;
  m.TargetColorScheme(csGray);
  // The scheme setter above stands outside ErrorOf, so it must accept the value; the mismatch is
  // reported only when a row is converted. The three bytes of o serve as both source and target.
  EXPECT_EQ(ErrorOf([&] { Bytes o(3); m.ConvertRow({o.data()}, o.data(), 1); }), gs::IndexedMismatch);
  TColorManager g;
  g.SourceColorScheme(csGrayAlpha);
  g.TargetColorScheme(csGrayAlpha);
  EXPECT_EQ(ErrorOf([&] { Bytes o(3); g.ConvertRow({o.data()}, o.data(), 1); }), gs::IndexedMismatch);
  for (TColorScheme s : {csCMY, csUnknown}) {
    TColorManager c;
    c.SourceColorScheme(s);
    EXPECT_EQ(ErrorOf([&] { Bytes o(3); c.ConvertRow({o.data()}, o.data(), 1); }), gs::NoConversion);
  }
  TColorManager b;
  EXPECT_EQ(ErrorOf([&] { b.SourceBitsPerSample(17); }), gs::BadBitsPerSample);
  EXPECT_EQ(ErrorOf([&] { b.TargetBitsPerSample(0); }), gs::BadBitsPerSample);
  // The rejected 17 must leave the earlier depth in place, so the range check has to come before
  // the value is stored.
  EXPECT_EQ(b.SourceBitsPerSample(), 8);
  // Depths need not be powers of two; whole numbers such as 3, 5 and 12 are accepted too.
  for (unsigned bits : {3u, 5u, 12u}) EXPECT_EQ(ErrorOf([&] { b.SourceBitsPerSample(bits); }), "");
  EXPECT_EQ(ErrorOf([&] { b.SourceSamplesPerPixel(5); }), gs::BadSampleCount);
  // The last argument, 4, exceeds the one before it, 2, which has its own message. In the final
  // check 3 also exceeds 1, yet BadSubsampling is expected, so a factor that is not allowed at all
  // must be reported before the two are compared.
  EXPECT_EQ(ErrorOf([&] { b.SetYCbCrParameters({0.3f}, 2, 4); }), gs::BadVerticalSubsampling);
  EXPECT_EQ(ErrorOf([&] { b.SetYCbCrParameters({0.3f}, 3, 1); }), gs::BadSubsampling);
  EXPECT_EQ(ErrorOf([&] { b.SetYCbCrParameters({0.3f}, 1, 3); }), gs::BadSubsampling);
}

TEST(ColorManager, MaskConvertsEveryOtherPixel) {
  TColorManager m;
  const Bytes row{10, 20, 30, 40, 50, 60, 70, 80, 90};  // only the converted pixels are in the source
  // The 0xEE fill makes skipped pixels visible: they must keep it.
  Bytes out(3 * 6, 0xEE);
  // 170 is 10101010 in binary, read from the high bit, so pixels 0, 2 and 4 are converted. The
  // target moves three bytes for each pixel, the source only for converted ones, which is why 9
  // source bytes serve 6 target pixels.
  m.ConvertRow({row.data()}, out.data(), 6, 170);
  EXPECT_EQ(out, (Bytes{30, 20, 10, 0xEE, 0xEE, 0xEE, 60, 50, 40, 0xEE, 0xEE, 0xEE, 90, 80, 70, 0xEE, 0xEE, 0xEE}));
}

// One packed row and its result. The count is in pixels, not bytes, and the length of the expected
// bytes also sizes the output buffer.
struct IndexedCase {
  unsigned sourceBits, targetBits;
  Bytes source;
  unsigned count;
  Bytes expected;
};

TEST(ColorManager, IndexedConversions) {
  // Values are scaled to the target's full range. 0xA0 starts with bits 1 0 1, giving 255 0 255.
  // 0xF7 0x0F holds 15 7 0 15, giving bits 1 0 0 1, packed from the high end as 0x90. From 8 to 16
  // bits a value is multiplied by 257, so both of its bytes are equal.
  const IndexedCase cases[] = {
      {1, 8, {0xA0}, 3, {255, 0, 255}},
      {4, 1, {0xF7, 0x0F}, 4, {0x90}},  // only 15 gives 1
      {2, 4, {0x1B}, 4, {0x05, 0xAF}},  // 0 1 2 3 -> 0 5 10 15
      {8, 8, {7, 9}, 2, {7, 9}},
      {8, 16, {1, 255}, 2, {1, 1, 255, 255}},
  };
  for (const IndexedCase& c : cases) {
    TColorManager m;
    m.SourceColorScheme(csIndexed);
    m.TargetColorScheme(csIndexed);
    m.SourceSamplesPerPixel(1);
    m.TargetSamplesPerPixel(1);
    m.SourceBitsPerSample(c.sourceBits);
    m.TargetBitsPerSample(c.targetBits);
    Bytes out(c.expected.size(), 0);
    m.ConvertRow({c.source.data()}, out.data(), c.count);
    EXPECT_EQ(out, c.expected) << c.sourceBits << " -> " << c.targetBits;
  }
}

TEST(ColorManager, SixteenBitSamples) {
  TColorManager m;
  m.SourceBitsPerSample(16);
  // The samples are read as 0xFFFF, 0x8000 and 0x00FF. Scaling by 255 / 65535 and truncating gives
  // 255, 127 and 0, stored as BGR; taking just the high byte would turn 0x8000 into 128.
  m.SourceFlags = cfSwapBytes;  // high byte first
  const Bytes row{0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF};
  Bytes out(3);
  m.ConvertRow({row.data()}, out.data(), 1);
  EXPECT_EQ(out, (Bytes{0, 127, 255}));
  // Gray 16 -> 8 and gray + alpha dropping the alpha.
  TColorManager g;
  g.SourceColorScheme(csGrayAlpha);
  g.TargetColorScheme(csGray);
  g.SourceSamplesPerPixel(2);
  g.TargetSamplesPerPixel(1);
  const Bytes ga{10, 99, 20, 98};
  Bytes go(2);
  // The source steps two bytes a pixel and the target one, so the alpha values 99 and 98 are
  // passed over.
  g.ConvertRow({ga.data()}, go.data(), 2);
  EXPECT_EQ(go, (Bytes{10, 20}));
}

TEST(ColorManager, RGBAAndPlanes) {
  TColorManager m;
  m.SourceColorScheme(csRGBA);
  m.TargetColorScheme(csBGRA);
  m.SourceSamplesPerPixel(4);
  m.TargetSamplesPerPixel(4);
  const Bytes r{1, 2}, g{3, 4}, b{5, 6}, a{7, 8};
  Bytes out(8);
  // With four pointers each plane advances one byte a pixel, in the order red, green, blue, alpha.
  // Pixel 0 gathers 1, 3, 5, 7 and is stored as 5, 3, 1, 7.
  m.ConvertRow({r.data(), g.data(), b.data(), a.data()}, out.data(), 2);
  EXPECT_EQ(out, (Bytes{5, 3, 1, 7, 6, 4, 2, 8}));
  // Only the source has alpha: it is dropped.
  m.TargetColorScheme(csBGR);
  m.TargetSamplesPerPixel(3);
  Bytes three(6);
  m.ConvertRow({r.data(), g.data(), b.data(), a.data()}, three.data(), 2);
  EXPECT_EQ(three, (Bytes{5, 3, 1, 6, 4, 2}));
}

TEST(ColorManager, CMYKAndLab) {
  TColorManager m;
  m.SourceColorScheme(csCMYK);
  m.SourceSamplesPerPixel(4);
  const Bytes cmyk{0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0};
  Bytes out(9);
  // The pixels are no ink, full black and full cyan. Cyan removes red, which is the last byte of
  // the BGR target, hence 255, 255, 0.
  m.ConvertRow({cmyk.data()}, out.data(), 3);
  EXPECT_EQ(out, (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 0}));

  TColorManager lab;
  lab.SourceColorScheme(csCIELab);
  // Lightness is stored as 0 to 100, so 100 is already white; zero in the other two bytes is
  // neutral.
  const Bytes white{100, 0, 0};
  Bytes w(3);
  lab.ConvertRow({white.data()}, w.data(), 1);
  EXPECT_EQ(w, (Bytes{255, 255, 255}));
}

TEST(ColorManager, YCbCrTables) {
  TColorManager m;
  m.SourceColorScheme(csYCbCr);
  // Chroma 128 is neutral, so all three outputs equal the luma. 0 and 255 map to themselves, which
  // shows full-range luma, and the tables must work without a call to SetYCbCrParameters.
  const Bytes gray{128, 128, 128, 0, 128, 128, 255, 128, 128};
  Bytes out(9);
  m.ConvertRow({gray.data()}, out.data(), 3);
  EXPECT_EQ(out, (Bytes{128, 128, 128, 0, 0, 0, 255, 255, 255}));
}

TEST(ColorManager, Palettes) {
  TColorManager m;
  m.TargetColorScheme(csIndexed);
  m.TargetSamplesPerPixel(1);
  m.TargetBitsPerSample(2);
  // Two target bits give 4 entries in steps of 255 / 3 = 85. Passing true reverses the ramp, so
  // entry 0 is white.
  const TPalette gray = m.CreateGrayscalePalette(false);
  ASSERT_EQ(gray.size(), 4u);
  EXPECT_EQ(gray[1].rgbRed, 85);
  EXPECT_EQ(gray[2].rgbGreen, 170);
  EXPECT_EQ(gray[3].rgbBlue, 255);
  EXPECT_EQ(m.CreateGrayscalePalette(true)[0].rgbRed, 255);

  TColorManager p;
  p.SourceBitsPerSample(8);
  p.TargetBitsPerSample(8);
  const Bytes rgb{10, 20, 30, 40, 50, 60};
  const TPalette entries = p.CreateColorPalette({rgb.data()}, pdInterleaved8Triple, 2, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].rgbRed, 40);
  EXPECT_EQ(entries[1].rgbBlue, 60);
  // The same bytes with the last argument true: the first byte of each triple is now blue instead
  // of red.
  const TPalette blueFirst = p.CreateColorPalette({rgb.data()}, pdInterleaved8Triple, 2, true);
  EXPECT_EQ(blueFirst[0].rgbBlue, 10);
  // Source indices of 16 bits into an 8-bit target: the entries beyond the
  // two present are black, never read.
  p.SourceBitsPerSample(16);
  const TPalette adapted = p.CreateColorPalette({rgb.data()}, pdInterleaved8Triple, 2, false);
  // The depths now differ, so the palette takes the target's full 2^8 entries rather than the two
  // supplied.
  ASSERT_EQ(adapted.size(), 256u);
  EXPECT_EQ(adapted[0].rgbRed, 10);
  EXPECT_EQ(adapted[255].rgbRed, 0);
}

TEST(ColorManager, GammaTableStaysInsideItsEntries) {
  TColorManager m;
  m.SourceBitsPerSample(4);
  m.TargetBitsPerSample(16);
  m.SetGamma(1.0f, 1.0f);
  // With 4-bit source samples 15 is full scale and must map to 255; the table holds byte values
  // even though the target has 16 bits.
  EXPECT_EQ(m.GammaTable()[15], 255);
  EXPECT_EQ(m.GammaTable()[0], 0);
  TColorManager identity;
  identity.SetGamma(1.0f, 1.0f);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity.GammaTable()[i], i);
}

TEST(ColorManager, PixelFormats) {
  TColorManager m;
  EXPECT_EQ(m.GetPixelFormat(1), pf24bit);
  m.TargetSamplesPerPixel(1);
  m.TargetBitsPerSample(1);
  EXPECT_EQ(m.GetPixelFormat(1), pf1bit);
  m.TargetBitsPerSample(4);
  EXPECT_EQ(m.GetPixelFormat(1), pf4bit);
  m.TargetSamplesPerPixel(2);
  // Two samples of 4 bits add up to 8, yet the result is not an 8-bit format: the sample count
  // matters, not just the total.
  EXPECT_EQ(m.GetPixelFormat(1), pfCustom);
  m.TargetSamplesPerPixel(4);
  m.TargetBitsPerSample(8);
  EXPECT_EQ(m.GetPixelFormat(1), pf32bit);
  // The settings are still four samples of 8 bits; only the argument turns the answer from 32 to
  // 24 bits.
  EXPECT_EQ(m.GetPixelFormat(0), pf24bit);
}

}  // namespace

}  // namespace readers_colormanager_test
