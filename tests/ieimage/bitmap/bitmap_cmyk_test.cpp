/*
 * Checks the conversions between RGB and CMYK in both directions, one pixel at a time and by rows.
 * The process-wide switch IECMYKThroughICC picks the path, so each test sets it through a scope
 * guard first. With it off, results must match fixed tables; with it on, they must match a
 * transform built here from the press profile and sRGB. The last test frees the shared profiles
 * and lets several threads convert at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "bitmap_cmyk_switch.h"
#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/meta/ieicc.h"
#include "platform/stream.h"

namespace bitmap_cmyk_test {

TEST(CMYK, PlainFormulas) {
  TCMYKThroughICC off(false);
  // TRGB lists blue first. In these rows k is the largest channel and the others are scaled by 255
  // / k and cut to whole numbers: 100 * 255 / 200 gives 127.
  struct {
    TRGB rgb;
    TCMYK cmyk;
  } toCMYK[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},  // k taken as 1 for black
      {{255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 255}, {255, 0, 0, 255}},            // red: c byte 255 (no cyan ink)
      {{50, 100, 200}, {255, 127, 63, 200}},      // R 200 is k; G 100 -> 127, B 50 -> 63
      {{10, 10, 10}, {255, 255, 255, 10}},
  };
  for (const auto& c : toCMYK) {
    EXPECT_EQ(IERGBToCMYK(c.rgb), c.cmyk);
    EXPECT_EQ(IERGBToCMYKPlain(c.rgb), c.cmyk);
  }
  // The way back can lose one per channel: {50, 100, 200} became {255, 127, 63, 200} above, and
  // 127 * 200 / 255 gives 99, 63 * 200 / 255 gives 49.
  struct {
    TCMYK cmyk;
    TRGB rgb;
  } toRGB[] = {
      {{255, 255, 255, 255}, {255, 255, 255}},
      {{255, 127, 63, 200}, {49, 99, 200}},  // integer division: c k / 255
      {{0, 0, 0, 255}, {0, 0, 0}},
      {{255, 255, 255, 0}, {0, 0, 0}},
  };
  for (const auto& c : toRGB) {
    EXPECT_EQ(IECMYKToRGB(c.cmyk), c.rgb);
    EXPECT_EQ(IECMYKToRGBPlain(c.cmyk), c.rgb);
  }
  const TCMYK row[3] = {{255, 255, 255, 255}, {255, 127, 63, 200}, {0, 0, 0, 255}};
  TRGB rgb[3];
  IECMYKToRGBRow(row, rgb, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rgb[i], IECMYKToRGBPlain(row[i]));
}

TEST(CMYK, ProfilePathFollowsThePressProfile) {
  TCMYKThroughICC on(true);
  if (!IEInitCMYKProfiles()) GTEST_SKIP() << "no CMYK press profile";
  // The same conversion as a transform of the system's profile (libgs-common),
  // read at run time: the build ships no copy of it.
  EXPECT_FALSE(std::filesystem::exists(std::string(MORVANE_BIN_DIR) + "/data/default_cmyk.icc"));
  TIEICC press, srgb;
  const auto bytes = ReadFileBytes("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  press.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  srgb.LoadSRGB();
  // 255 means no ink and 0 full ink: bare paper, each ink alone at full strength, then a mixture.
  const std::vector<TCMYK> cmyk = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
                                   {255, 255, 0, 255},   {255, 255, 255, 0}, {120, 200, 30, 180}};
  std::vector<TRGB> expected(cmyk.size()), row(cmyk.size());
  ASSERT_TRUE(press.TransformPixels(srgb, 2, 1, 0, 0, cmyk.data(), expected.data(), int64_t(cmyk.size())));
  IECMYKToRGBRow(cmyk.data(), row.data(), int64_t(cmyk.size()));
  for (size_t i = 0; i < cmyk.size(); ++i) {
    EXPECT_EQ(row[i], expected[i]) << i;
    EXPECT_EQ(IECMYKToRGB(cmyk[i]), expected[i]) << i;
  }
  EXPECT_EQ(IECMYKToRGB(TCMYK{255, 255, 255, 255}), (TRGB{255, 255, 255}));
  EXPECT_NE(IECMYKToRGB(cmyk[1]), IECMYKToRGBPlain(cmyk[1]));  // press cyan is not pure cyan

  const std::vector<TRGB> rgb = {{255, 255, 255}, {0, 0, 255}, {30, 160, 90}};
  std::vector<TCMYK> ink(rgb.size()), inkRow(rgb.size());
  ASSERT_TRUE(srgb.TransformPixels(press, 1, 2, 0, 0, rgb.data(), ink.data(), int64_t(rgb.size())));
  IERGBToCMYKRow(rgb.data(), inkRow.data(), int64_t(rgb.size()));
  for (size_t i = 0; i < rgb.size(); ++i) {
    EXPECT_EQ(inkRow[i], ink[i]) << i;
    EXPECT_EQ(IERGBToCMYK(rgb[i]), ink[i]) << i;
  }
  EXPECT_EQ(IERGBToCMYK(TRGB{255, 255, 255}), (TCMYK{255, 255, 255, 255}));

  {
    // The guards nest: this one puts back true at the closing brace, and the outer one then
    // restores the value from before the test.
    TCMYKThroughICC off(false);  // the switch wins over a ready profile
    EXPECT_EQ(IECMYKToRGB(cmyk[1]), IECMYKToRGBPlain(cmyk[1]));
    EXPECT_EQ(IERGBToCMYK(rgb[1]), IERGBToCMYKPlain(rgb[1]));
  }
}

TEST(CMYK, FirstUseFromManyThreads) {
  TCMYKThroughICC on(true);
  // Drops profiles an earlier test may have loaded, so that the threads meet at the first load.
  IEFreeCMYKProfiles();
  const TCMYK colour{40, 180, 90, 220};
  std::vector<TRGB> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own element, and the vector is not resized, so no lock is
      // needed.
      for (int i = 0; i < 200; ++i) results[t] = IECMYKToRGB(colour);
    });
  for (auto& t : threads) t.join();
  for (const TRGB& r : results) EXPECT_EQ(r, IECMYKToRGB(colour));
  // Freed only after every thread has been joined, so no conversion is still running.
  IEFreeCMYKProfiles();
  EXPECT_EQ(IECMYKToRGB(colour), results[0]);  // loaded again after teardown
}

}  // namespace bitmap_cmyk_test
