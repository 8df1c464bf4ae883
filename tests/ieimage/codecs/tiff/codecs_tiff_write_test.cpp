// TIFF writer: every compression libtiff can read with the source's pixels,
// tags that match the rows for every pixel format, strips, metadata tags and
// page insertion.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "codecs_tiff_testkit.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/codecs/tiff/tifflzw.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample.h"

namespace codecs_tiff_write_test {

using namespace tiff_kit;

namespace {

// The first directory of a written file, for its tags.
struct WrittenTags {
  // Parses the file with the library's own directory reader. The 8-byte header gives the byte
  // order in its first byte ('I' for little-endian) and the position of the first directory in
  // bytes 4 to 7, which must be read in that same order. page then selects the directory whose
  // tags are wanted.
  explicit WrittenTags(const std::vector<uint8_t>& bytes, int32_t page = 0) : S(bytes) {
    uint8_t head[8];
    S.Read(head, 8);
    Dir.Init(S, head[0] == 'I', 0);
    int32_t count;
    Dir.ReadTIFFIFD(page, IETIFFGet32(head + 4, head[0] != 'I'), count);
  }
  // The default of -1 stands for a missing tag, so a test that expects -1 checks that the writer
  // left the tag out.
  int32_t Int(uint16_t tag) const { return Dir.GetTIFFTagInt(tag, -1); }
  std::vector<uint32_t> Ints(uint16_t tag) const { return Dir.GetTIFFTagIntArray(tag); }
  TMemoryStream S;
  TIFFDirectory Dir;
};

// tiffcmp finds the same dimensions and samples (compressions may differ).
bool TiffcmpSame(const std::string& a, const std::string& b) {
  const std::string report = a + ".cmp";
  // The verdict comes from the lines of the report and not from the exit status, because some of
  // the differences that tiffcmp prints are accepted here.
  Shell("tiffcmp '" + a + "' '" + b + "' > '" + report + "'");
  std::ifstream in(report);
  std::string line;
  bool same = true;
  while (std::getline(in, line))
    if (line.rfind("Compression:", 0) != 0 && line.find("appears only in") == std::string::npos) {
      // Each unexpected line becomes a test failure of its own, so the log shows every difference
      // and not just the final false.
      ADD_FAILURE() << line;
      same = false;
    }
  return same;
}

// libtiff reads every strip without a complaint.
bool TiffinfoClean(const std::string& file) {
  // The first run checks the exit status, the second that nothing was printed as a warning or
  // error. The order of the redirections matters: 2>&1 first sends stderr into the substitution,
  // then stdout alone is dropped. The other way round, both would be dropped and the test would
  // pass on any output.
  return Shell("tiffinfo -D '" + file + "' && test -z \"$(tiffinfo -D '" + file + "' 2>&1 >/dev/null)\"");
}

// setup runs after the 150 dpi defaults, so a test can override them. An aborted save is recorded
// as a failure but its bytes are still returned, so the caller's checks go on with whatever was
// written.
std::vector<uint8_t> Save(TIEBitmap& b, const std::function<void(TIOParamsVals&)>& setup) {
  TIOParamsVals p;
  p.DPIX = p.DPIY = 150;
  setup(p);
  bool aborted = false;
  auto bytes = SaveTiff(b, p, &aborted);
  EXPECT_FALSE(aborted);
  return bytes;
}

}  // namespace

TEST(TiffWrite, EveryCompressionReadsBackEverywhere) {
  if (!HaveTool("tiffinfo") || !HaveTool("tiffcmp") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
  TempDir dir;
  TIEBitmap color, smooth;
  Pattern(color, 67, 45);
  WritePPM(color, dir.File("src.ppm"));
  smooth.Allocate(67, 45, ie24RGB);
  // A gradient for the lossy cases, as sharp edges would cost JPEG more than the tolerance allows.
  // No channel wraps around within the 67 x 45 pixels: red ends at 198, green at 144, and blue
  // falls no lower than 200 - 66 - 44 = 90.
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 67; ++x) smooth.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 3), uint8_t(100 + y), uint8_t(200 - x - y)});
  const std::vector<uint8_t> smoothPixels = ToRGBA(smooth);
  // ImageMagick writes the reference from the same pixels, so the comparison with tiffcmp does not
  // depend on this library's writer.
  ASSERT_TRUE(Shell("convert '" + dir.File("src.ppm") + "' -compress none '" + dir.File("ref.tif") + "'"));
  const std::vector<uint8_t> colorPixels = ToRGBA(color);
  TIEBitmap bilevel;
  // A width of 93 is not a multiple of 8: a row takes 12 bytes and the last one holds only 5
  // pixels, so the padding at the end of a row is tested too.
  bilevel.Allocate(93, 31, ie1g);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 93; ++x) bilevel.SetPixel_ie1g(x, y, ((x / 5 + y / 3) % 3) != 0 || x == y);
  const std::vector<uint8_t> bilevelPixels = ToRGBA(bilevel);

  struct Case {
    uint8_t Compression;
    bool Bilevel;
    int Tolerance;  // against the source through ImageMagick; -1 only read back here
    // Defaults to 1, so only the last two cases, fax data with fill order 2, have to name it.
    int FillOrder = 1;
  } cases[] = {
      {0, false, 0}, {5, false, 0},  {8, false, 0}, {9, false, 0}, {10, false, 0}, {7, false, 6}, {6, false, -1},
      {0, true, 0},  {1, true, 0},   {2, true, 0},  {3, true, 0},  {4, true, 0},   {5, true, 0},   {8, true, 0},
      {9, true, 0},  {4, true, 0, 2}, {3, true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Compression) + (c.Bilevel ? " bilevel" : " colour") + " fill " + std::to_string(c.FillOrder));
    const bool lossy = c.Compression == 6 || c.Compression == 7;
    TIEBitmap& source = c.Bilevel ? bilevel : lossy ? smooth : color;
    const auto bytes = Save(source, [&](TIOParamsVals& p) {
      p.TIFF_COMPRESSION = c.Compression;
      p.TIFF_FILLORDER = c.FillOrder;
      if (c.Bilevel) p.BITSPERSAMPLE = p.SAMPLESPERPIXEL = 1;
    });
    const std::string out = dir.File("out.tif");
    WriteFile(out, bytes);
    // Read back here.
    auto l = LoadTiff(bytes);
    ASSERT_FALSE(l->Aborted);
    const std::vector<uint8_t>& pixels = c.Bilevel ? bilevelPixels : lossy ? smoothPixels : colorPixels;
    // A tolerance of -1 skips the outside tools but not this check, which then allows a difference
    // of 6 per sample.
    EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap), pixels), c.Tolerance < 0 ? 6 : c.Tolerance);
    if (c.Tolerance < 0) continue;
    // And by libtiff.
    EXPECT_TRUE(TiffinfoClean(out));
    std::vector<uint8_t> magick;
    ASSERT_TRUE(MagickRGBA(out, magick));
    EXPECT_LE(MaxDiff(magick, pixels), c.Tolerance);
    // ref.tif holds the colour pattern, so only the lossless colour cases can equal it. The
    // bilevel and JPEG cases save other bitmaps.
    if (!c.Bilevel && c.Tolerance == 0) {
      EXPECT_TRUE(TiffcmpSame(out, dir.File("ref.tif")));
    }
  }
}

// One decision gives both the tags and the rows, whatever format the bitmap has.
TEST(TiffWrite, TagsDescribeTheRowsForEveryPixelFormat) {
  TIEBitmap gray8, gray16, palette, bilevel, cmyk, rgb48, gray24, many;
  gray8.Allocate(20, 3, ie8g);
  gray16.Allocate(20, 3, ie16g);
  palette.Allocate(20, 3, ie8p);
  // Twelve different colours fit into the 16 entries of a 4-bit palette as well as into the 256 of
  // an 8-bit one, so the same bitmap serves both cases.
  for (int i = 0; i < 12; ++i) palette.SetPaletteColor(i, uint32_t(i * 20) << 16 | uint32_t(255 - i * 20) << 8 | 7u);
  bilevel.Allocate(20, 3, ie1g);
  cmyk.Allocate(20, 3, ieCMYK);
  rgb48.Allocate(20, 3, ieRGB48);
  gray24.Allocate(20, 3, ie24RGB);
  Pattern(many, 20, 10);  // 200 colours
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) {
      gray8.SetPixel_ie8(x, y, uint8_t(x * 13 + y));
      // With v = x * 13 + y the sample is v * 256 + (v + 3), so its two bytes always differ and a
      // swapped or wrongly chosen byte shows up. The largest v is 249, which gives 63,996 and
      // still fits in 16 bits.
      gray16.SetPixel_ie16g(x, y, uint16_t((x * 13 + y) * 257 + 3));
      palette.SetPixel_ie8(x, y, uint8_t((x + y) % 12));
      bilevel.SetPixel_ie1g(x, y, (x + y) % 3 == 0);
      cmyk.SetPixel_ieCMYK(x, y, TCMYK{uint8_t(x * 12), uint8_t(y * 80), 200, uint8_t(255 - x)});
      rgb48.SetPixel_ieRGB48(x, y, TRGB48{uint16_t(x * 3000), uint16_t(y * 20000), 777});
      // The first 16 columns hit the levels of 4-bit gray exactly (0, 17 and so on up to 255). The
      // last four wrap around to 16, 33, 50 and 67, each one below a level, so they need rounding.
      const uint8_t g = uint8_t(x * 17 % 256);
      gray24.SetPixel_ie24RGB(x, y, TRGB{g, g, g});
    }
  struct Case {
    const char* Name;
    TIEBitmap* Bitmap;
    // What the test asks of the writer. The fields ending in Tag say what the file must hold
    // instead, and the two may differ, since the bitmap has its say: the CMYK bitmap is asked for
    // as 3 samples with photometric 2 and must come out as 4 samples with photometric 5.
    int Bits, Samples, Photometric, Compression;
    std::vector<uint32_t> BitsTag;
    int SamplesTag, PhotometricTag, CompressionTag;
    int ColorMapEntries;
  } cases[] = {
      {"8-bit gray as 8 x 3", &gray8, 8, 3, 2, 0, {8, 8, 8}, 3, 2, 1, 0},
      {"8-bit gray as 8 x 1", &gray8, 8, 1, 1, 5, {8}, 1, 1, 5, 0},
      {"16-bit gray as 8 x 1", &gray16, 8, 1, 1, 0, {8}, 1, 1, 1, 0},
      {"16-bit gray as 16 x 1", &gray16, 16, 1, 1, 0, {16}, 1, 1, 1, 0},
      {"palette as 4 x 1", &palette, 4, 1, 3, 0, {4}, 1, 3, 1, 16},
      {"palette as 8 x 1", &palette, 8, 1, 3, 8, {8}, 1, 3, 32773, 256},
      {"bilevel asked as CMYK", &bilevel, 1, 1, 5, 0, {1}, 1, 1, 1, 0},
      {"CMYK", &cmyk, 8, 3, 2, 5, {8, 8, 8, 8}, 4, 5, 5, 0},
      {"RGB 16-bit", &rgb48, 8, 3, 2, 9, {16, 16, 16}, 3, 2, 32946, 0},
      {"gray image as 4 bits", &gray24, 4, 1, 3, 0, {4}, 1, 1, 1, 0},
      {"200 colours as a palette, JPEG refused", &many, 8, 1, 3, 7, {8}, 1, 3, 1, 256},
  };
  // ImageMagick is optional here: without it the tags and the library's own reading are still
  // checked.
  const bool magick = HaveTool("convert");
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals p;
    const auto bytes = Save(*c.Bitmap, [&](TIOParamsVals& q) {
      q.BITSPERSAMPLE = c.Bits, q.SAMPLESPERPIXEL = c.Samples;
      q.TIFF_PHOTOMETINTEPRET = uint8_t(c.Photometric), q.TIFF_COMPRESSION = uint8_t(c.Compression);
    });
    WrittenTags t(bytes);
    EXPECT_EQ(t.Ints(258), c.BitsTag);
    EXPECT_EQ(t.Int(277), c.SamplesTag);
    EXPECT_EQ(t.Int(262), c.PhotometricTag);
    EXPECT_EQ(t.Int(259), c.CompressionTag);
    // The colour map stores all reds, then all greens, then all blues, so 16 entries make 48
    // values. A case with 0 entries expects no map at all.
    EXPECT_EQ(t.Ints(320).size(), size_t(c.ColorMapEntries) * 3);
    // The rows say what the tags say: the pixels come back (palette depths and
    // 16 to 8 bits as the quantizer gives them).
    auto l = LoadTiff(bytes);
    ASSERT_FALSE(l->Aborted);
    // 17 is one step between the 16 levels of a 4-bit sample (255 / 15). Sixteen-bit gray cut to 8
    // bits may be off by one through rounding, and the other cases must match exactly.
    const int tolerance = c.Bits == 4 ? 17 : c.Bitmap == &gray16 && c.Bits == 8 ? 1 : 0;
    // For CMYK the tags are compared and the file must load, but its colours are not compared,
    // neither here nor through ImageMagick below.
    if (c.Bitmap != &cmyk) {
      EXPECT_LE(MaxDiff(ToRGBA(l->Bitmap), ToRGBA(*c.Bitmap)), tolerance);
    }
    if (magick) {
      WriteFile(dir.File("t.tif"), bytes);
      std::vector<uint8_t> seen;
      ASSERT_TRUE(MagickRGBA(dir.File("t.tif"), seen));
      if (c.Bitmap != &cmyk) {
        EXPECT_LE(MaxDiff(seen, ToRGBA(*c.Bitmap)), tolerance + 1);
      }
    }
  }
}

// Palette and gray images asked for at any depth of 1 to 8 bits are written
// at 1, 2, 4 or 8 bits, which PIL (and every reader) takes: with as many
// colours as asked for, their own pixels come back.
TEST(TiffWrite, PaletteAndGrayDepthsAreOneTwoFourOrEight) {
  const std::string& python = PythonWithPIL();
  if (python.empty()) GTEST_SKIP() << "PIL missing";
  TempDir dir;
  std::string names;
  std::vector<std::vector<uint8_t>> expected;
  for (const bool gray : {false, true})
    for (int bits = 1; bits <= 8; ++bits) {
      SCOPED_TRACE(std::to_string(bits) + (gray ? " gray" : " colour"));
      const int colours = 1 << bits;
      TIEBitmap image;
      image.Allocate(23, 5, ie24RGB);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 23; ++x) {
          // The 115 pixels run through the colours in turn, so at 7 and 8 bits only the first 115
          // are used. The gray levels are spread from 0 to 255: 2 bits give 0, 85, 170 and 255.
          // With 3 bits the second level is 36, which is no multiple of 17, yet it must come back
          // unchanged from a file of 4 bits per sample.
          const int i = (x + 23 * y) % colours, level = static_cast<int>(std::lround(i * 255.0 / (colours - 1)));
          image.SetPixel_ie24RGB(x, y, gray ? TRGB{uint8_t(level), uint8_t(level), uint8_t(level)}
                                            : TRGB{uint8_t(i * 37 % 256), uint8_t(255 - i), uint8_t(i * 11 % 256)});
        }
      const auto bytes = Save(image, [&](TIOParamsVals& p) { p.BITSPERSAMPLE = bits, p.SAMPLESPERPIXEL = 1; });
      WrittenTags t(bytes);
      // The depth asked for is rounded up to the next one allowed: 3 becomes 4, and 5, 6 and 7
      // become 8.
      const int stored = bits <= 2 ? bits : bits <= 4 ? 4 : 8;
      EXPECT_EQ(t.Ints(258), std::vector<uint32_t>{uint32_t(stored)});
      const std::string name = (gray ? "g" : "p") + std::to_string(bits);
      WriteFile(dir.File(name + ".tif"), bytes);
      // names and expected grow together, so the position of a file on the command line is also
      // the index of its pixels in the comparison at the end.
      names += " " + name;
      expected.push_back(ToRGBA(image));
    }
  // PIL's RGBA of every file, one process for all.
  const std::string out = RunOutput("cd '" + dir.File("") + "' && " + python +
                                    " -c \"import sys; from PIL import Image\n"
                                    "for n in sys.argv[1:]: sys.stdout.buffer.write(Image.open(n + '.tif').convert('RGBA').tobytes())\"" +
                                    names);
  const size_t each = 23 * 5 * 4;
  // Must hold before the output is cut up: 16 images of 460 bytes make 7,360. If PIL rejects a
  // file the script stops there, and the slices below would run past the end of a shorter output.
  ASSERT_EQ(out.size(), expected.size() * each);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + i * each, out.begin() + (i + 1) * each), expected[i]) << i;
}

// As many strips as the rows per strip need: at the phone's 4032 x 3024
// the first count of 69 strips of 43 rows leaves 57 rows, more than a
// strip, and at 6000 x 929 31 strips of 29 rows leave 30.
TEST(TiffWrite, StripsHoldAboutHalfAMegabyte) {
  struct Case {
    int Width, Height;  // of 3-byte pixels
    uint32_t RowsPerStrip, Strips, LastRows;
  };
  // The last strip takes what the full ones leave. For 4032 x 3024, 70 strips of 43 rows hold
  // 3,010 rows and the 71st holds 14; for 6000 x 929, 32 strips of 29 rows hold 928 and the 33rd a
  // single row.
  for (const Case& c : {Case{1000, 10000, 175, 58, 25}, Case{4032, 3024, 43, 71, 14}, Case{6000, 929, 29, 33, 1}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TIEBitmap big;
    big.Allocate(c.Width, c.Height, ie24RGB);
    big.Fill(0x336699);
    const auto bytes = Save(big, [](TIOParamsVals&) {});
    WrittenTags t(bytes);
    EXPECT_EQ(t.Int(278), int32_t(c.RowsPerStrip));
    const auto counts = t.Ints(279);
    ASSERT_EQ(counts.size(), c.Strips);
    const uint32_t row = uint32_t(c.Width) * 3;
    // The default parameters store the strips uncompressed, so the byte counts are exact multiples
    // of a row: 43 rows of 12,096 bytes make 520,128.
    EXPECT_EQ(counts.front(), c.RowsPerStrip * row);
    EXPECT_EQ(counts.back(), c.LastRows * row);
    EXPECT_EQ(t.Ints(273).size(), c.Strips);
  }
}

namespace {
// The library's LZW coder behind another address: the writer then codes
// its strips straight into the file, one after another.
void LZWThroughAHook(const uint8_t* row, int64_t rowLen, TStream& stream, TIFFLZWEncoderState*& state, bool& abortFlag) {
  // state goes through by reference, because the coder keeps its table there from one row of a
  // strip to the next.
  TIFFLZWCompress(row, rowLen, stream, state, abortFlag);
}
}  // namespace

// LZW strips coded ahead on 1, 2 or 8 workers give the file that coding them
// in turn gives, with the same progress calls; an abort from the progress
// callback fails the save either way. Uncompressed strips give the same
// file on any count of workers.
TEST(TiffWrite, StripsCodedOnWorkersGiveTheSameFile) {
  for (const uint8_t compression : {5, 0})
  for (const TIEPixelFormat format : {ie24RGB, ie8g}) {
    TIEBitmap b;
    Pattern(b, 1500, 1200);  // rows of 4,500 bytes: 10 strips
    // A fixed seed makes the noise, and with it the file, the same on every run. The unsigned
    // arithmetic wraps around by definition. The scattered noise also keeps the strips from being
    // all alike.
    uint32_t seed = 5;
    for (int y = 0; y < b.GetHeight(); y += 7)
      for (int x = 0; x < b.GetWidth(); x += 3) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(seed = seed * 1103515245 + 12345), 0, 9});
    // The noise above is set as 24-bit pixels, so the conversion to gray has to come after it. The
    // braces keep the if inside the ASSERT macro apart from this one.
    if (format == ie8g) { ASSERT_TRUE(b.ConvertPixelFormat(ie8g)); }
    // The pass without alpha has to come first: the alpha channel filled in the second pass stays
    // with b.
    for (const bool withAlpha : {false, true}) {
      if (withAlpha && format != ie24RGB) continue;
      if (withAlpha)
        for (int y = 0; y < b.GetHeight(); ++y)
          for (int x = 0; x < b.GetWidth(); ++x) b.GetAlphaChannel()->SetPixel_ie8(x, y, uint8_t(x + y));
      SCOPED_TRACE(std::to_string(compression) + ", " + std::to_string(format) + (withAlpha ? " with alpha" : ""));
      auto save = [&](TIETIFFLZWCompressHook coder, int abortAt, bool& aborted, std::vector<int>& calls) {
        TIOParamsVals p;
        p.TIFF_COMPRESSION = compression;
        p.TIFF_LZWCOMPRESS = coder;
        TMemoryStream s;
        aborted = false;
        TIEProgressRecord progress;
        // The writer and the callback share one flag: the callback sets aborted, and the writer
        // sees it through this pointer. A value of -1 for abortAt is used for the saves that
        // should run to their end.
        progress.AbortFlag = &aborted;
        progress.Callback = [&](TObject*, int percent) {
          calls.push_back(percent);
          if (percent == abortAt) aborted = true;
        };
        WriteTIFFStream(s, false, &b, progress, p);
        return s.TakeBytes();
      };
      bool aborted;
      std::vector<int> inTurnCalls;
      IESetResampleWorkers(1);
      // The reference file. For LZW the hook keeps the writer from coding strips ahead; without
      // compression a single worker and no hook are enough.
      const std::vector<uint8_t> inTurn = save(compression == 5 ? LZWThroughAHook : nullptr, -1, aborted, inTurnCalls);
      ASSERT_FALSE(aborted);
      // More than 8 strips are needed so that even 8 workers each have at least one to code. With
      // fewer, the largest worker count would test little.
      ASSERT_GT(WrittenTags(inTurn).Ints(279).size(), 8u);
      for (int workers : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        IESetResampleWorkers(workers);
        std::vector<int> calls;
        EXPECT_EQ(save(nullptr, -1, aborted, calls), inTurn);
        EXPECT_FALSE(aborted);
        EXPECT_EQ(calls, inTurnCalls);
        // The abort is tried with two workers only, as one run with strips coded ahead is enough
        // for it.
        if (workers != 2) continue;
        calls.clear();
        save(nullptr, 50, aborted, calls);
        EXPECT_TRUE(aborted);
        // The callback must be called with exactly 50, and not again once it has set the flag.
        EXPECT_EQ(calls.back(), 50);
      }
      IESetResampleWorkers(0);
    }
  }
  IESetResampleWorkers(0);
}

TEST(TiffWrite, AlphaAndPredictor) {
  TIEBitmap b;
  Pattern(b, 9, 4);
  auto lzw = [](TIOParamsVals& p) { p.TIFF_COMPRESSION = 5; };
  WrittenTags plain(Save(b, lzw));
  // Without alpha, LZW rows are stored as differences between neighbouring pixels, which predictor
  // 2 declares. A reader that missed the tag would show the differences as colours.
  EXPECT_EQ(plain.Int(317), 2);
  EXPECT_EQ(plain.Int(277), 3);
  EXPECT_EQ(plain.Int(338), -1);

  TIEBitmap* alpha = b.GetAlphaChannel();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) alpha->SetPixel_ie8(x, y, uint8_t(x * 30));
  const auto bytes = Save(b, lzw);
  WrittenTags t(bytes);
  // With an alpha channel the predictor tag is missing, so the rows must hold plain samples. The
  // pixel comparison below would fail if they were still differences.
  EXPECT_EQ(t.Int(317), -1);
  EXPECT_EQ(t.Int(277), 4);
  EXPECT_EQ(t.Ints(258), (std::vector<uint32_t>{8, 8, 8, 8}));
  EXPECT_EQ(t.Int(338), 2);  // unassociated: the colours are stored as they are
  auto l = LoadTiff(bytes);
  ASSERT_TRUE(l->Mask);
  std::vector<uint8_t> expected = ToRGBA(b);
  // i / 4 is the number of the pixel and its remainder by 9 the column. For i = 44 that is pixel
  // 11 in column 2, with an alpha of 60.
  for (size_t i = 0; i < expected.size(); i += 4) expected[i + 3] = uint8_t((i / 4 % 9) * 30);
  EXPECT_EQ(ToRGBA(l->Bitmap, l->Mask.get()), expected);
  if (HaveTool("convert")) {
    TempDir dir;
    WriteFile(dir.File("a.tif"), bytes);
    std::vector<uint8_t> seen;
    ASSERT_TRUE(MagickRGBA(dir.File("a.tif"), seen));
    EXPECT_EQ(seen, expected);
  }
}

TEST(TiffWrite, FaxAndMetadataTags) {
  TIEBitmap b;
  b.Allocate(17, 5, ie1g);
  b.Fill(1);
  TIOParamsVals* used = nullptr;
  const auto bytes = Save(b, [&](TIOParamsVals& p) {
    p.BITSPERSAMPLE = p.SAMPLESPERPIXEL = 1;
    p.TIFF_COMPRESSION = 4;
    p.IPTC_RECORDS.AddBufferItem(2, 5, "abcd", 4);  // with the version dataset a block of 16 bytes
    p.XMP_INFO = "<x:xmpmeta/>";
    p.TIFF_PAGENAME = "first";
    p.TIFF_PAGENUMBER = 0, p.TIFF_PAGECOUNT = 2;
    used = &p;
  });
  (void)used;
  WrittenTags t(bytes);
  EXPECT_EQ(t.Int(259), 4);
  // Fax data is written with 0 as white, unlike the uncompressed bilevel case in the test of the
  // tags, which expects 1 here.
  EXPECT_EQ(t.Int(262), 0);
  EXPECT_EQ(t.Int(266), 1);
  EXPECT_EQ(t.Int(284), 1);
  EXPECT_EQ(t.Int(327), 0);
  // Tag 292 holds options of Group 3 and 293 those of Group 4, so a file with compression 4
  // carries only the second.
  EXPECT_EQ(t.Int(292), -1);
  EXPECT_EQ(t.Int(293), 0);
  EXPECT_EQ(t.Int(254), 0);
  EXPECT_EQ(t.Ints(297), (std::vector<uint32_t>{0, 2}));
  const TIFFDirEntry* iptc = t.Dir.Entry(33723);
  ASSERT_TRUE(iptc);
  // The block is stored as LONGs, so the count is in units of 4 bytes. Each dataset has a 5-byte
  // header: 5 + 2 for the version and 5 + 4 for "abcd" make 16 bytes, or 4 LONGs.
  EXPECT_EQ(iptc->type, 4);
  EXPECT_EQ(iptc->count, 4u);
  // 17 bytes need five LONGs, and the last one is padded with zeros.
  const auto more = Save(b, [](TIOParamsVals& p) { p.IPTC_RECORDS.AddBufferItem(2, 5, "abcde", 5); });
  WrittenTags u(more);
  ASSERT_TRUE(u.Dir.Entry(33723));
  EXPECT_EQ(u.Dir.Entry(33723)->count, 5u);
  const auto block = u.Dir.GetTIFFTagData(33723);
  ASSERT_EQ(block.size(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(block.end() - 3, block.end()), (std::vector<uint8_t>{0, 0, 0}));
  auto l = LoadTiff(bytes);
  const int32_t item = l->Params.IPTC_RECORDS.IndexOf(2, 5);
  ASSERT_GE(item, 0);
  EXPECT_EQ(l->Params.IPTC_RECORDS.GetStringItem(item), "abcd");
  EXPECT_EQ(l->Params.XMP_INFO, "<x:xmpmeta/>");
  EXPECT_EQ(l->Params.TIFF_PAGENAME, "first");
}

TEST(TiffWrite, WithoutABitmapOnlyTheDescriptionAndResolution) {
  TIOParamsVals p;
  p.TIFF_IMAGEDESCRIPTION = "nothing else";
  p.DPIX = 72, p.DPIY = 96;
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  EXPECT_EQ(WriteTIFFStream(s, false, nullptr, progress, p), 1);
  WrittenTags t(s.TakeBytes());
  // Exactly the four tags read below: the description, both resolutions and their unit. An entry
  // for size or strips would describe pixels that the file does not have.
  ASSERT_EQ(t.Dir.Entries.size(), 4u);
  EXPECT_EQ(t.Dir.GetTIFFTagString(270, true), "nothing else");
  EXPECT_EQ(t.Dir.GetTIFFTagRational(282, 0), 72);
  EXPECT_EQ(t.Dir.GetTIFFTagRational(283, 0), 96);
  EXPECT_EQ(t.Int(296), 2);
}

TEST(TiffWrite, InsertingPagesKeepsTheOthers) {
  TempDir dir;
  // Three pages told apart by their widths 10, 11, 12.
  auto page = [](int width) {
    auto b = std::make_unique<TIEBitmap>();
    Pattern(*b, width, 6);
    return b;
  };
  auto insert = [](std::vector<uint8_t> file, TIEBitmap& b, int index, bool& aborted) {
    // file is the lambda's own copy and can be moved into the stream. The caller's bytes stay as
    // they were, which lets every case below start from the same three pages.
    TMemoryStream s(std::move(file));
    TIOParamsVals p;
    p.TIFF_IMAGEINDEX = index;
    p.TIFF_COMPRESSION = 8;
    aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    const int32_t pages = WriteTIFFStream(s, true, &b, progress, p);
    return std::make_pair(s.TakeBytes(), pages);
  };
  bool aborted;
  std::vector<uint8_t> three = Save(*page(10), [](TIOParamsVals&) {});
  three = insert(three, *page(11), 1, aborted).first;
  three = insert(three, *page(12), 2, aborted).first;
  TMemoryStream counted(three);
  ASSERT_EQ(CountTIFFImages(counted), 3);
  WriteFile(dir.File("three.tif"), three);

  auto widths = [&](const std::vector<uint8_t>& bytes) {
    std::vector<int> w;
    TMemoryStream s(bytes);
    const int32_t n = CountTIFFImages(s);
    for (int i = 0; i < n; ++i) w.push_back(LoadTiff(bytes, [&](TIOParamsVals& p) { p.TIFF_IMAGEINDEX = i; })->Bitmap.GetWidth());
    return w;
  };
  const struct {
    int Index;
    // Index 3 is the place just after the last page, and 9 lies far beyond it; both must append
    // the new page.
    std::vector<int> Widths;
  } cases[] = {{0, {99, 10, 11, 12}}, {1, {10, 99, 11, 12}}, {3, {10, 11, 12, 99}}, {9, {10, 11, 12, 99}}};
  const bool tools = HaveTool("tiffinfo") && HaveTool("tiffcmp") && HaveTool("tiffcp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    auto [bytes, pages] = insert(three, *page(99), c.Index, aborted);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(widths(bytes), c.Widths);
    if (!tools) continue;
    const std::string out = dir.File("four.tif");
    WriteFile(out, bytes);
    EXPECT_TRUE(TiffinfoClean(out));
    // libtiff sees the same order, and the old pages unchanged.
    std::ostringstream order;
    Shell("tiffinfo '" + out + "' | grep 'Image Width' > '" + out + ".txt'");
    std::ifstream in(out + ".txt");
    std::string line;
    // tiffinfo prints width and length on one line. The number after the first colon is the width,
    // and stoi stops at the text that follows it.
    std::vector<int> seen;
    while (std::getline(in, line)) seen.push_back(std::stoi(line.substr(line.find(':') + 1)));
    EXPECT_EQ(seen, c.Widths);
    // Counts the pages of three.tif while i counts those of the new file, and stands still at the
    // inserted page. With the page inserted at 1, the new pages 0, 2 and 3 are compared with the
    // old pages 0, 1 and 2.
    int old = 0;
    for (int i = 0; i < 4; ++i) {
      if (c.Widths[static_cast<size_t>(i)] == 99) continue;
      // A number after the comma makes tiffcp copy that single directory. Both sides go through
      // the same tool, so tiffcmp gets two files of one page each.
      ASSERT_TRUE(Shell("tiffcp '" + out + "'," + std::to_string(i) + " '" + dir.File("new.tif") + "'"));
      ASSERT_TRUE(Shell("tiffcp '" + dir.File("three.tif") + "'," + std::to_string(old++) + " '" + dir.File("old.tif") + "'"));
      EXPECT_TRUE(TiffcmpSame(dir.File("new.tif"), dir.File("old.tif")));
    }
  }
  // Only little-endian files take pages.
  TiffBuilder big(true);
  big.Directory();
  big.Long(256, {1});
  insert(big.Build(), *page(5), 0, aborted);
  EXPECT_TRUE(aborted);
}

}  // namespace codecs_tiff_write_test
