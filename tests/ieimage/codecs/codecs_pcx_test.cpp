// PCX reader and writer, DCX page table, reading and insertion.
#include <gtest/gtest.h>

#include "codecs_tgapcx_fixture.h"
#include "ieimage/codecs/dcx.h"
#include "ieimage/codecs/pcx.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"

namespace codecs_pcx_test {

using namespace tgapcx_fixture;

namespace {

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  TProgress Progress;
  void Read(const Bytes& b, bool parametersOnly = false) {
    TMemoryStream s(b);
    ReadPCXStream(s, Bitmap, Params, s.Size(), Progress.Record, parametersOnly);
  }
};

Bytes Write(TIEBitmap& b, TIOParamsVals& params) {
  TProgress progress;
  TMemoryStream s;
  WritePCXStream(s, b, params, progress.Record);
  EXPECT_FALSE(progress.Aborting);
  return StreamBytes(s);
}

// A header of the given layout followed by body.
Bytes File(int bits, int planes, int w, int h, int bytesPerLine, bool rle, const Bytes& body) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = rle ? 1 : 0;
  b[3] = static_cast<uint8_t>(bits);
  b[8] = static_cast<uint8_t>(w - 1);
  b[10] = static_cast<uint8_t>(h - 1);
  b[12] = 72;
  b[14] = 72;
  for (int i = 0; i < 16; ++i) b[16 + 3 * i] = static_cast<uint8_t>(i * 16);  // red ramp
  b[65] = static_cast<uint8_t>(planes);
  b[66] = static_cast<uint8_t>(bytesPerLine);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(PCXRunLength, Coder) {
  const struct {
    Bytes In;
    Bytes Out;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
      {{5, 5, 5, 7}, {0xC3, 5, 7}},
      {{200, 1}, {0xC1, 200, 1}},     // a lone byte of 192 and more is escaped
      {{9, 9, 9}, {0xC3, 9, 0}},      // an odd count gets its padding byte
      {Bytes(70, 4), {0xFF, 4, 0xC7, 4}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(EncodePCXRLE(out, c.In.data(), static_cast<int64_t>(c.In.size()), 0, 1), static_cast<int64_t>(c.Out.size()));
    EXPECT_EQ(out, c.Out);
  }
  // Every third byte from the second on.
  const Bytes rgb = {0, 1, 2, 0, 1, 2, 0, 9, 2, 0, 9, 2};
  Bytes out;
  EncodePCXRLE(out, rgb.data(), 4, 1, 3);
  EXPECT_EQ(out, (Bytes{0xC2, 1, 0xC2, 9}));
}

TEST(PCXWriter, FormsRoundTrip) {
  struct TCase {
    const char* Name;
    int Bits, Samples, Compression, Colours, Width;
    int FileBits, FilePlanes, BytesPerLine;
  } cases[] = {
      {"24 rle", 8, 3, 1, 1000, 21, 8, 3, 22},  {"24 raw", 8, 3, 0, 1000, 20, 8, 3, 20},
      {"8 rle", 8, 1, 1, 200, 21, 8, 1, 22},    {"8 raw", 8, 1, 0, 200, 21, 8, 1, 22},
      {"4", 4, 1, 1, 16, 21, 4, 1, 12},         {"1 bit", 1, 1, 1, 2, 21, 1, 1, 4},
      {"16-bit colours as 24", 5, 3, 1, 1000, 21, 8, 3, 22},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, c.Width, 7, c.Colours);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.Bits;
    params.SAMPLESPERPIXEL = c.Samples;
    params.PCX_COMPRESSION = static_cast<uint8_t>(c.Compression);
    params.SetDpiX(150);
    params.SetDpiY(150);
    const Bytes file = Write(image, params);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[2], c.Compression);
    EXPECT_EQ(file[3], c.FileBits);
    EXPECT_EQ(file[65], c.FilePlanes);
    EXPECT_EQ(IEGetLE16Bytes(file, 66), static_cast<uint32_t>(c.BytesPerLine));
    EXPECT_EQ(IEGetLE16Bytes(file, 12), 150u);
    EXPECT_EQ(IEGetLE16Bytes(file, 68), c.FilePlanes == 3 ? 0u : 1u);
    if (c.FileBits == 8 && c.FilePlanes == 1) { EXPECT_EQ(file[file.size() - 769], 12); }
    TRead r;
    r.Read(file);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.DPIX, 150);
    if (c.Bits == 1) {
      EXPECT_EQ(r.Bitmap.GetPixelFormat(), ie1g);
      continue;
    }
    EXPECT_EQ(BitmapRGB(r.Bitmap), BitmapRGB(image));
  }
}

TEST(PCXReader, LayoutsAndDamage) {
  // Four planes of one bit: bit x of plane k adds 2^k to the index.
  TRead planes;
  planes.Read(File(1, 4, 2, 1, 2, false, {0x80, 0, 0x40, 0, 0xC0, 0, 0, 0}));
  ASSERT_FALSE(planes.Progress.Aborting);
  EXPECT_EQ(planes.Bitmap.GetPixel_ie24RGB(0, 0).r, 5 * 16);
  EXPECT_EQ(planes.Bitmap.GetPixel_ie24RGB(1, 0).r, 6 * 16);
  EXPECT_EQ(planes.Params.BITSPERSAMPLE, 4);
  EXPECT_EQ(planes.Params.COLORMAPCOUNT(), 16);

  // A run carried from one row into the next; a count of 0 gives nothing.
  TRead carried;
  carried.Read(File(4, 1, 2, 2, 1, true, {0xC0, 7, 0xC2, 0x12}));
  ASSERT_FALSE(carried.Progress.Aborting);
  EXPECT_EQ(carried.Bitmap.GetPixel_ie24RGB(0, 1).r, 16);
  EXPECT_EQ(carried.Bitmap.GetPixel_ie24RGB(1, 1).r, 32);

  // Resolution 0 in one direction: the default in both.
  TRead dpi;
  Bytes noDpi = File(8, 1, 1, 1, 1, false, {0});
  noDpi[14] = 0;
  dpi.Read(noDpi, true);
  EXPECT_EQ(dpi.Params.DPIX, 300);
  EXPECT_EQ(dpi.Params.DPIY, 300);

  // Refused: manufacturer, encoding, depth, layouts without a decoder (three
  // planes of four bits), a cut header, a window of no pixels.
  Bytes manufacturer = File(8, 1, 1, 1, 1, false, {0});
  manufacturer[0] = 11;
  Bytes encoding = File(8, 1, 1, 1, 1, false, {0});
  encoding[2] = 2;
  Bytes empty = File(8, 1, 1, 1, 1, false, {0});
  empty[8] = 0;
  empty[4] = 5;
  for (const Bytes& b : {manufacturer, encoding, File(16, 1, 1, 1, 2, false, {0, 0}), File(4, 3, 2, 1, 1, false, {1, 2, 3}),
                         Bytes(100, 10), empty}) {
    TRead r;
    r.Read(b);
    EXPECT_TRUE(r.Progress.Aborting);
  }
  // A short line length and cut data stay inside their buffers.
  TRead cut;
  cut.Read(File(8, 3, 200, 100, 2, true, {0xFF, 1}));
  EXPECT_FALSE(cut.Progress.Aborting);
  EXPECT_EQ(cut.Bitmap.GetWidth(), 200);
}

// Layouts the reader does not decode are refused with their reason, also
// through the I/O object: four planes of eight bits (RGBA, as ImageMagick and
// GraphicsMagick write it) and three of four bits.
TEST(PCXReader, LayoutsWithoutADecoderSayWhy) {
  TempDir dir;
  struct Case {
    std::string Name;
    Bytes File;
  };
  std::vector<Case> cases = {{"RGBA", File(8, 4, 2, 1, 2, false, {1, 2, 3, 4, 5, 6, 7, 8})},
                             {"three planes of four bits", File(4, 3, 2, 1, 1, false, {1, 2, 3})}};
  std::string missing;
  for (const char* tool : {"convert", "gm convert"}) {
    const std::string path = dir.File("tool.pcx");
    if (!HaveTool(tool == std::string("convert") ? "convert" : "gm")) {
      missing += std::string(missing.empty() ? "" : ", ") + tool;
      continue;
    }
    ASSERT_TRUE(Succeeds(std::string(tool) + " -size 5x3 xc:'#ff000080' '" + path + "'"));
    cases.push_back({tool, ReadBytes(path)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Read(c.File);
    EXPECT_TRUE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.LOAD_FAILREASON, "Invalid color format in PCX file.");
    const std::string path = dir.File("x.pcx");
    WriteBytes(path, c.File);
    TIEImageIO io;
    io.LoadFromFileAuto(path);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.Params.LOAD_FAILREASON, "Invalid color format in PCX file.");
  }
  if (!missing.empty()) GTEST_SKIP() << missing << " missing: its RGBA file is not checked";
}

// A file cut short keeps the rows it holds and says so; one of 256 colours
// has lost its palette (which follows the rows) with its end, and is refused
// with that reason. Whole files say nothing, with or without the byte 12
// before their palette.
TEST(PCXReader, CutFilesSayWhatTheyKeptOrLost) {
  Bytes palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3);
  Bytes rows8;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) rows8.push_back(static_cast<uint8_t>(x + y));
  Bytes marked = rows8;
  marked.push_back(12);
  marked.insert(marked.end(), palette.begin(), palette.end());
  Bytes unmarked = rows8;
  unmarked.insert(unmarked.end(), palette.begin(), palette.end());
  Bytes rows24;
  for (int i = 0; i < 6 * 3 * 4; ++i) rows24.push_back(static_cast<uint8_t>(i));
  const struct {
    const char* Name;
    Bytes File;
    const char* Note;
    const char* Refusal;
  } cases[] = {
      {"8 bits, marked", File(8, 1, 4, 6, 4, false, marked), "", ""},
      {"8 bits, unmarked", File(8, 1, 4, 6, 4, false, unmarked), "", ""},
      {"8 bits, cut", File(8, 1, 4, 6, 4, false, Bytes(rows8.begin(), rows8.begin() + 10)), "",
       "damaged: the file ends before its palette"},
      {"24 bits, cut", File(8, 3, 4, 6, 4, false, Bytes(rows24.begin(), rows24.begin() + 40)),
       "the file ends before its picture does; rows 1 to 3 of 6 were read, the rest is blank", ""},
      {"4 bits, cut", File(4, 1, 4, 6, 2, false, Bytes(rows8.begin(), rows8.begin() + 7)),
       "the file ends before its picture does; rows 1 to 3 of 6 were read, the rest is blank", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Read(c.File);
    EXPECT_EQ(r.Progress.Aborting, *c.Refusal != 0);
    EXPECT_EQ(r.Params.LOAD_FAILREASON, c.Refusal);
    if (*c.Refusal) continue;
    EXPECT_EQ(r.Params.LOAD_DAMAGE, c.Note);
    if (c.Name == std::string("8 bits, marked") || c.Name == std::string("8 bits, unmarked")) {
      EXPECT_EQ(r.Bitmap.GetPixelAsRGB(3, 5), (TRGB{8, 8, 8}));  // index 8 of the trailing palette
    }
  }
}

// ---- DCX

TEST(DCX, InsertCountReadAndClamp) {
  TMemoryStream file;
  TIOParamsVals params;
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = 3;
  TIEBitmap pages[3];
  for (int i = 0; i < 3; ++i) Pattern(pages[i], 10 + i, 4, 50 + i);
  // Insert page 0, append page 2, then insert page 1 between them.
  const std::pair<int, int> steps[] = {{0, 0}, {1, 2}, {1, 1}};
  for (const auto& [index, page] : steps) {
    TProgress progress;
    params.DCX_IMAGEINDEX = index;
    WriteDCXStream(file, pages[page], params, progress.Record);
    ASSERT_FALSE(progress.Aborting);
  }
  const Bytes bytes = StreamBytes(file);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0xB1, 0x68, 0xDE, 0x3A}));
  file.Position(0);
  EXPECT_TRUE(IsDCXStream(file));
  EXPECT_EQ(CountDCXImages(file), 3);
  for (int i = 0; i < 3; ++i) {
    TRead r;
    r.Params.DCX_IMAGEINDEX = i == 2 ? 5 : i;  // past the end: the last page
    TMemoryStream s(bytes);
    ReadDCXStream(s, r.Bitmap, r.Params, r.Progress.Record, false);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(BitmapRGB(r.Bitmap), BitmapRGB(pages[i])) << i;
    EXPECT_EQ(r.Params.DCX_IMAGEINDEX, i);
  }
  // An index past the page count rewrites the old pages only.
  TProgress progress;
  params.DCX_IMAGEINDEX = 7;
  WriteDCXStream(file, pages[0], params, progress.Record);
  file.Position(0);
  EXPECT_EQ(CountDCXImages(file), 3);

  // Not a DCX: the stream is left as it was.
  TMemoryStream other(Bytes{1, 2, 3, 4, 5});
  params.DCX_IMAGEINDEX = 0;
  WriteDCXStream(other, pages[0], params, progress.Record);
  EXPECT_TRUE(progress.Aborting);
  EXPECT_EQ(StreamBytes(other), (Bytes{1, 2, 3, 4, 5}));

  // An empty table: nothing to read.
  TRead none;
  TMemoryStream emptyTable(Bytes{0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0});
  ReadDCXStream(emptyTable, none.Bitmap, none.Params, none.Progress.Record, false);
  EXPECT_TRUE(none.Progress.Aborting);

  // Page sizes: to the next larger offset or to the end.
  EXPECT_EQ(GetDCXPageSizes(100, {50, 10, 30}), (std::vector<int64_t>{50, 20, 20}));
}

TEST(DCX, InsertIntoFileKeepsTheFileOnFailure) {
  TempDir dir;
  const std::string path = dir.File("a.dcx");
  TIEImageIO io;
  Pattern(*io.WorkingBitmap(), 9, 4, 30);
  io.SaveToFileDCX(path);
  ASSERT_FALSE(io.Aborting);
  io.Params.DCX_IMAGEINDEX = 1;
  io.InsertIntoFileDCX(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(IEGetDCXImageCount(path), 2);
  // A page that cannot be written leaves the file byte for byte.
  const Bytes before = ReadBytes(path);
  io.WorkingBitmap()->Allocate(70000, 1, ie24RGB);
  io.InsertIntoFileDCX(path);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadBytes(path), before);
}

// ---- cross-checks

class PCXCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveOracles() || !HaveTool("pcxtoppm") || !HaveTool("ppmtopcx")) GTEST_SKIP() << "PIL, ImageMagick or netpbm missing";
  }
  TempDir Dir;
};

TEST_F(PCXCrossCheck, WhatWeWriteOpensElsewhere) {
  struct TCase {
    const char* Name;
    int Bits, Samples, Compression, Colours;
  } cases[] = {{"24", 8, 3, 1, 1000}, {"24 raw", 8, 3, 0, 1000}, {"8", 8, 1, 1, 200},
               {"4", 4, 1, 1, 16},    {"1", 1, 1, 1, 2}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    Pattern(image, 23, 9, c.Colours);
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.Bits;
    params.SAMPLESPERPIXEL = c.Samples;
    params.PCX_COMPRESSION = static_cast<uint8_t>(c.Compression);
    const std::string path = Dir.File(std::string(c.Name) + ".pcx");
    WriteBytes(path, Write(image, params));
    TRead r;
    r.Read(ReadBytes(path));
    const Bytes expected = BitmapRGB(r.Bitmap);
    if (c.Bits != 1) { EXPECT_EQ(expected, BitmapRGB(image)); }
    // ImageMagick reads 1-bit files with black and white exchanged (netpbm and
    // PIL agree with us); PIL reads no 4-bit files; PIL and netpbm read
    // run-length coded files only.
    if (c.Bits != 1) { EXPECT_EQ(RGBOf(MagickRGBA(path)), expected) << "ImageMagick"; }
    if (c.Compression == 0) continue;
    if (c.Bits != 4) { EXPECT_EQ(RGBOf(PILRGBA(path)), expected) << "PIL"; }
    // A 1-bit image keeps its two colours in the header palette, which
    // netpbm shows (we and PIL read the bits black and white).
    ASSERT_TRUE(Succeeds("pcxtoppm '" + path + "' > '" + path + ".ppm'"));
    EXPECT_EQ(ParsePNM(ReadBytes(path + ".ppm")).RGB, c.Bits == 1 ? BitmapRGB(image) : expected) << "netpbm";
  }
}

TEST_F(PCXCrossCheck, FilesOfOtherWritersLoad) {
  TIEBitmap image;
  Pattern(image, 29, 13, 12);
  const std::string ppm = Dir.File("in.ppm");
  WritePPM(image, ppm);
  const std::string cases[] = {
      "ppmtopcx -24bit '" + ppm + "'",
      "ppmtopcx -8bit '" + ppm + "'",
      "ppmtopcx '" + ppm + "'",  // 12 colours: four planes of one bit
      "ppmtopcx -packed '" + ppm + "'",
      "ppmtopgm '" + ppm + "' | pgmtopbm -threshold | ppmtopcx",
      "convert '" + ppm + "' PCX:-",
      "convert '" + ppm + "' -type Palette PCX:-",
      "convert '" + ppm + "' -monochrome PCX:-",
  };
  int n = 0;
  for (const std::string& command : cases) {
    SCOPED_TRACE(command);
    const std::string path = Dir.File("other" + std::to_string(n++) + ".pcx");
    ASSERT_TRUE(Succeeds(command + " > '" + path + "'"));
    TRead r;
    r.Read(ReadBytes(path));
    ASSERT_FALSE(r.Progress.Aborting);
    // 1-bit files: PIL (ImageMagick exchanges black and white).
    EXPECT_EQ(BitmapRGB(r.Bitmap), RGBOf(r.Bitmap.GetPixelFormat() == ie1g ? PILRGBA(path) : MagickRGBA(path)));
  }
}

TEST_F(PCXCrossCheck, DCXPagesAsImageMagickSeesThem) {
  const std::string ours = Dir.File("ours.dcx");
  TIEImageIO io;
  TIEBitmap pages[3];
  for (int i = 0; i < 3; ++i) {
    Pattern(pages[i], 8 + i, 5, 40 + i);
    io.WorkingBitmap()->Assign(&pages[i]);
    io.Params.DCX_IMAGEINDEX = i;
    if (i == 0) io.SaveToFileDCX(ours);
    else io.InsertIntoFileDCX(ours);
    ASSERT_FALSE(io.Aborting);
  }
  EXPECT_EQ(RunOutput("identify '" + ours + "' | wc -l"), "3\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RGBOf(MagickRGBA(ours + "[" + std::to_string(i) + "]")), BitmapRGB(pages[i])) << i;
    EXPECT_EQ(RGBOf(PILRGBA(ours, i)), BitmapRGB(pages[i])) << i;
  }
  // Theirs: three pages read here as ImageMagick reads them.
  const std::string theirs = Dir.File("theirs.dcx");
  ASSERT_TRUE(Succeeds("convert '" + ours + "' DCX:'" + theirs + "'"));
  EXPECT_EQ(IEGetDCXImageCount(theirs), 3);
  for (int i = 0; i < 3; ++i) {
    io.Params.DCX_IMAGEINDEX = i;
    io.LoadFromFileDCX(theirs);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(BitmapRGB(*io.WorkingBitmap()), BitmapRGB(pages[i])) << i;
  }
}

}  // namespace

}  // namespace codecs_pcx_test
