// Shrink-on-load at 1/2, 1/4 and 1/8: the layouts the reduced decoding takes
// come within 3 of djpeg's rows (the same sums of the terms in more
// precision, so luminance and chroma within 1 before the colour conversion);
// the layouts and the damage it leaves to the library give djpeg's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs_jpeg_fixture.h"

namespace codecs_jpeg_reduced_test {

namespace {

using namespace jpeg_fixture;

struct Reduced : ::testing::Test {
  void SetUp() override {
    if (!HaveTool("djpeg") || !HaveTool("cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  }
  TempDir dir;

  // A picture with smooth areas, fine noise and hard edges, as PPM.
  std::string Picture(int width, int height) {
    Bytes ppm;
    const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm.assign(head.begin(), head.end());
    ppm.resize(head.size() + size_t(width) * height * 3);
    uint8_t* out = ppm.data() + head.size();
    std::vector<double> across(static_cast<size_t>(width));  // the sine of each column, once
    for (int x = 0; x < width; ++x) across[size_t(x)] = std::sin(x * 0.05);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
      const double down = std::cos(y * 0.031);
      for (int x = 0; x < width; ++x, out += 3) {
        noise = noise * 1103515245u + 12345u;
        const int n = static_cast<int>(noise >> 27) - 16;
        const bool edge = ((x / 13) + (y / 11)) % 5 == 0;
        const double s = across[size_t(x)] * down;
        out[0] = static_cast<uint8_t>(std::clamp(edge ? 235 : static_cast<int>(128 + 90 * s) + n, 0, 255));
        out[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(x * 255.0 / width) + n / 2, 0, 255));
        out[2] = static_cast<uint8_t>(edge ? 20 : std::clamp(static_cast<int>(y * 255.0 / height), 0, 255));
      }
    }
    const std::string file = dir.File("in.ppm");
    WriteBytes(file, ppm);
    return file;
  }

  Bytes Cjpeg(const std::string& ppm, const std::string& options) {
    const std::string out = dir.File("c.jpg");
    EXPECT_TRUE(Shell("cjpeg " + options + " -outfile '" + out + "' '" + ppm + "'")) << options;
    return ReadBytes(out);
  }

  struct Difference {
    int most = -1;       // the largest difference of a sample, -1 when the sizes differ
    double share = 1.0;  // of the samples that differ
    size_t samples = 0;
  };
  // Our decoding at 1/scale against djpeg's.
  Difference Against(const Bytes& jpeg, int scale, int* warnings = nullptr) {
    WriteBytes(dir.File("d.jpg"), jpeg);
    const Pnm expected = Djpeg(dir.File("d.jpg"), "-scale 1/" + std::to_string(scale), dir);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.JPEG_SCALE = scale == 2 ? 2 : scale == 4 ? 3 : 4;
    const Loaded r = Decode(jpeg, bitmap, params, true);
    if (warnings) *warnings = params.JPEG_WARNINGTOT;
    const Bytes ours = FilePixels(bitmap);
    if (r.aborted || params.WIDTH != expected.width || params.HEIGHT != expected.height ||
        ours.size() != expected.data.size() || ours.empty())
      return {};
    int most = 0;
    size_t differ = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      most = std::max(most, std::abs(ours[i] - expected.data[i]));
      differ += ours[i] != expected.data[i];
    }
    return {most, double(differ) / double(ours.size()), ours.size()};
  }

  // Within 3 of djpeg's samples, and most of them equal in a picture of some
  // size (the sums in more precision move a few by one before the colour
  // conversion); where our sums show (ours), differing somewhere.
  static void Close(const Difference& d, bool ours) {
    EXPECT_GE(d.most, 0);
    EXPECT_LE(d.most, 3);
    if (d.samples < 64 * 64) return;
    EXPECT_LT(d.share, 0.2);
    if (ours) {
      EXPECT_GT(d.share, 0.0) << "left to the library";
    }
  }
};

TEST_F(Reduced, LayoutsAndSizes) {
  struct Case {
    const char* options;
    bool reduced;  // false: left to the library, so djpeg's bytes
    bool oneSampleBlocks;  // every block one sample at 1/8: the library's bytes (its colour conversion too)
  };
  const Case cases[] = {
      {"-sample 1x1 -quality 90", true, true},
      {"-sample 2x2 -quality 75", true, false},
      {"-sample 2x2 -quality 100 -optimize", true, false},  // large terms, codes past the lookup
      {"-sample 2x2 -quality 5", true, false},
      {"-grayscale -quality 85", true, true},
      {"-rgb -quality 90", true, true},
      {"-sample 2x2 -restart 1", true, false},
      {"-sample 1x1 -restart 3B", true, true},
      {"-sample 2x1", true, true},  // 4:2:2: colour widened
      {"-sample 2x1 -restart 2", true, true},
      {"-sample 1x2", false, false},  // 4:4:0: colour heightened, left to the library
      {"-progressive", false, false},
      {"-arithmetic", false, false},
  };
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{203, 77}, Size{640, 480}, Size{17, 5}, Size{1, 1}}) {
    const std::string ppm = Picture(size.width, size.height);
    for (const Case& c : cases) {
      const Bytes jpeg = Cjpeg(ppm, c.options);
      for (int scale : {2, 4, 8}) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                     " at 1/" + std::to_string(scale));
        const Difference d = Against(jpeg, scale);
        if (!c.reduced || (scale == 8 && c.oneSampleBlocks)) {
          EXPECT_EQ(d.most, 0);
        } else {
          Close(d, scale < 8);
        }
      }
    }
  }
}

// A phone's photo, 4:2:0, at each scale.
TEST_F(Reduced, PhonePhoto) {
  const Bytes jpeg = Cjpeg(Picture(4032, 3024), "-sample 2x2 -quality 92");
  for (int scale : {2, 4, 8}) {
    SCOPED_TRACE(scale);
    Close(Against(jpeg, scale), scale < 8);
  }
}

// The camera files beside the checkout: 4:2:0, 4:2:2 and 4:4:4 from many
// makers' encoders.
TEST_F(Reduced, CameraFiles) {
  const char* env = std::getenv("MORVANE_CORPUS");
  const std::string corpus = std::string(env ? env : MORVANE_CORPUS) + "/cameras";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no camera corpus at " << corpus;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".JPG" && ext != ".jpeg") continue;
    ++files;
    const Bytes jpeg = ReadBytes(entry.path().string());
    for (int scale : {2, 4, 8}) {
      SCOPED_TRACE(entry.path().filename().string() + " at 1/" + std::to_string(scale));
      Close(Against(jpeg, scale), false);
    }
  }
  EXPECT_GT(files, 0);
}

// The reduced decoding reports its rows as the library's path does, stops
// within a row of an abort and at a row limit.
TEST_F(Reduced, ProgressAbortAndRowLimit) {
  const Bytes jpeg = Cjpeg(Picture(640, 480), "-sample 2x2 -quality 90");
  struct Case {
    int abortAt;   // percentage that aborts, or past 100
    int rowLimit;  // -1: all
    int rows;
    bool aborted;
  };
  for (const Case c : {Case{50, -1, 60, true}, Case{101, 37, 37, false}, Case{101, -1, 120, false}}) {
    SCOPED_TRACE(std::to_string(c.abortAt) + " " + std::to_string(c.rowLimit));
    TAbortAt progress(c.abortAt);
    TMemoryStream in(jpeg);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.JPEG_SCALE = 3;
    const int rows = ReadJPEGStream(in, nullptr, bitmap, params, progress.Record, false, false, true, false, true, true,
                                    c.rowLimit, false);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(progress.Aborted, c.aborted);
    EXPECT_EQ(bitmap.GetHeight(), 120);
    ASSERT_FALSE(progress.Seen.empty());
    EXPECT_EQ(progress.Seen.back(), std::lround(c.rows * 100.0 / 120));
    EXPECT_TRUE(std::is_sorted(progress.Seen.begin(), progress.Seen.end()));
  }
}

// Damage found part-way hands the scan to the library from its start: the
// rows and the warnings are then djpeg's. Damage that still decodes is
// decoded as the library decodes it.
TEST_F(Reduced, DamageAsTheLibrary) {
  const Bytes plain = Cjpeg(Picture(640, 480), "-sample 2x2 -quality 90");
  const Bytes restarts = Cjpeg(Picture(640, 480), "-sample 2x2 -quality 90 -restart 1");
  auto scanStart = [](const Bytes& jpeg) {
    const size_t sos = FindSegment(jpeg, 0xDA);
    return sos + 2 + (size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
  };
  auto findMarker = [](const Bytes& jpeg, uint8_t code, int nth) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && jpeg[i + 1] == code && nth-- == 0) return i;
    return jpeg.size();
  };

  struct Case {
    const char* name;
    Bytes file;
    bool exact;
  };
  std::vector<Case> cases;
  {
    Bytes cut = plain;
    cut.resize(cut.size() * 3 / 5);
    cases.push_back({"cut at three fifths", cut, true});
  }
  {
    Bytes marker = plain;
    const size_t at = (scanStart(plain) + plain.size()) / 2;
    marker[at] = 0xFF;
    marker[at + 1] = 0xD5;
    cases.push_back({"a restart marker inside a stream without them", marker, true});
  }
  {
    Bytes swapped = restarts;
    const size_t at = findMarker(restarts, 0xD2, 1);
    ASSERT_LT(at, restarts.size());
    swapped[at + 1] = 0xD6;
    cases.push_back({"a restart marker out of turn", swapped, true});
  }
  {
    Bytes cut = restarts;
    cut.resize(cut.size() / 2);
    cases.push_back({"restart intervals cut", cut, true});
  }
  {
    Bytes flipped = plain;
    for (size_t i = scanStart(plain) + 500; i < flipped.size() - 2; i += 997) {
      if (flipped[i] != 0xFF && flipped[i - 1] != 0xFF) flipped[i] ^= 0x5A;
    }
    cases.push_back({"flipped bits", flipped, false});
  }
  for (const Case& c : cases) {
    for (int scale : {2, 4, 8}) {
      SCOPED_TRACE(std::string(c.name) + " at 1/" + std::to_string(scale));
      WriteBytes(dir.File("w.jpg"), c.file);
      int warnings = 0;
      const Difference d = Against(c.file, scale, &warnings);
      if (c.exact) {
        EXPECT_EQ(d.most, 0);
        EXPECT_GT(warnings, 0);
      } else {
        EXPECT_GE(d.most, 0);
        EXPECT_LE(d.most, 3);
      }
    }
  }
}

}  // namespace

}  // namespace codecs_jpeg_reduced_test
