// The HDF plug-in (hdflib.so) in the decoder host: which raster image each
// picture becomes as hdf4-tools see it, what our reader makes of files
// hdf4-tools and libhdf4's raster interfaces wrote, and damaged files, which
// fail that file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "hdffixtures.h"
#include "plugins/hdf/hdfcontent.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace hdfplugin_test {

namespace fs = std::filesystem;

namespace {

class HDFPlugin : public ::testing::Test {
protected:
  void SetUp() override {
    static TempDir program;
    IEInitialize();
    if (!fs::exists(program.File("hdflib.so")))
      fs::copy_file(std::string(MORVANE_BIN_DIR) + "/hdflib.so", program.File("hdflib.so"));
    ASSERT_NE(IEAddHostedIOPlugin(program.File("hdflib.so")), 0);
  }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  TempDir Dir;
};

// A picture of a pixel format, and its record as a reader of such a file
// leaves it (one sample but for colour, the palette as the colour map).
void Fill(TIEBitmap& b, TIOParamsVals& params, TIEPixelFormat format) {
  b.Allocate(9, 5, format);
  params.SAMPLESPERPIXEL = format == ie24RGB ? 3 : 1;
  params.FreeColorMap();
  if (format == ie8p) {
    b.SetPaletteLen(256);
    for (int i = 0; i < 256; ++i) {
      b.GetPaletteBuffer()[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
      params.COLORMAP.push_back(b.GetPaletteBuffer()[i]);
    }
  }
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) {
      const uint8_t v = uint8_t(x * 25 + y * 3);
      if (format == ie1g) b.SetPixel_ie1g(x, y, (x + y) % 2);
      else if (format == ie24RGB) b.SetPixel_ie24RGB(x, y, TRGB{v, uint8_t(v / 2), uint8_t(255 - v)});
      else b.GetScanline(y)[x] = v;
    }
}

// Each pixel form as the image kind hdp reports, and back through our reader;
// a palette picture whose pixels left its palette is a 24-bit image.
TEST_F(HDFPlugin, EachFormBecomesItsRasterKind) {
  if (!HaveTool("hdp")) GTEST_SKIP() << "hdf4-tools missing";
  struct TCase {
    TIEPixelFormat Format;
    const char* Kind;
    bool Palette;        // the file holds one (hdp's list of tags)
    bool Edited = false;  // a pixel's colour is no longer in the record's colour map
  } cases[] = {{ie1g, "8-bit raster image", false},
               {ie8g, "8-bit raster image", false},
               {ie8p, "8-bit raster image", true},
               {ie8p, "24-bit raster image", false, true},
               {ie24RGB, "24-bit raster image", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    const std::string file = Dir.File("f" + std::to_string(&c - cases) + ".hdf");
    TIEImageIO io;
    Fill(*io.WorkingBitmap(), io.Params, c.Format);
    if (c.Edited) io.Params.COLORMAP[0] = TRGB{1, 2, 3};  // pixel (0, 0) holds entry 0
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting);
    const std::string said = RunOutput("hdp dumprig -h '" + file + "'");
    EXPECT_NE(said.find(c.Kind), std::string::npos) << said;
    EXPECT_NE(said.find("width=9;  height=5"), std::string::npos) << said;
    const std::string tags = RunOutput("hdp list '" + file + "'");
    EXPECT_EQ(tags.find("Image Palette") != std::string::npos, c.Palette) << tags;
    // The size from the file's descriptors alone, then the pixels.
    TIEImageIO back;
    back.ReadParamsFromFile(file);
    EXPECT_FALSE(back.Aborting);
    EXPECT_EQ(back.Params.WIDTH, 9);
    EXPECT_EQ(back.Params.HEIGHT, 5);
    EXPECT_EQ(back.Params.SAMPLESPERPIXEL, std::string(c.Kind) == "24-bit raster image" || c.Palette ? 3 : 1);
    back.LoadFromFile(file);
    ASSERT_FALSE(back.Aborting);
    TIEBitmap expected;
    TIOParamsVals params;
    Fill(expected, params, c.Format);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(back.WorkingBitmap()->GetPixelAsRGB(x, y), expected.GetPixelAsRGB(x, y)) << x << "," << y;
  }
}

// A file of hdf4-tools' own making (raw rows and a palette through r8tohdf)
// reads with its palette's colours.
TEST_F(HDFPlugin, ReadsWhatHdf4ToolsWrite) {
  if (!HaveTool("r8tohdf")) GTEST_SKIP() << "hdf4-tools missing";
  std::string rows, palette;
  for (int i = 0; i < 6 * 4; ++i) rows.push_back(char(i * 10));
  // The tools' palette files hold three planes: 256 reds, greens, blues.
  for (int i = 0; i < 256; ++i) palette += char(i);
  for (int i = 0; i < 256; ++i) palette += char(i / 2);
  for (int i = 0; i < 256; ++i) palette += char(255 - i);
  std::ofstream(Dir.File("rows.raw"), std::ios::binary) << rows;
  std::ofstream(Dir.File("palette.raw"), std::ios::binary) << palette;
  ASSERT_EQ(RunQuiet("cd '" + Dir.File("") + "' && r8tohdf 6 4 tools.hdf -p palette.raw rows.raw"), 0);
  TIEImageIO io;
  io.LoadFromFile(Dir.File("tools.hdf"));
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(io.WorkingBitmap()->GetWidth(), 6);
  ASSERT_EQ(io.WorkingBitmap()->GetHeight(), 4);
  for (int i = 0; i < 24; ++i) {
    const uint8_t v = uint8_t(i * 10);
    EXPECT_EQ(io.WorkingBitmap()->GetPixelAsRGB(i % 6, i / 6), (TRGB{uint8_t(255 - v), uint8_t(v / 2), v})) << i;
  }
}

// Damaged files (cut, or their data descriptors overwritten) fail the file
// with the abort flag; nothing of the library runs in this process.
TEST_F(HDFPlugin, DamagedFilesFail) {
  TIEImageIO io;
  Fill(*io.WorkingBitmap(), io.Params, ie24RGB);
  const std::string good = Dir.File("good.hdf");
  io.SaveToFile(good);
  ASSERT_FALSE(io.Aborting);
  const std::string bytes = ReadWholeFile(good);
  // Descriptor blocks that point back (a loop) or past the file.
  std::string loop = bytes, past = bytes;
  loop.replace(6, 4, std::string("\0\0\0\4", 4));
  past.replace(6, 4, "\x7f\xff\xff\xff");
  const std::pair<const char*, std::string> spoiled[] = {
      {"only the mark", bytes.substr(0, 4)},
      {"descriptor blocks in a loop", loop},
      {"descriptor blocks past the file", past},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"descriptors overwritten", bytes.substr(0, 10) + std::string(200, '\xff') + bytes.substr(210)},
  };
  for (const auto& [name, content] : spoiled) {
    const std::string file = Dir.File(std::string(name) + ".hdf");
    std::ofstream(file, std::ios::binary) << content;
    TIEImageIO back;
    back.LoadFromFile(file);
    EXPECT_TRUE(back.Aborting) << name;
    back.ReadParamsFromFile(file);
    EXPECT_TRUE(back.Aborting) << name;
  }
}


// An image's dimension record is weighed in samples, all of a pixel's: a
// plain 24-bit image whose record claims twice the rows its data hold is
// refused (its data hold two thirds of the claim's pixels, one byte each),
// and so is an 8-bit one; each as written passes.
TEST_F(HDFPlugin, AClaimIsWeighedWithEverySampleOfAPixel) {
  const int width = 40, height = 30;
  const struct {
    const char* What;
    int Components;
    int ClaimedRows;
    bool Refused;
  } cases[] = {
      {"24-bit as written", 3, height, false},
      {"24-bit claiming twice its rows", 3, 2 * height, true},
      {"24-bit claiming a third more rows", 3, height + height / 3, true},
      {"8-bit as written", 1, height, false},
      {"8-bit claiming twice its rows", 1, 2 * height, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string file = Dir.File("claim.hdf");
    fs::remove(file);
    const std::vector<uint8_t> samples(size_t(width) * height * c.Components, 0x55);
    if (c.Components == 3) hdffixtures::WriteR24(file, width, height, samples, false);
    else hdffixtures::WriteR8(file, width, height, samples, nullptr, 0);
    hdffixtures::SetDimensions(file, width, uint32_t(c.ClaimedRows));
    const std::string bytes = ReadWholeFile(file);
    const THDFCheck check = CheckHDFFile(HDFBytesOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(check.Refusal, c.Refused ? HDFTooLargeReason(width, c.ClaimedRows) : std::string());
    if (!c.Refused) {
      EXPECT_EQ(check.Picture.Components, c.Components);
      EXPECT_EQ(check.Picture.Height, c.ClaimedRows);
    }
  }
}

// 8-bit images plain and run-length coded, gray and with a palette, and
// 24-bit images, read as hdp reads them, at a size whose rows come in more
// than one band.
TEST_F(HDFPlugin, RasterImagesReadAsWritten) {
  constexpr int kWidth = 1500, kHeight = 1000;
  std::vector<uint8_t> palette(768), samples(size_t(kWidth) * kHeight * 3);
  for (int i = 0; i < 256; ++i) palette[3 * i] = uint8_t(i * 3), palette[3 * i + 1] = uint8_t(~i), palette[3 * i + 2] = uint8_t(i / 4);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i % 1500 < 700 ? i / 1500 : i * 13 + i / 7);  // runs, then noise
  const struct {
    const char* Name;
    uint16_t Compression;  // 8-bit images
    bool Palette;
    bool Colour;  // a 24-bit image
  } cases[] = {{"plain gray", 0, false, false},        {"plain palette", 0, true, false},
               {"run-length gray", DFTAG_RLE, false, false}, {"run-length palette", DFTAG_RLE, true, false},
               {"24-bit", 0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.File("r.hdf");
    fs::remove(file);
    if (c.Colour) hdffixtures::WriteR24(file, kWidth, kHeight, samples, false);
    else hdffixtures::WriteR8(file, kWidth, kHeight, samples, c.Palette ? palette.data() : nullptr, c.Compression);
    if (HasFatalFailure()) return;
    const size_t bytes = size_t(kWidth) * kHeight * (c.Colour ? 3 : 1);
    if (HaveTool("hdp")) {
      ASSERT_TRUE(Succeeds("hdp dumprig -d -b -o '" + Dir.File("dump") + "' '" + file + "'"));
      EXPECT_TRUE(ReadWholeFile(Dir.File("dump")) == std::string(samples.begin(), samples.begin() + bytes));
    }
    TIEImageIO io;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& b = *io.WorkingBitmap();
    ASSERT_EQ(b.GetWidth(), kWidth);
    ASSERT_EQ(b.GetHeight(), kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y) * kWidth + x;
        const uint8_t v = samples[i];
        const uint8_t* p = c.Colour ? &samples[3 * i] : c.Palette ? &palette[3 * v] : nullptr;
        const TRGB want = p ? TRGB{p[2], p[1], p[0]} : TRGB{v, v, v};  // blue, green, red
        ASSERT_EQ(b.GetPixelAsRGB(x, y), want) << x << "," << y;
      }
  }
}

// Images of libhdf4's general raster interface (GR: plain, deflated,
// chunked, chunked and deflated; gray, with a palette, colour) read back as
// written, at a size that crosses the chunks' edges, as hdf4-tools' hdp
// reads them too.
TEST_F(HDFPlugin, ReadsGeneralRasterImages) {
  using hdffixtures::TGeneralForm;
  constexpr int kWidth = 150, kHeight = 100;
  std::vector<uint8_t> palette(768), samples(kWidth * kHeight * 3);
  for (int i = 0; i < 256; ++i) palette[3 * i] = uint8_t(255 - i), palette[3 * i + 1] = uint8_t(i / 3), palette[3 * i + 2] = uint8_t(i * 5);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7 + i / 449);
  const struct {
    const char* Name;
    TGeneralForm Form;
  } forms[] = {{"plain", TGeneralForm::Plain},
               {"deflate", TGeneralForm::Deflate},
               {"chunks", TGeneralForm::Chunks},
               {"deflatechunks", TGeneralForm::DeflateChunks}};
  for (const auto& form : forms) {
    for (const int kind : {1, 2, 3}) {  // gray, palette, colour
      SCOPED_TRACE(std::string(form.Name) + " " + std::to_string(kind));
      const std::string file = Dir.File(std::string(form.Name) + std::to_string(kind) + ".hdf");
      const int components = kind == 3 ? 3 : 1;
      hdffixtures::WriteGR(file, kWidth, kHeight, components, samples, kind == 2 ? palette.data() : nullptr, form.Form);
      if (HasFatalFailure()) return;
      if (HaveTool("hdp")) {  // the samples as hdf4-tools read them
        const std::string said = RunOutput("hdp dumpgr -h '" + file + "'");
        EXPECT_NE(said.find("width=150; height=100"), std::string::npos) << said;
        EXPECT_NE(said.find("ncomps = " + std::to_string(components)), std::string::npos) << said;
        ASSERT_TRUE(Succeeds("hdp dumpgr -d -b -o '" + Dir.File("dump") + "' '" + file + "'"));
        const std::string dumped = ReadWholeFile(Dir.File("dump"));
        EXPECT_TRUE(dumped == std::string(samples.begin(), samples.begin() + kWidth * kHeight * components));
      }
      TIEImageIO io;
      io.LoadFromFile(file);
      ASSERT_FALSE(io.Aborting);
      const TIEBitmap& b = *io.WorkingBitmap();
      ASSERT_EQ(b.GetWidth(), kWidth);
      ASSERT_EQ(b.GetHeight(), kHeight);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const size_t i = size_t(y) * kWidth + x;
          const uint8_t* p = kind == 3 ? &samples[3 * i] : kind == 2 ? &palette[3 * samples[i]] : nullptr;
          const TRGB want = p ? TRGB{p[2], p[1], p[0]} : TRGB{samples[i], samples[i], samples[i]};  // blue, green, red
          ASSERT_EQ(const_cast<TIEBitmap&>(b).GetPixelAsRGB(x, y), want) << x << "," << y;
        }
    }
  }
}

}  // namespace

}  // namespace hdfplugin_test
