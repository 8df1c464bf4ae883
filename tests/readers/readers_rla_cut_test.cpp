// RLA, Dr. Halo CUT and Autodesk readers: files made from their layouts,
// read by ImageMagick beside us where it reads them (its RLA reader refuses
// these files, so RLA is checked against the pictures written).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <filesystem>

#include "readers/cut.h"
#include "readers/rla.h"
#include "readers_fixtures.h"
#include "peakmemory.h"
#include "tempdir.h"

namespace readers_rla_cut_test {

namespace {

using namespace readers_test;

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
  const std::pair<const char*, Bytes> cases[] = {{"short", Bytes(100, 0)}, {"xyz", xyz}, {"wide", wide}};
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    WriteBytes(dir.File("b.rla"), file);
    TRLAGraphic graphic;
    EXPECT_THROW(graphic.LoadFromFile(dir.File("b.rla")), Exception);
  }
}

// A file cut inside its last row (the top one: rows run from the bottom)
// keeps the rows before it, and says so.
TEST(RLAReader, ACutFileKeepsItsWholeRows) {
  TempDir dir;
  const Bytes whole = MakeRLA(Pattern(4, 4, 3), true);
  WriteBytes(dir.File("whole.rla"), whole);
  WriteBytes(dir.File("cut.rla"), Bytes(whole.begin(), whole.end() - 5));
  TRLAGraphic all, cut;
  const Bytes allRGB = Load(all, dir.File("whole.rla")), cutRGB = Load(cut, dir.File("cut.rla"));
  EXPECT_EQ(all.Damage(), "");
  EXPECT_EQ(cut.Damage(), "the file ends before its picture does; rows 2 to 4 of 4 were read, the rest is blank");
  ASSERT_EQ(cutRGB.size(), allRGB.size());
  EXPECT_TRUE(std::equal(allRGB.begin() + 12, allRGB.end(), cutRGB.begin() + 12));
}

// Rows of 4096 x 5500 pixels (above what is allocated without weighing the
// data): each row's channels as runs of 128 (two bytes each), all of them or
// only the first row with every offset pointing at it (at = 0), or at the
// end of the file (at = 1).
Bytes RunRowsRLA(bool everyRow, int at = 0) {
  constexpr int kW = 4096, kH = 5500;
  Bytes file = MakeRLA(Pattern(1, 1, 3), false);
  file.resize(740);
  PutBE16(file, 10, kW - 1);
  PutBE16(file, 12, kH - 1);
  Bytes row;
  for (int c = 0; c < 3; ++c) {
    AppendBE(row, kW / 128 * 2, 2);
    for (int k = 0; k < kW / 128; ++k) row.insert(row.end(), {127, static_cast<uint8_t>(50 * c + 10)});
  }
  const size_t rowsAt = 740 + 4 * kH + at * row.size();
  for (int y = 0; y < kH; ++y) AppendBE(file, static_cast<uint32_t>(rowsAt + (everyRow ? y * row.size() : 0)), 4);
  for (int y = 0; y < (everyRow ? kH : 1); ++y) file.insert(file.end(), row.begin(), row.end());
  return file;
}

// Rows may share their data: a 23 KB file whose offsets all point at one
// row loads. Offsets past the end of the file leave rows without data: the
// file is weighed by the runs each row would need and refused before the
// 68 MB image is made.
TEST(RLAReader, RowsSharingTheirDataLoad) {
  TempDir dir;
  for (bool everyRow : {false, true}) {
    SCOPED_TRACE(everyRow);
    WriteBytes(dir.File("rows.rla"), RunRowsRLA(everyRow));
    TRLAGraphic graphic;
    graphic.LoadFromFile(dir.File("rows.rla"));
    ASSERT_EQ(graphic.Bitmap().Width(), 4096);
    ASSERT_EQ(graphic.Bitmap().Height(), 5500);
    for (int y : {0, 5499}) {
      const uint8_t* last = graphic.Bitmap().Scanline(y) + 3 * 4095;
      EXPECT_EQ((Bytes{last[0], last[1], last[2]}), (Bytes{110, 60, 10}));
    }
  }
  WriteBytes(dir.File("missing.rla"), RunRowsRLA(false, 1));
  TRLAGraphic refused;
  EXPECT_THROW(refused.LoadFromFile(dir.File("missing.rla")), EInvalidGraphic);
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

// The palette file is read only when it is a regular file (a symbolic link
// could name any file on the system, a FIFO would block), and only its four
// blocks: a huge sparse file behind them costs nothing.
TEST(CUTReader, PaletteFileIsARegularFileReadOnlyAsFarAsItsBlocks) {
  TempDir dir;
  const Picture p = Pattern(30, 3, 1);
  WriteBytes(dir.File("c.cut"), MakeCUT(p));
  WriteBytes(dir.File("real.pal"), MakePAL(256));
  std::filesystem::create_symlink(dir.File("real.pal"), dir.File("c.pal"));
  TCUTGraphic linked;
  linked.LoadFromFile(dir.File("c.cut"));
  EXPECT_EQ(linked.Bitmap().ColorTable()[255].rgbRed, 255);  // the gray ramp
  EXPECT_EQ(linked.Bitmap().ColorTable()[255].rgbGreen, 255);

  std::filesystem::remove(dir.File("c.pal"));
  ASSERT_EQ(::mkfifo(dir.File("c.pal").c_str(), 0600), 0);
  TCUTGraphic fifo;
  fifo.LoadFromFile(dir.File("c.cut"));
  EXPECT_EQ(fifo.Bitmap().ColorTable()[7].rgbBlue, 7);

  std::filesystem::remove(dir.File("c.pal"));
  Bytes pal = MakePAL(256);
  WriteBytes(dir.File("c.pal"), pal);
  std::filesystem::resize_file(dir.File("c.pal"), uintmax_t(1) << 30);  // sparse: 1 GB of nothing
  const TPeakMemory peak = MeasurePeakMemory([&] {
    TCUTGraphic sparse;
    sparse.LoadFromFile(dir.File("c.cut"));
    return std::to_string(sparse.Bitmap().ColorTable()[255].rgbRed);
  });
  ASSERT_TRUE(peak.Ran);
  if (!SanitizedBuild()) { EXPECT_LT(peak.Growth, int64_t(32) << 20); }
  TCUTGraphic coloured;
  coloured.LoadFromFile(dir.File("c.cut"));
  EXPECT_EQ(coloured.Bitmap().ColorTable()[255].rgbRed, 255 * 3 % 256);
}

TEST(CUTReader, RowsPastTheDataStayBlack) {
  Bytes f = MakeCUT(Pattern(4, 3, 1));
  f.resize(6 + 8);  // only the first row
  TMemoryStream stream(f);
  TCUTGraphic graphic;
  graphic.LoadFromStream(stream);
  EXPECT_EQ(graphic.Bitmap().Scanline(2)[0], 0);
  EXPECT_EQ(graphic.Damage(), "the file ends before its picture does; rows 1 to 1 of 3 were read, the rest is blank");
  TMemoryStream whole(MakeCUT(Pattern(4, 3, 1)));
  graphic.LoadFromStream(whole);
  EXPECT_EQ(graphic.Damage(), "");
  TMemoryStream huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 0x81, 1, 0});
  EXPECT_THROW(graphic.LoadFromStream(huge), EInvalidGraphic);
  // 60000 x 4000 pixels with 4000 rows of a single run of one pixel: runs of
  // 127 in two bytes could not fill the rows.
  Bytes wide{0x60, 0xEA, 0xA0, 0x0F, 0, 0};
  for (int y = 0; y < 4000; ++y) wide.insert(wide.end(), {3, 0, 0x81, 1, 0});
  TMemoryStream sparse(wide);
  EXPECT_THROW(graphic.LoadFromStream(sparse), EInvalidGraphic);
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
  f.resize(803);  // the second row cut: the first kept, and said
  TMemoryStream cut(f);
  graphic.LoadFromStream(cut);
  graphic.AssignTo(b);
  EXPECT_EQ(BitmapRGB(b), (Bytes{0, 0, 0, 252, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(graphic.Damage(), "the file ends before its picture does; rows 1 to 1 of 2 were read, the rest is blank");
}

}  // namespace

}  // namespace readers_rla_cut_test
