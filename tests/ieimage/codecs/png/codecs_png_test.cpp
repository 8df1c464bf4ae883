#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs_png_fixture.h"
#include "ieimage/codecs/png/pngdeflate.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/meta/ieicc.h"
#include "peakmemory.h"
#include "platform/cpuinfo.h"
#include "processortime.h"
#include "tempdir.h"
#include "toolrun.h"

namespace codecs_png_test {

using namespace pngtest;

namespace {

// PngSuite as Go's sources ship it.
fs::path SuiteDir() {
  for (const char* d : {"/usr/share/go-1.19/src/image/png/testdata", "/usr/lib/go-1.19/src/image/png/testdata"})
    if (fs::exists(fs::path(d) / "pngsuite")) return d;
  return {};
}

bool HaveConvert() { return RunQuiet("convert -version") == 0; }

// The files' samples as ImageMagick decodes them, one block per file: 16-bit
// red, green, blue, alpha, the colours as stored (gAMA not applied).
std::vector<std::vector<uint16_t>> MagickRGBA16(const std::vector<fs::path>& files) {
  std::string command = "convert";
  for (const auto& f : files) command += " '" + f.string() + "'";
  const std::string raw = RunOutput(command + " -set colorspace sRGB -depth 16 -endian MSB rgba:-");
  std::vector<std::vector<uint16_t>> out;
  size_t at = 0;
  for (const auto& f : files) {
    const Bytes head = ReadWholeFile<Bytes>(f);
    const size_t samples = head.size() < 24 ? 0 : size_t{GetBE32(&head[16])} * GetBE32(&head[20]) * 4;
    std::vector<uint16_t> block;
    for (size_t i = 0; i < samples && at + 1 < raw.size(); ++i, at += 2)
      block.push_back(static_cast<uint16_t>(static_cast<uint8_t>(raw[at]) << 8 | static_cast<uint8_t>(raw[at + 1])));
    out.push_back(std::move(block));
  }
  return out;
}

std::vector<uint16_t> MagickRGBA16(const fs::path& file) { return MagickRGBA16(std::vector<fs::path>{file}).at(0); }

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

}  // namespace

// ---- the conformance suite against ImageMagick's decoding

TEST(PNGSuite, EveryFileLoadsWithTheReferencePixels) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert missing";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir / "pngsuite"))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  ASSERT_GT(files.size(), 30u);
  const auto references = MagickRGBA16(files);
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].filename().string());
    const Bytes file = ReadWholeFile<Bytes>(files[f]);
    const std::vector<uint16_t>& reference = references[f];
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
}

TEST(PNGSuite, DamagedFilesFailCleanly) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  for (const char* name : {"invalid-crc32.png", "invalid-palette.png", "invalid-zlib.png"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Load(ReadWholeFile<Bytes>(dir / name))->Aborted);
    EXPECT_TRUE(Load(ReadWholeFile<Bytes>(dir / name), true)->Aborted);
  }
  // Files cut short keep what they hold, and say so.
  for (const char* name : {"invalid-noend.png", "invalid-trunc.png"})
    for (const bool native : {false, true}) {
      SCOPED_TRACE(name);
      const auto loaded = Load(ReadWholeFile<Bytes>(dir / name), native);
      EXPECT_FALSE(loaded->Aborted);
      EXPECT_EQ(loaded->Params.LOAD_DAMAGE.rfind("the file ends before ", 0), 0u) << loaded->Params.LOAD_DAMAGE;
    }
}

// Every cut of a file short of its end fails, or keeps what its data gave
// and says so: the rows it says it read are the whole file's, whatever the
// layout (an interlaced file keeps the passes read).
TEST(PNGSuite, EveryTruncationFailsOrSaysWhatItKept) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  for (const char* name : {"pngsuite/basn3p04-31i.png", "pngsuite/basn6a16.png", "pngsuite/ftbbn0g01.png"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadWholeFile<Bytes>(dir / name);
    const auto whole = Load(file);
    ASSERT_FALSE(whole->Aborted);
    const std::vector<uint16_t> wholePixels = RGBA16(whole->Bitmap);
    const int w = whole->Bitmap.GetWidth(), h = whole->Bitmap.GetHeight();
    const size_t step = getenv("MORVANE_SANITIZED") ? 7 : 1;
    int kept = 0;
    for (size_t n = 0; n < file.size(); n += step) {
      const bool native = n % 2 == 0;
      auto loaded = Load(Bytes(file.begin(), file.begin() + static_cast<long>(n)), native);
      if (loaded->Aborted) continue;
      ++kept;
      const std::string& note = loaded->Params.LOAD_DAMAGE;
      ASSERT_EQ(note.rfind("the file ends before ", 0), 0u) << n << ": " << note;
      const int rows = RowsReadOf(note, h);
      ASSERT_GE(rows, 0) << n << ": " << note;
      if (native) continue;  // the same pixels in another format
      const std::vector<uint16_t> pixels = RGBA16(loaded->Bitmap);
      ASSERT_EQ(pixels.size(), wholePixels.size());
      for (size_t i = 0; i < size_t(rows) * w * 4; ++i) ASSERT_EQ(pixels[i], wholePixels[i]) << n << ": " << i;
      // The rows below those read are blank: black, opaque.
      if (note.find("rows 1 to ") == std::string::npos) continue;
      for (size_t i = size_t(rows) * w * 4; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], i % 4 == 3 ? 65535 : 0) << n << ": " << i;
    }
    EXPECT_GT(kept, 0);  // cuts inside the image data keep what they hold
  }
}

// Image data spread over tens of thousands of one-byte chunks (a 16000 x
// 4000 gray picture of 62 KB of data) cost little a chunk: the picture is
// read, in either row path, within twice the processor time of the same
// data in one chunk (read in turns with it), and so is that file cut at
// half its bytes, which says what it kept. A cost of a few microseconds a
// chunk would double it.
TEST(PNGRead, OneByteDataChunksCostLittle) {
  constexpr uint32_t kW = 16000, kH = 4000;
  Bytes raw(size_t{kW + 1} * kH, 0);
  for (uint32_t y = 0; y < kH; ++y) raw[size_t{kW + 1} * y + 1 + y % kW] = 200;  // a diagonal line
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  ASSERT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  packed.resize(size);
  ASSERT_GT(packed.size(), 50000u);
  Bytes ihdr;
  PutBE32(ihdr, kW);
  PutBE32(ihdr, kH);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit gray, no interlace
  Bytes file = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  const Bytes header = Chunk("IHDR", ihdr);
  file.insert(file.end(), header.begin(), header.end());
  for (const uint8_t b : packed) {
    const Bytes c = Chunk("IDAT", Bytes{b});
    file.insert(file.end(), c.begin(), c.end());
  }
  const Bytes end = Chunk("IEND", {});
  file.insert(file.end(), end.begin(), end.end());
  Bytes oneChunk(file.begin(), file.begin() + 8 + long(header.size()));
  for (const Bytes& c : {Chunk("IDAT", packed), end}) oneChunk.insert(oneChunk.end(), c.begin(), c.end());
  for (const bool cut : {false, true})
    for (const bool native : {true, false}) {  // straight rows, rows spread to three channels
      SCOPED_TRACE(std::string(cut ? "cut" : "whole") + (native ? " native" : ""));
      const Bytes read = cut ? Bytes(file.begin(), file.begin() + long(file.size() / 2)) : file;
      std::unique_ptr<TLoaded> loaded;
      const double first = SecondsOf([&] { loaded = Load(read, native); });
      ASSERT_FALSE(loaded->Aborted);
      ASSERT_EQ(loaded->Bitmap.GetWidth(), int(kW));
      const int rows = RowsReadOf(loaded->Params.LOAD_DAMAGE, int(kH));
      if (cut) {
        ASSERT_GT(rows, 0) << loaded->Params.LOAD_DAMAGE;
        ASSERT_LT(rows, int(kH));
      } else {
        EXPECT_EQ(loaded->Params.LOAD_DAMAGE, "");
      }
      for (const int y : {0, (cut ? rows : int(kH)) - 1}) {
        const uint8_t* row = loaded->Bitmap.GetScanline(y);
        const size_t bytes = native ? 1 : 3;
        EXPECT_EQ(row[(y % kW) * bytes], 200) << y;
        EXPECT_EQ(row[((y + 1) % kW) * bytes], 0) << y;
      }
      if (!getenv("MORVANE_SANITIZED")) {  // a large picture's reads, in turns with the one-chunk file
        // Three rounds of each: a single run of either, stretched by another
        // process's burst on a crowded machine, would set the ratio, not the chunks.
        TCosts costs = InterleavedCosts([&] { return SecondsOf([&] { Load(read, native); }); },
                                        [&] { return SecondsOf([&] { Load(oneChunk, native); }); });
        costs.Work = std::min(costs.Work, first);
        EXPECT_LT(costs.Work, 2 * costs.Reference) << costs;
      }
    }
}

// ---- what is written: layout, pngcheck, ImageMagick's pixels, our own reading

namespace {

constexpr int kW = 37, kH = 23;  // odd sizes: partial bytes, every interlace pass

enum TColors { tcMany, tcGray, tcTwo, tcBlackWhite };

// Test images of each source format. Colour images hold 200 colours (a
// palette's worth), 200 gray levels, or a dark gray and a yellow.
std::unique_ptr<TIEBitmap> SourceImage(TIEPixelFormat format, TColors colors) {
  auto b = std::make_unique<TIEBitmap>(kW, kH, format);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int i = (x * 7 + y * 11) % 200;
      switch (format) {
        case ie1g: b->SetPixel_ie1g(x, y, (x * x + y) % 3 == 0); break;
        case ie8p: b->GetScanline(y)[x] = static_cast<uint8_t>(i); break;
        case ie8g: b->SetPixel_ie8(x, y, static_cast<uint8_t>(i + 30)); break;
        case ie16g: b->SetPixel_ie16g(x, y, static_cast<uint16_t>((y * kW + x) * 77 + 5)); break;
        case ieRGB48:
          b->SetPixel_ieRGB48(x, y, TRGB48{static_cast<uint16_t>(x * 1771 + 3), static_cast<uint16_t>(y * 2851 + 1),
                                           static_cast<uint16_t>((x + y) * 1031 + 7)});
          break;
        default:
          b->SetPixel_ie24RGB(x, y, colors == tcGray ? TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}
                                    : colors == tcTwo ? (i % 3 ? TRGB{40, 40, 40} : TRGB{0, 250, 250})
                                    : colors == tcBlackWhite ? (i % 3 ? TRGB{0, 0, 0} : TRGB{255, 255, 255})
                                                      : TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 % 256)});
      }
    }
  if (format == ie8p)
    for (int i = 0; i < 256; ++i)
      b->SetPaletteColor(i, static_cast<uint32_t>(i | (255 - i) << 8 | (i * 5 % 256) << 16));
  return b;
}

// Opacity: a few fully transparent pixels, some partial (or, not graded,
// transparent as well), the rest opaque.
std::unique_ptr<TIEMask> SourceMask(bool graded = true) {
  auto m = std::make_unique<TIEMask>();
  m->Allocate(kW, kH, 8);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) m->SetPixel(x, y, (x + y) % 5 == 0 ? 0 : (x + y) % 5 == 1 ? (graded ? 100 : 0) : 255);
  return m;
}

enum TMask { mkNone, mkGraded, mkBinary };

struct TWriteCase {
  const char* Name;
  TIEPixelFormat Format;
  TColors Colors;
  int Samples, Bits;
  int Mask;  // TMask
  bool Interlaced;
  int ColorType, Depth;  // of the file written
};

const TWriteCase kWriteCases[] = {
    {"1-bit", ie1g, tcMany, 1, 1, false, false, 0, 1},
    {"1-bit interlaced", ie1g, tcMany, 1, 1, false, true, 0, 1},
    {"1-bit of two colours", ie24RGB, tcTwo, 1, 1, false, false, 3, 1},  // a palette of their own
    {"1-bit of black and white", ie24RGB, tcBlackWhite, 1, 1, false, false, 0, 1},
    {"palette", ie24RGB, tcMany, 1, 8, false, tcMany, 3, 8},
    {"palette interlaced", ie24RGB, tcMany, 1, 8, false, true, 3, 8},
    {"palette of ie8p", ie8p, tcMany, 1, 8, false, tcMany, 3, 8},
    {"palette asked at 16 bits", ie24RGB, tcMany, 1, 16, false, tcMany, 3, 8},
    {"palette with mask", ie24RGB, tcMany, 1, 8, mkBinary, tcMany, 3, 8},
    {"palette of ie8p with mask", ie8p, tcMany, 1, 8, mkBinary, true, 3, 8},
    // graded opacity (and gray levels beside transparency) need an alpha channel
    {"palette with graded mask", ie24RGB, tcMany, 1, 8, mkGraded, false, 6, 8},
    {"palette of ie8p with graded mask", ie8p, tcMany, 1, 8, mkGraded, true, 6, 8},
    {"gray with mask", ie24RGB, tcGray, 1, 8, mkBinary, false, 6, 8},
    {"gray 8 of ie8g", ie8g, tcMany, 1, 8, false, false, 0, 8},
    {"gray 8 of gray colours", ie24RGB, tcGray, 1, 8, false, false, 0, 8},
    {"gray 8 of ie16g", ie16g, tcMany, 1, 8, false, false, 0, 8},
    {"gray 16 of ie16g", ie16g, tcMany, 1, 16, false, false, 0, 16},
    {"gray 16 of ie16g interlaced", ie16g, tcMany, 1, 16, false, true, 0, 16},
    {"gray 16 of ie8g", ie8g, tcMany, 1, 16, false, false, 0, 16},
    {"RGB", ie24RGB, tcMany, 3, 8, false, false, 2, 8},
    {"RGBA", ie24RGB, tcMany, 3, 8, true, false, 6, 8},
    {"RGBA interlaced", ie24RGB, tcMany, 3, 8, true, true, 6, 8},
    {"RGB of ie8g", ie8g, tcMany, 3, 8, false, false, 2, 8},
    {"RGB of ie1g", ie1g, tcMany, 3, 8, false, false, 2, 8},
    {"RGB 48", ieRGB48, tcMany, 3, 8, false, false, 2, 16},
    {"RGBA 64 interlaced", ieRGB48, tcMany, 3, 8, true, true, 6, 16},
};

class PNGWrite : public ::testing::TestWithParam<TWriteCase> {
protected:
  TempDir Dir;
};

}  // namespace

TEST_P(PNGWrite, PeersAndOurReaderSeeTheImage) {
  const TWriteCase& c = GetParam();
  auto source = SourceImage(c.Format, c.Colors);
  auto mask = c.Mask ? SourceMask(c.Mask == mkGraded) : nullptr;
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = c.Samples;
  params.BITSPERSAMPLE = c.Bits;
  params.PNG_INTERLACED = c.Interlaced;
  params.PNG_BACKGROUND = TRGB{10, 20, 30};
  params.SetDpiX(96);
  params.SetDpiY(96);
  bool aborted = true;
  const Bytes file = Save(*source, params, mask.get(), &aborted);
  ASSERT_FALSE(aborted);
  ASSERT_GT(file.size(), 33u);
  EXPECT_EQ(file[24], c.Depth);
  EXPECT_EQ(file[25], c.ColorType);
  EXPECT_EQ(file[28], c.Interlaced ? 1 : 0);
  EXPECT_EQ(FindChunk(file, "PLTE").has_value(), c.ColorType == 3);

  // The pixels expected: the source's, the mask as alpha (palette files: opaque
  // or transparent with the background's colour).
  std::vector<uint16_t> expected = RGBA16(*source);
  for (int y = 0, i = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x, i += 4) {
      if (!mask) {
        continue;
      }
      const int m = mask->GetPixel(x, y);
      if (c.ColorType == 3) {
        expected[i + 3] = m == 255 ? 65535 : 0;
        if (m != 255) expected[i] = 30 * 257, expected[i + 1] = 20 * 257, expected[i + 2] = 10 * 257;
      } else {
        expected[i + 3] = static_cast<uint16_t>(m * 257);
      }
    }
  const bool exact = c.Depth == 16 && (c.Format == ie16g || c.Format == ieRGB48);

  // Native pixels, except for palette files with transparency (native ie8p leaves tRNS aside).
  auto loaded = Load(file, !(c.ColorType == 3 && mask));
  ASSERT_FALSE(loaded->Aborted);
  EXPECT_EQ(FirstDifference(RGBA16(loaded->Bitmap), expected, exact), -1);
  EXPECT_EQ(loaded->Params.DPIX, 96);

  const fs::path path = Dir.File("out.png");
  WriteFile(path, file);
  if (HaveTool("pngcheck")) {
    const std::string report = RunOutput("pngcheck -v '" + path.string() + "'", true);
    EXPECT_NE(report.find("No errors detected"), std::string::npos) << report;
    EXPECT_EQ(report.find("arning"), std::string::npos) << report;
  }
  if (HaveConvert()) {
    EXPECT_EQ(FirstDifference(MagickRGBA16(path), expected, exact), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PNGWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<TWriteCase>& info) {
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// ---- reading: pixel formats, record fields, chunks

namespace {

// A 3 x 2 image of the given layout with samples 0, 1, 2... (masked to the depth).
Bytes SmallPNG(int depth, int colorType, const std::vector<TChunkSpec>& before = {},
               const std::vector<TChunkSpec>& after = {}) {
  const int samples = colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
  const int rowBytes = (3 * samples * depth + 7) / 8;
  std::vector<Bytes> rows;
  for (int y = 0; y < 2; ++y) {
    Bytes r(static_cast<size_t>(rowBytes));
    for (int i = 0; i < rowBytes; ++i) r[i] = static_cast<uint8_t>(colorType == 3 ? 0 : 40 * (y * rowBytes + i) + 7);
    rows.push_back(r);
  }
  return MakePNG(3, 2, depth, colorType, rows, before, after);
}

Bytes BE16s(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  return out;
}

const TChunkSpec kPLTE{"PLTE", {255, 0, 0, 0, 0, 255, 9, 8, 7}};  // red, blue, (9, 8, 7)

}  // namespace

TEST(PNGRead, PixelFormatAndAlphaFollowTheFileAndTheNativeSwitch) {
  struct TCase {
    const char* Name;
    Bytes File;
    TIEPixelFormat Converted, Native;
    bool ConvertedAlpha, NativeAlpha;
    int Bits, Samples;
  };
  const TCase cases[] = {
      {"gray 1", SmallPNG(1, 0), ie1g, ie1g, false, false, 1, 1},
      // transparency of a 1-bit gray file is kept (as alpha)
      {"gray 1 with tRNS", SmallPNG(1, 0, {{"tRNS", BE16s({0})}}), ie24RGB, ie24RGB, true, true, 1, 1},
      {"gray 4", SmallPNG(4, 0), ie24RGB, ie24RGB, false, false, 4, 1},
      {"gray 8", SmallPNG(8, 0), ie24RGB, ie8g, false, false, 8, 1},
      {"gray 16", SmallPNG(16, 0), ie24RGB, ie16g, false, false, 16, 1},
      {"gray 16 with tRNS", SmallPNG(16, 0, {{"tRNS", BE16s({7})}}), ie24RGB, ie16g, true, false, 16, 1},
      {"gray alpha 8", SmallPNG(8, 4), ie24RGB, ie24RGB, true, true, 8, 2},
      {"palette 1", SmallPNG(1, 3, {kPLTE}), ie24RGB, ie24RGB, false, false, 1, 1},
      {"palette 8", SmallPNG(8, 3, {kPLTE}), ie24RGB, ie8p, false, false, 8, 1},
      {"palette 8 with tRNS", SmallPNG(8, 3, {kPLTE, {"tRNS", {0}}}), ie24RGB, ie8p, true, false, 8, 1},
      {"RGB 8", SmallPNG(8, 2), ie24RGB, ie24RGB, false, false, 8, 3},
      {"RGB 16", SmallPNG(16, 2), ie24RGB, ieRGB48, false, false, 16, 3},
      {"RGBA 8", SmallPNG(8, 6), ie24RGB, ie24RGB, true, true, 8, 4},
      {"RGBA 16", SmallPNG(16, 6), ie24RGB, ieRGB48, true, true, 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool native : {false, true}) {
      auto loaded = Load(c.File, native);
      ASSERT_FALSE(loaded->Aborted);
      EXPECT_EQ(loaded->Bitmap.GetPixelFormat(), native ? c.Native : c.Converted) << native;
      EXPECT_EQ(loaded->Bitmap.HasAlphaChannel(), native ? c.NativeAlpha : c.ConvertedAlpha) << native;
      EXPECT_EQ(loaded->Params.BITSPERSAMPLE, c.Bits);
      EXPECT_EQ(loaded->Params.SAMPLESPERPIXEL, c.Samples);
      EXPECT_EQ(loaded->Params.WIDTH, 3);
      EXPECT_EQ(loaded->Params.ORIGINALHEIGHT, 2);
      EXPECT_EQ(loaded->Params.IMAGECOUNT, 1);
    }
  }
}

TEST(PNGRead, SixteenBitSamplesStayWholeNativelyAndKeepTheirHighByteOtherwise) {
  const Bytes file = MakePNG(2, 1, 16, 0, {BE16s({0x1234, 0xFEDC})});
  auto native = Load(file, true);
  ASSERT_EQ(native->Bitmap.GetPixelFormat(), ie16g);
  EXPECT_EQ(native->Bitmap.GetScanline(0)[0], 0x34);  // little-endian in the bitmap
  EXPECT_EQ(native->Bitmap.GetPixel_ie16g(1, 0), 0xFEDC);
  auto converted = Load(file);
  EXPECT_EQ(converted->Bitmap.GetPixel_ie24RGB(0, 0), (TRGB{0x12, 0x12, 0x12}));
  EXPECT_EQ(converted->Bitmap.GetPixel_ie24RGB(1, 0), (TRGB{0xFE, 0xFE, 0xFE}));
}

TEST(PNGRead, PaletteFilesGiveTheirColoursAndColorMap) {
  // 1-bit palette of red and blue: pixels 0, 1, 1
  const Bytes file = MakePNG(3, 1, 1, 3, {{0x60}}, {{"PLTE", {255, 0, 0, 0, 0, 255}}, {"tRNS", {128}}});
  auto loaded = Load(file);
  ASSERT_FALSE(loaded->Aborted);
  EXPECT_EQ(loaded->Bitmap.GetPixel_ie24RGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(loaded->Bitmap.GetPixel_ie24RGB(1, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(loaded->Bitmap.GetAlpha(0, 0), 128);
  EXPECT_EQ(loaded->Bitmap.GetAlpha(1, 0), 255);
  ASSERT_EQ(loaded->Params.COLORMAPCOUNT(), 2);
  EXPECT_EQ(loaded->Params.COLORMAP[0], (TRGB{0, 0, 255}));
  EXPECT_EQ(loaded->Params.COLORMAP[1], (TRGB{255, 0, 0}));

  auto native = Load(SmallPNG(8, 3, {kPLTE, {"tRNS", {0}}}), true);
  ASSERT_EQ(native->Bitmap.GetPixelFormat(), ie8p);
  EXPECT_EQ(native->Bitmap.GetPaletteLen(), 256);
  EXPECT_EQ(native->Bitmap.GetPaletteColor(2), (TRGB{7, 8, 9}));
  EXPECT_EQ(native->Bitmap.GetPaletteColor(3), (TRGB{}));

  // A record holding a palette from before loses it on a file without one.
  auto rgb = std::make_unique<TLoaded>();
  rgb->Params.COLORMAP.assign(5, TRGB{1, 2, 3});
  TMemoryStream stream(SmallPNG(8, 2));
  TIEProgressRecord progress;
  progress.AbortFlag = &rgb->Aborted;
  ReadPNGStream(stream, rgb->Bitmap, rgb->Params, progress, false);
  EXPECT_EQ(rgb->Params.COLORMAPCOUNT(), 0);
}

// Indexes beyond the palette (libpng lets them pass) make the file damaged, in either pixel format.
TEST(PNGRead, IndexesBeyondThePaletteAbort) {
  const Bytes file = MakePNG(2, 1, 8, 3, {{1, 3}}, {kPLTE});
  EXPECT_TRUE(Load(file)->Aborted);
  EXPECT_TRUE(Load(file, true)->Aborted);
  EXPECT_FALSE(Load(MakePNG(2, 1, 8, 3, {{1, 2}}, {kPLTE}), true)->Aborted);
}

// A header announcing more pixels than the stream's data could inflate to is
// refused before its buffer exists; a big image that deflate packed tightly
// still loads.
TEST(PNGRead, HeaderSizeIsWeighedAgainstTheDataThere) {
  const auto huge = Load(MakePNG(40000, 40000, 8, 2, {}));
  EXPECT_TRUE(huge->Aborted);
  EXPECT_EQ(huge->Bitmap.GetWidth(), 0);
  const auto packed = Load(MakePNG(5000, 5000, 8, 0, std::vector<Bytes>(5000, Bytes(5000, 7))));
  EXPECT_FALSE(packed->Aborted);
  EXPECT_EQ(packed->Bitmap.GetPixel_ie24RGB(4999, 4999).r, 7);
}

TEST(PNGRead, InterlacedFilesDecodeLikeTheirPlainTwins) {
  const fs::path dir = SuiteDir();
  if (dir.empty()) GTEST_SKIP() << "PngSuite (golang-1.19-src) missing";
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert missing";
  TempDir tmp;
  // ImageMagick rewrites each file interlaced in the same layout.
  const struct {
    const char* Name;
    const char* Defines;
  } cases[] = {
      {"basn3p01", "-define png:bit-depth=1 -define png:color-type=3"},
      {"basn3p04", "-define png:bit-depth=4 -define png:color-type=3"},
      {"basn6a08", "-define png:color-type=6"},
      {"basn0g16", "-define png:bit-depth=16 -define png:color-type=0"},
      {"basn6a16", "-define png:bit-depth=16 -define png:color-type=6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path plain = dir / "pngsuite" / (std::string(c.Name) + ".png");
    const fs::path interlaced = tmp.File(std::string(c.Name) + ".png");
    ASSERT_EQ(RunQuiet("convert '" + plain.string() + "' -interlace PNG " + c.Defines + " '" + interlaced.string() + "'"), 0);
    const Bytes file = ReadWholeFile<Bytes>(interlaced);
    ASSERT_EQ(file[28], 1) << "not interlaced";
    for (const bool native : {false, true}) {
      auto a = Load(ReadWholeFile<Bytes>(plain), native);
      auto b = Load(file, native);
      ASSERT_FALSE(b->Aborted);
      EXPECT_TRUE(b->Params.PNG_INTERLACED);
      EXPECT_EQ(b->Bitmap.GetPixelFormat(), a->Bitmap.GetPixelFormat());
      EXPECT_EQ(FirstDifference(RGBA16(b->Bitmap), RGBA16(a->Bitmap), true), -1) << native;
      // The passes' opacities count: the channel is not taken for opaque, or a writer would drop it.
      ASSERT_EQ(b->Bitmap.HasAlphaChannel(), a->Bitmap.HasAlphaChannel());
      if (a->Bitmap.HasAlphaChannel()) {
        EXPECT_EQ(b->Bitmap.GetAlphaChannel()->GetFull(), a->Bitmap.GetAlphaChannel()->GetFull()) << native;
      }
    }
  }
}

TEST(PNGRead, ResolutionComesFromPHYsInMetresOnly) {
  const auto phys = [](uint32_t x, uint32_t y, uint8_t unit) {
    Bytes d;
    PutBE32(d, x);
    PutBE32(d, y);
    d.push_back(unit);
    return TChunkSpec{"pHYs", d};
  };
  const struct {
    std::vector<TChunkSpec> Chunks;
    int X, Y;
  } cases[] = {
      {{phys(2835, 5906, 1)}, 72, 150},
      {{phys(3937, 3937, 1)}, 100, 100},  // 99.9998 rounds to 100
      {{phys(2835, 2835, 0)}, IEDefaultDPIX, IEDefaultDPIY},  // aspect only
      {{}, IEDefaultDPIX, IEDefaultDPIY},
  };
  for (const auto& c : cases) {
    auto loaded = Load(SmallPNG(8, 2, c.Chunks));
    EXPECT_EQ(loaded->Params.DPIX, c.X);
    EXPECT_EQ(loaded->Params.DPIY, c.Y);
  }
}

TEST(PNGRead, BackgroundIsEightBitColour) {
  const struct {
    const char* Name;
    Bytes File;
    TRGB Expected;
  } cases[] = {
      {"gray 8", SmallPNG(8, 0, {{"bKGD", BE16s({200})}}), {200, 200, 200}},
      {"gray 1", SmallPNG(1, 0, {{"bKGD", BE16s({1})}}), {255, 255, 255}},
      {"gray 4", SmallPNG(4, 0, {{"bKGD", BE16s({5})}}), {85, 85, 85}},
      {"gray 16", SmallPNG(16, 0, {{"bKGD", BE16s({0x12EF})}}), {0x12, 0x12, 0x12}},
      {"RGB 8", SmallPNG(8, 2, {{"bKGD", BE16s({10, 20, 30})}}), {30, 20, 10}},
      {"RGB 16", SmallPNG(16, 6, {{"bKGD", BE16s({0x1234, 0x56FF, 0x9ABC})}}), {0x9A, 0x56, 0x12}},
      {"palette", SmallPNG(8, 3, {kPLTE, {"bKGD", {2}}}), {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto loaded = Load(c.File, false, true);
    EXPECT_EQ(loaded->Params.PNG_BACKGROUND, c.Expected);
  }
}

TEST(PNGRead, TextsBeforeTheImageDataInFileOrder) {
  Bytes compressed(64);
  uLongf size = compressed.size();
  const std::string deflated = "packed text";
  compress(compressed.data(), &size, reinterpret_cast<const Bytef*>(deflated.data()), deflated.size());
  compressed.resize(size);
  Bytes ztxt = {'Z', 0, 0};
  ztxt.insert(ztxt.end(), compressed.begin(), compressed.end());
  const std::string itxt("Title\0\0\0en\0Titel\0caf\xC3\xA9", 23);
  const Bytes file = SmallPNG(8, 2,
                              {{"tEXt", Bytes({'A', 'u', 't', 'h', 'o', 'r', 0, 'J', 0xE9})},
                               {"zTXt", ztxt},
                               {"iTXt", Bytes(itxt.begin(), itxt.end())}},
                              {{"tEXt", Bytes({'L', 'a', 't', 'e', 0, 'x'})}});
  auto loaded = Load(file);
  ASSERT_FALSE(loaded->Aborted);
  EXPECT_EQ(loaded->Params.PNG_TEXTKEYWORDS, (std::vector<std::string>{"Author", "Z", "Title"}));
  // Texts are the stored bytes: Latin-1 in tEXt and zTXt, UTF-8 in iTXt.
  EXPECT_EQ(loaded->Params.PNG_TEXTSTRINGS, (std::vector<std::string>{"J\xE9", "packed text", "caf\xC3\xA9"}));
}

TEST(PNGRead, ParametersOnlyLeavesTheBitmapAlone) {
  TLoaded target;
  target.Bitmap.Allocate(2, 3, ie8g);
  target.Bitmap.Fill(5);
  TMemoryStream stream(SmallPNG(8, 3, {kPLTE}));
  TIEProgressRecord progress;
  progress.AbortFlag = &target.Aborted;
  ReadPNGStream(stream, target.Bitmap, target.Params, progress, true);
  EXPECT_FALSE(target.Aborted);
  EXPECT_EQ(target.Bitmap.GetWidth(), 2);
  EXPECT_EQ(target.Bitmap.GetPixel_ie8(1, 2), 5);
  EXPECT_EQ(target.Params.WIDTH, 3);
  EXPECT_EQ(target.Params.COLORMAPCOUNT(), 3);
}

TEST(PNGRead, ReadsFromTheStreamPosition) {
  Bytes data = {'j', 'u', 'n', 'k'};
  const Bytes png = SmallPNG(8, 2);
  data.insert(data.end(), png.begin(), png.end());
  TMemoryStream stream(data);
  stream.Position(4);
  TLoaded target;
  TIEProgressRecord progress;
  progress.AbortFlag = &target.Aborted;
  ReadPNGStream(stream, target.Bitmap, target.Params, progress, false);
  EXPECT_FALSE(target.Aborted);
  EXPECT_EQ(target.Bitmap.GetPixel_ie24RGB(0, 0), (TRGB{87, 47, 7}));
}

// ---- the content test

TEST(PNGProbe, FourSignatureBytesDecideAndThePositionStays) {
  const struct {
    Bytes Data;
    bool Expected;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, true},
      {{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0}, true},  // the rest of the signature is not looked at
      {{0x89, 'P', 'N', 'G'}, true},
      {{0x89, 'P', 'N'}, false},
      {{0x89, 'P', 'N', 'g', 13, 10, 26, 10}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    Bytes data = {1, 2};
    data.insert(data.end(), c.Data.begin(), c.Data.end());
    TMemoryStream stream(data);
    stream.Position(2);
    EXPECT_EQ(IsPNGStream(stream), c.Expected) << c.Data.size();
    EXPECT_EQ(stream.Position(), 2);
  }
}

// ---- writing: chunks and options

namespace {

Bytes SaveWith(TIEBitmap& image, const std::function<void(TIOParamsVals&)>& set, TIEMask* mask = nullptr) {
  TIOParamsVals params;
  set(params);
  bool aborted = true;
  Bytes file = Save(image, params, mask, &aborted);
  EXPECT_FALSE(aborted);
  return file;
}

}  // namespace

TEST(PNGWriteChunks, ResolutionRoundTripsThroughPHYs) {
  auto image = SourceImage(ie24RGB, tcMany);
  const Bytes file = SaveWith(*image, [](TIOParamsVals& p) {
    p.SetDpiX(72);
    p.SetDpiY(300);
  });
  const auto phys = FindChunk(file, "pHYs");
  ASSERT_TRUE(phys.has_value());
  EXPECT_EQ(GetBE32(&phys->at(0)), 2835u);
  EXPECT_EQ(GetBE32(&phys->at(4)), 11811u);
  EXPECT_EQ(phys->at(8), 1);
  auto loaded = Load(file);
  EXPECT_EQ(loaded->Params.DPIX, 72);
  EXPECT_EQ(loaded->Params.DPIY, 300);
  // No resolution, no pHYs.
  EXPECT_FALSE(FindChunk(SaveWith(*image, [](TIOParamsVals&) {}), "pHYs"));
}

TEST(PNGWriteChunks, FilterAndCompressionLevelReachZlib) {
  auto image = SourceImage(ie24RGB, tcMany);
  const struct {
    int Filter, Level;
    int RowFilter;  // filter byte of every row
    int FLevel;     // zlib header's level field
  } cases[] = {
      {0, 0, 0, 0}, {1, 5, 1, 1}, {2, 9, 4, 3}, {2, 12, 4, 3} /* held at 9 */, {2, -3, 4, 0} /* held at 0 */,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Filter << " " << c.Level);
    const Bytes file = SaveWith(*image, [&](TIOParamsVals& p) {
      p.PNG_FILTER = static_cast<uint8_t>(c.Filter);
      p.PNG_COMPRESSION = c.Level;
    });
    const Bytes raw = InflatedIDAT(file);
    ASSERT_EQ(raw.size(), static_cast<size_t>(kH) * (kW * 3 + 1));
    for (int y = 0; y < kH; ++y) EXPECT_EQ(raw[static_cast<size_t>(y) * (kW * 3 + 1)], c.RowFilter) << y;
    EXPECT_EQ(JoinedIDAT(file)[1] >> 6, c.FLevel);
  }
}

namespace {
// Four cores for the workers while it lives, whatever this machine has.
struct TFourCores {
  TIECoreCountQuery Previous = IESetCoreCountQuery([] { return 4; });
  TFourCores() { IEResetCoreCount(); }
  ~TFourCores() {
    IESetCoreCountQuery(Previous);
    IEResetCoreCount();
  }
};
}  // namespace

// Rows without filter and interlace are coded in one piece (libdeflate) at
// levels 1 to 9, through libpng's zlib stream otherwise: in every layout the
// image data holds the same rows either way, the level asked is in the zlib
// header, and the file ends with IEND after the image data.
TEST(PNGWriteChunks, RowsCodedAtOnceAreThoseOfLibpngsStream) {
  for (const TWriteCase& c : kWriteCases) {
    if (c.Interlaced) continue;
    SCOPED_TRACE(c.Name);
    auto image = SourceImage(c.Format, c.Colors);
    auto mask = c.Mask ? SourceMask(c.Mask == mkGraded) : nullptr;
    const auto save = [&](int level) {
      return SaveWith(
          *image,
          [&](TIOParamsVals& p) {
            p.SAMPLESPERPIXEL = c.Samples;
            p.BITSPERSAMPLE = c.Bits;
            p.PNG_COMPRESSION = level;
          },
          mask.get());
    };
    const Bytes streamed = save(0);
    const Bytes streamedRows = InflatedIDAT(streamed);
    ASSERT_FALSE(streamedRows.empty());
    for (const auto& [level, flevel] : {std::pair{1, 0}, std::pair{6, 2}, std::pair{9, 3}}) {
      const Bytes file = save(level);
      EXPECT_EQ(InflatedIDAT(file), streamedRows) << level;
      EXPECT_EQ(JoinedIDAT(file)[1] >> 6, flevel) << level;
      ASSERT_GE(file.size(), 12u);
      EXPECT_EQ(Bytes(file.end() - 12, file.end()), Bytes(streamed.end() - 12, streamed.end())) << "IEND";
    }
  }
}

// Saving with the bitmap's own alpha channel reads it where it is: in every
// layout, with graded, two-level and opaque channels, the file is the one
// written with a copy of the channel as the mask.
TEST(PNGWriteChunks, TheBitmapsAlphaChannelWritesAsItsCopyInAMask) {
  for (const TWriteCase& c : kWriteCases) {
    for (const int opacity : {int(mkGraded), int(mkBinary), int(mkNone)}) {
      SCOPED_TRACE(::testing::Message() << c.Name << ", opacity " << opacity);
      auto image = SourceImage(c.Format, c.Colors);
      TIEBitmap& channel = *image->GetAlphaChannel();
      if (opacity != mkNone) {
        const auto mask = SourceMask(opacity == mkGraded);
        for (int y = 0; y < kH; ++y) std::memcpy(channel.GetScanline(y), mask->GetScanline(y), kW);
        channel.SetFull(false);
      }
      TIOParamsVals params;
      params.SAMPLESPERPIXEL = c.Samples;
      params.BITSPERSAMPLE = c.Bits;
      params.PNG_INTERLACED = c.Interlaced;
      TIEMask copy;
      channel.CopyToTIEMask(copy);
      bool aborted = true;
      const Bytes expected = Save(*image, params, &copy, &aborted);
      ASSERT_FALSE(aborted);
      bool flag = false;
      TMemoryStream stream;
      TIEProgressRecord progress;
      progress.AbortFlag = &flag;
      WritePNGStreamWithAlpha(stream, *image, params, progress);
      EXPECT_FALSE(flag);
      EXPECT_TRUE(stream.TakeBytes() == expected);
    }
  }
}

// A picture whose rows span the pieces coded on the workers (stretches of
// noise that codes as stored blocks, of gradients, of nearly one colour;
// the pieces end in each of them, where their last blocks end anywhere in a
// byte) gives one zlib stream that holds
// exactly the rows of libpng's own, ends where its check value says, and
// reads back in zlib, in our reader, pngcheck and ImageMagick with the
// picture's pixels.
TEST(PNGWriteChunks, RowsCodedInPiecesOnTheWorkersMakeOneStream) {
  constexpr int w = 1500, h = 4000;  // 18 MB of rows: pieces on four cores, a few rounds of them
  const TFourCores fourCores;  // whatever this machine has
  TIEBitmap image(w, h, ie24RGB);
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int i = 0; i < 3 * w; ++i)
      row[i] = static_cast<uint8_t>(y % 700 < 100 ? rng() : y % 700 < 400 ? (i + y) / 7 : 90 + rng() % 3);
  }
  const auto save = [&](int level) { return SaveWith(image, [&](TIOParamsVals& p) { p.PNG_COMPRESSION = level; }); };
  const Bytes streamed = save(0), file = save(6);
  const Bytes rows = InflatedIDAT(file);
  ASSERT_EQ(rows.size(), static_cast<size_t>(h) * (3 * w + 1));
  EXPECT_TRUE(rows == InflatedIDAT(streamed));
  const Bytes joined = JoinedIDAT(file);
  EXPECT_EQ(GetBE32(&joined[joined.size() - 4]), static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), rows.data(),
                                                                                   static_cast<uInt>(rows.size()))));
  auto loaded = Load(file);
  ASSERT_FALSE(loaded->Aborted);
  EXPECT_TRUE(IESameBitmaps(loaded->Bitmap, image));
  TempDir dir;
  const fs::path path = dir.File("pieces.png");
  WriteFile(path, file);
  if (HaveTool("pngcheck")) {
    const std::string report = RunOutput("pngcheck '" + path.string() + "'", true);
    EXPECT_NE(report.find("OK:"), std::string::npos) << report;
  }
  if (ReadBackByOutsideTools() && HaveConvert()) {
    const fs::path other = dir.File("streamed.png");
    WriteFile(other, streamed);
    const auto blocks = MagickRGBA16({path, other});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(blocks[0].empty());
    EXPECT_TRUE(blocks[0] == blocks[1]);
  }
}

// The rows of a large picture and their coding take their memory in huge
// pages where the system gives them for the asking: saving a 48 MB picture
// faults in far fewer pages than the 11 700 of 4 KiB its rows fill (each
// fault costs more processor time than copying the page's rows).
TEST(PNGWriteChunks, RowsCodedInPiecesFaultInHugePages) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' allocator and shadow memory fault pages of their own";
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(setting, modes);
  if (modes.empty() || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "no transparent huge pages on this system: '" << modes << "'";
  constexpr int w = 4000, h = 4000;
  const TFourCores fourCores;
  TIEBitmap image(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) std::memset(image.GetScanline(y), y / 16, 3 * w);  // codes to a few KB
  // Faults where the system had no huge page at hand (counted for every process).
  const auto fallbacks = [] {
    std::ifstream vmstat("/proc/vmstat");
    std::string name;
    long long count = 0;
    while (vmstat >> name >> count)
      if (name == "thp_fault_fallback") return count;
    return -1LL;
  };
  const long long fallbacksBefore = fallbacks();
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const Bytes file = SaveWith(image, [](TIOParamsVals& p) { p.PNG_COMPRESSION = 1; });
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(InflatedIDAT(file).size(), static_cast<size_t>(h) * (3 * w + 1));
  if (fallbacksBefore < 0 || fallbacks() != fallbacksBefore)
    GTEST_SKIP() << "the system had no huge pages to give meanwhile (thp_fault_fallback)";
  const long rowPages = long{h} * (3 * w + 1) / 4096;
  EXPECT_LT(after.ru_minflt - before.ru_minflt, rowPages / 4);
}

// Pieces of any size (made small here) slide over the rows a window at a
// time: pieces that end inside a row, on a row's end, pieces shorter than a
// row, fewer pieces than workers and a last piece of a few bytes each give one zlib stream holding exactly the rows of
// libpng's own with its check value, which our reader, pngcheck and
// ImageMagick read with the picture's pixels.
TEST(PNGWriteChunks, RowsCodedAWindowAtATimeMakeOneStream) {
  const TFourCores fourCores;
  struct TCase {
    const char* Name;
    int W, H;
    TIEPixelFormat Format;
    size_t Piece;
  } cases[] = {
      {"pieces end inside rows", 700, 500, ie24RGB, 1 << 16},
      {"pieces end on rows' ends", 700, 500, ie24RGB, 2101 * 40},
      {"pieces shorter than a row", 700, 60, ie24RGB, 1000},
      {"two pieces on four workers", 700, 500, ie24RGB, 1 << 20},
      {"a last piece of three bytes", 700, 500, ie24RGB, 150071},
      {"gray rows", 999, 701, ie8g, 1 << 15},
  };
  bool outsideChecked = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image(c.W, c.H, c.Format);
    std::mt19937 rng(11);
    for (int y = 0; y < c.H; ++y) {
      uint8_t* row = image.GetScanline(y);
      for (int64_t i = 0; i < image.GetRowLen(); ++i)
        row[i] = static_cast<uint8_t>(y % 90 < 20 ? rng() : y % 90 < 60 ? (i + y) / 5 : 40 + rng() % 4);
    }
    const auto save = [&](int level) {
      return SaveWith(image, [&](TIOParamsVals& p) {
        p.PNG_COMPRESSION = level;
        p.SAMPLESPERPIXEL = c.Format == ie8g ? 1 : 3;
      });
    };
    const Bytes streamed = save(0);
    const size_t previous = PNGSetPieceBytes(c.Piece);
    const Bytes file = save(6);
    PNGSetPieceBytes(previous);
    const Bytes rows = InflatedIDAT(file);
    const size_t line = static_cast<size_t>(image.GetBitCount() / 8 * c.W + 1);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.H) * line);
    ASSERT_GT(rows.size(), c.Piece);  // coded in pieces
    EXPECT_TRUE(rows == InflatedIDAT(streamed));
    const Bytes joined = JoinedIDAT(file);
    EXPECT_EQ(GetBE32(&joined[joined.size() - 4]),
              static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()))));
    auto loaded = Load(file), loadedStreamed = Load(streamed);
    ASSERT_FALSE(loaded->Aborted);
    EXPECT_TRUE(IESameBitmaps(loaded->Bitmap, loadedStreamed->Bitmap));
    if (c.Format == ie24RGB) {
      EXPECT_TRUE(IESameBitmaps(loaded->Bitmap, image));
    }
    if (!HaveTool("pngcheck") || !ReadBackByOutsideTools() || !HaveConvert()) {
      outsideChecked = false;
      continue;
    }
    TempDir dir;
    const fs::path path = dir.File("rounds.png"), other = dir.File("streamed.png");
    WriteFile(path, file);
    WriteFile(other, streamed);
    const std::string report = RunOutput("pngcheck '" + path.string() + "'", true);
    EXPECT_NE(report.find("OK:"), std::string::npos) << report;
    const auto blocks = MagickRGBA16({path, other});
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(blocks[0].empty());
    EXPECT_TRUE(blocks[0] == blocks[1]);
  }
  if (!outsideChecked) GTEST_SKIP() << "pngcheck or ImageMagick missing, or a sanitized run: files not read back by them";
}

// Where zlib's inflate, going block by block, finds a raw deflate stream's
// last block and the end of its end-of-block code; false when it does not
// end there.
bool ZlibFinalBlockBits(const Bytes& coded, uint64_t& finalStart, uint64_t& end) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<uint8_t> scratch(1 << 16);
  z.next_in = const_cast<uint8_t*>(coded.data());
  z.avail_in = static_cast<uInt>(coded.size());
  uint64_t boundary = 0;
  bool finalEnded = false, ended = false;
  for (;;) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    const int result = inflate(&z, Z_BLOCK);
    if (result == Z_STREAM_END) {
      ended = finalEnded;
      break;
    }
    if (result != Z_OK && !(result == Z_BUF_ERROR && z.avail_in > 0)) break;
    const uint64_t at = (coded.size() - z.avail_in) * uint64_t{8} - static_cast<uint64_t>(z.data_type & 63);
    if ((z.data_type & (128 | 64)) == 128) boundary = at;
    if ((z.data_type & (128 | 64)) == (128 | 64)) finalStart = boundary, end = at, finalEnded = true;
  }
  inflateEnd(&z);
  return ended;
}

// A raw deflate stream of data by zlib at level with strategy, flushed whole
// every flushEvery bytes (0: never).
Bytes RawDeflate(const Bytes& data, int level, int strategy, size_t flushEvery = 0) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64 * (data.size() / std::max<size_t>(flushEvery, 1) + 1));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  do {
    const size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
    z.next_in = const_cast<uint8_t*>(data.data() + at);
    z.avail_in = static_cast<uInt>(n);
    at += n;
    EXPECT_NE(deflate(&z, at == data.size() ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
  } while (at < data.size());
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The joins of the pieces walk each piece's blocks to its last one: for
// every kind of block (stored, fixed and dynamic codes, codes longer than
// ten bits, empty stored blocks of flushes, many blocks) the walk finds the
// bits zlib's inflate finds, and a stream cut short or of a block type no
// stream has is refused, as there.
TEST(PNGDeflateBlocks, FinalBlockFoundWhereZlibFindsIt) {
  std::mt19937 rng(5);
  Bytes noise(200000), text(300000), skewed(400000), tiny = {'p', 'n', 'g'};
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("deflate blocks "[i % 15] + (i / 4096) % 3);
  // Byte b about twice as often as b + 1: codes of up to 15 bits.
  for (uint8_t& b : skewed) b = static_cast<uint8_t>(std::min(std::countr_zero(static_cast<uint32_t>(rng()) | 1u << 30), 29));
  const struct {
    const char* Name;
    Bytes Coded;
  } cases[] = {
      {"stored", RawDeflate(noise, 0, Z_DEFAULT_STRATEGY)},
      {"noise coded, stored blocks", RawDeflate(noise, 6, Z_DEFAULT_STRATEGY)},
      {"fixed codes", RawDeflate(text, 6, Z_FIXED)},
      {"dynamic codes, many blocks", RawDeflate(text, 9, Z_DEFAULT_STRATEGY, 5000)},
      {"long codes", RawDeflate(skewed, 6, Z_HUFFMAN_ONLY)},
      {"long codes and matches", RawDeflate(skewed, 1, Z_DEFAULT_STRATEGY, 70000)},
      {"tiny", RawDeflate(tiny, 6, Z_DEFAULT_STRATEGY)},
      {"nothing", RawDeflate({}, 6, Z_DEFAULT_STRATEGY)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint64_t start = 0, end = 0, zStart = 0, zEnd = 0;
    ASSERT_TRUE(ZlibFinalBlockBits(c.Coded, zStart, zEnd));
    ASSERT_TRUE(DeflateFinalBlockBits(c.Coded.data(), c.Coded.size(), start, end));
    EXPECT_EQ(start, zStart);
    EXPECT_EQ(end, zEnd);
    for (const size_t cut : {c.Coded.size() / 2, c.Coded.size() - 1}) {
      EXPECT_FALSE(DeflateFinalBlockBits(c.Coded.data(), cut, start, end)) << cut;
    }
  }
  const uint8_t reserved[] = {0x07, 0, 0, 0};  // final block of type 3
  uint64_t start = 0, end = 0;
  EXPECT_FALSE(DeflateFinalBlockBits(reserved, sizeof reserved, start, end));
  // A bit flipped anywhere in a stream of dynamic codes (a header's lengths,
  // a code, a stored block's length): where zlib still finds an end the walk
  // finds the same; elsewhere it stays within the stream's bytes.
  const Bytes dynamic = RawDeflate(text, 6, Z_DEFAULT_STRATEGY, 20000);
  int zlibEnded = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes spoilt = dynamic;
    const size_t bit = rng() % (spoilt.size() * 8);
    spoilt[bit / 8] = static_cast<uint8_t>(spoilt[bit / 8] ^ 1u << (bit % 8));
    uint64_t zStart = 0, zEnd = 0;
    const bool walked = DeflateFinalBlockBits(spoilt.data(), spoilt.size(), start, end);
    if (!ZlibFinalBlockBits(spoilt, zStart, zEnd)) continue;
    ++zlibEnded;
    EXPECT_TRUE(walked) << bit;
    EXPECT_EQ(start, zStart) << bit;
    EXPECT_EQ(end, zEnd) << bit;
  }
  EXPECT_GT(zlibEnded, 0);
}

TEST(PNGWriteChunks, TextsAreWrittenInOrderAsUncompressedText) {
  auto image = SourceImage(ie24RGB, tcMany);
  const Bytes file = SaveWith(*image, [](TIOParamsVals& p) {
    p.PNG_TEXTKEYWORDS = {"Title", "", "Comment", "Unpaired"};
    p.PNG_TEXTSTRINGS = {"A title", "no keyword: left out", "caf\xE9"};
  });
  std::vector<std::string> texts;
  for (const auto& c : Chunks(file))
    if (c.Type == "tEXt") texts.emplace_back(c.Data.begin(), c.Data.end());
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("Title\0A title", 13), std::string("Comment\0caf\xE9", 12)}));
  auto loaded = Load(file);
  EXPECT_EQ(loaded->Params.PNG_TEXTKEYWORDS, (std::vector<std::string>{"Title", "Comment"}));
  EXPECT_EQ(loaded->Params.PNG_TEXTSTRINGS, (std::vector<std::string>{"A title", "caf\xE9"}));
}

TEST(PNGWriteChunks, BackgroundInEachLayout) {
  const TRGB bg{30, 20, 200};  // blue 30, green 20, red 200
  auto colors = SourceImage(ie24RGB, tcMany);
  colors->SetPixel_ie24RGB(0, 0, bg);  // so that the palette holds it
  auto wide = SourceImage(ieRGB48, tcMany);
  auto gray = SourceImage(ie8g, tcMany);
  auto mask = SourceMask(false);
  const struct {
    const char* Name;
    TIEBitmap* Image;
    int Samples, Bits;
    bool Mask;
    Bytes Expected;
  } cases[] = {
      {"RGB", colors.get(), 3, 8, false, BE16s({200, 20, 30})},
      {"RGB 48", wide.get(), 3, 8, false, BE16s({200 * 257, 20 * 257, 30 * 257})},
      {"gray", gray.get(), 1, 8, false, BE16s({IEGrayLevel(bg)})},
      {"gray 16", gray.get(), 1, 16, false, BE16s({IEGrayLevel(bg) * 257})},
      {"1-bit", gray.get(), 1, 1, false, BE16s({0})},
      {"palette with mask", colors.get(), 1, 8, true, {0}},  // a binary mask
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = SaveWith(
        *c.Image,
        [&](TIOParamsVals& p) {
          p.SAMPLESPERPIXEL = c.Samples;
          p.BITSPERSAMPLE = c.Bits;
          p.PNG_BACKGROUND = bg;
        },
        c.Mask ? mask.get() : nullptr);
    EXPECT_EQ(FindChunk(file, "bKGD"), c.Expected);
    const auto level = static_cast<uint8_t>(IEGrayLevel(bg));
    const TRGB readBack = c.Bits == 1 ? TRGB{} : c.Samples == 1 && !c.Mask ? TRGB{level, level, level} : bg;
    EXPECT_EQ(Load(file, false, true)->Params.PNG_BACKGROUND, readBack);
  }
  // A palette without transparency names the background's entry.
  const Bytes file = SaveWith(*colors, [&](TIOParamsVals& p) {
    p.SAMPLESPERPIXEL = 1;
    p.PNG_BACKGROUND = bg;
  });
  const int index = FindChunk(file, "bKGD").value().at(0);
  const Bytes plte = FindChunk(file, "PLTE").value();
  EXPECT_EQ(Bytes(plte.begin() + 3 * index, plte.begin() + 3 * index + 3), (Bytes{200, 20, 30}));
}

TEST(PNGWriteChunks, MaskedPaletteIsTheBackgroundAtTransparentZeroThenTheColours) {
  auto image = SourceImage(ie24RGB, tcMany);
  auto mask = SourceMask(false);
  const Bytes file = SaveWith(
      *image,
      [](TIOParamsVals& p) {
        p.SAMPLESPERPIXEL = 1;
        p.PNG_BACKGROUND = TRGB{3, 2, 1};
      },
      mask.get());
  const Bytes plte = FindChunk(file, "PLTE").value();
  ASSERT_EQ(plte.size(), 768u);
  EXPECT_EQ(Bytes(plte.begin(), plte.begin() + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(FindChunk(file, "tRNS"), Bytes{0});
  // Opaque pixels never use entry 0; the others all do.
  const Bytes raw = InflatedIDAT(file);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      EXPECT_EQ(raw[static_cast<size_t>(y) * (kW + 1) + 1 + x] == 0, mask->GetPixel(x, y) != 255) << x << "," << y;
}

TEST(PNGWriteChunks, GrayImagesSavedAsOneSampleGetNoPalette) {
  auto image = SourceImage(ie24RGB, tcGray);
  const Bytes file = SaveWith(*image, [](TIOParamsVals& p) { p.SAMPLESPERPIXEL = 1; });
  EXPECT_EQ(file[25], 0);
  EXPECT_FALSE(FindChunk(file, "PLTE"));
}

// Eight-bit gray levels asked for at 16 bits are written v x 257 (0x09 as
// 0x0909), the scale that takes 255 to 65535: peers that bring 16-bit samples
// back to 8 bits read the levels written. A high byte followed by a zero byte
// (0xFF00 for white) comes back from ImageMagick one level darker.
TEST(PNGWriteChunks, EightBitLevelsAtSixteenBitsScaleBy257) {
  TIEBitmap ramp(256, 1, ie8g);
  for (int x = 0; x < 256; ++x) ramp.SetPixel_ie8(x, 0, static_cast<uint8_t>(x));
  const Bytes file = SaveWith(ramp, [](TIOParamsVals& p) {
    p.SAMPLESPERPIXEL = 1;
    p.BITSPERSAMPLE = 16;
  });
  ASSERT_EQ(file[24], 16);
  ASSERT_EQ(file[25], 0);
  const Bytes raw = InflatedIDAT(file);
  ASSERT_EQ(raw.size(), 1u + 512);
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(raw[1 + 2 * x], x);
    EXPECT_EQ(raw[2 + 2 * x], x);
  }
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert missing";
  TempDir dir;
  const fs::path path = dir.File("ramp.png");
  WriteFile(path, file);
  const std::string levels = RunOutput("convert '" + path.string() + "' -depth 8 gray:-");
  ASSERT_EQ(levels.size(), 256u);
  for (int x = 0; x < 256; ++x) EXPECT_EQ(static_cast<uint8_t>(levels[x]), x);
}

// ---- writing failures

TEST(PNGWriteFailure, LibpngErrorsRaiseInvalidGraphic) {
  TIEBitmap tooWide(1000001, 1, ie1g);  // beyond libpng's width limit
  TIOParamsVals params;
  params.SAMPLESPERPIXEL = 1;
  params.BITSPERSAMPLE = 1;
  bool aborted = false;
  try {
    Save(tooWide, params, nullptr, &aborted);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Error on creating PNG");
  }
}

namespace {

// Takes the first Capacity bytes, then refuses.
class TShortStream : public TMemoryStream {
public:
  explicit TShortStream(int64_t capacity) : Capacity(capacity) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(Capacity - Size(), 0, count);
    return TMemoryStream::Write(buffer, n);
  }
  int64_t Capacity;
};

}  // namespace

TEST(PNGWriteFailure, AShortWriteSetsTheAbortFlagAndStops) {
  TIEBitmap image(256, 128, ie24RGB);  // larger than libpng's output buffer
  image.Fill(0);
  TIOParamsVals params;
  params.PNG_COMPRESSION = 0;
  TShortStream stream(200);
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  int rows = 0;
  progress.Callback = [&](TObject*, int) { ++rows; };
  WritePNGStream(stream, image, params, progress, nullptr);
  EXPECT_TRUE(aborted);
  EXPECT_LT(rows, 128);
  EXPECT_EQ(stream.Size(), 200);
}

// Setting the abort flag from the progress handler stops a load or a save at
// the row that reported 50 percent; the flag stays set.
TEST(PNGProgress, AbortAtHalfStopsWithinOneRow) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    auto image = SourceImage(ie24RGB, tcMany);
    auto mask = SourceMask();
    TIOParamsVals params;
    params.PNG_INTERLACED = interlaced;
    const Bytes file = Save(*image, params, mask.get());
    const int units = kH * (interlaced ? 7 : 1);

    for (const bool saving : {false, true}) {
      SCOPED_TRACE(saving ? "save" : "load");
      bool aborted = false;
      TIEProgressRecord progress;
      progress.AbortFlag = &aborted;
      std::vector<int> reports;
      progress.Callback = [&](TObject*, int percent) {
        reports.push_back(percent);
        if (percent >= 50) aborted = true;
      };
      TMemoryStream out;
      TIOParamsVals p;
      p.PNG_INTERLACED = interlaced;
      TIEBitmap target;
      if (saving) {
        WritePNGStream(out, *image, p, progress, mask.get());
      } else {
        TMemoryStream in(file);
        ReadPNGStream(in, target, p, progress, false);
      }
      EXPECT_TRUE(aborted);
      ASSERT_FALSE(reports.empty());
      EXPECT_GE(reports.back(), 50);
      EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](int r) { return r >= 50; }), 1);
      int half = 1;  // the first unit that reports 50
      while (std::nearbyint(half * 100.0 / units) < 50) ++half;
      EXPECT_EQ(progress.Counter, half);
      if (saving) {
        EXPECT_FALSE(FindChunk(out.TakeBytes(), "IEND"));
      }
    }
  }
}

TEST(PNGProgress, ReportsReachOneHundred) {
  auto image = SourceImage(ie24RGB, tcMany);
  TIOParamsVals params;
  const Bytes file = Save(*image, params);
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  std::vector<int> reports;
  progress.Callback = [&](TObject*, int percent) { reports.push_back(percent); };
  TMemoryStream in(file);
  TIEBitmap target;
  ReadPNGStream(in, target, params, progress, false);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());  // only changes are reported
  EXPECT_EQ(reports.back(), 100);
}

// ---- colour profiles

namespace {

const char* kAdobeRGB = "/usr/share/color/icc/ghostscript/a98.icc";
const char* kGrayProfile = "/usr/share/color/icc/ghostscript/sgray.icc";

// iCCP: name, compression method 0, the zlib-compressed profile.
TChunkSpec ICCPChunk(const Bytes& profile) {
  Bytes packed(compressBound(profile.size()));
  uLongf size = packed.size();
  compress(packed.data(), &size, profile.data(), profile.size());
  packed.resize(size);
  Bytes data = {'I', 'C', 'C', 0, 0};
  data.insert(data.end(), packed.begin(), packed.end());
  return {"iCCP", data};
}

// The profile a file carries, inflated.
Bytes FileProfile(const Bytes& file) {
  const auto iccp = FindChunk(file, "iCCP");
  if (!iccp) return {};
  const size_t start = std::find(iccp->begin(), iccp->end(), 0) - iccp->begin() + 2;
  Bytes out(1 << 20);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, iccp->data() + start, iccp->size() - start) != Z_OK) return {};
  out.resize(size);
  return out;
}

class PNGProfile : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kAdobeRGB)) GTEST_SKIP() << "Ghostscript's ICC profiles missing";
    Profile = ReadWholeFile<Bytes>(kAdobeRGB);
    // Saturated colours, which Adobe RGB and sRGB place differently.
    File = MakePNG(2, 1, 8, 2, {{200, 30, 40, 20, 180, 60}}, {ICCPChunk(Profile)});
  }
  void TearDown() override { IEColorManagementOn = false; }
  Bytes Profile, File;
};

}  // namespace

TEST_F(PNGProfile, KeptUnappliedAndWrittenBackWithoutColourManagement) {
  auto loaded = Load(File);
  ASSERT_FALSE(loaded->Aborted);
  ASSERT_TRUE(loaded->Params.ICC_INPUT);
  const TIEICC& icc = *loaded->Params.ICC_INPUT;
  EXPECT_EQ(Bytes(icc.GetRaw(), icc.GetRaw() + icc.GetRawLength()), Profile);
  EXPECT_FALSE(icc.GetApplied());
  EXPECT_EQ(loaded->Bitmap.GetPixel_ie24RGB(0, 0), (TRGB{40, 30, 200}));
  EXPECT_EQ(FileProfile(Save(loaded->Bitmap, loaded->Params)), Profile);
}

// The colours are converted alike in a plain and in an interlaced file, whose
// rows are complete only in the last pass.
TEST_F(PNGProfile, AppliedWithColourManagementAndThenNotWritten) {
  auto twin = Load(File);
  ASSERT_FALSE(twin->Aborted);
  twin->Params.PNG_INTERLACED = true;
  const Bytes interlaced = Save(twin->Bitmap, twin->Params);
  ASSERT_EQ(FindChunk(interlaced, "IHDR")->at(12), 1);  // Adam7
  ASSERT_EQ(FileProfile(interlaced), Profile);
  // What the profile gives for these colours in the output (sRGB) profile.
  TIEICC input, output;
  input.LoadFromBuffer(Profile.data(), static_cast<int64_t>(Profile.size()));
  output.LoadSRGB();
  TRGB source[2] = {{40, 30, 200}, {60, 180, 20}}, expected[2];
  ASSERT_TRUE(input.TransformPixels(output, 1, 1, 0, 0, source, expected, 2));
  EXPECT_NE(expected[0], source[0]);
  IEColorManagementOn = true;
  for (const Bytes* file : {static_cast<const Bytes*>(&File), &interlaced}) {
    SCOPED_TRACE(file == &File ? "plain" : "interlaced");
    auto loaded = Load(*file);
    ASSERT_FALSE(loaded->Aborted);
    EXPECT_EQ(loaded->Bitmap.GetPixel_ie24RGB(0, 0), expected[0]);
    EXPECT_EQ(loaded->Bitmap.GetPixel_ie24RGB(1, 0), expected[1]);
    EXPECT_TRUE(loaded->Params.ICC_INPUT->GetApplied());
    EXPECT_TRUE(FileProfile(Save(loaded->Bitmap, loaded->Params)).empty());
  }
}

TEST_F(PNGProfile, AProfileOfTheWrongColourSpaceOrDamagedIsLeftOut) {
  if (!fs::exists(kGrayProfile)) GTEST_SKIP() << "gray profile missing";
  auto image = SourceImage(ie24RGB, tcMany);
  TIOParamsVals params;
  const Bytes damaged(300, 7);
  params.GetInputICCProfile()->LoadFromBuffer(damaged.data(), static_cast<int64_t>(damaged.size()));
  EXPECT_FALSE(FindChunk(Save(*image, params), "iCCP"));
  const Bytes gray = ReadWholeFile<Bytes>(kGrayProfile);
  params.GetInputICCProfile()->LoadFromBuffer(gray.data(), static_cast<int64_t>(gray.size()));
  bool aborted = true;
  const Bytes file = Save(*image, params, nullptr, &aborted);
  EXPECT_FALSE(aborted);
  EXPECT_FALSE(FindChunk(file, "iCCP"));
  params.SAMPLESPERPIXEL = 1;
  auto grayImage = SourceImage(ie8g, tcMany);
  EXPECT_EQ(FileProfile(Save(*grayImage, params)), gray);
}

// A chunk whose length runs past the end of the file fails when its header
// is read: libpng would first make room for up to 2 GB (a 3 KB file took
// 1.9 GB before failing).
TEST(PNGRead, ChunksLongerThanTheFileFailBeforeTheirRoomIsMade) {
  const Bytes good = SmallPNG(8, 2);
  ASSERT_FALSE(Load(good)->Aborted);
  for (const char* type : {"iTXt", "zTXt", "tEXt", "eXIf", "iCCP", "prVt", "IDAT"}) {
    SCOPED_TRACE(type);
    Bytes file(good.begin(), good.begin() + 33);  // signature and IHDR
    file.insert(file.end(), {0x7F, 0xFF, 0x00, 0x00});
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), 200, 'x');
    file.insert(file.end(), good.begin() + 33, good.end());
    EXPECT_TRUE(Load(file)->Aborted);
    if (SanitizedBuild()) continue;
    const TPeakMemory peak = MeasurePeakMemory([&] { return Load(file)->Aborted ? "aborted" : "read"; });
    ASSERT_TRUE(peak.Ran);
    EXPECT_LT(peak.Growth, int64_t{64} << 20);
  }
}

}  // namespace codecs_png_test
