// RLA, Dr. Halo CUT and Autodesk readers: files made from their layouts,
// read by ImageMagick beside us where it reads them (its RLA reader refuses
// these files, so RLA is checked against the pictures written).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "readers/cut.h"
#include "readers/rla.h"
#include "readers_fixtures.h"
#include "tempdir.h"

namespace {

using namespace readers_test;

void PutBE16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void AppendBE(Bytes& b, uint32_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Literal packets of the RLA code (a negative count, then the bytes).
Bytes RLALiterals(const uint8_t* p, int n) {
  Bytes out;
  for (int i = 0; i < n; i += 128) {
    const int k = std::min(128, n - i);
    out.push_back(static_cast<uint8_t>(-k));
    out.insert(out.end(), p + i, p + i + k);
  }
  return out;
}

// An RLA file of the picture (3 or 4 samples), rows stored in file order from
// the bottom when bottomUp.
Bytes MakeRLA(const Picture& p, bool bottomUp, const char* gamma = "") {
  Bytes h(740, 0);
  PutBE16(h, 10, p.W - 1);
  PutBE16(h, bottomUp ? 14 : 12, p.H - 1);
  PutBE16(h, 20, 3);
  PutBE16(h, 22, p.N == 4 ? 1 : 0);
  PutBE16(h, 26, 0xFFFE);
  std::memcpy(h.data() + 28, gamma, std::strlen(gamma));
  for (int i = 0; i < 4; ++i) h[140 + i] = 0xFF;  // job number -1
  std::memcpy(h.data() + 580, "rgb", 3);
  PutBE16(h, 658, 8);
  Bytes rows;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < p.H; ++i) {
    const int y = bottomUp ? p.H - 1 - i : i;
    offsets.push_back(static_cast<uint32_t>(740 + 4 * p.H + rows.size()));
    for (int c = 0; c < p.N; ++c) {
      Bytes plane;
      for (int x = 0; x < p.W; ++x) plane.push_back(p.At(x, y, c));
      const Bytes packed = RLALiterals(plane.data(), p.W);
      AppendBE(rows, static_cast<uint32_t>(packed.size()), 2);
      rows.insert(rows.end(), packed.begin(), packed.end());
    }
  }
  for (uint32_t o : offsets) AppendBE(h, o, 4);
  h.insert(h.end(), rows.begin(), rows.end());
  return h;
}

Bytes Load(TGraphicKitGraphic& graphic, const std::string& path, bool alpha = false) {
  graphic.LoadFromFile(path);
  TBitmap b;
  graphic.AssignTo(b);
  return BitmapRGB(b, alpha);
}

TEST(RLAReader, RowOrdersAndMatte) {
  TempDir dir;
  for (const auto& [samples, bottomUp] : {std::pair{3, true}, std::pair{3, false}, std::pair{4, true}}) {
    SCOPED_TRACE(samples * 10 + bottomUp);
    const Picture p = Pattern(6, 4, samples);
    WriteBytes(dir.File("x.rla"), MakeRLA(p, bottomUp));
    TRLAGraphic graphic;
    const Bytes ours = Load(graphic, dir.File("x.rla"), samples == 4);
    EXPECT_EQ(ours, p.Data);
    EXPECT_EQ(graphic.Bitmap().PixelFormat(), samples == 4 ? pf32bit : pf24bit);
  }
}

TEST(RLAReader, GammaTextIsReadWithoutTheLocale) {
  EXPECT_FLOAT_EQ(ParseRLAGamma("2.2", 16), 2.2f);
  EXPECT_FLOAT_EQ(ParseRLAGamma("  1.7 ", 16), 1.7f);
  EXPECT_FLOAT_EQ(ParseRLAGamma("", 16), 1.0f);
  EXPECT_FLOAT_EQ(ParseRLAGamma("2,2", 16), 1.0f);
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_FLOAT_EQ(ParseRLAGamma("2.2", 16), 2.2f);
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
  // The gamma of the file and the display's 2.2 go through the table.
  TempDir dir;
  Picture p{1, 1, 3, {128, 0, 255}};
  WriteBytes(dir.File("g.rla"), MakeRLA(p, true, "2.2"));
  TRLAGraphic graphic;
  const Bytes rgb = Load(graphic, dir.File("g.rla"));
  const int expected = static_cast<int>(std::nearbyint(std::pow(128.0L / 255, 1 / (2.2L * 2.2L)) * 255));
  EXPECT_EQ(rgb, (Bytes{static_cast<uint8_t>(expected), 0, 255}));
  EXPECT_TRUE(graphic.ImageProperties().Flags & ifGammaApplied);
}

TEST(RLAReader, BadHeadersRaise) {
  TempDir dir;
  Bytes xyz = MakeRLA(Pattern(2, 2, 3), true);
  std::memcpy(xyz.data() + 580, "xyz", 3);
  Bytes wide = MakeRLA(Pattern(2, 2, 3), true);
  PutBE16(wide, 10, 30000);
  PutBE16(wide, 14, 30000);
  Bytes cut = MakeRLA(Pattern(4, 4, 3), true);
  cut.resize(cut.size() - 5);
  const std::pair<const char*, Bytes> cases[] = {{"short", Bytes(100, 0)}, {"xyz", xyz}, {"wide", wide}, {"cut", cut}};
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(dir.File("b.rla"), file);
    TRLAGraphic graphic;
    EXPECT_THROW(graphic.LoadFromFile(dir.File("b.rla")), Exception);
  }
}

// A CUT file of an 8-bit picture (literal packets) and, when wanted, its
// palette file: entries from offset 40, never across a 512-byte block.
Bytes MakeCUT(const Picture& p) {
  Bytes f{static_cast<uint8_t>(p.W), static_cast<uint8_t>(p.W >> 8), static_cast<uint8_t>(p.H),
          static_cast<uint8_t>(p.H >> 8), 0, 0};
  for (int y = 0; y < p.H; ++y) {
    Bytes line;
    for (int x = 0; x < p.W; x += 127) {
      const int k = std::min(127, p.W - x);
      line.push_back(static_cast<uint8_t>(k));
      for (int i = 0; i < k; ++i) line.push_back(p.At(x + i, y, 0));
    }
    line.push_back(0);
    f.push_back(static_cast<uint8_t>(line.size()));
    f.push_back(static_cast<uint8_t>(line.size() >> 8));
    f.insert(f.end(), line.begin(), line.end());
  }
  return f;
}

Bytes MakePAL(int count) {
  Bytes b(2048, 0);
  b[0] = 'A', b[1] = 'H', b[2] = 3, b[6] = 'P';
  b[12] = static_cast<uint8_t>(count - 1);
  for (int i : {14, 16, 18}) b[static_cast<size_t>(i)] = 255;
  size_t block = 0, off = 40;
  for (int i = 0; i < count; ++i) {
    if (off > 506) block += 512, off = 0;
    const unsigned rgb[3] = {static_cast<unsigned>(i * 3 % 256), static_cast<unsigned>(255 - i), static_cast<unsigned>(i * 7 % 256)};
    for (int c = 0; c < 3; ++c) b[block + off + 2 * c] = static_cast<uint8_t>(rgb[c]);
    off += 6;
  }
  b.resize(block + 512);
  return b;
}

TEST(CUTReader, PaletteBesideTheFileOrAGrayRamp) {
  TempDir dir;
  const Picture p = Pattern(300, 3, 1);
  WriteBytes(dir.File("c.cut"), MakeCUT(p));
  // Without a palette file: gray.
  TCUTGraphic gray;
  Bytes expected;
  for (uint8_t v : p.Data) expected.insert(expected.end(), {v, v, v});
  EXPECT_EQ(Load(gray, dir.File("c.cut")), expected);
  // Highest index 255: four blocks of 78 + 85 + 85 + 8 entries.
  WriteBytes(dir.File("c.pal"), MakePAL(256));
  TCUTGraphic coloured;
  const Bytes ours = Load(coloured, dir.File("c.cut"));
  EXPECT_EQ(coloured.Bitmap().ColorTable()[255].rgbRed, 255 * 3 % 256);
  EXPECT_EQ(coloured.Bitmap().ColorTable()[255].rgbGreen, 0);
  if (HaveTool("convert")) {
    EXPECT_EQ(ours, OracleRGB(dir.File("c.cut")));
  }
  // From a stream alone the palette file is not known: gray again.
  TMemoryStream stream(MakeCUT(p));
  TCUTGraphic fromStream;
  fromStream.LoadFromStream(stream);
  EXPECT_EQ(fromStream.Bitmap().ColorTable()[200].rgbRed, 200);
  EXPECT_FALSE(fromStream.CanLoadStream(stream));
}

TEST(CUTReader, RowsPastTheDataStayBlack) {
  Bytes f = MakeCUT(Pattern(4, 3, 1));
  f.resize(6 + 8);  // only the first row
  TMemoryStream stream(f);
  TCUTGraphic graphic;
  graphic.LoadFromStream(stream);
  EXPECT_EQ(graphic.Bitmap().Scanline(2)[0], 0);
  TMemoryStream huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 0x81, 1, 0});
  EXPECT_THROW(graphic.LoadFromStream(huge), EInvalidGraphic);
}

TEST(AutodeskReader, PaletteTimesFourAndRowsTopFirst) {
  Bytes f(800, 0);
  f[0] = 0x19, f[1] = 0x91, f[2] = 3, f[4] = 2, f[10] = 8;
  f[32 + 3] = 63, f[32 + 4] = 1, f[32 + 5] = 2;  // entry 1: (252, 4, 8)
  for (uint8_t v : {0, 1, 0, 1, 1, 0}) f.push_back(v);
  TMemoryStream stream(f);
  TAutodeskGraphic graphic;
  EXPECT_TRUE(graphic.CanLoadStream(stream));
  graphic.LoadFromStream(stream);
  TBitmap b;
  graphic.AssignTo(b);
  EXPECT_EQ(BitmapRGB(b), (Bytes{0, 0, 0, 252, 4, 8, 0, 0, 0, 252, 4, 8, 252, 4, 8, 0, 0, 0}));
  f[0] = 0;
  TMemoryStream wrong(f);
  try {
    graphic.LoadFromStream(wrong);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected Autodesk image format.");
  }
  f[0] = 0x19;
  f.resize(803);  // rows cut short
  TMemoryStream cut(f);
  EXPECT_THROW(graphic.LoadFromStream(cut), EReadError);
}

}  // namespace
