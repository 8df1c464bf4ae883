// The JPEG picture of the MNG module: pass-by-pass decoding of progressive
// streams, 8-bit quantised output and its palettes, against libjpeg-turbo's
// own cjpeg and djpeg.
#include <gtest/gtest.h>

#include "ieimage/core/iesetup.h"
#include "pnmread.h"
#include "readers/jpegimage.h"
#include "readers/mngimage.h"
#include "readers_fixtures.h"
#include "tempdir.h"
#include "toolrun.h"

namespace readers_jpegimage_test {

namespace {

using namespace readers_test;

bool HaveJPEGTools() { return HaveTool("cjpeg") && HaveTool("djpeg"); }

std::string Q(const std::string& path) { return "'" + path + "'"; }

// The JPEG of a pattern picture made by cjpeg with the given options.
Bytes MakeJPEG(TempDir& dir, const std::string& options, int n = 3) {
  WriteNetpbm(dir.File("in.pnm"), Pattern(67, 45, n));
  EXPECT_TRUE(Succeeds("cjpeg " + options + " -outfile " + Q(dir.File("a.jpg")) + " " + Q(dir.File("in.pnm"))));
  return ReadFileBytes(dir.File("a.jpg"));
}

// djpeg's decode of the file with the given options, as RGB bytes.
Bytes DjpegRGB(TempDir& dir, const std::string& options) {
  TPnm pnm;
  EXPECT_TRUE(ReadPnm(RunOutput("djpeg " + options + " -pnm " + Q(dir.File("a.jpg"))), pnm));
  if (pnm.Kind == 6) return pnm.Data;
  Bytes rgb;
  for (uint8_t v : pnm.Data) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

int DjpegScanCount(TempDir& dir) {
  const std::string trace = RunOutput("djpeg -verbose -verbose " + Q(dir.File("a.jpg")) + " 2>&1 >/dev/null");
  int count = 0;
  for (size_t at = trace.find("Start Of Scan"); at != std::string::npos; at = trace.find("Start Of Scan", at + 1))
    ++count;
  return count;
}

void Load(TJPEGImage& jpeg, const Bytes& bytes) {
  TMemoryStream s(bytes);
  jpeg.LoadFromStream(s);
}

struct TPassCase {
  const char* Name;
  const char* Cjpeg;
  int Samples;
  int OutputBits;
  const char* Djpeg;  // the same output from djpeg
};

// A progressive stream shows one pass per scan, and its last pass is djpeg's
// decode; the same stream without ShowPasses gives the same bitmap.
TEST(JPEGImage, ProgressivePassesEndInDjpegsDecode) {
  if (!HaveJPEGTools()) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  const TPassCase cases[] = {
      {"colour 24-bit", "-progressive", 3, 24, ""},
      {"colour 8-bit", "-progressive", 3, 8, "-colors 236"},
      {"gray", "-progressive -grayscale", 3, 24, "-colors 236"},
      {"gray source 8-bit", "-progressive", 1, 8, "-colors 236"},
      {"baseline", "", 3, 24, ""},
  };
  for (const TPassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const Bytes file = MakeJPEG(dir, c.Cjpeg, c.Samples);
    const int scans = DjpegScanCount(dir);
    const Bytes expected = DjpegRGB(dir, c.Djpeg);

    TJPEGImage jpeg;
    jpeg.OutputBits = c.OutputBits;
    jpeg.ShowPasses = true;
    Load(jpeg, file);
    EXPECT_EQ(jpeg.WriteProgressive, scans > 1);
    std::vector<Bytes> passes;
    jpeg.OnProgress = [&](TGraphic&, TProgressStage stage, int, bool redraw, const TRect& area, const std::string&) {
      if (stage != psRunning || !redraw) return;
      EXPECT_EQ(area.Right, 67);
      EXPECT_EQ(area.Bottom, 45);
      passes.push_back(BitmapRGB(jpeg.DecodedBitmap()));
    };
    const TBitmap& decoded = jpeg.DecodedBitmap();
    EXPECT_EQ(decoded.PixelFormat(), c.OutputBits == 8 || c.Djpeg[0] ? pf8bit : pf24bit);
    EXPECT_EQ(BitmapRGB(decoded), expected);
    EXPECT_EQ(static_cast<int>(passes.size()), scans > 1 ? scans : 0);
    if (scans > 1) {
      EXPECT_NE(passes.front(), expected);  // the first scan holds the DC values only
      // Fast passes: the last scan differs from the chosen decode only by the
      // transform (and, quantised, the fixed colour cube).
      if (c.OutputBits == 24 && !c.Djpeg[0]) {
        EXPECT_LE(MaxDifference(passes.back(), expected), 8);
      }
    }

    TJPEGImage plain;
    plain.OutputBits = c.OutputBits;
    Load(plain, file);
    EXPECT_EQ(BitmapRGB(plain.DecodedBitmap()), expected);
  }
}

// A progressive stream holds the coefficients of the whole image until its
// last scan: with the pixels they must fit the memory a decoder may take.
// 67 x 45 at 2 x 2: 54 + 2 x 15 blocks of 128 bytes and 45 rows of 204 bytes.
TEST(JPEGImage, ProgressiveStreamsMustFitTheMemory) {
  if (!HaveJPEGTools()) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  TempDir dir;
  const Bytes progressive = MakeJPEG(dir, "-progressive"), baseline = MakeJPEG(dir, "");
  const struct {
    const Bytes* File;
    int64_t Limit;
    bool Refused;
  } cases[] = {{&progressive, 19000, true}, {&progressive, 20000, false}, {&baseline, 1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    IEMaxDecoderMemory = c.Limit;
    TJPEGImage jpeg;
    Load(jpeg, *c.File);
    std::string message;
    try {
      EXPECT_EQ(jpeg.DecodedBitmap().Width(), 67);
    } catch (const EJPEG& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind("not enough memory to decode the 67 x 45 progressive JPEG", 0) == 0, c.Refused) << message;
  }
  IEMaxDecoderMemory = -1;
}

// 8-bit output: at most 236 colours of the colour map libjpeg chose for the
// picture, in a 256-entry table; a palette set beforehand is used as it is.
TEST(JPEGImage, EightBitOutputUsesTheQuantisersPaletteOrTheOneSet) {
  if (!HaveJPEGTools()) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  TempDir dir;
  const Bytes file = MakeJPEG(dir, "-quality 80 -progressive");

  TJPEGImage jpeg;
  jpeg.OutputBits = 8;
  Load(jpeg, file);
  const TBitmap& decoded = jpeg.DecodedBitmap();
  ASSERT_EQ(decoded.PixelFormat(), pf8bit);
  ASSERT_EQ(decoded.ColorTable().size(), 256u);
  int used = 0;
  for (int y = 0; y < decoded.Height(); ++y)
    for (int x = 0; x < decoded.Width(); ++x) used = std::max(used, decoded.Scanline(y)[x] + 1);
  EXPECT_LE(used, 236);
  EXPECT_GT(used, 100);
  EXPECT_EQ(BitmapRGB(decoded), DjpegRGB(dir, "-colors 236"));
  EXPECT_EQ(jpeg.GetPalette().size(), 256u);

  // The halftone palette handed in: the table is that palette, the pixels
  // djpeg's quantising to the same map, pass by pass too.
  const std::vector<TRGBQuad> halftone = JPEGHalftonePalette();
  ASSERT_EQ(halftone.size(), 256u);
  Picture map{256, 1, 3, {}};
  for (const TRGBQuad& q : halftone) map.Data.insert(map.Data.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
  WriteNetpbm(dir.File("map.ppm"), map);
  const Bytes mappedByDjpeg = DjpegRGB(dir, "-map " + Q(dir.File("map.ppm")));
  for (const bool passes : {false, true}) {
    SCOPED_TRACE(passes ? "pass by pass" : "at once");
    TJPEGImage mapped;
    mapped.OutputBits = 8;
    mapped.ShowPasses = passes;
    Load(mapped, file);
    mapped.SetPalette(halftone);
    EXPECT_TRUE(mapped.PaletteModified());
    const TBitmap& decoded = mapped.DecodedBitmap();
    ASSERT_EQ(decoded.ColorTable().size(), 256u);
    for (size_t i = 0; i < halftone.size(); ++i) {
      EXPECT_EQ(decoded.ColorTable()[i].rgbRed, halftone[i].rgbRed);
      EXPECT_EQ(decoded.ColorTable()[i].rgbBlue, halftone[i].rgbBlue);
    }
    EXPECT_EQ(BitmapRGB(decoded), mappedByDjpeg);
  }

  // 24-bit output forgets the palette.
  TJPEGImage full;
  Load(full, file);
  full.SetPalette(halftone);
  EXPECT_EQ(full.DecodedBitmap().PixelFormat(), pf24bit);
  EXPECT_TRUE(full.GetPalette().empty());
}

TEST(JPEGImage, HalftonePaletteOnlyForLowColourScreens) {
  const std::vector<TRGBQuad> halftone = JPEGHalftonePalette();
  // The static colours at both ends, the colour cube between.
  EXPECT_EQ(halftone[0].rgbRed + halftone[0].rgbGreen + halftone[0].rgbBlue, 0);
  EXPECT_EQ(halftone[255].rgbRed & halftone[255].rgbGreen & halftone[255].rgbBlue, 255);
  EXPECT_EQ(halftone[10 + 36 * 5 + 6 * 2 + 1].rgbRed, 255);
  EXPECT_EQ(halftone[10 + 36 * 5 + 6 * 2 + 1].rgbGreen, 102);
  EXPECT_EQ(halftone[10 + 36 * 5 + 6 * 2 + 1].rgbBlue, 51);

  const int screen = JPEGScreenBits();
  const TJPEGSettings defaults = JPEGDefaults;
  JPEGSetScreenBits(8);
  JPEGStartup();
  EXPECT_EQ(JPEGDefaults.OutputBits, 8);
  TJPEGImage onPaletteScreen;
  EXPECT_EQ(onPaletteScreen.OutputBits, 8);
  onPaletteScreen.OutputBits = 24;
  EXPECT_EQ(onPaletteScreen.GetPalette().size(), 256u);
  JPEGSetScreenBits(screen);
  JPEGStartup();
  EXPECT_EQ(JPEGDefaults.OutputBits, 24);
  TJPEGImage onTrueColour;
  EXPECT_TRUE(onTrueColour.GetPalette().empty());
  JPEGDefaults = defaults;
}

TEST(JPEGImage, RegisteredForTheJPEGExtensionsBeforeMNGAndJNG) {
  TPictureRegistry registry;
  RegisterNGPictures(registry);
  const std::vector<TPictureRegistry::TEntry> entries = registry.Entries();
  ASSERT_EQ(entries.size(), 6u);
  const char* order[] = {"JPE", "JFIF", "JPEG", "JPG", "MNG", "JNG"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(entries[i].Extension, order[i]);
  EXPECT_EQ(registry.FindClass("jpg"), GraphicClassOf<TJPEGImage>());
  EXPECT_EQ(registry.FindDescription("jfif"), "JPEG image");
}

TEST(JPEGImage, FormStreamingAndPaletteOfASourceBitmap) {
  TBitmap source(5, 4, pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 15; ++x) source.Scanline(y)[x] = static_cast<uint8_t>(x * 17 + y * 40);
  TJPEGImage jpeg;
  jpeg.Assign(source);
  // Without data the bitmap is the picture: a palette does not drop it.
  jpeg.SetPalette(JPEGHalftonePalette());
  EXPECT_FALSE(jpeg.GetEmpty());
  TMemoryStream form;
  jpeg.WriteData(form);
  form.Position(0);
  EXPECT_EQ(form.ReadValue<int32_t>(), static_cast<int32_t>(jpeg.CompressedData().size()));
  form.Position(0);
  TJPEGImage back;
  back.ReadData(form);
  EXPECT_EQ(back.CompressedData(), jpeg.CompressedData());
  EXPECT_EQ(back.GetWidth(), 5);

  TMemoryStream liar(Bytes{0xFF, 0xFF, 0, 0, 1, 2});
  EXPECT_THROW(back.ReadData(liar), EReadError);
}

}  // namespace

}  // namespace readers_jpegimage_test
