/*
 * Checks how one row of pixels is converted between colour codes, by plain formulas and through an
 * ICC profile. The first two tests use a helper that offers an output row full of stale bytes and
 * compares the whole result. A guard object sets the global colour management switch and the CMYK
 * switch for one scope, since they decide which path a conversion takes. The last test counts
 * calls into LittleCMS, and its order matters: plug-in registered, profile loaded, rows converted,
 * profile closed, plug-in removed.
 */
#include <gtest/gtest.h>
#include <lcms2_plugin.h>

#include <cstring>
#include <vector>

#include "../bitmap/bitmap_cmyk_switch.h"
#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ioparams.h"
#include "../meta/meta_icc_press.h"
#include "platform/stream.h"

namespace io_colorrow_test {

namespace {

// Switches of one test, put back afterwards.
class Switches {
public:
  // The old value is taken in the initialiser list, before the body overwrites the switch; taken
  // any later, the destructor would put back the test's own value.
  Switches(bool colorManagement, bool cmykThroughICC) : FCMYK(cmykThroughICC), FCM(IEColorManagementOn) {
    IEColorManagementOn = colorManagement;
  }
  ~Switches() { IEColorManagementOn = FCM; }

private:
  TCMYKThroughICC FCMYK;
  bool FCM;
};

// count is in pixels, outBytes in bytes. The converter is told no buffer length, so outBytes must
// cover count pixels of the target code: 2 pixels of code 1 take 6.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& in, int from, int to, int count, TIOParamsVals* p,
                             size_t outBytes) {
  std::vector<uint8_t> out(outBytes, 0xEE);  // stale bytes
  IEConvertColorRow(in.data(), from, out.data(), to, count, p);
  return out;
}

std::vector<uint8_t> Bytes(TRGB c) { return {c.b, c.g, c.r}; }

}  // namespace

// The code 2 numbers fit a scaling by the brightest channel, which is stored fourth: blue 50,
// green 100, red 200 give 255, 127 (100 x 255 / 200), 63 and 200. Truncation makes the way back
// inexact: 63 x 200 / 255 is 49 and 127 x 200 / 255 is 99, so the 2 to 1 case does not return 50
// and 100.
TEST(ColorRow, PlainConversionsOfEveryCode) {
  Switches s(false, false);
  const TCIELab lab = IERGBToCIELab(TRGB{30, 200, 100});
  struct {
    int from, to;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {0, 1, {10, 20, 30}, {30, 20, 10}},
      {1, 1, {10, 20, 30}, {10, 20, 30}},
      {1, 2, {50, 100, 200}, {255, 127, 63, 200}},
      {1, 4, {30, 200, 100}, {lab.l, uint8_t(lab.a), uint8_t(lab.b)}},
      {1, 5, {0, 255, 0}, {181}},  // green: 255 x 71 / 100
      {1, 5, {255, 0, 0}, {20}},   // blue: 255 x 8 / 100
      {2, 1, {255, 127, 63, 200}, {49, 99, 200}},
      {3, 1, {0, 128, 192, 55, 7, 7}, Bytes(IECMYKToRGBPlain(TCMYK{255, 127, 63, 200}))},  // ink bytes, 6 a pixel
      {4, 1, {lab.l, uint8_t(lab.a), uint8_t(lab.b)}, Bytes(IECIELabToRGB(lab))},
      {5, 1, {77}, {77, 77, 77}},
      {6, 1, {0x34, 0x12, 0xCD, 0xAB, 0x00, 0xFF}, {0xFF, 0xAB, 0x12}},
      {7, 1, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, {0xFF, 0xAB, 0x12}},
      {8, 1, {76, 84, 255}, Bytes(IEYCbCrToRGB(76, 84, 255))},
      {5, 2, {77}, {0, 0, 0, 0}},  // no formula: a zero row, never stale bytes
      {2, 4, {1, 2, 3, 4}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> before = c.in;
    EXPECT_EQ(Convert(c.in, c.from, c.to, 1, nullptr, c.out.size()), c.out) << c.from << " -> " << c.to;
    EXPECT_EQ(c.in, before) << "source row changed: " << c.from << " -> " << c.to;
  }
  // Rows of several pixels, 6-byte sources in step.
  const std::vector<uint8_t> wide = {0, 0, 0, 0, 1, 2, 255, 255, 255, 255, 3, 4};
  // Ink 0 becomes 255 and ink 255 becomes 0. A step of 4 bytes would start the second pixel at 1,
  // 2, 255, 255 and miss the black; bytes 5 and 6 of a pixel leave no trace.
  EXPECT_EQ(Convert(wide, 3, 1, 2, nullptr, 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

TEST(ColorRow, ProfilePathOnlyWhileColourManagementIsOn) {
  TIOParamsVals p;
  if (!LoadPress(*p.GetInputICCProfile())) GTEST_SKIP() << "no CMYK press profile";
  TIEICC reference, srgb;
  LoadPress(reference);
  srgb.LoadSRGB();
  const std::vector<uint8_t> cmyk = {0, 255, 255, 255, 200, 60, 120, 230};  // cyan, a dark mix
  std::vector<uint8_t> throughProfile(6);
  ASSERT_TRUE(reference.TransformPixels(srgb, 2, 1, 0, 0, cmyk.data(), throughProfile.data(), 2));
  std::vector<uint8_t> plain(6);
  {
    Switches s(false, false);
    plain = Convert(cmyk, 2, 1, 2, &p, 6);
  }
  // If both paths gave the same bytes, the checks below could not tell which one ran.
  ASSERT_NE(plain, throughProfile);

  Switches s(true, false);
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, &p, 6), throughProfile);
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, nullptr, 6), plain);  // no record, no profile

  // The default profile stands in for a missing or unusable input profile.
  TIOParamsVals q;
  LoadPress(*q.GetDefaultICCProfile());
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, &q, 6), throughProfile);
  q.GetInputICCProfile();  // present, not valid
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, &q, 6), throughProfile);
  q.ICC_DEFAULT.reset();  // an invalid input profile alone: plain
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, &q, 6), plain);

  // Once its transform was released the profile counts as applied: plain again.
  p.ICC_INPUT->FreeTransform();
  EXPECT_TRUE(p.ICC_INPUT->GetApplied());
  EXPECT_EQ(Convert(cmyk, 2, 1, 2, &p, 6), plain);
}

namespace {

// A fake LittleCMS transform that counts its calls and fills each output row with 0x42.
struct TCountingTransform {
  static inline int calls = 0;
  static inline std::vector<cmsUInt32Number> pixelsPerCall;

  static void Transform(struct _cmstransform_struct* cargo, const void*, void* out, cmsUInt32Number pixels, cmsUInt32Number lines,
                        const cmsStride*) {
    const cmsUInt32Number bytes = *static_cast<cmsUInt32Number*>(_cmsGetTransformUserData(cargo));
    ++calls;
    pixelsPerCall.push_back(pixels * lines);
    std::memset(out, 0x42, size_t{pixels} * lines * bytes);
  }
  // Returning TRUE makes LittleCMS use Transform for the conversion being built. The user data is
  // the size of one output pixel, 1 x (3 + 0) = 3 bytes for 8-bit RGB; LittleCMS hands it back
  // through freeData, so it must come from malloc.
  static cmsBool Factory(_cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeData, cmsPipeline**,
                         cmsUInt32Number*, cmsUInt32Number* outputFormat, cmsUInt32Number*) {
    auto* bytes = static_cast<cmsUInt32Number*>(malloc(sizeof(cmsUInt32Number)));
    *bytes = T_BYTES(*outputFormat) * (T_CHANNELS(*outputFormat) + T_EXTRA(*outputFormat));
    *userData = bytes;
    *freeData = [](cmsContext, void* data) { free(data); };
    *xform = Transform;
    return TRUE;
  }
};

}  // namespace

TEST(ColorRow, ColourManagedLoadConvertsWholeRows) {
  {
    TIEICC probe;
    if (!LoadPress(probe)) GTEST_SKIP() << "no CMYK press profile";
  }
  cmsPluginTransform plugin{};
  plugin.base.Magic = cmsPluginMagicNumber;
  // From 2080 on LittleCMS calls the factory with the newer, stride-taking signature; a lower
  // number would make it treat Factory as one of the old kind.
  plugin.base.ExpectedVersion = 2080;
  plugin.base.Type = cmsPluginTransformSig;
  plugin.factories.xform = TCountingTransform::Factory;
  ASSERT_TRUE(cmsPlugin(&plugin));
  TCountingTransform::calls = 0;
  TCountingTransform::pixelsPerCall.clear();

  constexpr int kWidth = 37, kHeight = 11;
  std::vector<uint8_t> bitmapRows(kWidth * 3 * kHeight, 0);
  {  // every profile is closed before the plug-in goes
    TIOParamsVals p;
    LoadPress(*p.GetInputICCProfile());
    Switches s(true, false);
    const std::vector<uint8_t> fileRow(kWidth * 4, 128);
    for (int y = 0; y < kHeight; ++y)  // as a reader does: one hook call per row
      IEConvertColorRowHook(fileRow.data(), 2, &bitmapRows[size_t(y) * kWidth * 3], 1, kWidth, &p);
  }
  // The registration is global to the process, so later tests would get rows of 0x42 if it stayed.
  cmsUnregisterPlugins();

  // One call of 37 pixels for each of the 11 rows; a conversion pixel by pixel would count 407
  // calls.
  EXPECT_EQ(TCountingTransform::calls, kHeight);
  EXPECT_EQ(TCountingTransform::pixelsPerCall, std::vector<cmsUInt32Number>(kHeight, kWidth));
  EXPECT_EQ(bitmapRows, std::vector<uint8_t>(bitmapRows.size(), 0x42));
}

}  // namespace io_colorrow_test
