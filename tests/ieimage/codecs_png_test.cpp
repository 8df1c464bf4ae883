#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs_png_fixture.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/meta/ieicc.h"
#include "toolrun.h"

using namespace pngtest;

namespace {

// PngSuite as Go's sources ship it.
fs::path SuiteDir() {
  for (const char* d : {"/usr/share/go-1.19/src/image/png/testdata", "/usr/lib/go-1.19/src/image/png/testdata"})
    if (fs::exists(fs::path(d) / "pngsuite")) return d;
  return {};
}

bool HaveConvert() { return RunQuiet("convert -version") == 0; }

// The file's samples as ImageMagick decodes them: 16-bit red, green, blue,
// alpha, the colours as stored (gAMA not applied).
std::vector<uint16_t> MagickRGBA16(const fs::path& file) {
  const std::string raw =
      RunOutput("convert '" + file.string() + "' -set colorspace sRGB -depth 16 -endian MSB rgba:-");
  std::vector<uint16_t> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint16_t>(static_cast<uint8_t>(raw[2 * i]) << 8 | static_cast<uint8_t>(raw[2 * i + 1]));
  return out;
}

// The first sample that differs (exact, or by the high bytes only), or -1;
// without withAlpha the alpha samples are not compared.
long FirstDifference(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& reference, bool exact,
                     bool withAlpha = true) {
  if (ours.size() != reference.size()) return 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (i % 4 == 3) {  // the alpha channel holds 8 bits
      if (withAlpha && ours[i] >> 8 != reference[i] >> 8) return static_cast<long>(i);
    } else if (exact ? ours[i] != reference[i] : ours[i] >> 8 != reference[i] >> 8) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

class TempDir : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morvane-png-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  fs::path Dir;
};


}  // namespace

// ---- the conformance suite against ImageMagick's decoding

TEST(PNGSuite, EveryFileLoadsWithTheReferencePixels) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert missing";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "pngsuite")) {
    if (entry.path().extension() != ".png") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes file = ReadFile(entry.path());
    const std::vector<uint16_t> reference = MagickRGBA16(entry.path());
    ASSERT_FALSE(reference.empty());
    for (const bool native : {false, true}) {
      SCOPED_TRACE(native ? "native" : "converted");
      auto loaded = Load(file, native);
      ASSERT_FALSE(loaded->Aborted);
      ASSERT_EQ(loaded->Bitmap.GetWidth() * loaded->Bitmap.GetHeight() * 4, static_cast<int>(reference.size()));
      const TIEPixelFormat format = loaded->Bitmap.GetPixelFormat();
      const bool exact = format == ie16g || format == ieRGB48;
      // Native gray and palette pixels leave tRNS aside.
      const bool withAlpha = !native || loaded->Bitmap.HasAlphaChannel();
      EXPECT_EQ(FirstDifference(RGBA16(loaded->Bitmap), reference, exact, withAlpha), -1) << "format " << int(format);
    }
  }
  EXPECT_GT(files, 30);
}

TEST(PNGSuite, DamagedFilesFailCleanly) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  for (const char* name : {"invalid-crc32.png", "invalid-noend.png", "invalid-palette.png", "invalid-trunc.png",
                           "invalid-zlib.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Load(ReadFile(dir / name))->Aborted);
    EXPECT_TRUE(Load(ReadFile(dir / name), true)->Aborted);
  }
}

// Every cut of a file short of its end fails (the end chunk is missing), whatever the layout.
TEST(PNGSuite, EveryTruncationAborts) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  for (const char* name : {"pngsuite/basn3p04-31i.png", "pngsuite/basn6a16.png", "pngsuite/ftbbn0g01.png"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(dir / name);
    const size_t step = getenv("MORVANE_SANITIZED") ? 7 : 1;
    for (size_t n = 0; n < file.size(); n += step) {
      auto loaded = Load(Bytes(file.begin(), file.begin() + static_cast<long>(n)), n % 2 == 0);
      ASSERT_TRUE(loaded->Aborted) << n;
    }
  }
}
