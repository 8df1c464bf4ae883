// Camera RAW: a small DNG written here (a Bayer mosaic with black and white
// levels, colour matrix and as-shot neutral, and an 8-bit preview) developed
// by LibRaw like dcraw_emu develops it, then through our own white level and
// curve; the CIFF parser on CRW heaps made here; the Fuji SuperCCD turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "codecs_cameraraw_fixture.h"
#include "hugeimages.h"
#include "../codecs_j2kdcm_fixture.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/iewhitebalance.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "platform/childdecoder.h"

namespace codecs_cameraraw_test {

namespace {

using namespace j2kdcm_fixture;
using namespace raw_fixture;

struct RawRead : Loaded {
  explicit RawRead(const Bytes& file, std::function<void(TIOParamsVals&)> setup = nullptr, bool paramsOnly = false) {
    if (setup) setup(params);
    TMemoryStream s(file);
    TIEProgressRecord p = Progress();
    ReadRAWStream(s, bitmap, params, paramsOnly, p);
  }
};

// Our 8-bit output computed from dcraw_emu's linear 16-bit development of
// the same file: luminance, white level, curve, one-pixel trim.
std::vector<TRGB> ExpectedFromLinear(const Pnm& lin, double gamma, double bright, int trim, double redScale = 1,
                                     double blueScale = 1) {
  auto px = [&](int x, int y, uint32_t& r, uint32_t& g, uint32_t& b) {
    r = uint32_t(std::min(std::nearbyint(lin.At(x, y, 0) * redScale), 65535.0));
    g = lin.At(x, y, 1);
    b = uint32_t(std::min(std::nearbyint(lin.At(x, y, 2) * blueScale), 65535.0));
  };
  auto lum = [](uint32_t r, uint32_t g, uint32_t b) { return std::min<uint32_t>((r * 299 + g * 587 + b * 114) / 1000, 65535); };
  std::vector<int64_t> hist(8192);
  uint32_t r, g, b;
  for (int y = 0; y < lin.height; ++y)
    for (int x = 0; x < lin.width; ++x) {
      px(x, y, r, g, b);
      ++hist[lum(r, g, b) >> 3];
    }
  const int64_t perc = int64_t(std::nearbyint(lin.width * lin.height * 0.01));
  int64_t total = 0;
  int bin = 8191;
  while (bin > 0 && (total += hist[size_t(bin)]) <= perc) --bin;
  int white = std::max(bin - 1, 0) * 16;
  if (white == 0) white = 1;
  std::vector<TRGB> out;
  for (int y = trim; y < lin.height - trim; ++y)
    for (int x = trim; x < lin.width - trim; ++x) {
      px(x, y, r, g, b);
      const uint32_t l = lum(r, g, b);
      const double f = l ? std::pow(2.0 * l / white, gamma - 1) * bright * 442 / white : 0;
      auto v = [&](uint32_t s) { return uint8_t(std::min(std::nearbyint(s * f), 255.0)); };
      out.push_back(TRGB{v(b), v(g), v(r)});
    }
  return out;
}

// ---- tests ------------------------------------------------------------------

TEST(RAWRead, IdentifiesTheDNGAndFillsTheRecord) {
  const Bytes dng = MakeDNG();
  TMemoryStream s(dng);
  s.Position(0);
  EXPECT_TRUE(IsRAWStream(s));
  EXPECT_EQ(s.Position(), 0);
  TMemoryStream junk(Bytes(5000, 0x5A));
  EXPECT_FALSE(IsRAWStream(junk));

  RawRead r(dng, nullptr, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(r.bitmap.IsEmpty());
  EXPECT_EQ(r.params.RAW_CAMERA, "Morvane Test DNG ");
  EXPECT_EQ(r.params.WIDTH, kRawSize - 2);
  EXPECT_EQ(r.params.ORIGINALHEIGHT, kRawSize - 2);
  EXPECT_EQ(r.params.SAMPLESPERPIXEL, 3);
  EXPECT_EQ(r.params.BITSPERSAMPLE, 8);

  RawRead bad(Bytes(dng.begin(), dng.begin() + 200));
  EXPECT_TRUE(bad.aborted);
}

// Files that crash LibRaw while it identifies them (an abort on a Hasselblad
// model name of 64 characters, a fault on a damaged DNG) are files that
// cannot be read, in detection and in reading; the next file reads.
TEST(RAWRead, FilesThatCrashLibRawFailCleanly) {
  for (const char* name : {"segv_in_libraw.dng", "abort_in_libraw.3fr"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(std::string(MORVANE_TEST_DATA) + "/cameraraw/" + name);
    ASSERT_FALSE(file.empty());
    TMemoryStream s(file);
    TCameraRawIdentity identity;
    bool known = false;
    std::string error;
    EXPECT_FALSE(CameraRawIdentifyInChild(s, identity, known, error)) << "LibRaw took it: " << identity.Make;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(IsRAWStream(s));
    EXPECT_EQ(s.Position(), 0);
    int width = 0, height = 0;
    EXPECT_FALSE(RAWHalvesEvenly(s, width, height));
    for (bool paramsOnly : {true, false}) EXPECT_TRUE(RawRead(file, nullptr, paramsOnly).aborted) << paramsOnly;
  }
  RawRead next(MakeDNG());
  EXPECT_FALSE(next.aborted);
  EXPECT_EQ(next.bitmap.GetWidth(), kRawSize - 2);
}

// Text (and nothing) is no camera file: told without LibRaw, so without a
// round trip to the decoder host; a camera file takes one.
TEST(RAWRead, TextIsToldApartWithoutTheDecoderHost) {
  const std::string script = "#!/bin/sh\n\techo 'not a picture'\r\n";
  const int64_t jobs = ChildJobCount();
  TMemoryStream text(Bytes(script.begin(), script.end())), empty(Bytes{});
  EXPECT_FALSE(IsRAWStream(text));
  EXPECT_FALSE(IsRAWStream(empty));
  EXPECT_EQ(ChildJobCount(), jobs);
  TMemoryStream dng(MakeDNG());
  EXPECT_TRUE(IsRAWStream(dng));
  EXPECT_EQ(ChildJobCount(), jobs + 1);
}

TEST(RAWRead, DevelopsLikeDcrawEmuThenOurCurve) {
  if (!HaveTool("dcraw_emu")) GTEST_SKIP() << "libraw-bin missing";
  TempDir dir;
  const Bytes dng = MakeDNG();
  const std::string file = dir.File("t.dng");
  WriteFile(file, dng);
  struct Case {
    const char* name;
    const char* options;
    std::function<void(TIOParamsVals&)> setup;
    int trim;
    double redScale, blueScale;
  } cases[] = {
      {"default", "", nullptr, 1, 1, 1},
      {"half size", "-h", [](TIOParamsVals& p) { p.RAW_HALFSIZE = true; }, 0, 1, 1},
      {"camera white balance", "-w", [](TIOParamsVals& p) { p.RAW_USECAMERAWB = true; }, 1, 1, 1},
      {"auto white balance", "-a", [](TIOParamsVals& p) { p.RAW_USEAUTOWB = true; }, 1, 1, 1},
      {"four colours, gamma, bright", "-f",
       [](TIOParamsVals& p) {
         p.RAW_FOURCOLORRGB = true;
         p.RAW_GAMMA = 0.45;
         p.RAW_BRIGHT = 1.3;
       },
       1, 1, 1},
      {"red and blue scales", "", [](TIOParamsVals& p) {
         p.RAW_REDSCALE = 1.5;
         p.RAW_BLUESCALE = 0.5;
       }, 1, 1.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((file + ".ppm").c_str());
    ASSERT_TRUE(RunTool(std::string("dcraw_emu -4 -q 0 -t 0 -j ") + c.options + " " + file));
    const Pnm lin = ReadPnm(file + ".ppm");
    ASSERT_EQ(lin.maxval, 65535);
    RawRead r(dng, c.setup);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.bitmap.GetPixelFormat(), ie24RGB);
    ASSERT_EQ(r.bitmap.GetWidth(), lin.width - 2 * c.trim);
    ASSERT_EQ(r.bitmap.GetHeight(), lin.height - 2 * c.trim);
    EXPECT_EQ(r.params.IMAGECOUNT, 1);
    const std::vector<TRGB> want =
        ExpectedFromLinear(lin, r.params.RAW_GAMMA, r.params.RAW_BRIGHT, c.trim, c.redScale, c.blueScale);
    int bad = 0;
    for (int y = 0; y < r.bitmap.GetHeight(); ++y)
      for (int x = 0; x < r.bitmap.GetWidth(); ++x) {
        const TRGB got = r.bitmap.GetPixel_ie24RGB(x, y), w = want[size_t(y * r.bitmap.GetWidth() + x)];
        if (std::abs(got.r - w.r) > 1 || std::abs(got.g - w.g) > 1 || std::abs(got.b - w.b) > 1) ++bad;
      }
    EXPECT_EQ(bad, 0);
  }
}

TEST(RAWRead, NativeFormatGivesRGB48RedFirst) {
  const Bytes dng = MakeDNG();
  RawRead eight(dng);
  RawRead sixteen(dng, [](TIOParamsVals& p) { p.ISNATIVEPIXELFORMAT = true; });
  ASSERT_FALSE(sixteen.aborted);
  ASSERT_EQ(sixteen.bitmap.GetPixelFormat(), ieRGB48);
  EXPECT_EQ(sixteen.params.BITSPERSAMPLE, 16);
  // The same curve, 65535 / 255 higher: the high bytes are the 8-bit image.
  int bad = 0;
  for (int y = 0; y < eight.bitmap.GetHeight(); ++y)
    for (int x = 0; x < eight.bitmap.GetWidth(); ++x) {
      const TRGB a = eight.bitmap.GetPixel_ie24RGB(x, y);
      const TRGB48 b = sixteen.bitmap.GetPixel_ieRGB48(x, y);
      if (std::abs(int(b.r / 257.0 + 0.5) - a.r) > 1 || std::abs(int(b.b / 257.0 + 0.5) - a.b) > 1) ++bad;
    }
  EXPECT_EQ(bad, 0);
}

// The DNG's EXIF directory and its 16 x 12 preview are read with the
// picture; the thumbnail mode returns that preview, sample for sample as
// LibRaw's own extraction (simple_dcraw -e) writes it, without developing.
TEST(RAWRead, PreviewAndThumbnailMode) {
  const Bytes dng = MakeDNG();
  RawRead full(dng);
  ASSERT_FALSE(full.aborted);
  EXPECT_EQ(full.params.EXIF_MAKE, "Morvane");
  EXPECT_EQ(full.params.EXIF_MODEL, "Test DNG");
  ASSERT_TRUE(full.params.EXIF_THUMBNAIL);
  ASSERT_EQ(full.params.EXIF_THUMBNAIL->GetWidth(), kPreviewW);
  EXPECT_EQ(full.bitmap.GetWidth(), kRawSize - 2);

  RawRead thumb(dng, [](TIOParamsVals& p) { p.SetRAW_GetExifThumbnail(true); });
  ASSERT_FALSE(thumb.aborted);
  EXPECT_TRUE(thumb.params.RAW_GETEXIFTHUMBNAIL);
  ASSERT_EQ(thumb.bitmap.GetWidth(), kPreviewW);
  ASSERT_EQ(thumb.bitmap.GetHeight(), kPreviewH);
  int bad = 0;
  for (int y = 0; y < kPreviewH; ++y)
    for (int x = 0; x < kPreviewW; ++x)
      for (int c = 0; c < 3; ++c)
        if (BitmapSample(thumb.bitmap, x, y, c) != PreviewSample(x, y, c)) ++bad;
  EXPECT_EQ(bad, 0);

  // Colours taken from the preview: developed at brightness 0.5, then each
  // channel matched to the preview's distribution.
  RawRead adjusted(dng, [](TIOParamsVals& p) {
    p.RAW_AUTOADJUSTCOLORS = true;
    p.RAW_BRIGHT = 2;
  });
  RawRead half(dng, [](TIOParamsVals& p) { p.RAW_BRIGHT = 0.5; });
  ASSERT_FALSE(adjusted.aborted || half.aborted);
  IEEqualizeChannels(*half.params.EXIF_THUMBNAIL, half.bitmap);
  EXPECT_TRUE(IESameBitmaps(adjusted.bitmap, half.bitmap));

  if (!HaveTool("simple_dcraw")) GTEST_SKIP() << "libraw-bin missing";
  TempDir dir;
  const std::string file = dir.File("t.dng");
  WriteFile(file, dng);
  ASSERT_TRUE(RunTool("simple_dcraw -e " + file));
  const Pnm extracted = ReadPnm(file + ".thumb.ppm");
  EXPECT_EQ(CountDifferences(thumb.bitmap, extracted), 0);
}

// ---- CIFF ---------------------------------------------------------------------

// A heap: data blocks, then the record table (count, 10-byte records), then
// the table's offset. Records: type, length, offset of its block.
struct CiffRecord {
  uint16_t type;
  Bytes data;
  int32_t forcedOffset = -1;  // an offset of our choosing instead of the block's
};

Bytes MakeHeap(const std::vector<CiffRecord>& records) {
  Bytes heap, table;
  TiffWriter::Put(table, uint32_t(records.size()), 2);
  for (const CiffRecord& r : records) {
    const uint32_t at = uint32_t(heap.size());
    heap.insert(heap.end(), r.data.begin(), r.data.end());
    TiffWriter::Put(table, r.type, 2);
    TiffWriter::Put(table, uint32_t(r.data.size()), 4);
    TiffWriter::Put(table, r.forcedOffset >= 0 ? uint32_t(r.forcedOffset) : at, 4);
  }
  const uint32_t tableAt = uint32_t(heap.size());
  heap.insert(heap.end(), table.begin(), table.end());
  TiffWriter::Put(heap, tableAt, 4);
  return heap;
}

Bytes MakeCRW(const Bytes& root) {
  Bytes f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), root.begin(), root.end());
  return f;
}

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A camera file whose data cannot come near filling the raw picture it
// declares (a few KB of noise for data) is refused before LibRaw unpacks it,
// whatever the compression: LibRaw alone develops what it cannot decode as
// black (lossless JPEG), or allocates the picture before the data run out.
// Pictures the same bytes can fill still load.
TEST(RAWRead, RawPicturesTheDataCannotFillAreRefused) {
  struct Case {
    const char* Name;
    uint32_t Width, Height;
    uint16_t Compression;
    size_t Bytes;
    bool Loads;
  };
  const Case cases[] = {
      {"16000 x 12000 lossless JPEG", 16000, 12000, 7, 2048, false},
      {"16000 x 12000 uncompressed", 16000, 12000, 1, 2048, false},
      {"16000 x 12000 Deflate", 16000, 12000, 8, 2048, false},
      {"16000 x 12000 lossy JPEG", 16000, 12000, 34892, 2048, false},
      {"400 x 300 lossless JPEG: 2 KB, a bit a sample would take 15", 400, 300, 7, 2048, false},
      {"64 x 48 lossless JPEG in 2 KB", 64, 48, 7, 2048, true},
      {"64 x 48 uncompressed in 6 KB", 64, 48, 1, 6144, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RawRead r(hugeimages::MakeNoiseDNG(c.Width, c.Height, c.Compression, c.Bytes));
    EXPECT_EQ(r.params.WIDTH, int32_t(c.Width) - 2);  // identified all the same
    ASSERT_EQ(r.aborted, !c.Loads);
    if (c.Loads) EXPECT_EQ(r.bitmap.GetWidth(), int(c.Width) - 2);
    else EXPECT_TRUE(r.bitmap.IsEmpty());
  }
}

TEST(RAWCIFF, HeapsGiveTextsSizeAndMakerNote) {
  Bytes info;
  TiffWriter::Put(info, 3000, 4);
  TiffWriter::Put(info, 2000, 4);
  Bytes array2A, array2D;
  for (int i = 0; i < 5; ++i) TiffWriter::Put(array2A, uint32_t(100 + i), 2);
  for (int i = 0; i < 3; ++i) TiffWriter::Put(array2D, uint32_t(7 * i), 2);
  const Bytes inner = MakeHeap({{0x080B, TextBytes(std::string("Firmware 1.0\0", 13))},
                                {0x102A, array2A}});
  // A sub-heap whose table points back at its parent's start, and one that
  // claims to be larger than its parent: both refused, never followed.
  const Bytes root = MakeHeap({{0x080A, TextBytes(std::string("Canon\0Canon EOS TEST\0", 21))},
                               {0x0805, TextBytes(std::string("A picture\0", 10))},
                               {0x1810, info},
                               {0x300A, inner},
                               {0x102D, array2D},
                               {0x300B, Bytes(12, 0), 0},
                               {0x3004, Bytes(4, 0), 0}});
  TIOParamsVals p;
  TMemoryStream s(MakeCRW(root));
  EXPECT_FALSE(ReadRAWEmbeddedJPEG(s, p));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(p.EXIF_MAKE, "Canon");
  EXPECT_EQ(p.EXIF_MODEL, "Canon EOS TEST");
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "A picture");
  EXPECT_EQ(p.EXIF_SOFTWARE, "Firmware 1.0");
  EXPECT_EQ(p.EXIF_EXIFIMAGEWIDTH, 3000);
  EXPECT_EQ(p.EXIF_EXIFIMAGEHEIGHT, 2000);
  ASSERT_TRUE(p.EXIF_THUMBNAIL);
  EXPECT_TRUE(p.EXIF_THUMBNAIL->IsEmpty());
  ASSERT_EQ(p.EXIF_MAKERNOTE.EntryCount(), 2);
  const TIFFDirEntry& tag1 = p.EXIF_MAKERNOTE.GetEntry(0);
  const TIFFDirEntry& tag4 = p.EXIF_MAKERNOTE.GetEntry(1);
  EXPECT_EQ(tag1.tag, 1);
  EXPECT_EQ(tag1.count, 3u);
  EXPECT_EQ(tag4.tag, 4);
  EXPECT_EQ(tag4.type, 3);
  EXPECT_EQ(tag4.count, 5u);
  const Bytes& dir = p.EXIF_MAKERNOTE.DirectoryStream().Bytes();
  ASSERT_GE(dir.size(), tag4.value + 10);
  EXPECT_EQ(dir[tag4.value] | dir[tag4.value + 1] << 8, 100);
  EXPECT_EQ(dir[tag4.value + 8] | dir[tag4.value + 9] << 8, 104);
}

// A full-size JPEG (0x2007) and a thumbnail (0x2008), the larger first:
// the smaller one becomes EXIF_THUMBNAIL; a damaged JPEG record is passed over.
TEST(RAWCIFF, SmallestEmbeddedJPEGIsThePreview) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  TempDir dir;
  auto jpeg = [&](int w, int h) {
    Pnm p{w, h, 3, 255, {}};
    for (int i = 0; i < w * h * 3; ++i) p.samples.push_back(uint32_t(i * 7 % 256));
    WritePnm(dir.File("p.ppm"), p);
    EXPECT_TRUE(RunTool("cjpeg -outfile " + dir.File("p.jpg") + " " + dir.File("p.ppm")));
    return ReadFile(dir.File("p.jpg"));
  };
  const Bytes big = jpeg(48, 32), small = jpeg(20, 12);
  const Bytes root = MakeHeap({{0x2008, Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 2}},
                               {0x2007, big},
                               {0x300A, MakeHeap({{0x2008, small}})}});
  TIOParamsVals p;
  TMemoryStream s(MakeCRW(root));
  ReadRAWEmbeddedJPEG(s, p);
  ASSERT_TRUE(p.EXIF_THUMBNAIL);
  EXPECT_EQ(p.EXIF_THUMBNAIL->GetWidth(), 20);
  EXPECT_EQ(p.EXIF_THUMBNAIL->GetHeight(), 12);
  EXPECT_EQ(s.Position(), 0);
}

TEST(RAWCIFF, NotCIFFOrDamagedChangesNothing) {
  const Bytes root = MakeHeap({{0x080A, TextBytes(std::string("Canon\0X\0", 8))}});
  Bytes wrongMagic = MakeCRW(root);
  wrongMagic[8] = 'X';
  Bytes badRoot = MakeCRW(root);
  badRoot[2] = 0xFF;  // root heap beyond the file
  Bytes farRecord = MakeCRW(MakeHeap({{0x0805, TextBytes("abc\0")}, {0x080A, TextBytes(std::string("Canon\0X\0", 8)), 100000}}));
  for (const Bytes* b : {&wrongMagic, &badRoot}) {
    TIOParamsVals p;
    TMemoryStream s(*b);
    ReadRAWEmbeddedJPEG(s, p);
    EXPECT_EQ(p.EXIF_MAKE, "");
  }
  TIOParamsVals p;
  TMemoryStream s(farRecord);
  ReadRAWEmbeddedJPEG(s, p);
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "abc");
  EXPECT_EQ(p.EXIF_MAKE, "");  // data beyond the file ends the heap
}

// Nine nested heaps whose 256 records all name the same sub-heap: read once
// per record it would be walked 256 to the power of eight times.
TEST(RAWCIFF, SharedSubHeapsAreNotWalkedOverAndOver) {
  Bytes heap = MakeHeap({{0x0805, TextBytes(std::string("abc\0", 4))}});
  for (int level = 0; level < 8; ++level) {
    Bytes table;
    TiffWriter::Put(table, 256, 2);
    for (int i = 0; i < 256; ++i) {
      TiffWriter::Put(table, 0x300A, 2);
      TiffWriter::Put(table, uint32_t(heap.size()), 4);
      TiffWriter::Put(table, 0, 4);
    }
    const uint32_t tableAt = uint32_t(heap.size());
    heap.insert(heap.end(), table.begin(), table.end());
    TiffWriter::Put(heap, tableAt, 4);
  }
  TIOParamsVals p;
  TMemoryStream s(MakeCRW(heap));
  ReadRAWEmbeddedJPEG(s, p);
  EXPECT_EQ(p.EXIF_IMAGEDESCRIPTION, "abc");
}

// ---- Fuji SuperCCD -----------------------------------------------------------------

TEST(RAWFuji, DiamondTurnsIntoTwiceItsHalfWidth) {
  // 6 x 4, every pixel lit: N = 5 (the last lit column of row 0), M = 2 x 6 - 0 - 4.
  TIEBitmap bmp(6, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) bmp.SetPixel_ie24RGB(x, y, TRGB{uint8_t(10 + x), uint8_t(20 + y), uint8_t(40 + 10 * y + x)});
  TIEBitmap source(6, 4, ie24RGB);
  source.Assign(&bmp);
  IEFujiRotate24(bmp);
  const int n = 5, m = 8;
  ASSERT_EQ(bmp.GetWidth(), 2 * n);
  ASSERT_EQ(bmp.GetHeight(), m);
  // Source (y, x) lands at row d - 1, column 2f + d mod 2, with d = y + x and
  // f = (x - y + 4) / 2 (truncated): its diagonal neighbours at the sites.
  int placed = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int d = y + x, f = (x - y + 4) / 2, col = 2 * f + d % 2;
      if (d < 1 || d >= m || f < 0 || f >= n || col < 1 || col >= 2 * n) continue;
      EXPECT_EQ(bmp.GetPixel_ie24RGB(col, d - 1), source.GetPixel_ie24RGB(x, y)) << x << "," << y;
      ++placed;
    }
  EXPECT_GT(placed, 10);
  for (int x = 0; x < 2 * n; ++x) EXPECT_EQ(bmp.GetPixel_ie24RGB(x, m - 1), TRGB{});  // the last row stays black
  // A first row without a lit pixel: no diagonal, left as it is.
  TIEBitmap dark(6, 4, ie24RGB);
  dark.Fill(0);
  dark.SetPixel_ie24RGB(3, 2, TRGB{1, 2, 3});
  IEFujiRotate24(dark);
  EXPECT_EQ(dark.GetWidth(), 6);
  EXPECT_EQ(dark.GetPixel_ie24RGB(3, 2), (TRGB{1, 2, 3}));
  TIEBitmap deep(6, 4, ieRGB48);
  deep.Fill(0);
  deep.SetPixel_ieRGB48(1, 0, TRGB48{1000, 2000, 3000});
  deep.SetPixel_ieRGB48(5, 0, TRGB48{1000, 2000, 3000});
  IEFujiRotate48(deep);  // N = 5, M = 12 - 2 - 4
  EXPECT_EQ(deep.GetWidth(), 10);
  EXPECT_EQ(deep.GetHeight(), 6);
}

}  // namespace

}  // namespace codecs_cameraraw_test
