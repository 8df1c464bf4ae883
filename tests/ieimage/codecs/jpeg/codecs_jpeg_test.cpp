// JPEG reader and writer: pixels against djpeg (the same library, so equal
// bytes but at reduced scales), files written here against djpeg and
// ImageMagick, the header facts the reader takes over, the scanners, damaged
// input and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../../bitmap/bitmap_cmyk_switch.h"
#include "codecs_jpeg_fixture.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegglue.h"
#include "ieimage/codecs/jpeg/jpegmarkers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"

namespace codecs_jpeg_test {

namespace {

using namespace jpeg_fixture;

struct ToolCheck : ::testing::Test {
  void SetUp() override {
    if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg missing";
  }
  TempDir dir;
};

Bytes ExpandGray(const Bytes& gray) {
  Bytes rgb;
  for (uint8_t g : gray) rgb.insert(rgb.end(), {g, g, g});
  return rgb;
}

// ---- decoding against djpeg ------------------------------------------------

struct GoFilesAsDjpeg : ToolCheck {};

TEST_F(GoFilesAsDjpeg, EveryFileGivesDjpegsPixels) {
  const std::string data = GoTestData();
  if (data.empty()) GTEST_SKIP() << "Go test data missing";
  TCMYKThroughICC plainCMYK(false);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().extension() != ".jpeg") continue;
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    ++files;
    const Pnm expected = Djpeg(file, "", dir);
    ASSERT_GT(expected.width, 0);
    const bool cmyk = file.find("cmyk") != std::string::npos;
    for (bool native : {false, true}) {
      TIEBitmap bitmap;
      TIOParamsVals params;
      const Loaded r = Decode(ReadBytes(file), bitmap, params, native);
      EXPECT_FALSE(r.aborted);
      EXPECT_EQ(r.rows, expected.height);
      if (file.find("progressive") != std::string::npos) {
        EXPECT_TRUE(params.JPEG_PROGRESSIVE);
      }
      ASSERT_EQ(bitmap.GetWidth(), expected.width);
      if (cmyk) {
        EXPECT_EQ(params.JPEG_COLORSPACE, 3);
        EXPECT_EQ(params.SAMPLESPERPIXEL, 4);
        EXPECT_EQ(bitmap.GetPixelFormat(), native ? ieCMYK : ie24RGB);
        if (native) continue;
        const Bytes ours = FilePixels(bitmap);
        ASSERT_EQ(ours.size(), expected.data.size());
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], expected.data[i], 1) << "byte " << i;
        continue;
      }
      if (expected.channels == 1) {
        EXPECT_EQ(params.SAMPLESPERPIXEL, 1);
        EXPECT_EQ(params.JPEG_COLORSPACE, 1);
        EXPECT_EQ(bitmap.GetPixelFormat(), native ? ie8g : ie24RGB);
        EXPECT_EQ(FilePixels(bitmap), native ? expected.data : ExpandGray(expected.data));
      } else {
        EXPECT_EQ(bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(FilePixels(bitmap), expected.data);
      }
    }
  }
  EXPECT_GE(files, 20);
}

// Data that ends early (baseline and progressive): the rest is filled as the
// library's own file source fills it, and the early end is counted as a warning.
TEST_F(GoFilesAsDjpeg, CutFilesAsDjpeg) {
  const std::string data = GoTestData();
  if (data.empty()) GTEST_SKIP() << "Go test data missing";
  for (const char* name : {"video-001.jpeg", "video-001.progressive.jpeg", "video-005.gray.q50.progressive.jpeg"}) {
    SCOPED_TRACE(name);
    Bytes file = ReadBytes(data + "/" + name);
    file.resize(file.size() * 3 / 5);
    WriteBytes(dir.File("cut.jpg"), file);
    TIEBitmap bitmap;
    TIOParamsVals params;
    const Loaded r = Decode(file, bitmap, params, true);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.rows, 103);
    EXPECT_GT(params.JPEG_WARNINGTOT, 0);
    EXPECT_EQ(FilePixels(bitmap), Djpeg(dir.File("cut.jpg"), "", dir).data);
  }
}

// Scaled decoding uses the library's reduced inverse DCT, and the DCT method
// is the one asked for: both give djpeg's bytes for the same options (but
// for the reduced decoding of baseline streams).
TEST_F(GoFilesAsDjpeg, ScalesAndDctMethods) {
  const std::string data = GoTestData();
  if (data.empty()) GTEST_SKIP() << "Go test data missing";
  const char* dct[] = {"int", "fast", "float"};
  for (const char* name : {"video-001.q50.420.jpeg", "video-001.progressive.jpeg", "video-005.gray.q50.2x2.jpeg"}) {
    const std::string file = data + "/" + name;
    for (int scale = 1; scale <= 4; ++scale) {
      for (int method = 0; method < 3; ++method) {
        SCOPED_TRACE(std::string(name) + " scale " + std::to_string(scale) + " dct " + dct[method]);
        const Pnm expected =
            Djpeg(file, "-scale 1/" + std::to_string(1 << (scale - 1)) + " -dct " + dct[method], dir);
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.JPEG_SCALE = uint8_t(scale);
        params.JPEG_DCTMETHOD = uint8_t(method);
        const Loaded r = Decode(ReadBytes(file), bitmap, params, true);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(params.JPEG_SCALE_USED, 1 << (scale - 1));
        EXPECT_EQ(params.WIDTH, expected.width);
        EXPECT_EQ(params.HEIGHT, expected.height);
        EXPECT_EQ(params.ORIGINALWIDTH, 150);
        const Bytes ours = FilePixels(bitmap);
        ASSERT_EQ(ours.size(), expected.data.size());
        // 1/2, 1/4 and 1/8 of a baseline stream are our own reduced
        // decoding: within 3 of the library's (codecs_jpeg_reduced_test.cpp).
        const int allowed = scale >= 2 && std::string(name).find("progressive") == std::string::npos ? 3 : 0;
        int most = 0;
        for (size_t i = 0; i < ours.size(); ++i) most = std::max(most, std::abs(ours[i] - expected.data[i]));
        EXPECT_LE(most, allowed);
      }
    }
  }
}

// An Adobe file whose components are R, G, B (no YCbCr transform) comes out
// with red and blue in their places, as does the same picture in YCbCr.
TEST_F(GoFilesAsDjpeg, RGBCodedFileKeepsRedAndBlue) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  TIEBitmap picture;
  MakePicture(picture, 40, 24);
  Bytes ppm = {'P', '6', '\n', '4', '0', ' ', '2', '4', '\n', '2', '5', '5', '\n'};
  const Bytes pixels = FilePixels(picture);
  ppm.insert(ppm.end(), pixels.begin(), pixels.end());
  WriteBytes(dir.File("in.ppm"), ppm);
  for (const char* options : {"-rgb -quality 100", "-quality 100 -sample 1x1"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(Shell(std::string("cjpeg ") + options + " -outfile '" + dir.File("c.jpg") + "' '" + dir.File("in.ppm") + "'"));
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Decode(ReadBytes(dir.File("c.jpg")), bitmap, params).aborted);
    EXPECT_EQ(params.JPEG_COLORSPACE, std::string(options).find("-rgb") != std::string::npos ? 0 : 2);
    const Bytes ours = FilePixels(bitmap);
    EXPECT_EQ(ours, Djpeg(dir.File("c.jpg"), "", dir).data);
    // Red is the checkerboard: 40 or 220, far from blue's ramp at the left.
    EXPECT_NEAR(ours[0], 40, 3);
    EXPECT_NEAR(ours[2], 0, 3);
  }
}

// ---- what the reader takes from headers -----------------------------------

Bytes SmallJPEG(int width = 16, int height = 16) {
  TIEBitmap picture;
  MakePicture(picture, width, height);
  TIOParamsVals params;
  return Encode(picture, params);
}

TEST(JpegReaderHeader, JFIFDensityGivesResolution) {
  struct Case {
    uint8_t units;
    int x, y, dpiX, dpiY;
  };
  for (const Case c : {Case{2, 100, 100, 254, 254}, Case{1, 72, 96, 72, 96}, Case{0, 1, 1, 1, 1},
                       Case{2, 37, 118, 94, 300}}) {
    Bytes jpeg = SmallJPEG();
    const size_t app0 = FindSegment(jpeg, 0xE0);
    ASSERT_GT(app0, 0u);
    jpeg[app0 + 11] = c.units;  // "JFIF\0", version, units, densities
    jpeg[app0 + 12] = uint8_t(c.x >> 8);
    jpeg[app0 + 13] = uint8_t(c.x);
    jpeg[app0 + 14] = uint8_t(c.y >> 8);
    jpeg[app0 + 15] = uint8_t(c.y);
    TIEBitmap bitmap;
    TIOParamsVals params;
    Decode(jpeg, bitmap, params, false, true);
    EXPECT_EQ(params.DPIX, c.dpiX) << int(c.units) << " " << c.x;
    EXPECT_EQ(params.DPIY, c.dpiY);
  }
}

TEST(JpegReaderHeader, ParametersOnlyAndAutomaticScale) {
  struct Case {
    int wantW, wantH, denominator;
  };
  Bytes jpeg = SmallJPEG();
  const size_t sof = FindSegment(jpeg, 0xC0);
  ASSERT_GT(sof, 0u);
  // The frame header claims 4000 x 3000; nothing is decoded.
  jpeg[sof + 5] = 3000 >> 8;
  jpeg[sof + 6] = 3000 & 0xFF;
  jpeg[sof + 7] = 4000 >> 8;
  jpeg[sof + 8] = 4000 & 0xFF;
  for (const Case c : {Case{400, 300, 8}, Case{600, 300, 4}, Case{5000, 100, 1}, Case{0, 0, 1}, Case{2000, 1500, 2}}) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.JPEG_SCALE = 0;
    params.WIDTH = c.wantW;
    params.HEIGHT = c.wantH;
    const Loaded r = Decode(jpeg, bitmap, params, false, true);
    EXPECT_EQ(r.rows, 0);
    EXPECT_FALSE(r.aborted);
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(params.JPEG_SCALE_USED, c.denominator) << c.wantW << "x" << c.wantH;
    EXPECT_EQ(params.WIDTH, 4000);
    EXPECT_EQ(params.HEIGHT, 3000);
    EXPECT_EQ(params.ORIGINALWIDTH, 4000);
    EXPECT_EQ(params.IMAGECOUNT, 1);
  }
}

TEST(JpegReaderHeader, KeepsMarkersButTheFirstAPP0) {
  const Bytes second = {'J', 'F', 'X', 'X', 0, 1, 2};
  const Bytes comment = {'h', 'i'};
  Bytes jpeg = SmallJPEG();
  const size_t app0 = FindSegment(jpeg, 0xE0);
  const size_t after = app0 + 2 + (size_t(jpeg[app0 + 2]) << 8 | jpeg[app0 + 3]);
  Bytes extra = Segment(0xE0, second);
  const Bytes com = Segment(0xFE, comment);
  extra.insert(extra.end(), com.begin(), com.end());
  jpeg.insert(jpeg.begin() + std::ptrdiff_t(after), extra.begin(), extra.end());
  TIEBitmap bitmap;
  TIOParamsVals params;
  ASSERT_FALSE(Decode(jpeg, bitmap, params).aborted);
  ASSERT_EQ(params.JPEG_MARKERS.Count(), 2);
  EXPECT_EQ(params.JPEG_MARKERS.GetMarkerType(0), 0xE0);
  EXPECT_EQ(Bytes(params.JPEG_MARKERS.GetMarkerData(0), params.JPEG_MARKERS.GetMarkerData(0) + 7), second);
  EXPECT_EQ(params.JPEG_MARKERS.GetMarkerType(1), 0xFE);
}

TEST(JpegReaderHeader, IPTCFromAPP13) {
  TIEIPTCInfoList iptc;
  iptc.AddBufferItem(2, 120, "caption", 7);
  const std::vector<uint8_t> block = iptc.SaveToBuffer(true);
  const Bytes jpeg = InsertAfterSOI(SmallJPEG(), Segment(0xED, Bytes(block.begin(), block.end())));
  TIEBitmap bitmap;
  TIOParamsVals params;
  ASSERT_FALSE(Decode(jpeg, bitmap, params).aborted);
  ASSERT_EQ(params.IPTC_RECORDS.Count(), 1);
  EXPECT_EQ(params.IPTC_RECORDS.GetStringItem(0), "caption");
  EXPECT_FALSE(params.IPTC_RECORDS.Changed());
}

// A file of two components has no colour space the library can convert: it
// reads as gray from the first component. More components are refused.
// Files made with the library directly, for layouts our writer does not make.
struct LibJob {
  int width = 16, height = 8, components = 3;
  J_COLOR_SPACE in = JCS_RGB, file = JCS_YCbCr;
  bool separateTables = false;  // tables in a stream of their own, the image abbreviated
  const uint8_t* pixels = nullptr;  // width x height x components
};

struct LibErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Only plain values live in this frame: the error handler jumps back into it.
bool LibCompress(const LibJob* job, unsigned char** image, unsigned long* imageSize, unsigned char** tables,
                 unsigned long* tablesSize) {
  LibErr err;
  jpeg_compress_struct c;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<LibErr*>(ci->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  c.image_width = JDIMENSION(job->width);
  c.image_height = JDIMENSION(job->height);
  c.input_components = job->components;
  c.in_color_space = job->in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, job->file);
  jpeg_set_quality(&c, 100, TRUE);
  for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
  if (job->components > 4) jpeg_simple_progression(&c);  // one scan cannot hold them all
  if (job->separateTables) {
    jpeg_mem_dest(&c, tables, tablesSize);
    jpeg_write_tables(&c);
  }
  jpeg_mem_dest(&c, image, imageSize);
  jpeg_start_compress(&c, job->separateTables ? FALSE : TRUE);
  for (int y = 0; y < job->height; ++y) {
    JSAMPROW row = const_cast<uint8_t*>(job->pixels) + size_t(y) * size_t(job->width * job->components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

struct LibFile {
  Bytes image, tables;
};

LibFile LibMake(LibJob job) {
  Bytes pixels(size_t(job.width * job.height * job.components));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t k = i % size_t(job.components), x = i / size_t(job.components) % size_t(job.width);
    pixels[i] = uint8_t(k == 0 ? x * 16 : 40 + 50 * k + i / size_t(job.width * job.components));
  }
  job.pixels = pixels.data();
  unsigned char *image = nullptr, *tables = nullptr;
  unsigned long imageSize = 0, tablesSize = 0;
  LibFile f;
  if (LibCompress(&job, &image, &imageSize, &tables, &tablesSize)) {
    f.image.assign(image, image + imageSize);
    if (tables) f.tables.assign(tables, tables + tablesSize);
  }
  free(image);
  free(tables);
  return f;
}

Bytes UnknownComponents(int components) {
  LibJob job;
  job.components = components;
  job.in = job.file = JCS_UNKNOWN;
  return LibMake(job).image;
}

// What the TIFF reader asks for: tables from a stream of their own, RGB
// components labelled YCbCr passed unconverted, plain CMYK inverted, and a
// limit on the rows.
TEST(JpegReaderTIFFPaths, TablesRawColourInversionAndRowLimit) {
  auto read = [](const Bytes& file, const Bytes* tables, TIEBitmap& bitmap, bool raw, bool invert, int rowLimit,
                 bool native) {
    TMemoryStream in(file), tableStream(tables ? *tables : Bytes{});
    Loaded r;
    TIEProgressRecord progress;
    progress.AbortFlag = &r.aborted;
    TIOParamsVals params;
    r.rows = ReadJPEGStream(in, tables ? &tableStream : nullptr, bitmap, params, progress, false, raw, false, invert,
                            false, true, rowLimit, native);
    return r;
  };
  LibJob job;
  const LibFile whole = LibMake(job);
  job.separateTables = true;
  const LibFile split = LibMake(job);
  ASSERT_FALSE(split.tables.empty());
  TIEBitmap expected, bitmap;
  ASSERT_FALSE(read(whole.image, nullptr, expected, false, false, -1, false).aborted);
  const Loaded r = read(split.image, &split.tables, bitmap, false, false, -1, false);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.rows, 8);
  EXPECT_EQ(FilePixels(bitmap), FilePixels(expected));
  EXPECT_TRUE(read(split.image, nullptr, bitmap, false, false, -1, false).aborted);  // no tables, no image
  // Row limits: fewer rows, or all of them for a limit past the image.
  EXPECT_EQ(read(whole.image, nullptr, bitmap, false, false, 5, false).rows, 5);
  const Loaded beyond = read(whole.image, nullptr, bitmap, false, false, 100, false);
  EXPECT_EQ(beyond.rows, 8);
  EXPECT_FALSE(beyond.aborted);

  // R, G, B stored under a YCbCr label come back as stored, in file order.
  LibJob rgb;
  rgb.in = rgb.file = JCS_YCbCr;
  const Bytes labelled = LibMake(rgb).image;
  ASSERT_FALSE(read(labelled, nullptr, bitmap, true, false, -1, false).aborted);
  for (int x = 0; x < 16; ++x) {
    const uint8_t* p = bitmap.GetScanline(2) + 3 * x;
    EXPECT_NEAR(p[0], x * 16, 1);
    EXPECT_NEAR(p[1], 40 + 50 + 2, 1);
    EXPECT_NEAR(p[2], 40 + 100 + 2, 1);
  }

  // Plain CMYK (no Adobe inversion): the invert flag gives 255 minus the bytes.
  LibJob cmyk;
  cmyk.components = 4;
  cmyk.in = cmyk.file = JCS_CMYK;
  const Bytes cmykFile = LibMake(cmyk).image;
  TIEBitmap plain, inverted;
  ASSERT_FALSE(read(cmykFile, nullptr, plain, false, false, -1, true).aborted);
  ASSERT_FALSE(read(cmykFile, nullptr, inverted, false, true, -1, true).aborted);
  ASSERT_EQ(inverted.GetPixelFormat(), ieCMYK);
  for (int y = 0; y < 8; ++y)
    for (int i = 0; i < 16 * 4; ++i) ASSERT_EQ(plain.GetScanline(y)[i] + inverted.GetScanline(y)[i], 255);
}

// The EXIF-thumbnail request on a file without a thumbnail reads the image,
// from where the JPEG starts even deep inside a stream.
TEST(JpegReaderHeader, ThumbnailRequestWithoutThumbnailReadsTheImage) {
  const Bytes jpeg = SmallJPEG(24, 16);
  Bytes data(300, 0x55);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  TMemoryStream stream(data);
  stream.Position(300);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetJPEG_GetExifThumbnail(true);
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  EXPECT_EQ(ReadJPEGStream(stream, nullptr, bitmap, params, progress, false, false, true, false, true, true, -1, false),
            16);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(bitmap.GetWidth(), 24);
  EXPECT_TRUE(params.JPEG_GETEXIFTHUMBNAIL);
}

TEST(JpegReaderColour, UnknownColourSpaces) {
  const Bytes two = UnknownComponents(2);
  ASSERT_FALSE(two.empty());
  for (bool native : {false, true}) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    const Loaded r = Decode(two, bitmap, params, native);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.rows, 8);
    EXPECT_EQ(params.SAMPLESPERPIXEL, 1);
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(bitmap.GetPixelAsRGB(x, 3).r, x * 16, 2) << x;
    EXPECT_EQ(bitmap.GetPixelFormat(), native ? ie8g : ie24RGB);
  }
  const Bytes five = UnknownComponents(5);
  ASSERT_FALSE(five.empty());
  TIEBitmap bitmap;
  TIOParamsVals params;
  const Loaded r = Decode(five, bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(r.rows, 0);
}

// With colour management on, an embedded profile converts the rows; the
// transform ends with the image and the profile's markers are dropped.
TEST(JpegReaderColour, ManagedLoadThroughEmbeddedProfile) {
  TIEICC srgb;
  srgb.LoadSRGB();
  Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  payload.insert(payload.end(), srgb.GetRaw(), srgb.GetRaw() + srgb.GetRawLength());
  const Bytes plain = SmallJPEG(32, 16);
  const Bytes jpeg = InsertAfterSOI(plain, Segment(0xE2, payload));
  TIEBitmap expected;
  TIOParamsVals plainParams;
  Decode(plain, expected, plainParams);

  const bool old = IEColorManagementOn;
  IEColorManagementOn = true;
  TIEBitmap bitmap;
  TIOParamsVals params;
  const Loaded r = Decode(jpeg, bitmap, params);
  IEColorManagementOn = old;
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(params.ICC_INPUT && params.ICC_INPUT->IsValid());
  EXPECT_EQ(params.ICC_INPUT->GetRawLength(), srgb.GetRawLength());
  EXPECT_FALSE(params.ICC_INPUT->IsTransforming());
  EXPECT_TRUE(params.ICC_INPUT->GetApplied());
  EXPECT_EQ(params.JPEG_MARKERS.IndexOf(0xE2), -1);
  const Bytes a = FilePixels(bitmap), b = FilePixels(expected);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2) << i;
}

// ---- damaged and foreign input --------------------------------------------

TEST(JpegReaderDamage, FailsCleanly) {
  const Bytes good = SmallJPEG(32, 32);
  const size_t sos = FindSegment(good, 0xDA);
  std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"not a JPEG", Bytes(200, 0x41)},
      {"SOI alone", {0xFF, 0xD8, 0xFF}},
      {"cut in the headers", Bytes(good.begin(), good.begin() + 40)},
      {"cut before the scan", Bytes(good.begin(), good.begin() + std::ptrdiff_t(sos))},
      {"bad frame header", [&] {
         Bytes b = good;
         b[FindSegment(b, 0xC0) + 9] = 0;  // no components
         return b;
       }()},
  };
  for (auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TIEBitmap bitmap;
    TIOParamsVals params;
    const Loaded r = Decode(bytes, bitmap, params);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.rows, 0);
  }
  // Data cut inside the scan: the library fills the rest and warns.
  TIEBitmap bitmap;
  TIOParamsVals params;
  const Loaded r = Decode(Bytes(good.begin(), good.begin() + std::ptrdiff_t(sos + 60)), bitmap, params);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.rows, 32);
  EXPECT_GT(params.JPEG_WARNINGTOT, 0);
  EXPECT_NE(params.JPEG_WARNINGCODE, 0);
}

// A frame header announcing far more blocks than the data could code is
// refused before anything is allocated; a big image coded tightly loads.
TEST(JpegReaderDamage, HeaderSizeIsWeighedAgainstTheDataThere) {
  Bytes huge = SmallJPEG(16, 16);
  const size_t sof = FindSegment(huge, 0xC0);
  for (size_t i : {sof + 5, sof + 7}) huge[i] = 0x9C, huge[i + 1] = 0x40;  // 40000 x 40000
  TIEBitmap bitmap;
  TIOParamsVals params;
  const Loaded r = Decode(huge, bitmap, params);
  EXPECT_TRUE(r.aborted);
  EXPECT_EQ(bitmap.GetWidth(), 0);

  TIEBitmap flat;
  flat.Allocate(5000, 5000, ie24RGB);
  flat.Fill(128);
  TIOParamsVals flatParams;
  const Bytes packed = Encode(flat, flatParams);
  TIEBitmap back;
  TIOParamsVals backParams;
  const Loaded loaded = Decode(packed, back, backParams);
  EXPECT_FALSE(loaded.aborted);
  EXPECT_EQ(loaded.rows, 5000);
}

// A progressive file holds every coefficient until its last scan, and the
// library (djpeg's too) has no backing store: when the coefficients and the
// pixels do not fit the memory a decoder may take, the file is refused with a
// message that says so, before anything is allocated. Baseline files decode
// row by row whatever the limit.
TEST(JpegReaderDamage, ProgressiveFilesMustFitTheMemory) {
  if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  IEEnsureInitialized();
  TempDir dir;
  TIEBitmap picture;
  MakePicture(picture, 1200, 800);
  {
    std::string ppm = "P6\n1200 800\n255\n";
    Bytes b(ppm.begin(), ppm.end());
    const Bytes pixels = FilePixels(picture);
    b.insert(b.end(), pixels.begin(), pixels.end());
    WriteBytes(dir.File("in.ppm"), b);
  }
  ASSERT_TRUE(Shell("cjpeg -progressive -sample 1x1 -outfile '" + dir.File("p.jpg") + "' '" + dir.File("in.ppm") + "'"));
  ASSERT_TRUE(Shell("cjpeg -outfile '" + dir.File("b.jpg") + "' '" + dir.File("in.ppm") + "'"));
  EXPECT_NE(RunOutput("djpeg -maxmemory 1 '" + dir.File("p.jpg") + "' 2>&1 >/dev/null").find("Backing store not supported"),
            std::string::npos);
  // 1200 x 800 at 1 x 1: 15000 blocks of 128 bytes in each of 3 components
  // (5.5 MB) and 2.7 MB of pixels.
  const Bytes progressive = ReadBytes(dir.File("p.jpg")), baseline = ReadBytes(dir.File("b.jpg"));
  struct Case {
    const Bytes* File;
    int64_t Limit;
    bool Refused;
  } cases[] = {{&progressive, 7 << 20, true}, {&progressive, 9 << 20, false}, {&baseline, 1 << 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Limit) + (c.File == &baseline ? " baseline" : " progressive"));
    IEMaxDecoderMemory = c.Limit;
    TIEBitmap bitmap;
    bitmap.SetMinFileSize(int64_t{1} << 40);  // the pixels are held in memory
    TIOParamsVals params;
    Loaded r;
    std::string message;
    try {
      r = Decode(*c.File, bitmap, params);
    } catch (const EIEJpegException& e) {
      message = e.what();
    }
    EXPECT_EQ(message.empty(), !c.Refused);
    EXPECT_EQ(bitmap.GetWidth(), c.Refused ? 0 : 1200);
    if (c.Refused) {
      EXPECT_EQ(message, "not enough memory to decode the 1200 x 800 progressive JPEG: it needs 8 MB, 7 MB are available");
    } else {
      EXPECT_FALSE(r.aborted);
      EXPECT_EQ(FilePixels(bitmap), Djpeg(dir.File(c.File == &baseline ? "b.jpg" : "p.jpg"), "", dir).data);
    }
  }
  IEMaxDecoderMemory = -1;
}

// Every scan costs the decoder a pass over all blocks of its components,
// however few bytes it holds: a stream of more than kJPEGMaxScans scans (here
// the last scan of a progressive file repeated) is refused, one of that many
// still decodes.
TEST(JpegReaderDamage, ScansPastTheLimitAreRefused) {
  IEEnsureInitialized();
  TIEBitmap picture;
  MakePicture(picture, 64, 48);
  TIOParamsVals written;
  written.JPEG_PROGRESSIVE = true;
  const Bytes file = Encode(picture, written);
  const uint8_t sos[] = {0xFF, 0xDA};
  const auto last = std::find_end(file.begin(), file.end(), std::begin(sos), std::end(sos));
  ASSERT_NE(last, file.end());
  const Bytes scan(last, file.end() - 2);  // up to the EOI marker
  int scans = 0;
  for (auto at = file.begin(); (at = std::search(at, file.end(), std::begin(sos), std::end(sos))) != file.end(); ++at)
    ++scans;
  for (const int total : {kJPEGMaxScans, kJPEGMaxScans + 1}) {
    SCOPED_TRACE(total);
    Bytes many(file.begin(), file.end() - 2);
    for (int i = scans; i < total; ++i) many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_EQ(Decode(many, bitmap, params).aborted, total > kJPEGMaxScans);
  }
}

TEST(JpegScanners, FindJPEGStartLooksAt150Positions) {
  const Bytes jpeg = SmallJPEG();
  for (size_t prefix : {size_t(0), size_t(1), size_t(149), size_t(150)}) {
    Bytes data(prefix, 0x11);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    TMemoryStream stream(data);
    stream.Position(0);
    EXPECT_EQ(FindJPEGStart(stream, true), prefix < 150 ? int64_t(prefix) : -1) << prefix;
    EXPECT_EQ(FindJPEGStart(stream, false), prefix == 0 ? 0 : -1);
    EXPECT_EQ(stream.Position(), 0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_EQ(Decode(data, bitmap, params).aborted, prefix >= 150) << prefix;
  }
  // Positions count from where the stream stands.
  Bytes data(10, 0);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  TMemoryStream stream(data);
  stream.Position(4);
  EXPECT_EQ(FindJPEGStart(stream, true), 10);
  EXPECT_EQ(stream.Position(), 4);
}

TEST(JpegScanners, IEGetJPEGLengthEndsAtEOI) {
  const Bytes jpeg = SmallJPEG();
  struct Case {
    const char* name;
    Bytes data;
    int64_t length;
  };
  Bytes trailing = jpeg;
  trailing.insert(trailing.end(), {0xFF, 0xD9, 1, 2, 3});
  Bytes fill = InsertAfterSOI(jpeg, {0xFF, 0xFF});  // fill bytes before a marker
  Bytes cut(jpeg.begin(), jpeg.end() - 2);
  Bytes inSegment = InsertAfterSOI(jpeg, Segment(0xFE, {0xFF, 0xD9}));  // EOI bytes inside a comment
  for (const Case& c : {Case{"plain", jpeg, int64_t(jpeg.size())}, Case{"trailing", trailing, int64_t(jpeg.size())},
                        Case{"fill", fill, int64_t(fill.size())}, Case{"no EOI", cut, int64_t(cut.size())},
                        Case{"EOI in a comment", inSegment, int64_t(inSegment.size())}}) {
    Bytes data = {7, 7, 7};
    data.insert(data.end(), c.data.begin(), c.data.end());
    TMemoryStream stream(data);
    stream.Position(3);
    EXPECT_EQ(IEGetJPEGLength(stream), c.length) << c.name;
    EXPECT_EQ(stream.Position(), 3);
  }
}

// ---- writing ---------------------------------------------------------------

struct JpegWriter : ToolCheck {};

// Our files decode in djpeg exactly as here (same library), and ImageMagick
// sees the same pixels; the options reach the file.
TEST_F(JpegWriter, OptionsReachTheFile) {
  struct Case {
    uint8_t colorspace, sampling;
    bool progressive, optimal;
    const char* factors;  // ImageMagick's sampling factors
  };
  TIEBitmap picture;
  MakePicture(picture, 61, 37);
  const bool magick = HaveTool("identify");
  for (const Case c : {Case{2, 0, false, false, "2x1,1x1,1x1"}, Case{2, 1, true, false, "2x2,1x1,1x1"},
                       Case{2, 2, false, true, "1x1,1x1,1x1"}, Case{1, 1, false, false, "1x1"},
                       Case{0, 1, true, true, "1x1,1x1,1x1"}}) {
    SCOPED_TRACE(std::string(c.factors) + " colour space " + std::to_string(c.colorspace));
    TIOParamsVals params;
    params.JPEG_COLORSPACE = c.colorspace;
    params.JPEG_CROMASUBSAMPLING = c.sampling;
    params.JPEG_PROGRESSIVE = c.progressive;
    params.JPEG_OPTIMALHUFFMAN = c.optimal;
    params.JPEG_QUALITY = 90;
    bool aborted = true;
    const Bytes file = Encode(picture, params, &aborted);
    ASSERT_FALSE(aborted);
    WriteBytes(dir.File("o.jpg"), file);
    TIEBitmap back;
    TIOParamsVals backParams;
    ASSERT_FALSE(Decode(file, back, backParams, true).aborted);
    EXPECT_EQ(backParams.JPEG_COLORSPACE, c.colorspace);
    EXPECT_EQ(backParams.JPEG_PROGRESSIVE, c.progressive);
    const Pnm djpeg = Djpeg(dir.File("o.jpg"), "", dir);
    EXPECT_EQ(FilePixels(back), djpeg.data);
    if (!magick) continue;
    EXPECT_EQ(RunOutput("identify -format '%[jpeg:sampling-factor]' '" + dir.File("o.jpg") + "'"), c.factors);
    Shell("convert '" + dir.File("o.jpg") + "' " + (c.colorspace == 1 ? "pgm:'" : "ppm:'") + dir.File("m.pnm") + "'");
    EXPECT_EQ(ParsePnm(ReadBytes(dir.File("m.pnm"))).data, djpeg.data);
    // Colours survive the trip (lossy, so only roughly).
    if (c.colorspace != 1) {
      const Bytes in = FilePixels(picture);
      double error = 0;
      for (size_t i = 0; i < in.size(); ++i) error += std::abs(int(in[i]) - int(djpeg.data[i]));
      EXPECT_LT(error / double(in.size()), 15);  // swapped channels give about 80
    }
  }
}

TEST_F(JpegWriter, ResolutionAndCMYK) {
  TIEBitmap picture;
  MakePicture(picture, 24, 16);
  struct Case {
    int dpiX, dpiY, wantX, wantY;
  };
  for (const Case c : {Case{0, 0, IEDefaultDPIX, IEDefaultDPIY}, Case{72, 150, 72, 150}, Case{100000, 5, 65535, 5}}) {
    TIOParamsVals params;
    params.DPIX = c.dpiX;
    params.DPIY = c.dpiY;
    TIEBitmap back;
    TIOParamsVals backParams;
    Decode(Encode(picture, params), back, backParams);
    EXPECT_EQ(backParams.DPIX, c.wantX);
    EXPECT_EQ(backParams.DPIY, c.wantY);
  }
  // CMYK and YCCK files are Adobe files with four components; the rows come
  // back as they went (lossy).
  TCMYKThroughICC plainCMYK(false);
  for (uint8_t space : {uint8_t(3), uint8_t(4)}) {
    TIOParamsVals params;
    params.JPEG_COLORSPACE = space;
    params.JPEG_QUALITY = 100;
    const Bytes file = Encode(picture, params);
    const auto segments = HeaderSegments(file);
    bool adobe = false, jfif = false;
    for (auto& [code, data] : segments) {
      adobe = adobe || code == 0xEE;
      jfif = jfif || code == 0xE0;
    }
    EXPECT_TRUE(adobe);
    EXPECT_EQ(jfif, space == 3);
    TIEBitmap back;
    TIOParamsVals backParams;
    ASSERT_FALSE(Decode(file, back, backParams).aborted);
    EXPECT_EQ(backParams.JPEG_COLORSPACE, space);
    EXPECT_EQ(backParams.SAMPLESPERPIXEL, 4);
    const Bytes a = FilePixels(back), b = FilePixels(picture);
    double error = 0;
    for (size_t i = 0; i < a.size(); ++i) error += std::abs(int(a[i]) - int(b[i]));
    EXPECT_LT(error / double(a.size()), 10) << int(space);
  }
}

// Kept markers go back sorted (APP1 before APP2 before APP13, EXIF first of
// the APP1s), the Adobe marker only as the library writes it; exiftool reads
// IPTC and XMP of the result.
TEST_F(JpegWriter, MarkersWrittenBackSorted) {
  TIEBitmap picture;
  MakePicture(picture, 16, 16);
  TIOParamsVals params;
  TIEIPTCInfoList iptc;
  iptc.AddBufferItem(2, 120, "A caption", 9);
  const std::vector<uint8_t> iptcBlock = iptc.SaveToBuffer(true);
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                          "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                          "xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/></rdf:RDF>"
                          "</x:xmpmeta><?xpacket end='w'?>";
  params.JPEG_MARKERS.AddMarker(0xED, iptcBlock.data(), int64_t(iptcBlock.size()));
  params.JPEG_MARKERS.AddMarker(0xEE, "Adobe\0\0\0\0\0\0\0", 12);
  params.JPEG_MARKERS.AddMarker(0xFE, "note", 4);
  params.JPEG_MARKERS.AddMarker(0xE1, xmp.data(), int64_t(xmp.size()));
  params.JPEG_MARKERS.AddMarker(0xE2, "other", 5);
  const Bytes file = Encode(picture, params);
  std::vector<uint8_t> codes;
  for (auto& [code, data] : HeaderSegments(file))
    if (code >= 0xE0) codes.push_back(code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0xE0, 0xE1, 0xE2, 0xED, 0xFE}));
  if (!HaveTool("exiftool")) return;
  WriteBytes(dir.File("m.jpg"), file);
  const std::string out = RunOutput("exiftool -s -s -s -IPTC:Caption-Abstract -XMP:Format '" + dir.File("m.jpg") + "'");
  EXPECT_EQ(out, "A caption\nimage/jpeg\n");
}

TEST(JpegWriterFailure, ReportsFailures) {
  // Nothing to write.
  TIEBitmap empty;
  TIOParamsVals params;
  bool aborted = false;
  EXPECT_TRUE(Encode(empty, params, &aborted).empty());
  EXPECT_TRUE(aborted);
  // The library refuses the size: abort flag and the message's text.
  TIEBitmap wide(70000, 1, ie24RGB);
  TMemoryStream stream;
  bool flag = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &flag;
  try {
    WriteJPEGStream(stream, wide, params, progress);
    ADD_FAILURE() << "no exception";
  } catch (const EIEJpegException& e) {
    EXPECT_STREQ(e.what(), "Maximum supported image dimension is 65500 pixels");
  }
  EXPECT_TRUE(flag);
  // A stream that takes nothing.
  struct Full : TMemoryStream {
    int64_t Write(const void*, int64_t) override { return 0; }
  } full;
  TIEBitmap picture;
  MakePicture(picture, 300, 300);
  flag = false;
  WriteJPEGStream(full, picture, params, progress);
  EXPECT_TRUE(flag);
}

TEST(JpegMessages, Texts) {
  EXPECT_EQ(IEJpegMessageText(27), "Unsupported color conversion request");
  EXPECT_EQ(IEJpegMessageText(81), "Define Quantization Table ?  precision ?");
  EXPECT_EQ(IEJpegMessageText(73), "");
  EXPECT_EQ(IEJpegMessageText(74), "");
  EXPECT_EQ(IEJpegMessageText(123), "Application transferred too many scanlines");
  EXPECT_EQ(IEJpegMessageText(124), "Corrupted");
  EXPECT_EQ(IEJpegMessageText(-1), "Corrupted");
}

// With the library's values: each "?" takes the next one, in hexadecimal after
// "0x"; marks past the values given stay, and so do a file name's.
TEST(JpegMessages, TextsWithTheirValues) {
  const int values[8] = {65500, 2, 3, 4, 0, 0, 0, 0};
  const int hex[1] = {0xAB};
  EXPECT_EQ(IEJpegMessageText(41, values, 8), "Maximum supported image dimension is 65500 pixels");
  EXPECT_EQ(IEJpegMessageText(16, values, 8), "Invalid progressive parameters Ss=65500 Se=2 Ah=3 Al=4");
  EXPECT_EQ(IEJpegMessageText(16, values, 2), "Invalid progressive parameters Ss=65500 Se=2 Ah=? Al=?");
  EXPECT_EQ(IEJpegMessageText(29, hex, 1), "Bogus DAC value 0xab");
  EXPECT_EQ(IEJpegMessageText(63, values, 8), "Failed to create temporary file ?");
  EXPECT_EQ(IEJpegMessageText(124, values, 8), "Corrupted");
}

// Setting the abort flag from the progress handler at 50 percent stops the
// reader and the writer within one row; the flag stays set.
TEST(JpegProgress, AbortAtHalfStopsWithinARow) {
  TIEBitmap picture;
  MakePicture(picture, 64, 100);
  TIOParamsVals params;
  const Bytes file = Encode(picture, params);
  TAbortAt progress(50);
  TMemoryStream in(file);
  TIEBitmap bitmap;
  const int rows =
      ReadJPEGStream(in, nullptr, bitmap, params, progress.Record, false, false, true, false, true, true, -1, false);
  EXPECT_TRUE(progress.Aborted);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(progress.Seen.back(), 50);

  progress.Aborted = false;
  progress.Seen.clear();
  TMemoryStream out;
  WriteJPEGStream(out, picture, params, progress.Record);
  EXPECT_TRUE(progress.Aborted);
  EXPECT_EQ(progress.Record.Counter, 50);
  // Without aborting, each percentage is reported once and the last is 100.
  TAbortAt whole(101);
  TMemoryStream again(file);
  ReadJPEGStream(again, nullptr, bitmap, params, whole.Record, false, false, true, false, true, true, -1, false);
  EXPECT_EQ(whole.Seen.size(), 100u);
  EXPECT_EQ(whole.Seen.back(), 100);
}

}  // namespace

}  // namespace codecs_jpeg_test
