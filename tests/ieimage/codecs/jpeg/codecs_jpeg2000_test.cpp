// JPEG 2000: what OpenJPEG's tools write reads here with the pixels they
// decode, what we write decodes there, and the colour paths the tools do not
// reach (sYCC, code streams without a colour space, alpha) with small files
// made here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "platform/stream.h"
#include "processortime.h"

#include <openjpeg-2.5/openjpeg.h>
#include <algorithm>

namespace codecs_jpeg2000_test {

namespace {

using namespace j2kdcm_fixture;

bool HaveOpenJPEGTools() { return HaveTool("opj_compress") && HaveTool("opj_decompress"); }

// A deterministic image with smooth areas and edges.
Pnm Pattern(int width, int height, int depth, int maxval = 255) {
  Pnm p{width, height, depth, maxval, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < depth; ++c) {
        const uint32_t v = uint32_t(x * 7 + y * 5 + c * 60 + ((x / 4 + y / 3) % 2) * 90 + x * y) % 256;
        p.samples.push_back(maxval == 255 ? v : v * maxval / 255);
      }
  return p;
}

void ReadFileInto(Loaded& out, const std::string& path) { ReadJ2000(out, ReadFile(path)); }

// opj_compress encodes input (a PNM) with options into out, and
// opj_decompress decodes out into ref, dropping `levels` resolution levels.
bool EncodeAndDecodeWithTools(const std::string& input, const std::string& out, const std::string& options,
                              const std::string& ref, int levels = 0) {
  return RunTool("opj_compress -i " + input + " -o " + out + " " + options) &&
         RunTool("opj_decompress -i " + out + " -o " + ref + " -r " + std::to_string(levels));
}

// Writes bitmap with params to a file; returns the abort flag.
bool WriteFileFrom(TIEBitmap& bitmap, TIOParamsVals& params, int format, const std::string& path) {
  const J2000Written w = WriteJ2000(bitmap, params, format);
  WriteFile(path, w.bytes);
  return w.aborted;
}

void FillFrom(TIEBitmap& bmp, const Pnm& p) {
  bmp.Allocate(p.width, p.height, ie24RGB);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      uint8_t* px = bmp.GetScanline(y) + 3 * x;
      for (int c = 0; c < 3; ++c) px[2 - c] = uint8_t(p.At(x, y, p.depth >= 3 ? c : 0));
    }
}

// ---- JP2 boxes around a code stream, for the colour spaces the tools do not write

void PutBox(Bytes& out, const char* type, const Bytes& body) {
  const uint32_t len = uint32_t(body.size() + 8);
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(len >> s));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes WrapInJP2(const Bytes& codestream, int width, int height, int components, uint32_t enumcs) {
  Bytes out = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  Bytes ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  PutBox(out, "ftyp", ftyp);
  Bytes ihdr = Be32(uint32_t(height));
  for (uint8_t b : Be32(uint32_t(width))) ihdr.push_back(b);
  ihdr.insert(ihdr.end(), {uint8_t(components >> 8), uint8_t(components), 7, 7, 0, 0});
  Bytes colr = {1, 0, 0};
  for (uint8_t b : Be32(enumcs)) colr.push_back(b);
  Bytes jp2h;
  PutBox(jp2h, "ihdr", ihdr);
  PutBox(jp2h, "colr", colr);
  PutBox(out, "jp2h", jp2h);
  PutBox(out, "jp2c", codestream);
  return out;
}

// A lossless code stream of three components holding the given planes.
Bytes CodeStreamOf(TIEBitmap& bmp) {
  TIOParamsVals params;
  const J2000Written w = WriteJ2000(bmp, params, 1);
  EXPECT_FALSE(w.aborted);
  return w.bytes;
}

// ---- probes and tables -------------------------------------------------------

TEST(J2000Probes, SignaturesAtThePositionWhichIsRestored) {
  struct Case {
    Bytes bytes;
    bool jp2, j2k;
  } cases[] = {
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, true, false},
      {{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87}, false, false},  // one byte short
      {{0, 0, 0, 13, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, false, false},
      {{0xFF, 0x4F, 0xFF, 0x51}, false, true},
      {{0xFF, 0x4F, 0xFF, 0x52}, false, false},
      {{0xFF, 0x4F, 0xFF}, false, false},
  };
  for (const Case& c : cases) {
    Bytes b = {0xAA, 0xBB};  // the data starts at position 2
    b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    TMemoryStream s(b);
    s.Position(2);
    EXPECT_EQ(IsJP2Stream(s), c.jp2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(IsJ2KStream(s), c.j2k);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(J2000Tables, YCbCrEntriesAreTheRoundedProducts) {
  const double kr = 0.299f, kg = 0.587f, kb = 0.114f;
  for (int i = 0; i < 256; ++i) {
    const double r = i - 128;
    EXPECT_EQ(IEJ2000YCbCr.CrR[i], std::nearbyint(r * (2 - 2 * kr))) << i;
    EXPECT_EQ(IEJ2000YCbCr.CbB[i], std::nearbyint(r * (2 - 2 * kb))) << i;
    EXPECT_EQ(IEJ2000YCbCr.CrG[i], -std::nearbyint(r * kr * (2 - 2 * kr) / kg)) << i;
    EXPECT_EQ(IEJ2000YCbCr.CbG[i], -std::nearbyint(r * kb * (2 - 2 * kb) / kg)) << i;
  }
  EXPECT_EQ(IEJ2000YCbCr.CrR[255], 178);  // Round(1.402 x 127)
  EXPECT_EQ(IEJ2000YCbCr.CbB[0], -227);   // Round(1.772 x -128)
  EXPECT_EQ(IEJ2000YCbCr.CrG[255], -91);
  EXPECT_EQ(IEJ2000YCbCr.CbG[128], 0);
}

// ---- files of OpenJPEG's tools ----------------------------------------------

TEST(J2000Read, FilesOfOpenJPEGReadWithItsPixels) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  WritePnm(dir.File("rgb.ppm"), Pattern(45, 33, 3));
  WritePnm(dir.File("gray.pgm"), Pattern(40, 36, 1));
  struct Case {
    const char* input;
    const char* output;
    const char* options;
    int samples;
  } cases[] = {
      {"rgb.ppm", "a.jp2", "-n 5", 3},
      {"rgb.ppm", "b.j2k", "-n 4 -r 20 -p RLCP", 3},
      {"rgb.ppm", "c.jp2", "-n 3 -I -q 30", 3},
      {"gray.pgm", "d.j2k", "-n 5", 1},
      {"gray.pgm", "e.jp2", "-n 2 -r 8 -t 16,16", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.options);
    const std::string out = dir.File(c.output), ref = out + (c.samples == 1 ? ".pgm" : ".ppm");
    ASSERT_TRUE(EncodeAndDecodeWithTools(dir.File(c.input), out, c.options, ref));
    Loaded l;
    ReadFileInto(l, out);
    ASSERT_FALSE(l.aborted);
    EXPECT_EQ(l.bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(l.params.SAMPLESPERPIXEL, c.samples);
    EXPECT_EQ(l.params.BITSPERSAMPLE, 8);
    EXPECT_EQ(l.params.IMAGECOUNT, 1);
    EXPECT_EQ(l.params.DPIX, IEDefaultDPIX);
    EXPECT_FALSE(l.bitmap.HasAlphaChannel());
    EXPECT_EQ(CountDifferences(l.bitmap, ReadPnm(ref)), 0);
  }
}

TEST(J2000Read, TwelveBitSamplesKeepTheirUpperBits) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  const int w = 19, h = 11;
  // 12-bit gray, big-endian raw samples: the upper 8 bits are kept.
  Bytes raw12;
  for (int i = 0; i < w * h; ++i) {
    const int v = (i * 37) % 4096;
    raw12.push_back(uint8_t(v >> 8));
    raw12.push_back(uint8_t(v));
  }
  WriteFile(dir.File("g12.raw"), raw12);
  const std::string size = std::to_string(w) + "," + std::to_string(h);
  ASSERT_TRUE(RunTool("opj_compress -i " + dir.File("g12.raw") + " -o " + dir.File("g12.j2k") + " -n 3 -F " + size +
                      ",1,12,u"));

  Loaded deep;
  ReadFileInto(deep, dir.File("g12.j2k"));
  ASSERT_FALSE(deep.aborted);
  EXPECT_EQ(deep.params.BITSPERSAMPLE, 12);
  ASSERT_EQ(deep.bitmap.GetPixelFormat(), ie24RGB);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(BitmapSample(deep.bitmap, i % w, i / w, c), uint32_t((i * 37) % 4096) >> 4);

}

// Component layouts opj_compress cannot make, encoded with OpenJPEG itself:
// subsampled chroma on an image whose origin is not 0, signed and 1-bit samples.
struct Plane {
  int dx = 1, dy = 1, prec = 8;
  bool sgnd = false;
  int (*value)(int col, int row);  // the sample at the component's column and row
};

Bytes EncodeWithOpenJPEG(int x0, int y0, int width, int height, const std::vector<Plane>& planes,
                         const std::string& tempFile) {
  std::vector<opj_image_cmptparm_t> cp(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    cp[i] = {};
    cp[i].dx = OPJ_UINT32(planes[i].dx);
    cp[i].dy = OPJ_UINT32(planes[i].dy);
    cp[i].x0 = OPJ_UINT32((x0 + planes[i].dx - 1) / planes[i].dx);
    cp[i].y0 = OPJ_UINT32((y0 + planes[i].dy - 1) / planes[i].dy);
    cp[i].w = OPJ_UINT32((x0 + width + planes[i].dx - 1) / planes[i].dx) - cp[i].x0;
    cp[i].h = OPJ_UINT32((y0 + height + planes[i].dy - 1) / planes[i].dy) - cp[i].y0;
    cp[i].prec = OPJ_UINT32(planes[i].prec);
    cp[i].sgnd = planes[i].sgnd;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(planes.size()), cp.data(), OPJ_CLRSPC_UNSPECIFIED);
  image->x0 = OPJ_UINT32(x0);
  image->y0 = OPJ_UINT32(y0);
  image->x1 = OPJ_UINT32(x0 + width);
  image->y1 = OPJ_UINT32(y0 + height);
  for (size_t i = 0; i < planes.size(); ++i)
    for (OPJ_UINT32 r = 0; r < cp[i].h; ++r)
      for (OPJ_UINT32 c = 0; c < cp[i].w; ++c) image->comps[i].data[r * cp[i].w + c] = planes[i].value(int(c), int(r));
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.numresolution = 2;
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  params.image_offset_x0 = OPJ_UINT32(x0);
  params.image_offset_y0 = OPJ_UINT32(y0);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_stream_t* out = opj_stream_create_default_file_stream(tempFile.c_str(), OPJ_FALSE);
  const bool ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, out) &&
                  opj_encode(codec, out) && opj_end_compress(codec, out);
  opj_stream_destroy(out);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return ReadFile(tempFile);
}

TEST(J2000Read, ComponentGeometryAndSampleDepths) {
  TempDir dir;
  const std::string tmp = dir.File("t.j2k");
  // 4:2:0 on a reference grid starting at (3, 1), the chroma planes starting
  // at (4, 2): image pixel (x, y) takes chroma sample ((x - 1) / 2, (y - 1) / 2)
  // truncated toward zero, so column and row 0 take the first samples.
  const int w = 9, h = 6;
  const Bytes sub = EncodeWithOpenJPEG(3, 1, w, h,
                                       {{1, 1, 8, false, [](int c, int r) { return c * 10 + r; }},
                                        {2, 2, 8, false, [](int c, int r) { return 100 + c * 7 + r; }},
                                        {2, 2, 8, false, [](int c, int r) { return 200 + c * 3 + r; }}},
                                       tmp);
  for (bool sycc : {false, true}) {
    Loaded l;
    ReadJ2000(l, sycc ? WrapInJP2(sub, w, h, 3, 18) : sub);
    ASSERT_FALSE(l.aborted);
    ASSERT_EQ(l.bitmap.GetWidth(), w);
    ASSERT_EQ(l.bitmap.GetHeight(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int Y = x * 10 + y, cb = 100 + (x - 1) / 2 * 7 + (y - 1) / 2, cr = 200 + (x - 1) / 2 * 3 + (y - 1) / 2;
        TRGB want{uint8_t(cr), uint8_t(cb), uint8_t(Y)};  // a code stream: R, G, B
        if (sycc)
          want = TRGB{uint8_t(std::clamp(Y + IEJ2000YCbCr.CbB[cb], 0, 255)),
                      uint8_t(std::clamp(Y + IEJ2000YCbCr.CbG[cb] + IEJ2000YCbCr.CrG[cr], 0, 255)),
                      uint8_t(std::clamp(Y + IEJ2000YCbCr.CrR[cr], 0, 255))};
        ASSERT_EQ(l.bitmap.GetPixel_ie24RGB(x, y), want) << x << "," << y << " sycc " << sycc;
      }
  }

  // Signed 8-bit gray: -128..127 shows as 0..255. 1-bit gray: an ie1g bitmap.
  const Bytes sgn = EncodeWithOpenJPEG(0, 0, 16, 3, {{1, 1, 8, true, [](int c, int r) { return c * 16 - 128 + r; }}}, tmp);
  const Bytes bw = EncodeWithOpenJPEG(0, 0, 13, 4, {{1, 1, 1, false, [](int c, int r) { return (c + r) % 3 == 0 ? 1 : 0; }}}, tmp);
  Loaded ls, lb;
  ReadJ2000(ls, sgn);
  ReadJ2000(lb, bw);
  ASSERT_FALSE(ls.aborted || lb.aborted);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(ls.bitmap.GetPixel_ie24RGB(x, y).g, x * 16 + y);
  EXPECT_EQ(lb.params.BITSPERSAMPLE, 1);
  ASSERT_EQ(lb.bitmap.GetPixelFormat(), ie1g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(lb.bitmap.GetPixel_ie1g(x, y), (x + y) % 3 == 0) << x << "," << y;
}

// A stream of more components than a picture shows (a multispectral one)
// gives the first three as colour and the fourth as opacity; the others are
// not decoded.
TEST(J2000Read, ManyComponentsGiveTheFirstFour) {
  TempDir dir;
  using TValue = int (*)(int, int);
  const TValue values[] = {[](int c, int r) { return c * 20 + r; }, [](int c, int r) { return 200 - c * 3 - r; },
                           [](int, int r) { return 50 + r * 9; }, [](int c, int) { return c < 4 ? 255 : 0; }};
  std::vector<Plane> planes;
  for (int i = 0; i < 7; ++i) planes.push_back({1, 1, 8, false, i < 4 ? values[i] : [](int c, int r) { return c * r; }});
  Loaded l;
  ReadJ2000(l, EncodeWithOpenJPEG(0, 0, 8, 5, planes, dir.File("m.j2k")));
  ASSERT_FALSE(l.aborted);
  ASSERT_EQ(l.bitmap.GetWidth(), 8);
  ASSERT_TRUE(l.bitmap.HasAlphaChannel());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(l.bitmap.GetPixel_ie24RGB(x, y), (TRGB{uint8_t(50 + y * 9), uint8_t(200 - x * 3 - y), uint8_t(x * 20 + y)}))
          << x << "," << y;
      ASSERT_EQ(l.bitmap.GetAlphaChannel()->GetPixel_ie8(x, y), x < 4 ? 255 : 0) << x << "," << y;
    }
}

TEST(J2000Read, FourthComponentWithoutDefinitionIsAlpha) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  const Pnm rgba = Pattern(21, 17, 4);
  WritePnm(dir.File("a.pam"), rgba);
  ASSERT_TRUE(RunTool("opj_compress -i " + dir.File("a.pam") + " -o " + dir.File("a.jp2") + " -n 3"));
  Loaded l;
  ReadFileInto(l, dir.File("a.jp2"));
  ASSERT_FALSE(l.aborted);
  EXPECT_EQ(l.params.SAMPLESPERPIXEL, 3);
  ASSERT_TRUE(l.bitmap.HasAlphaChannel());
  EXPECT_EQ(CountDifferences(l.bitmap, rgba), 0);
  for (int y = 0; y < rgba.height; ++y)
    for (int x = 0; x < rgba.width; ++x) ASSERT_EQ(l.bitmap.GetAlpha(x, y), rgba.At(x, y, 3));
}

TEST(J2000Read, ColourSpaceOfTheJP2HeaderDecides) {
  // Planes Y/R = 128, Cb/G = 128, Cr/B = 255 in a code stream and in JP2 files
  // that call it sRGB and sYCC.
  TIEBitmap planes(6, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) planes.SetPixel_ie24RGB(x, y, TRGB{255, 128, 128});
  const Bytes cs = CodeStreamOf(planes);
  TempDir dir;
  WriteFile(dir.File("p.j2k"), cs);
  WriteFile(dir.File("rgb.jp2"), WrapInJP2(cs, 6, 5, 3, 16));
  WriteFile(dir.File("sycc.jp2"), WrapInJP2(cs, 6, 5, 3, 18));
  WriteFile(dir.File("cmyk.jp2"), WrapInJP2(cs, 6, 5, 3, 12));

  Loaded bare, rgb, sycc, cmyk;
  ReadFileInto(bare, dir.File("p.j2k"));
  ReadFileInto(rgb, dir.File("rgb.jp2"));
  ReadFileInto(sycc, dir.File("sycc.jp2"));
  ReadFileInto(cmyk, dir.File("cmyk.jp2"));
  ASSERT_FALSE(bare.aborted || rgb.aborted || sycc.aborted);
  EXPECT_TRUE(IESameBitmaps(bare.bitmap, rgb.bitmap));
  EXPECT_EQ(bare.bitmap.GetPixel_ie24RGB(3, 2), (TRGB{255, 128, 128}));
  EXPECT_EQ(sycc.bitmap.GetPixel_ie24RGB(3, 2), (TRGB{128, 37, 255}));  // blue, green, red
  EXPECT_TRUE(cmyk.aborted);
}

// Dropping resolution levels gives what opj_decompress -r gives, on an image
// whose grid starts at the origin and on one that starts at an odd offset; a
// request beyond the levels there are stops at the last one.
TEST(J2000Read, ReduceDropsResolutionLevelsLikeOpjDecompress) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  WritePnm(dir.File("rgb.ppm"), Pattern(45, 33, 3));
  WritePnm(dir.File("gray.pgm"), Pattern(40, 37, 1));
  struct Case {
    const char* input;
    const char* output;
    const char* options;
    int asked, dropped;
  } cases[] = {
      {"rgb.ppm", "a.jp2", "-n 5", 1, 1},          {"rgb.ppm", "a.jp2", "-n 5", 3, 3},
      {"rgb.ppm", "a.jp2", "-n 5", 9, 4},          {"rgb.ppm", "b.j2k", "-n 4 -I -r 10 -p RLCP", 2, 2},
      {"gray.pgm", "c.j2k", "-n 4 -d 3,5", 1, 1},  {"gray.pgm", "c.j2k", "-n 4 -d 3,5", 2, 2},
      {"gray.pgm", "d.jp2", "-n 1", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " " + c.options + " reduce " + std::to_string(c.asked));
    const std::string out = dir.File(c.output);
    const std::string ref = out + std::to_string(c.dropped) + (c.input[0] == 'g' ? ".pgm" : ".ppm");
    ASSERT_TRUE(EncodeAndDecodeWithTools(dir.File(c.input), out, c.options, ref, c.dropped));
    Loaded l;
    l.params.J2000_REDUCE = c.asked;
    ReadFileInto(l, out);
    ASSERT_FALSE(l.aborted);
    const Pnm want = ReadPnm(ref);
    EXPECT_EQ(l.params.J2000_REDUCE, c.dropped);
    EXPECT_EQ(l.params.WIDTH, want.width);
    EXPECT_EQ(l.params.HEIGHT, want.height);
    EXPECT_EQ(l.params.ORIGINALWIDTH, c.input[0] == 'g' ? 40 : 45);
    ASSERT_EQ(l.bitmap.GetWidth(), want.width);
    ASSERT_EQ(l.bitmap.GetHeight(), want.height);
    EXPECT_EQ(CountDifferences(l.bitmap, want), 0);
  }
}

TEST(J2000Read, ParametersOnlyAndDamagedInput) {
  TIEBitmap src;
  FillFrom(src, Pattern(30, 20, 3));
  const Bytes cs = CodeStreamOf(src);
  {
    Loaded l;
    ReadJ2000(l, cs, true);
    EXPECT_FALSE(l.aborted);
    EXPECT_TRUE(l.bitmap.IsEmpty());
    EXPECT_EQ(l.params.WIDTH, 30);
    EXPECT_EQ(l.params.HEIGHT, 20);
    EXPECT_EQ(l.params.ORIGINALWIDTH, 30);
    EXPECT_EQ(l.params.SAMPLESPERPIXEL, 3);
    EXPECT_EQ(l.params.IMAGECOUNT, 1);
  }
  // Not JPEG 2000, a cut main header, a damaged SIZ: refused.
  Bytes notJ2K(cs.size(), 0x11);
  Bytes cutHeader(cs.begin(), cs.begin() + 20);
  Bytes badSiz = cs;
  badSiz[8] = badSiz[9] = badSiz[10] = badSiz[11] = 0;  // image width 0
  for (const Bytes* b : {&notJ2K, &cutHeader, &badSiz}) {
    Loaded l;
    ReadJ2000(l, *b);
    EXPECT_TRUE(l.aborted);
  }
  // A code stream cut anywhere in its data never crashes, at full size or
  // with levels dropped.
  for (size_t len = 40; len < cs.size(); len += 37)
    for (int reduce : {0, 1}) {
      Loaded l;
      l.params.J2000_REDUCE = reduce;
      ReadJ2000(l, Bytes(cs.begin(), cs.begin() + long(len)));
    }
}

// A width field flipped to 2,097,248 claims far more than the code stream
// holds: refused quickly, before OpenJPEG decodes, alone and inside DICOM.
Bytes WithWidth(Bytes cs, uint32_t width) {
  for (int i = 0; i < 4; ++i) cs[8 + i] = uint8_t(width >> (24 - 8 * i));  // Xsiz of the SIZ segment
  return cs;
}

TEST(J2000Read, SizeTheDataCannotFillIsRefused) {
  TIEBitmap src;
  FillFrom(src, Pattern(96, 64, 3));
  const Bytes cs = CodeStreamOf(src);
  const Bytes jp2 = WrapInJP2(cs, 96, 64, 3, 16);
  Bytes flippedJP2 = jp2;
  const size_t at = jp2.size() - cs.size();  // the code stream ends the file
  for (int i = 0; i < 4; ++i) flippedJP2[at + 8 + i] = WithWidth(cs, 2097248)[8 + i];
  for (const Bytes* b : {&cs, &jp2}) {
    Loaded sound;
    ReadJ2000(sound, *b);
    EXPECT_FALSE(sound.aborted);
    EXPECT_EQ(sound.bitmap.GetWidth(), 96);
  }
  Bytes flippedCS = WithWidth(cs, 2097248);
  for (const Bytes* b : {&flippedCS, &flippedJP2}) {
    for (bool parametersOnly : {false, true}) {
      Loaded flipped;
      ReadJ2000(flipped, *b, parametersOnly);
      EXPECT_TRUE(flipped.aborted);
      EXPECT_TRUE(flipped.bitmap.IsEmpty());
    }
  }
  // The refusals cost no more than twice the same reads of the sound files
  // (taken in turns with them); decoding what they claim, a thousand times.
  const auto reads = [](const Bytes& a, const Bytes& b) {
    return SecondsOf([&] {
      for (const Bytes* each : {&a, &b})
        for (bool parametersOnly : {false, true}) {
          Loaded l;
          ReadJ2000(l, *each, parametersOnly);
        }
    });
  };
  const TCosts costs = InterleavedCosts([&] { return reads(flippedCS, flippedJP2); }, [&] { return reads(cs, jp2); });
  EXPECT_LT(costs.Work, 2 * costs.Reference) << costs;
  // Tiles of one sample from the grid's origin to an image near its far
  // corner: about 2^64 of them, refused.
  Bytes corner = cs;
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) corner[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  put32(8, 0xFFFFFFFF), put32(12, 0xFFFFFFFF), put32(16, 0xFFFFFFFF - 96), put32(20, 0xFFFFFFFF - 64);
  put32(24, 1), put32(28, 1), put32(32, 0), put32(36, 0);
  for (bool parametersOnly : {false, true}) {
    Loaded far;
    ReadJ2000(far, corner, parametersOnly);
    EXPECT_TRUE(far.aborted);
  }
}

// ---- writing ----------------------------------------------------------------

TEST(J2000Write, OpenJPEGDecodesOurFilesExactlyWhenLossless) {
  if (!HaveOpenJPEGTools()) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  const Pnm rgb = Pattern(37, 23, 3);
  struct Case {
    const char* name;
    int format, colourSpace;
    bool bilevel;
  } cases[] = {
      {"rgb.jp2", 0, 1, false}, {"rgb.j2k", 1, 1, false}, {"ycc.jp2", 0, 2, false},
      {"gray.j2k", 1, 0, false}, {"bw.jp2", 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    FillFrom(bmp, rgb);
    if (c.bilevel) bmp.ConvertPixelFormat(ie1g);
    TIOParamsVals params;
    params.J2000_COLORSPACE = uint8_t(c.colourSpace);
    const std::string file = dir.File(c.name), ref = file + (c.colourSpace && !c.bilevel ? ".ppm" : ".pgm");
    ASSERT_FALSE(WriteFileFrom(bmp, params, c.format, file));
    ASSERT_TRUE(RunTool("opj_decompress -i " + file + " -o " + ref));
    const Pnm got = ReadPnm(ref);
    ASSERT_EQ(got.width, rgb.width);
    if (c.bilevel) {
      EXPECT_EQ(params.BITSPERSAMPLE, 1);
      EXPECT_EQ(params.J2000_COLORSPACE, 0);
      for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) ASSERT_EQ(got.At(x, y, 0), bmp.GetPixel_ie1g(x, y) ? 1u : 0u);
    } else if (c.colourSpace == 0) {
      for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
          const uint32_t g = (rgb.At(x, y, 0) * IEGrayWeightRed + rgb.At(x, y, 1) * IEGrayWeightGreen +
                              rgb.At(x, y, 2) * IEGrayWeightBlue) / 100;
          ASSERT_EQ(got.At(x, y, 0), g);
        }
    } else {
      EXPECT_EQ(CountDifferences(bmp, got), 0);
    }
    // And it reads back here the same way.
    Loaded back;
    ReadFileInto(back, file);
    ASSERT_FALSE(back.aborted);
    EXPECT_EQ(back.params.SAMPLESPERPIXEL, c.colourSpace && !c.bilevel ? 3 : 1);
    if (c.bilevel || c.colourSpace) {
      EXPECT_TRUE(IESameBitmaps(back.bitmap, bmp));
    }
  }
}

TEST(J2000Write, AlphaRoundTripsInBothKinds) {
  TIEBitmap bmp;
  FillFrom(bmp, Pattern(26, 18, 3));
  TIEBitmap* alpha = bmp.GetAlphaChannel();
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 26; ++x) alpha->SetPixel_ie8(x, y, uint8_t((x * 10 + y * 3) % 256));
  TempDir dir;
  for (int format : {0, 1}) {
    const std::string file = dir.File(format == 0 ? "a.jp2" : "a.j2k");
    TIOParamsVals params;
    ASSERT_FALSE(WriteFileFrom(bmp, params, format, file));
    Loaded back;
    ReadFileInto(back, file);
    ASSERT_FALSE(back.aborted);
    ASSERT_TRUE(back.bitmap.HasAlphaChannel());
    EXPECT_TRUE(IESameBitmaps(back.bitmap, bmp)) << format;
  }
  if (!HaveOpenJPEGTools()) return;
  // The JP2 file marks the fourth component as opacity for other readers too.
  ASSERT_TRUE(RunTool("opj_decompress -i " + dir.File("a.jp2") + " -o " + dir.File("a.pnm")));
  const Pnm got = ReadPnm(dir.File("a.pnm"));
  ASSERT_EQ(got.depth, 4);
  EXPECT_EQ(got.At(7, 5, 3), alpha->GetPixel_ie8(7, 5));
  EXPECT_NE(ReadFile(dir.File("a.jp2")).size(), 0u);
  EXPECT_EQ(RunOutput("grep -c cdef " + dir.File("a.jp2")), "1\n");

  // A fully opaque alpha channel writes three components.
  alpha->Fill(255);
  TIOParamsVals params;
  ASSERT_FALSE(WriteFileFrom(bmp, params, 0, dir.File("o.jp2")));
  Loaded opaque;
  ReadFileInto(opaque, dir.File("o.jp2"));
  EXPECT_FALSE(opaque.bitmap.HasAlphaChannel());
}

// A rate r below 1 is OpenJPEG's compression ratio 1 / r over the reversible
// transform: the same image compressed by opj_compress -r 1/r decodes to the
// same pixels. Rates of 1 and above, 0 and below are lossless.
TEST(J2000Write, RateIsTheInverseCompressionRatio) {
  if (!HaveOpenJPEGTools() || !HaveTool("opj_dump")) GTEST_SKIP() << "libopenjp2-tools missing";
  TempDir dir;
  const Pnm picture = Pattern(64, 64, 3);
  WritePnm(dir.File("p.ppm"), picture);
  TIEBitmap bmp;
  FillFrom(bmp, picture);
  const size_t raw = 64 * 64 * 3;
  struct Case {
    double rate;
    int scalable;
    const char* opjOptions;  // empty: lossless
    const char* order;
  } cases[] = {
      {1.0, 0, "", "prg=0\n"},  {90, 1, "", "prg=0x1\n"}, {0, 0, "", "prg=0\n"}, {-3, 0, "", "prg=0\n"},
      {0.5, 1, "-r 2 -p RLCP", "prg=0x1\n"}, {0.05, 0, "-r 20", "prg=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TIOParamsVals params;
    params.J2000_RATE = c.rate;
    params.J2000_SCALABLEBY = uint8_t(c.scalable);
    const std::string file = dir.File("r.j2k");
    ASSERT_FALSE(WriteFileFrom(bmp, params, 1, file));
    Loaded back;
    ReadFileInto(back, file);
    ASSERT_FALSE(back.aborted);
    if (!*c.opjOptions) {
      EXPECT_TRUE(IESameBitmaps(back.bitmap, bmp));
    } else {
      EXPECT_LE(ReadFile(file).size(), size_t(raw * c.rate * 1.05) + 200);
      ASSERT_TRUE(RunTool("opj_compress -i " + dir.File("p.ppm") + " -o " + dir.File("ref.j2k") + " " + c.opjOptions));
      ASSERT_TRUE(RunTool("opj_decompress -i " + dir.File("ref.j2k") + " -o " + dir.File("ref.ppm")));
      EXPECT_EQ(CountDifferences(back.bitmap, ReadPnm(dir.File("ref.ppm"))), 0);
    }
    const std::string dump = RunOutput("opj_dump -i " + file);
    EXPECT_NE(dump.find(c.order), std::string::npos) << dump;
  }
}

TEST(J2000Write, RefusedSettingsWriteNothing) {
  TIEBitmap rgb;
  FillFrom(rgb, Pattern(8, 8, 3));
  TIEBitmap gray16(8, 8, ie16g);
  struct Case {
    TIEBitmap* bitmap;
    int colourSpace, bits, format;
  } cases[] = {
      {&rgb, 3, 8, 0}, {&rgb, 1, 0, 0}, {&rgb, 1, 17, 1}, {&rgb, 1, 8, 2}, {&gray16, 0, 8, 0},
  };
  for (const Case& c : cases) {
    TIOParamsVals params;
    params.J2000_COLORSPACE = uint8_t(c.colourSpace);
    params.BITSPERSAMPLE = c.bits;
    const J2000Written w = WriteJ2000(*c.bitmap, params, c.format);
    EXPECT_TRUE(w.aborted);
    EXPECT_TRUE(w.bytes.empty());
  }
}

TEST(J2000Write, DeepSamplesScaleToTheirRange) {
  // 16-bit components hold v x 257; 4-bit gray ones Round(v / 255 x 15);
  // colour components keep at least 8 bits (a GIF's depth of 4 or 5 bits
  // would round its colours away).
  TIEBitmap bmp(4, 1, ie24RGB);
  const uint8_t levels[4] = {0, 17, 128, 255};
  for (int x = 0; x < 4; ++x) bmp.SetPixel_ie24RGB(x, 0, TRGB{levels[x], levels[x], levels[x]});
  const struct {
    int Asked, ColourSpace, Stored;
  } cases[] = {{16, 1, 16}, {4, 0, 4}, {4, 1, 8}, {5, 2, 8}};
  for (const auto& c : cases) {
    const int bits = c.Stored;
    TIOParamsVals params;
    params.BITSPERSAMPLE = c.Asked;
    params.J2000_COLORSPACE = static_cast<uint8_t>(c.ColourSpace);
    const J2000Written w = WriteJ2000(bmp, params, 1);
    ASSERT_FALSE(w.aborted);
    Loaded back;
    ReadJ2000(back, w.bytes);
    EXPECT_EQ(back.params.BITSPERSAMPLE, bits);
    for (int x = 0; x < 4; ++x) {
      const int m = (1 << bits) - 1, stored = int(std::nearbyint(levels[x] / 255.0 * m));
      const int expect = bits >= 8 ? stored >> (bits - 8) : stored << (8 - bits);
      EXPECT_EQ(back.bitmap.GetPixel_ie24RGB(x, 0).r, expect) << bits << " " << x;
    }
  }
}

}  // namespace

}  // namespace codecs_jpeg2000_test
