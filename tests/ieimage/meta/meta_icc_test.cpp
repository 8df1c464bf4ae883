/*
 * Checks TIEICC from several sides: the texts it reads out of tags, its stream forms, the state of
 * its colour transform, and the colours themselves. The text cases feed it hand-built byte blocks,
 * while the colour cases use sRGB, the system's CMYK press profile and profiles made with lcms.
 * TransformPixels takes a target profile, a source and a target pixel code and the pixels; its
 * results are held against transicc, a round trip or ConvertBitmap. Cases that need the press
 * profile or transicc skip when these are absent. Stored CMYK is inverted, so a byte of 255 means
 * no ink.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <sstream>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/meta/ieicc.h"
#include "meta_icc_press.h"
#include "platform/stream.h"
#include "toolrun.h"
#include "widegamut.h"

namespace meta_icc_test {

namespace {

// Puts the high byte first whatever the host's order, as ICC numbers are laid out. The vector is
// not grown, so the four bytes from at must exist already.
void PutBE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// A profile-shaped block: 128-byte header, a tag table, and the tags' bytes.
struct TTag {
  // Four characters are copied from here without a terminator, so the string must hold at least
  // four.
  const char* sig;
  std::string body;  // bytes of the tag from its offset
  int64_t sizeDelta = 0;  // added to the recorded size
};
// Writes the count at byte 128, one 12-byte entry per tag (signature, offset, size), then the
// bodies back to back. With one tag the table ends at 132 + 12 = 144, which is that tag's offset.
// A count of zero or more is stored even when it disagrees with the tags; a negative one records
// their true number.
std::vector<uint8_t> FakeProfile(const std::vector<TTag>& tags, int64_t count = -1) {
  std::vector<uint8_t> b(132 + 12 * tags.size(), 0);
  // The 64-bit count lets 0xFFFFFFFF arrive as a positive number, not as the default. It is stored
  // as four FF bytes, which read as -1 in a signed 32-bit integer.
  PutBE32(b, 128, static_cast<uint32_t>(count < 0 ? tags.size() : count));
  for (size_t i = 0; i < tags.size(); ++i) {
    const size_t offset = b.size();
    b.insert(b.end(), tags[i].body.begin(), tags[i].body.end());
    // The entry's address is taken after the insert, which may have moved the vector's storage.
    std::memcpy(&b[132 + 12 * i], tags[i].sig, 4);
    PutBE32(b, 136 + 12 * i, static_cast<uint32_t>(offset));
    // A negative delta wraps in the unsigned sum and the 32-bit cast brings it back: 19 and -3 are
    // stored as 16.
    PutBE32(b, 140 + 12 * i, static_cast<uint32_t>(tags[i].body.size() + tags[i].sizeDelta));
  }
  return b;
}
// The explicit length 12 keeps the zero bytes, at which a plain C string would end. The text
// length in the last four of them stays zero, so the expected texts cannot come from that field.
std::string Desc(const std::string& text) { return std::string("desc\0\0\0\0\0\0\0\0", 12) + text + '\0'; }
std::string Cprt(const std::string& text) { return std::string("text\0\0\0\0", 8) + text + '\0'; }

// transicc's answers (perceptual, without precalculation: the exact colours)
// for lines of input values: R,G,B 0..255, inks in percent.
std::vector<std::vector<double>> TransIcc(const std::string& args, const std::vector<std::vector<double>>& in) {
  std::ostringstream text;
  for (const auto& v : in) {
    // Ten digits keep ink percentages from being rounded to the stream's default of six.
    for (double x : v) text << std::setprecision(10) << x << ' ';
    text << '\n';
  }
  const std::string file = testing::TempDir() + "transicc_in.txt";
  WriteFileBytesAtomic(file, text.str().data(), text.str().size());
  std::istringstream out(RunOutput("transicc -t0 -c0 -n " + args + " < " + file + " 2>/dev/null"));
  std::vector<std::vector<double>> result;
  std::string line;
  // Parsing a line stops at the first word that is no number, and lines that give no number are
  // dropped. The result can therefore have fewer rows than the input, so callers compare sizes
  // before indexing.
  while (std::getline(out, line)) {
    std::istringstream values(line);
    std::vector<double> v;
    double x;
    while (values >> x) v.push_back(x);
    if (!v.empty()) result.push_back(v);
  }
  return result;
}

}  // namespace

TEST(ICC, TextsComeOnlyFromInsideTheirTags) {
  // With the 12-byte prefix and the terminator, 986 characters make a tag of 999 bytes; one more
  // makes 1000, where no text is expected.
  const std::string long986(986, 'x');
  // For the cut text, "abcdef" makes 19 bytes, recorded as 16; less the prefix of 12, four
  // characters remain. Where a tag reaches past the profile, the second tag is sound, so its empty
  // notice shows that reading ended at the bad entry. A whole count needs bytes 128 to 131, hence
  // 132 bytes.
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string description, notice;
  } cases[] = {
      {"both tags", FakeProfile({{"desc", Desc("sRGB IEC61966-2.1")}, {"cprt", Cprt("No copyright")}}),
       "sRGB IEC61966-2.1", "No copyright"},
      {"longest text a tag below 1000 bytes holds", FakeProfile({{"desc", Desc(long986)}}), long986, ""},
      {"tag of 1000 bytes", FakeProfile({{"desc", Desc(long986 + "y")}}), "", ""},
      {"text cut at the tag's end", FakeProfile({{"desc", Desc("abcdef"), -3}}), "abcd", ""},
      {"tag reaching past the profile stops the table",
       FakeProfile({{"desc", Desc("first"), 100000}, {"cprt", Cprt("second")}}), "", ""},
      {"1001 entries", FakeProfile({{"desc", Desc("x")}}, 1001), "", ""},
      {"negative count", FakeProfile({{"desc", Desc("x")}}, 0xFFFFFFFF), "", ""},
      {"table longer than the profile", FakeProfile({{"desc", Desc("x")}}, 500), "x", ""},
      {"128 bytes", std::vector<uint8_t>(128, 0), "", ""},
      {"131 bytes: no whole count", std::vector<uint8_t>(131, 1), "", ""},
  };
  for (const auto& c : cases) {
    TIEICC icc;
    icc.LoadFromBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(icc.Description(), c.description) << c.what;
    EXPECT_EQ(icc.NoticeText(), c.notice) << c.what;
    EXPECT_FALSE(icc.IsValid()) << c.what;  // no real profile: the bytes and texts stay
    EXPECT_EQ(icc.GetRawLength(), static_cast<int32_t>(c.bytes.size()));
  }
}

TEST(ICC, StreamFormsAndCopies) {
  TIEICC srgb;
  srgb.LoadSRGB();
  ASSERT_TRUE(srgb.IsValid());
  ASSERT_GT(srgb.GetRawLength(), 128);

  TMemoryStream s;
  // With false, a 4-byte length precedes the profile, so a reader knows where to stop when more
  // data follows.
  srgb.SaveToStream(s, false);
  s.WriteValue<uint8_t>(0x5A);  // what follows the profile stays unread
  EXPECT_EQ(s.Size(), 4 + srgb.GetRawLength() + 1);
  s.Position(0);
  TIEICC back;
  back.LoadFromStream(s, false);
  EXPECT_TRUE(back.IsValid());
  EXPECT_EQ(s.Position(), 4 + srgb.GetRawLength());
  EXPECT_EQ(0, std::memcmp(back.GetRaw(), srgb.GetRaw(), static_cast<size_t>(srgb.GetRawLength())));

  TMemoryStream raw;
  srgb.SaveToStream(raw, true);
  raw.Position(0);
  TIEICC whole;
  whole.LoadFromStream(raw, true);
  EXPECT_EQ(whole.GetRawLength(), srgb.GetRawLength());
  EXPECT_TRUE(whole.IsValid());

  TIEICC copy;
  copy.Assign(&srgb);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.GetRawLength(), srgb.GetRawLength());

  // A length the stream cannot give, or a negative one: a read error, the profile cleared.
  for (int32_t length : {srgb.GetRawLength() + 10, -5}) {
    TMemoryStream bad;
    bad.WriteValue<int32_t>(length);
    srgb.SaveToStream(bad, true);
    bad.Position(0);
    TIEICC target;
    // Starting from a valid profile makes the clearing visible; an empty target would pass the
    // last two checks anyway.
    target.Assign(&srgb);
    EXPECT_THROW(target.LoadFromStream(bad, false), EReadError) << length;
    EXPECT_FALSE(target.IsValid());
    EXPECT_EQ(target.GetRawLength(), 0);
  }
}

TEST(ICC, TransformIsCachedByCodesAndMarksTheProfileApplied) {
  TIEICC press, srgb;
  if (!LoadPress(press)) GTEST_SKIP() << "no CMYK press profile";
  srgb.LoadSRGB();
  const TCMYK in[2] = {{255, 255, 255, 255}, {0, 255, 255, 255}};
  TRGB out[2];
  ASSERT_TRUE(press.TransformPixels(srgb, 2, 1, 0, 0, in, out, 2));
  EXPECT_EQ(out[0], (TRGB{255, 255, 255}));  // no ink: paper white
  EXPECT_GT(out[1].b, out[1].r);             // full cyan is blue-green
  EXPECT_TRUE(press.IsTransforming());
  EXPECT_FALSE(press.GetApplied());
  ASSERT_TRUE(press.TransformPixels(srgb, 2, 1, 0, 0, in, out, 2));  // the same transform again
  EXPECT_FALSE(press.GetApplied());
  uint8_t rgb[6];
  ASSERT_TRUE(press.TransformPixels(srgb, 2, 0, 0, 0, in, rgb, 2));  // other codes: a new transform
  // Applied stays false while the first transform is reused and turns true once other codes
  // replace it.
  EXPECT_TRUE(press.GetApplied());
  // Code 0 puts red first, so the second pixel has its red in byte 3 and its blue in byte 5.
  EXPECT_EQ(rgb[3], out[1].r);
  EXPECT_EQ(rgb[5], out[1].b);

  EXPECT_FALSE(press.TransformPixels(srgb, 9, 1, 0, 0, in, out, 1));
  EXPECT_FALSE(srgb.TransformPixels(srgb, 2, 1, 0, 0, in, out, 1));  // CMYK rows do not fit an RGB profile
  press.Clear();
  EXPECT_FALSE(press.GetApplied());
  // The same codes worked before Clear, so no earlier transform may outlive it.
  EXPECT_FALSE(press.TransformPixels(srgb, 2, 1, 0, 0, in, out, 1));
}

TEST(ICC, RowsAgreeWithTransicc) {
  TIEICC press, srgb;
  if (!LoadPress(press)) GTEST_SKIP() << "no CMYK press profile";
  if (!HaveTool("transicc")) GTEST_SKIP() << "transicc missing";
  srgb.LoadSRGB();
  // The fixed seed repeats the same 58 random pixels on each run, after the six chosen ones: no
  // ink, all inks, and each ink alone.
  std::mt19937 random(7);
  std::vector<TCMYK> cmyk = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 255, 255}, {255, 0, 255, 255},
                             {255, 255, 0, 255},   {255, 255, 255, 0}};
  while (cmyk.size() < 64)
    cmyk.push_back(TCMYK{uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())});
  std::vector<TRGB> rgb(cmyk.size());
  ASSERT_TRUE(press.TransformPixels(srgb, 2, 1, 0, 0, cmyk.data(), rgb.data(), int64_t(cmyk.size())));

  std::vector<std::vector<double>> inks;
  for (const TCMYK& c : cmyk)  // stored bytes are 255 - ink
    inks.push_back({(255 - c.c) / 2.55, (255 - c.m) / 2.55, (255 - c.y) / 2.55, (255 - c.k) / 2.55});
  const auto expected = TransIcc(std::string("-i") + kPressProfile + " -o*sRGB", inks);
  ASSERT_EQ(expected.size(), cmyk.size());
  for (size_t i = 0; i < cmyk.size(); ++i) {
    const uint8_t got[3] = {rgb[i].r, rgb[i].g, rgb[i].b};
    for (int ch = 0; ch < 3; ++ch) {
      // transicc's values can leave 0..255 while a byte cannot, so such channels are only checked
      // for lying near the matching end of the range.
      const double e = expected[i][ch];
      if (e < 0) EXPECT_LE(got[ch], 3) << i;  // out of gamut: clipped where the table's nodes clip
      else if (e > 255) EXPECT_GE(got[ch], 252) << i;
      else EXPECT_NEAR(got[ch], e, 1) << i << " " << ch;
    }
  }

  // And back: B,G,R (code 1) to stored CMYK (code 2).
  std::vector<TRGB> colours = {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 90, 200}, {0, 0, 0}};
  std::vector<TCMYK> back(colours.size());
  ASSERT_TRUE(srgb.TransformPixels(press, 1, 2, 0, 0, colours.data(), back.data(), int64_t(colours.size())));
  std::vector<std::vector<double>> rgbIn;
  // Taken by field name, because transicc expects R,G,B while the pixels in memory are B,G,R.
  for (const TRGB& c : colours) rgbIn.push_back({double(c.r), double(c.g), double(c.b)});
  const auto inkOut = TransIcc(std::string("-i*sRGB -o") + kPressProfile, rgbIn);
  ASSERT_EQ(inkOut.size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint8_t stored[4] = {back[i].c, back[i].m, back[i].y, back[i].k};
    // An ink of 40 percent is 102 on the byte scale and is stored as 153, which 255 - 153 turns
    // back into 102.
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(255 - stored[ch], inkOut[i][ch] * 2.55, 1) << i << " " << ch;
  }
}

TEST(ICC, LayoutsOfThePixelCodes) {
  TIEICC srgb, lab, gray;
  srgb.LoadSRGB();
  const auto labBytes = LCMSProfileBytes(cmsCreateLab4Profile(nullptr));
  lab.LoadFromBuffer(labBytes.data(), int64_t(labBytes.size()));
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const auto grayBytes = LCMSProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  // The curve belongs to this test and is freed once the profile's bytes have been made from it.
  cmsFreeToneCurve(gamma);
  gray.LoadFromBuffer(grayBytes.data(), int64_t(grayBytes.size()));
  ASSERT_TRUE(lab.IsValid() && gray.IsValid());

  // Code 1 (B,G,R) in, the row kept as it was; code 0 gives the same colours in R,G,B order.
  uint8_t bgr[9] = {40, 50, 220, 60, 200, 30, 255, 255, 255};  // red, green, white
  // Serves twice: to show that the input row is not changed, and as the reference for the round
  // trip through Lab.
  const std::vector<uint8_t> original(bgr, bgr + 9);
  uint8_t labOut[9];
  ASSERT_TRUE(srgb.TransformPixels(lab, 1, 4, 0, 0, bgr, labOut, 3));
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 9), original);
  // a and b are signed: red has a > 0, green a < 0; white is L 255, a = b = 0.
  EXPECT_GT(int8_t(labOut[1]), 40);
  EXPECT_LT(int8_t(labOut[4]), -40);
  EXPECT_GE(labOut[6], 254);
  EXPECT_NEAR(int8_t(labOut[7]), 0, 1);
  EXPECT_NEAR(int8_t(labOut[8]), 0, 1);
  // ...and back through code 4 as input.
  uint8_t again[9];
  ASSERT_TRUE(lab.TransformPixels(srgb, 4, 1, 0, 0, labOut, again, 3));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(again[i], original[i], 8) << i;  // 8-bit Lab steps

  // 16-bit samples in either byte order (codes 6 and 7), into B,G,R.
  const uint16_t little[3] = {0xFFFF, 0x8000, 0x0000};
  uint8_t big[6];
  // Splits 0x8000 into 0x80, 0x00, so both arrays hold the same three samples and must give the
  // same pixel. Scaled to 8 bits, 0x8000 is 32768 / 257, about 127.5, hence the tolerance around
  // 128.
  for (int i = 0; i < 3; ++i) big[2 * i] = uint8_t(little[i] >> 8), big[2 * i + 1] = uint8_t(little[i]);
  TRGB fromLittle, fromBig;
  ASSERT_TRUE(srgb.TransformPixels(srgb, 6, 1, 0, 0, little, &fromLittle, 1));
  ASSERT_TRUE(srgb.TransformPixels(srgb, 7, 1, 1, 0, big, &fromBig, 1));
  EXPECT_EQ(fromLittle, fromBig);
  EXPECT_EQ(fromLittle.r, 255);
  EXPECT_NEAR(fromLittle.g, 128, 1);
  EXPECT_EQ(fromLittle.b, 0);

  // Gray (code 5) into B,G,R and 48-bit out (code 6).
  const uint8_t grays[2] = {0, 255};
  TRGB g[2];
  ASSERT_TRUE(gray.TransformPixels(srgb, 5, 1, 0, 0, grays, g, 2));
  EXPECT_EQ(g[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(g[1], (TRGB{255, 255, 255}));
  uint16_t wide[3];
  ASSERT_TRUE(gray.TransformPixels(srgb, 5, 6, 0, 0, grays + 1, wide, 1));
  EXPECT_EQ(wide[0], 0xFFFF);
}

TEST(ICC, ConvertBitmapRowByRow) {
  TIEICC press, srgb;
  if (!LoadPress(press)) GTEST_SKIP() << "no CMYK press profile";
  srgb.LoadSRGB();
  TIEBitmap b(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 60), uint8_t(y * 100), 30});
  // Holds the RGB source, not the result: ConvertBitmap replaces b's pixels in place, and the rows
  // are needed again below.
  TIEBitmap expected(5, 3, ie24RGB);
  expected.Assign(&b);
  ASSERT_TRUE(srgb.ConvertBitmap(b, ieCMYK, press));
  EXPECT_EQ(b.GetPixelFormat(), ieCMYK);
  EXPECT_EQ(b.GetWidth(), 5);
  EXPECT_TRUE(srgb.GetApplied());
  EXPECT_FALSE(srgb.IsTransforming());
  // A separate object repeats the conversion through TransformPixels, so the bitmap path must
  // match the row path byte for byte.
  TIEICC fresh;
  fresh.Assign(&srgb);
  for (int y = 0; y < 3; ++y) {
    TCMYK row[5];
    ASSERT_TRUE(fresh.TransformPixels(press, 1, 2, 0, 0, expected.GetScanline(y), row, 5));
    EXPECT_EQ(0, std::memcmp(row, b.GetScanline(y), sizeof row)) << y;
  }
  TIEBitmap palette(2, 2, ie8p);
  EXPECT_FALSE(srgb.ConvertBitmap(palette, ie24RGB, press));
  // A refused conversion must leave the bitmap's format as it was.
  EXPECT_EQ(palette.GetPixelFormat(), ie8p);
}

}  // namespace meta_icc_test
