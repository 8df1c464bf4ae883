// PBM, PGM and PPM reader, writer and content test.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "codecs_gifbmp_fixture.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ierotate.h"
#include "platform/mappedfile.h"
#include "tempdir.h"

namespace codecs_pxm_test {

using namespace gifbmp_fixture;

namespace {

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(PXMTokens, TokensCommentsAndDetection) {
  TMemoryStream s(B("\t P6 # a comment \r\n12\n#\n34x;P5#b\n"));
  std::vector<std::string> tokens;
  for (std::string t; ReadPXMToken(s, t), !t.empty();) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"P6", "#a comment", "12", "#", "34x", "P5", "#b"}));

  const std::pair<const char*, bool> cases[] = {
      {"P6 3 2 255\n", true},       {"P1\n3 2\n", true},           {"# c\nP2\n# d\n4 4\n15\n", true},
      {"P4 3", false},              {"P5 0 2 255", false},         {"P7 3 2 255", false},
      {"P67 3 2", false},           {"\xFF\xD8\xFF\xE0 JFIF", false}, {"", false},
  };
  for (const auto& [text, expected] : cases) {
    TMemoryStream t(B(text));
    t.Position(0);
    EXPECT_EQ(IsPXMStream(t), expected) << text;
    EXPECT_EQ(t.Position(), 0);
  }
}

struct TRead {
  TIOParamsVals Params;
  TIEBitmap Bitmap;
  TProgress Progress;
  int64_t End = 0;  // the stream's position after the read
  void Read(const Bytes& b, bool parametersOnly = false) {
    TMemoryStream s(b);
    ReadPXMStream(s, Bitmap, Params, parametersOnly, Progress.Record);
    End = s.Position();
  }
  // Through a file, which the workers read at once.
  void ReadFile(const Bytes& b, const std::string& path) {
    {
      TFileStream out(path, fmCreate);
      out.Write(b.data(), static_cast<int64_t>(b.size()));
    }
    TFileStream s(path, fmOpenRead);
    ReadPXMStream(s, Bitmap, Params, false, Progress.Record);
    End = s.Position();
  }
};

// Samples of a binary file: 8-bit or big-endian 16-bit.
Bytes Samples(std::initializer_list<int> values, bool wide) {
  Bytes b;
  for (int v : values) {
    if (wide) b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PXMReader, EveryVariantScalesToItsTarget) {
  struct TCase {
    const char* Name;
    Bytes File;
    bool Native;
    TIEPixelFormat Format;
    int Bits, Samples;
    std::vector<int> Pixels;  // red, green, blue (or the 16-bit sample) per pixel
  } cases[] = {
      {"P1", B("P1\n# one\n3 2\n1 0 1\n0x1z0\n"), false, ie1g, 1, 1, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}},
      // a comment between samples is passed over; samples missing at the end are 0
      {"P2 maximum 15", B("P2 3 1 15\n15 # x\n 7"), false, ie24RGB, 8, 1, {255, 255, 255, 119, 119, 119, 0, 0, 0}},
      {"P3", B("P3 2 1 255 1 2 3 250 251 252"), false, ie24RGB, 8, 3, {1, 2, 3, 250, 251, 252}},
      {"P4", Cat(B("P4 9 1\n"), {0x5A, 0x80}), false, ie1g, 1, 1,
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"P5 maximum 15", Cat(B("P5 2 1 15\n"), Samples({15, 4}, false)), false, ie24RGB, 8, 1, {255, 255, 255, 68, 68, 68}},
      {"P5 16-bit", Cat(B("P5 2 1 4095\n"), Samples({4095, 1000}, true)), false, ie24RGB, 16, 1, {255, 255, 255, 62, 62, 62}},
      {"P5 16-bit native", Cat(B("P5 2 1 4095\n"), Samples({4095, 1000}, true)), true, ie16g, 16, 1, {65535, 16003}},
      // maxima below 255 and 16-bit samples scale in colour as in gray
      {"P6 maximum 15", Cat(B("P6 1 1 15\n"), Samples({15, 0, 5}, false)), false, ie24RGB, 8, 3, {255, 0, 85}},
      {"P6 16-bit", Cat(B("P6 1 1 4095\n"), Samples({4095, 1000, 0}, true)), false, ie24RGB, 16, 3, {255, 62, 0}},
      {"P6 16-bit native", Cat(B("P6 1 1 4095\n"), Samples({4095, 1000, 0}, true)), true, ieRGB48, 16, 3, {65535, 16003, 0}},
      {"P6 65535", Cat(B("P6 1 1 65535\n"), Samples({65535, 32896, 257}, true)), false, ie24RGB, 16, 3, {255, 128, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Params.ISNATIVEPIXELFORMAT = c.Native;
    r.Params.PXM_COMMENTTEXTS = {"old"};
    r.Read(c.File);
    ASSERT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Bitmap.GetPixelFormat(), c.Format);
    EXPECT_EQ(r.Params.BITSPERSAMPLE, c.Bits);
    EXPECT_EQ(r.Params.SAMPLESPERPIXEL, c.Samples);
    EXPECT_EQ(r.Params.DPIX, 300);
    std::vector<int> pixels;
    for (int y = 0; y < r.Bitmap.GetHeight(); ++y)
      for (int x = 0; x < r.Bitmap.GetWidth(); ++x) {
        if (c.Format == ie16g) {
          pixels.push_back(r.Bitmap.GetPixel_ie16g(x, y));
        } else if (c.Format == ieRGB48) {
          const TRGB48 p = r.Bitmap.GetPixel_ieRGB48(x, y);
          pixels.insert(pixels.end(), {p.r, p.g, p.b});
        } else {
          const TRGB p = r.Bitmap.GetPixelAsRGB(x, y);
          pixels.insert(pixels.end(), {p.r, p.g, p.b});
        }
      }
    EXPECT_EQ(pixels, c.Pixels);
  }
}

// Samples above the file's maximum are read as it, and the file says so, in
// every form that has a maximum, through a stream or a file (whose rows the
// workers read); a cut file tells first that it is cut.
TEST(PXMReader, SamplesAboveTheMaximumAreTold) {
  TempDir dir;
  // 600 rows: the rows of a file are read in more than one round.
  Bytes tall = B("P5 4 600 1000\n");
  for (int i = 0; i < 4 * 600; ++i) tall = Cat(tall, Samples({i == 4 * 599 + 3 ? 1001 : 1000}, true));
  const std::string above = "samples lie above the file's maximum of ";
  const struct {
    const char* Name;
    Bytes File;
    bool Native;
    std::string Note;
    int LastSample;  // of the last pixel: its red or 16-bit value
  } cases[] = {
      {"P5 16-bit", Cat(B("P5 2 1 1000\n"), Samples({500, 2000}, true)), true, above + "1000; they are read as it", 65535},
      {"P5 8-bit", Cat(B("P5 2 1 15\n"), Samples({4, 20}, false)), false, above + "15; they are read as it", 255},
      {"P6", Cat(B("P6 1 1 100\n"), Samples({0, 0, 101}, false)), false, above + "100; they are read as it", 0},
      {"P2", B("P2 2 1 15\n4 16"), false, above + "15; they are read as it", 255},
      {"P3", B("P3 1 1 15\n16 0 0"), false, above + "15; they are read as it", 255},
      {"at the maximum", Cat(B("P5 2 1 15\n"), Samples({4, 15}, false)), false, "", 255},
      {"many rows", tall, true, above + "1000; they are read as it", 65535},
      {"cut", Cat(B("P5 2 2 15\n"), Samples({4, 20}, false)), false,
       "the file ends before its picture does; rows 1 to 1 of 2 were read, the rest is blank", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead memory, file;
    memory.Params.ISNATIVEPIXELFORMAT = file.Params.ISNATIVEPIXELFORMAT = c.Native;
    memory.Read(c.File);
    file.ReadFile(c.File, dir.File("above.pgm"));
    for (TRead* r : {&memory, &file}) {
      ASSERT_FALSE(r->Progress.Aborting);
      EXPECT_EQ(r->Params.LOAD_DAMAGE, c.Note);
      const int x = r->Bitmap.GetWidth() - 1, y = r->Bitmap.GetHeight() - 1;
      const int last = r->Bitmap.GetPixelFormat() == ie16g ? r->Bitmap.GetPixel_ie16g(x, y)
                                                           : r->Bitmap.GetPixelAsRGB(x, y).r;
      EXPECT_EQ(last, c.LastSample);
    }
  }
}

TEST(PXMReader, CommentsParametersAndProgress) {
  TRead r;
  r.Params.PXM_COMMENTTEXTS = {"old"};
  r.Read(B("P2\n# first line  \n4 # second\n4\n# third\n255\n" + std::string(16, '9')), false);
  EXPECT_EQ(r.Params.PXM_COMMENTTEXTS, (std::vector<std::string>{"first line", "second", "third"}));

  TRead params;
  params.Bitmap.Allocate(1, 1, ie8g);
  params.Read(B("P6 7 5 65535\n"), true);
  EXPECT_FALSE(params.Progress.Aborting);
  EXPECT_EQ(params.Params.WIDTH, 7);
  EXPECT_EQ(params.Params.ORIGINALHEIGHT, 5);
  EXPECT_EQ(params.Params.BITSPERSAMPLE, 16);
  EXPECT_EQ(params.Bitmap.GetPixelFormat(), ie8g);

  TRead progress;
  progress.Read(Cat(B("P5 1 3 255\n"), {1, 2, 3}));
  EXPECT_EQ(progress.Progress.Reports, (std::vector<int>{33, 66, 100}));
}

TEST(PXMReader, DamagedFiles) {
  const std::pair<const char*, Bytes> aborting[] = {
      {"maximum 0", B("P5 1 1 0\n\x01")},
      {"no maximum", B("P6 1 1")},
      {"maximum above 16 bits", B("P5 1 1 70000\n\x01\x01")},
      {"zero width", B("P4 0 1\n")},
      {"unknown magic", B("P9 1 1 255\n\x01")},
      {"size the data cannot fill", B("P6 30000 30000 255\n\x01")},
      {"sides of 2^31 - 1", B("P3 2147483647 2147483647 255\n1")},
  };
  for (const auto& [name, file] : aborting) {
    TRead r;
    r.Read(file);
    EXPECT_TRUE(r.Progress.Aborting) << name;
  }
  // Cut short: what came is read, the rest is black, and the binary forms
  // say how far the file went.
  TRead cut;
  cut.Read(Cat(B("P6 2 2 255\n"), {9, 9, 9, 8, 8}));
  EXPECT_FALSE(cut.Progress.Aborting);
  EXPECT_EQ(BitmapRGB(cut.Bitmap), (Bytes{9, 9, 9, 8, 8, 0, 0, 0, 0, 0, 0, 0}));
  const std::pair<Bytes, const char*> notes[] = {
      {Cat(B("P6 2 2 255\n"), {9, 9, 9, 8, 8}), "no row was read, the picture is blank"},  // a row cut is not read
      {Cat(B("P6 2 2 255\n"), {9, 9, 9, 8, 8, 8, 7}), "rows 1 to 1 of 2 were read, the rest is blank"},
      {Cat(B("P5 2 3 255\n"), {9, 9, 9, 8}), "rows 1 to 2 of 3 were read, the rest is blank"},
      {B("P5 2 3 255\n"), "no row was read, the picture is blank"},
      {Cat(B("P4 9 3\n"), {1, 2, 3}), "rows 1 to 1 of 3 were read, the rest is blank"},
      {Cat(B("P5 2 2 255\n"), {9, 9, 9, 8}), ""},
      {Cat(B("P4 9 2\n"), {1, 2, 3, 4}), ""},
  };
  for (const auto& [file, note] : notes) {
    TRead r;
    r.Read(file);
    EXPECT_FALSE(r.Progress.Aborting);
    EXPECT_EQ(r.Params.LOAD_DAMAGE, *note ? std::string("the file ends before its picture does; ") + note : "");
  }
}

struct TWrite {
  TIOParamsVals Params;
  TProgress Progress;
  Bytes Write(TIEBitmap& b, int turns = 0) {
    TMemoryStream s;
    WritePXMStream(s, b, Params, Progress.Record, false, turns);
    return StreamBytes(s);
  }
};

// Rows are read and written in rounds of about 1 MiB on the workers: files
// of several rounds come back byte for byte, and a file cut inside a later
// round keeps what came (a row cut at a pixel keeps its first pixels), the
// rest black, row padding included (1001 pixels of 3 bytes are padded).
TEST(PXMReader, RoundsOnTheWorkersAndCutInsideOne) {
  IESetResampleWorkers(3);
  TempDir dir;
  struct TCase {
    const char* Header;
    int FileBytes, Native;  // bytes of a file pixel; ISNATIVEPIXELFORMAT
  } cases[] = {{"P6 1001 2500 255\n", 3, 0}, {"P5 1001 2500 255\n", 1, 0}, {"P6 1001 2500 65535\n", 6, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Header);
    const int w = 1001, h = 2500;
    const size_t rowBytes = size_t{w} * c.FileBytes;
    Bytes data(rowBytes * h);
    uint32_t seed = 7;
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 23);
    const Bytes wholeFile = Cat(B(c.Header), data);
    TRead whole;
    whole.Params.ISNATIVEPIXELFORMAT = c.Native;
    whole.Read(Cat(B(c.Header), data));
    ASSERT_FALSE(whole.Progress.Aborting);
    EXPECT_EQ(whole.End, static_cast<int64_t>(std::strlen(c.Header) + data.size()));
    ASSERT_EQ(whole.Bitmap.GetHeight(), h);
    EXPECT_EQ(whole.Progress.Reports.back(), 100);
    TWrite back;
    back.Params.BITSPERSAMPLE = whole.Params.BITSPERSAMPLE;
    back.Params.SAMPLESPERPIXEL = whole.Params.SAMPLESPERPIXEL;
    EXPECT_TRUE(back.Write(whole.Bitmap) == Cat(B(c.Header), data));

    const int cutRow = 1900;  // past the first round of every form
    const Bytes cutFile = Cat(B(c.Header), Bytes(data.begin(), data.begin() + rowBytes * cutRow + rowBytes / c.FileBytes / 2 * c.FileBytes));
    TRead cut;
    cut.Params.ISNATIVEPIXELFORMAT = c.Native;
    cut.Read(cutFile);
    ASSERT_FALSE(cut.Progress.Aborting);
    EXPECT_EQ(whole.Params.LOAD_DAMAGE, "");
    EXPECT_EQ(cut.Params.LOAD_DAMAGE, "the file ends before its picture does; rows 1 to 1900 of 2500 were read, the rest is blank");
    // A file gives the same pixels, and leaves its position where the
    // stream's read ended (before a second picture after the first).
    for (const Bytes* bytes : {&cutFile, &wholeFile}) {
      TRead memory, file;
      memory.Params.ISNATIVEPIXELFORMAT = file.Params.ISNATIVEPIXELFORMAT = c.Native;
      memory.Read(*bytes);
      file.ReadFile(bytes == &wholeFile ? Cat(*bytes, B("P6 1 1 255\n")) : *bytes, dir.File("in.pnm"));
      ASSERT_FALSE(file.Progress.Aborting);
      EXPECT_EQ(file.Params.LOAD_DAMAGE, memory.Params.LOAD_DAMAGE);
      EXPECT_TRUE(IESameBitmaps(memory.Bitmap, file.Bitmap));
      EXPECT_EQ(file.End, memory.End);
      EXPECT_EQ(file.Progress.Reports.back(), 100);
    }
    const size_t rowLen = static_cast<size_t>(whole.Bitmap.GetRowLen());
    const size_t pixelBytes = whole.Bitmap.GetBitCount() / 8, kept = size_t{w / 2} * pixelBytes;
    const Bytes zeros(rowLen, 0);
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = whole.Bitmap.GetScanline(y);
      const uint8_t* b = cut.Bitmap.GetScanline(y);
      const bool same = y < cutRow ? std::memcmp(a, b, rowLen) == 0
                        : y == cutRow ? std::memcmp(a, b, kept) == 0 && std::memcmp(b + kept, zeros.data(), rowLen - kept) == 0
                                      : std::memcmp(b, zeros.data(), rowLen) == 0;
      ASSERT_TRUE(same) << "row " << y;
    }
  }
  IESetResampleWorkers(0);
}

TEST(PXMWriter, VariantsAndHeaders) {
  TIEBitmap colour;
  FillRGB(colour, 3, 1, [](int x, int) { return TRGB{static_cast<uint8_t>(x), 100, 200}; });
  struct TCase {
    const char* Name;
    int Bits, Samples;
    TIEPixelFormat Format;
    std::vector<std::string> Comments;
    Bytes Expected;
  } cases[] = {
      {"P6", 8, 3, ie24RGB, {}, Cat(B("P6 3 1 255\n"), {200, 100, 0, 200, 100, 1, 200, 100, 2})},
      {"P6 with comments", 8, 3, ie24RGB, {"one", "two\nlines"},
       Cat(B("P6 \n# one\n\n# two lines\n3 1 255\n"), {200, 100, 0, 200, 100, 1, 200, 100, 2})},
      {"P6 16-bit", 16, 3, ie24RGB, {},
       Cat(B("P6 3 1 65535\n"), {200, 200, 100, 100, 0, 0, 200, 200, 100, 100, 1, 1, 200, 200, 100, 100, 2, 2})},
      {"P6 from 48 bits", 8, 3, ieRGB48, {},
       Cat(B("P6 3 1 65535\n"), {200, 200, 100, 100, 0, 0, 200, 200, 100, 100, 1, 1, 200, 200, 100, 100, 2, 2})},
      // One sample of 8 bits is gray only for an image of grays: colours stay.
      {"8 x 1 of colours", 8, 1, ie24RGB, {"c"}, Cat(B("P6 \n# c\n3 1 255\n"), {200, 100, 0, 200, 100, 1, 200, 100, 2})},
      {"8 x 1 of 48 bits", 8, 1, ieRGB48, {},
       Cat(B("P6 3 1 65535\n"), {200, 200, 100, 100, 0, 0, 200, 200, 100, 100, 1, 1, 200, 200, 100, 100, 2, 2})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap image;
    image.Assign(&colour);
    image.SetPixelFormat(c.Format);
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.SAMPLESPERPIXEL = c.Samples;
    w.Params.PXM_COMMENTTEXTS = c.Comments;
    EXPECT_EQ(w.Write(image), c.Expected);
    EXPECT_EQ(image.GetPixelFormat(), c.Format);  // the caller's bitmap stays
    EXPECT_EQ(w.Progress.Reports, (std::vector<int>{100}));
  }
  // One bit of another format: written from a one-bit copy.
  TIEBitmap twoTone;
  FillRGB(twoTone, 3, 1, [](int x, int) { return x == 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0}; });
  TWrite p4;
  p4.Params.BITSPERSAMPLE = 1;
  p4.Params.SAMPLESPERPIXEL = 1;
  EXPECT_EQ(p4.Write(twoTone), Cat(B("P4 3 1\n"), {0xA0}));
  EXPECT_EQ(twoTone.GetPixelFormat(), ie24RGB);
  // An ie1g image: the bytes inverted, the padding bits clear.
  TIEBitmap bits(10, 2, ie1g);
  bits.Fill(1);
  bits.SetPixel_ie1g(0, 1, false);
  TWrite w;
  EXPECT_EQ(w.Write(bits), Cat(B("P4 10 2\n"), {0x00, 0x00, 0x80, 0x00}));
  // Gray images of every format and record: P5 for 8 bits and one sample,
  // P6 for a record no case fits.
  struct TGrayCase {
    TIEPixelFormat Format;
    int Bits, Samples;
    Bytes Expected;
  } grays[] = {
      {ie24RGB, 8, 1, Cat(B("P5 2 1 255\n"), {0, 200})},
      {ie8g, 8, 1, Cat(B("P5 2 1 255\n"), {0, 200})},
      {ie16g, 8, 1, Cat(B("P5 2 1 255\n"), {0, 200})},
      {ieRGB48, 8, 1, Cat(B("P5 2 1 255\n"), {0, 200})},
      {ie8p, 8, 1, Cat(B("P5 2 1 255\n"), {0, 200})},
      {ie8g, 4, 1, Cat(B("P6 2 1 255\n"), {0, 0, 0, 200, 200, 200})},
      {ie8g, 16, 3, Cat(B("P6 2 1 65535\n"), {0, 0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200})},
      {ie8g, 1, 1, Cat(B("P6 2 1 255\n"), {0, 0, 0, 200, 200, 200})},  // 200 is not white
  };
  TIEBitmap gray;
  FillRGB(gray, 2, 1, [](int x, int) { return x ? TRGB{200, 200, 200} : TRGB{0, 0, 0}; });
  for (const TGrayCase& c : grays) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << ", " << c.Bits << " x " << c.Samples);
    TIEBitmap image;
    image.Assign(&gray);
    image.SetPixelFormat(c.Format);
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.SAMPLESPERPIXEL = c.Samples;
    EXPECT_EQ(w.Write(image), c.Expected);
  }
  // Two colours other than black and white are no bitmap.
  TIEBitmap twoColours;
  FillRGB(twoColours, 2, 1, [](int x, int) { return x ? TRGB{34, 255, 238} : TRGB{255, 102, 34}; });
  TWrite pair;
  pair.Params.BITSPERSAMPLE = 1;
  pair.Params.SAMPLESPERPIXEL = 1;
  EXPECT_EQ(pair.Write(twoColours), Cat(B("P6 2 1 255\n"), {34, 102, 255, 238, 255, 34}));
}

// ---- cross-checks with netpbm

// A file written turned holds what the turned image gives: 24-bit pixmaps
// turned a round at a time on the workers (sizes across rounds, tiles of 64
// and blocks of 8), every other form from a turned copy; the caller's bitmap
// stays as it was.
TEST(PXMWriter, TurnedAsWrittenIsTheTurnedImage) {
  IESetResampleWorkers(3);
  struct TCase {
    const char* Name;
    int Width, Height;
    TIEPixelFormat Format;
    int Bits, Samples;
  } cases[] = {
      {"P6 across rounds", 1001, 2500, ie24RGB, 8, 3}, {"P6 one row", 67, 1, ie24RGB, 8, 3},
      {"P6 odd", 9, 13, ie24RGB, 8, 3},                {"P6 16-bit", 70, 9, ie24RGB, 16, 3},
      {"P6 of 48 bits", 70, 9, ieRGB48, 8, 3},          {"P5 gray", 70, 9, ie8g, 8, 1},
      {"P4", 77, 10, ie1g, 1, 1},
  };
  for (const TCase& c : cases) {
    TIEBitmap image;
    uint32_t seed = 11;
    FillRGB(image, c.Width, c.Height, [&](int, int) {
      seed = seed * 1103515245 + 12345;
      const uint8_t v = static_cast<uint8_t>(seed >> 23);
      return c.Format == ie1g ? (v & 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 0})
             : c.Format == ie8g ? TRGB{v, v, v} : TRGB{v, static_cast<uint8_t>(v * 3), static_cast<uint8_t>(seed >> 9)};
    });
    image.SetPixelFormat(c.Format);
    const Bytes pixels = [&] {
      TWrite plain;
      return plain.Write(image);
    }();
    for (int turns : {1, 2, 3, -1, 5}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << turns << " turns");
      TIEBitmap turned;
      IETurnRightAngles(image, turned, turns, nullptr, nullptr);
      TWrite expected, written;
      for (TWrite* w : {&expected, &written}) {
        w->Params.BITSPERSAMPLE = c.Bits;
        w->Params.SAMPLESPERPIXEL = c.Samples;
      }
      EXPECT_TRUE(written.Write(image, turns) == expected.Write(turned));
      EXPECT_FALSE(written.Progress.Aborting);
      EXPECT_EQ(written.Progress.Reports.back(), 100);
      ASSERT_EQ(image.GetWidth(), c.Width);
      ASSERT_EQ(image.GetPixelFormat(), c.Format);
    }
    TWrite again;
    EXPECT_TRUE(again.Write(image) == pixels);
  }
  IESetResampleWorkers(0);
}

// An 8-bit P6 file turned straight from its bytes (mapped, not loaded) is
// the file its loaded image gives written turned, header comments included,
// at sizes across rounds, tiles of 64 and blocks of 8. Files that are no such
// pixmap are not taken; a mapping cut underneath writes zeros where the file
// went and says so.
TEST(PXMWriter, PixmapTurnedStraightFromItsBytes) {
  IESetResampleWorkers(3);
  TempDir dir;
  const auto pixmap = [](int w, int h, const std::string& comments) {
    Bytes b = B("P6\n" + comments + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
    uint32_t seed = 7;
    for (int64_t i = 0; i < 3 * int64_t{w} * h; ++i) b.push_back(static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24));
    return b;
  };
  const auto save = [&](const Bytes& b) {
    TFileStream out(dir.File("in.ppm"), fmCreate);
    out.Write(b.data(), static_cast<int64_t>(b.size()));
  };
  for (const auto& [w, h] : {std::pair{1001, 2500}, std::pair{67, 1}, std::pair{9, 13}, std::pair{1, 1}}) {
    const Bytes file = pixmap(w, h, "# one\n#two\n");
    save(file);
    TFileStream in(dir.File("in.ppm"), fmOpenRead);
    TIOParamsVals header;
    int64_t offset = 0;
    ASSERT_TRUE(ReadPXMRawRGB(in, header, offset));
    EXPECT_EQ(offset, static_cast<int64_t>(file.size()) - 3 * int64_t{w} * h);
    EXPECT_EQ(in.Position(), 0);
    const TMappedFile mapped(in.Handle(), static_cast<int64_t>(file.size()));
    ASSERT_NE(mapped.Data(), nullptr);
    TRead loaded;
    loaded.Read(file);
    for (int turns : {1, 2, 3, -1, 5, 0}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << turns << " turns");
      TProgress progress;
      TMemoryStream straight, expected;
      WritePXMTurnedRGB(straight, mapped.Data() + offset, w, h, header, turns, progress.Record);
      WritePXMStream(expected, loaded.Bitmap, loaded.Params, loaded.Progress.Record, false, turns);
      EXPECT_TRUE(StreamBytes(straight) == StreamBytes(expected));
      EXPECT_FALSE(progress.Aborting);
      EXPECT_EQ(progress.Reports.back(), 100);
    }
  }

  for (const char* other : {"P6 2 2 100\n", "P6 2 2 65535\n", "P5 2 2 255\n", "P3 2 2 255\n", "P6 2 2 255\n"}) {
    Bytes b = B(other);
    b.resize(b.size() + (std::string(other) == "P6 2 2 255\n" ? 11 : 24), 5);  // the last one short by a byte
    save(b);
    TFileStream in(dir.File("in.ppm"), fmOpenRead);
    TIOParamsVals header;
    int64_t offset = 0;
    EXPECT_FALSE(ReadPXMRawRGB(in, header, offset)) << other;
    EXPECT_EQ(in.Position(), 0);
  }

  // Cut to its first 100 rows of 200 while mapped: the turned file holds
  // those rows, the rest as black.
  const Bytes file = pixmap(300, 200, "");
  save(file);
  const int64_t header = static_cast<int64_t>(file.size()) - 300 * 200 * 3, kept = header + 300 * 100 * 3;
  TFileStream in(dir.File("in.ppm"), fmOpenReadWrite);
  const TMappedFile mapped(in.Handle(), static_cast<int64_t>(file.size()));
  ASSERT_NE(mapped.Data(), nullptr);
  in.SetSize(kept);
  Bytes left(file.begin() + header, file.end());
  std::fill(left.begin() + (kept - header), left.end(), 0);
  TIOParamsVals params;
  TProgress progress, expected;
  TMemoryStream straight, whole;
  WritePXMTurnedRGB(straight, mapped.Data() + header, 300, 200, params, 1, progress.Record);
  WritePXMTurnedRGB(whole, left.data(), 300, 200, params, 1, expected.Record);
  EXPECT_TRUE(mapped.Cut());
  EXPECT_TRUE(StreamBytes(straight) == StreamBytes(whole));
  IESetResampleWorkers(0);
}

class PXMCrossCheck : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"pnmtopnm", "pnmdepth", "pgmtopbm", "pnmfile", "ppmtopgm"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  }
  // The samples of a file as netpbm reads them: its plain form.
  struct TPlain {
    std::string Magic;
    long Width = 0, Height = 0, Maximum = 1;
    std::vector<long> Samples;
  };
  TPlain Plain(const std::string& path) {
    const std::string out = path + ".plain";
    EXPECT_TRUE(Succeeds("pnmtopnm -plain '" + path + "' > '" + out + "'"));
    const Bytes b = ReadBytes(out);
    std::istringstream in(std::string(b.begin(), b.end()));
    TPlain p;
    in >> p.Magic >> p.Width >> p.Height;
    if (p.Magic != "P1") in >> p.Maximum;
    if (p.Magic == "P1") {
      for (char ch; in >> ch;) p.Samples.push_back(ch == '1' ? 0 : 1);  // black 0, white 1
    } else {
      for (long v; in >> v;) p.Samples.push_back(v);
    }
    return p;
  }
  TempDir Dir;
};

TEST_F(PXMCrossCheck, NetpbmFilesOfEveryDepthAndForm) {
  const std::string base = Dir.File("base.ppm");
  {
    std::string head = "P6\n23 7\n255\n";
    Bytes b(head.begin(), head.end());
    for (int i = 0; i < 23 * 7 * 3; ++i) b.push_back(static_cast<uint8_t>(i * 37 % 256));
    WriteBytes(base, b);
  }
  std::vector<std::string> files;
  int n = 0;
  const auto make = [&](const std::string& command) {
    const std::string path = Dir.File("f" + std::to_string(n++) + ".pnm");
    EXPECT_TRUE(Succeeds(command + " > '" + path + "'")) << command;
    files.push_back(path);
    EXPECT_TRUE(Succeeds("pnmtopnm -plain '" + path + "' > '" + path + ".asc.pnm'"));
    files.push_back(path + ".asc.pnm");
  };
  for (int depth : {1, 15, 255, 4095, 65535}) {
    make("pnmdepth " + std::to_string(depth) + " '" + base + "'");
    if (depth > 1) make("ppmtopgm '" + base + "' | pnmdepth " + std::to_string(depth));  // gray of 1 is PBM's plain form
  }
  make("ppmtopgm '" + base + "' | pgmtopbm -threshold");
  for (const std::string& f : files) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(f + (native ? " native" : ""));
      const TPlain p = Plain(f);
      TRead r;
      r.Params.ISNATIVEPIXELFORMAT = native;
      r.Read(ReadBytes(f));
      ASSERT_FALSE(r.Progress.Aborting);
      ASSERT_EQ(r.Bitmap.GetWidth(), p.Width);
      ASSERT_EQ(r.Bitmap.GetHeight(), p.Height);
      const bool colour = p.Magic == "P3";
      const bool wide = native && p.Maximum > 255 && f.find(".asc") == std::string::npos;
      std::vector<long> ours, expected;
      for (long y = 0; y < p.Height; ++y)
        for (long x = 0; x < p.Width; ++x) {
          const int xi = static_cast<int>(x), yi = static_cast<int>(y);
          if (p.Magic == "P1") {
            ours.push_back(r.Bitmap.GetPixel_ie1g(xi, yi));
          } else if (wide && colour) {
            const TRGB48 v = r.Bitmap.GetPixel_ieRGB48(xi, yi);
            ours.insert(ours.end(), {v.r, v.g, v.b});
          } else if (wide) {
            ours.push_back(r.Bitmap.GetPixel_ie16g(xi, yi));
          } else {
            const TRGB v = r.Bitmap.GetPixelAsRGB(xi, yi);
            if (colour) ours.insert(ours.end(), {v.r, v.g, v.b});
            else ours.push_back(v.r);
          }
        }
      const long top = p.Magic == "P1" ? 1 : wide ? 65535 : 255;
      for (long v : p.Samples) expected.push_back(p.Magic == "P1" ? v : v * top / p.Maximum);
      EXPECT_EQ(ours, expected);
    }
  }
}

// Comments may stand wherever white space may: straight after the magic
// number or any header number (the line break that ends a comment after the
// last one is the byte before the pixels), and between plain samples. (A
// comment after the white space that follows the last header number is
// pixel data, for netpbm as here.)
TEST_F(PXMCrossCheck, CommentsWhereverWhiteSpaceMayStand) {
  const std::string pixels = "\x10\x20\x30\x40\x50\x60";
  const std::string files[] = {
      "P6#c\n2 1\n255\n" + pixels,           "P6\n# c\n2 1\n255\n" + pixels,
      "P6 # c\n2#w\n1 #h\n255\n" + pixels,  "P6\n2 1\n255#c\n" + pixels,
      "P5#c\r\n3 2#c\n255#\n\x01\x02\x03\x04\x05\x06",
      "P4#c\n9 1#c\n\xAA\x80",                 "P2#c\n2 2#c\n9#c\n1#c\n2 # 77\n3\n#\n4\n",
      "P3\n1 1 255 # 0 0 0\n7 8#9\n9\n",       "P1#c\n3 1\n# 111\n0 1# 1\n0\n",
  };
  int n = 0;
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    const std::string path = Dir.File("c" + std::to_string(n++) + ".pnm");
    WriteBytes(path, B(text));
    const TPlain p = Plain(path);
    ASSERT_FALSE(p.Samples.empty());
    TMemoryStream s(B(text));
    EXPECT_TRUE(IsPXMStream(s));
    TRead r;
    r.Read(B(text));
    ASSERT_FALSE(r.Progress.Aborting);
    ASSERT_EQ(r.Bitmap.GetWidth(), p.Width);
    ASSERT_EQ(r.Bitmap.GetHeight(), p.Height);
    std::vector<long> ours, expected;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const TRGB v = r.Bitmap.GetPixelAsRGB(x, y);
        if (p.Magic == "P1") ours.push_back(v.r ? 1 : 0);
        else if (p.Magic == "P3") ours.insert(ours.end(), {v.r, v.g, v.b});
        else ours.push_back(v.r);
      }
    for (long v : p.Samples) expected.push_back(p.Magic == "P1" ? v : v * 255 / p.Maximum);
    EXPECT_EQ(ours, expected);
    EXPECT_FALSE(r.Params.PXM_COMMENTTEXTS.empty());
  }
}

TEST_F(PXMCrossCheck, NetpbmReadsWhatWeWrite) {
  TIEBitmap image;
  FillRGB(image, 19, 6, [](int x, int y) {
    return TRGB{static_cast<uint8_t>(x * 13), static_cast<uint8_t>(y * 40), static_cast<uint8_t>((x + y) * 7)};
  });
  struct TCase {
    int Bits, Samples;
    TIEPixelFormat Format;
    const char* Description;
  } cases[] = {{8, 3, ie24RGB, "PPM raw, 19 by 6  maxval 255"},
               {16, 3, ie24RGB, "PPM raw, 19 by 6  maxval 65535"},
               {8, 1, ie8g, "PGM raw, 19 by 6  maxval 255"},
               {1, 1, ie1g, "PBM raw, 19 by 6"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Description);
    TIEBitmap work;
    work.Assign(&image);
    work.SetPixelFormat(c.Format);
    TWrite w;
    w.Params.BITSPERSAMPLE = c.Bits;
    w.Params.SAMPLESPERPIXEL = c.Samples;
    w.Params.PXM_COMMENTTEXTS = {"written by the tests"};
    const std::string path = Dir.File("ours.pnm");
    WriteBytes(path, w.Write(work));
    const std::string description = [&] {
      EXPECT_TRUE(Succeeds("pnmfile '" + path + "' > '" + path + ".txt'"));
      const Bytes b = ReadBytes(path + ".txt");
      return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(description.find(c.Description), std::string::npos) << description;
    // The samples of a picture as the file should hold them.
    const auto samples = [&](TIEBitmap& b) {
      std::vector<long> out;
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 19; ++x) {
          const TRGB v = b.GetPixelAsRGB(x, y);
          if (c.Bits == 1) out.push_back(v.r ? 1 : 0);
          else if (c.Samples == 1) out.push_back(v.r);
          else for (long s : {v.r, v.g, v.b}) out.push_back(c.Bits == 16 ? s * 257 : s);
        }
      return out;
    };
    // netpbm reads the pixels we wrote, and so do we.
    EXPECT_EQ(Plain(path).Samples, samples(work));
    TRead back;
    back.Read(ReadBytes(path));
    ASSERT_FALSE(back.Progress.Aborting);
    EXPECT_EQ(samples(back.Bitmap), samples(work));
  }
}

}  // namespace

}  // namespace codecs_pxm_test
