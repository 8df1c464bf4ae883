// Shrink-on-load: the choice of the reduction, and the batch's transform
// chain on a file its loader decoded smaller, against the chain on the full
// decode.
#include "app/common/shrinkload.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>

#include "app/batch/batchloader.h"
#include "app/batch/batchsettings.h"
#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "tempdir.h"

namespace shrinkload_test {

namespace {

TEST(ShrinkLoad, HalvingsStopWhereASideWouldFallBelowTheTarget) {
  struct Case {
    int w, h, tw, th, most, halvings;
  } cases[] = {
      {4000, 3000, 400, 1, 3, 3},   {4000, 3000, 400, 1, 8, 3},  // 250 < 400
      {4000, 3000, 500, 375, 8, 3}, {4000, 3000, 501, 375, 8, 2},
      {4000, 3000, 1, 376, 8, 2},   {4001, 3001, 500, 375, 8, 3},
      {62, 62, 31, 31, 1, 1},       {62, 62, 32, 1, 1, 0},
      {100, 100, 200, 50, 8, 0},    {1, 1, 1, 1, 8, 0},
      {8, 8, 1, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HalvingsAbove(c.w, c.h, c.tw, c.th, c.most), c.halvings)
        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at most " << c.most;
}

// The JPEG decode's reduction holds the target twice over at every scale; a
// side of 1 holds anything the decode has.
TEST(ShrinkLoad, JPEGScalesHoldTheirMargins) {
  struct Case {
    int w, h, tw, th, halvings;
  } cases[] = {
      {6000, 4000, 1500, 1000, 1}, {6000, 4000, 1501, 1000, 0}, {6000, 4000, 1500, 1001, 0},
      {4000, 3000, 500, 375, 2},   {4000, 3000, 501, 375, 1},   {4000, 3000, 500, 376, 1},
      {4000, 3000, 250, 187, 3},   {4000, 3000, 251, 187, 2},   {4000, 3000, 250, 188, 2},
      {4000, 3000, 1, 375, 2},     {4000, 3000, 100, 1, 3},     {12000, 8000, 1500, 1000, 2},
      {4001, 3001, 800, 600, 1},   {3199, 3000, 800, 600, 0},   {16, 16, 1, 1, 3},
      {1, 1, 1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JPEGHalvingsAbove(c.w, c.h, c.tw, c.th), c.halvings) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
}

// A 1203 x 905 photo as JPEG (quality 90) and as a lossless JP2 of ours.
void WritePhoto(const std::string& path) {
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  ASSERT_TRUE(b.Allocate(1203, 905, ie24RGB));
  for (int y = 0; y < 905; ++y)
    for (int x = 0; x < 1203; ++x)
      *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t((x + y) / 9), uint8_t(128 + 100 * std::cos(y / 70.0)),
                                           uint8_t(128 + 100 * std::sin(x / 90.0))};
  io.Params.JPEG_QUALITY = 90;
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting) << path;
}

// A setting by its key's kind: "..._Checked" a switch, "..._Text" a text, else a number.
void Set(TFormValues& values, const std::string& key, const std::string& value) {
  auto endsWith = [&](const std::string& end) {
    return key.size() >= end.size() && key.compare(key.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith("_Checked")) values.SetBool(key, value == "True");
  else if (endsWith("_Text")) values.SetText(key, value);
  else values.SetInt(key, std::stoi(value));
}

// The chain on the image io holds (its parameters tell a reduced decode).
void RunChain(TIEImageIO& io, const TFormValues& advanced, TIEBitmap& result) {
  TIEImageProc proc(TIEImageProc::NoUndo);
  io.WorkingBitmap()->MoveContentTo(*proc.GetBitmap());
  TChainContext context;
  context.InputParams = &io.Params;
  context.MaskFolder = "/nonexistent/";
  RunTransformChain(proc, advanced, context);
  proc.GetBitmap()->MoveContentTo(result);
}

// Each resize rule of the batch: the loader decodes at the smallest scale
// that holds the rule's first resample (sized from the file's full size) the
// type's margin over (JPEG twice, JPEG 2000 three times), and the
// chain's result has the size and, within the filter's tolerance, the
// pixels of the chain on the full decode.
TEST(ShrinkLoad, BatchResizeRulesOnAReducedDecodeGiveTheFullDecodesResult) {
  TempDir dir;
  const std::string jpeg = dir.File("photo.jpg"), jp2 = dir.File("photo.jp2");
  WritePhoto(jpeg);
  WritePhoto(jp2);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;  // of the advanced options
    int w, h, halvings, jpegHalvings = -1;  // -1: as many as the JPEG 2000 file
  } cases[] = {
      {"percent", {{"ElGroupBox1_Checked", "True"}, {"Logic_ItemIndex", "1"}, {"Edit1_Text", "12"}, {"Edit2_Text", "12"}},
       144, 108, 1, 2},
      {"fixed width", {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "300"}, {"Edit2_Text", "0"}}, 300, 226, 0, 1},
      {"fixed width, a quarter over", {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "100"}, {"Edit2_Text", "0"}},
       100, 75, 2},
      {"fixed, free aspect",
       {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "200"}, {"Edit2_Text", "100"}, {"CheckBox1_Checked", "False"}},
       200, 100, 1},
      {"larger than",
       {{"ElGroupBox2_Checked", "True"}, {"UpDown7_Position", "1000"}, {"UpDown8_Position", "1000"},
        {"Edit14_Text", "160"}, {"Edit15_Text", "0"}},
       160, 120, 1},
      {"smaller than",
       {{"ElGroupBox3_Checked", "True"}, {"UpDown11_Position", "2000"}, {"UpDown12_Position", "2000"},
        {"Edit18_Text", "100"}, {"Edit19_Text", "0"}},
       100, 75, 2},
      {"larger than unmet, then landscape",
       {{"ElGroupBox2_Checked", "True"}, {"UpDown7_Position", "2000"}, {"UpDown8_Position", "2000"},
        {"Edit14_Text", "10"}, {"ElGroupBox4_Checked", "True"}, {"UpDown15_Position", "150"},
        {"UpDown16_Position", "0"}},
       150, 113, 1, 2},
      {"resize, then larger than",
       {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "600"}, {"Edit2_Text", "0"}, {"ElGroupBox2_Checked", "True"},
        {"UpDown7_Position", "500"}, {"UpDown8_Position", "500"}, {"Edit14_Text", "200"}, {"Edit15_Text", "0"}},
       200, 150, 0},
      {"nearest neighbour", {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "150"}, {"RadioGroup1_ItemIndex", "0"}},
       150, 113, 0},
  };
  for (const Case& c : cases) {
    TFormValues advanced = AdvancedOptionsSettings();
    advanced.SetInt("RadioGroup1_ItemIndex", 5);  // Lanczos3
    for (const auto& [key, value] : c.settings) Set(advanced, key, value);
    for (const std::string& file : {jpeg, jp2}) {
      SCOPED_TRACE(std::string(c.name) + " " + file);
      TIEImageIO full;
      full.LoadFromFile(file);
      ASSERT_FALSE(full.Aborting);
      TIEBitmap want, got;
      RunChain(full, advanced, want);

      const TFormValues options = InputOptionsSettings();
      TBatchLoader loader(options);
      loader.ShrinkForChain(&advanced);
      TIEImageIO io;
      std::string error;
      ASSERT_TRUE(loader.Load(io, file, -1, error)) << error;
      const int halvings = file == jpeg && c.jpegHalvings >= 0 ? c.jpegHalvings : c.halvings;
      if (file == jpeg) EXPECT_EQ(io.Params.JPEG_SCALE_USED, 1 << halvings);
      else EXPECT_EQ(io.Params.J2000_REDUCE, halvings);
      RunChain(io, advanced, got);

      ASSERT_EQ(got.GetWidth(), c.w);
      ASSERT_EQ(got.GetHeight(), c.h);
      ASSERT_EQ(want.GetWidth(), c.w);
      ASSERT_EQ(want.GetHeight(), c.h);
      ASSERT_EQ(got.GetPixelFormat(), ie24RGB);
      double total = 0;
      int worst = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < 3 * c.w; ++x) {
          const int d = std::abs(int(got.GetScanline(y)[x]) - int(want.GetScanline(y)[x]));
          total += d;
          worst = std::max(worst, d);
        }
      EXPECT_LT(total / (3.0 * c.w * c.h), 1);
      EXPECT_LE(worst, 3);
      if (halvings == 0) { EXPECT_EQ(worst, 0); }
    }
  }
}

// The file decoded whole and resized, and decoded at the reduced scale that
// holds the size and resized from there, as the command line and the batch
// do: the two results and the scale used.
struct TShrinkPair {
  TIEBitmap Full, Shrunk;
  int Scale = 1;
  bool ThreeTimes = false;  // the decode holds the target three times over
  // A 1/4 or 1/8 decode nearer the target.
  bool NearTarget() const { return Scale > 2 && !ThreeTimes; }
};

// The whole decode is made once per file (DecodeWhole) for every size tried.
void DecodeWhole(const std::string& file, TIEBitmap& whole) {
  TIEImageIO full;
  full.LoadFromFile(file);
  ASSERT_FALSE(full.Aborting);
  full.WorkingBitmap()->MoveContentTo(whole);
}

void ResizeBothWays(const std::string& file, TIEBitmap& whole, int w, int h, TResampleFilter filter,
                    TShrinkPair& pair) {
  TIEImageProc fullProc(TIEImageProc::NoUndo);
  fullProc.GetBitmap()->Assign(&whole);
  ASSERT_EQ(fullProc.GetBitmap()->GetWidth(), whole.GetWidth());
  fullProc.Resample(w, h, filter);
  fullProc.GetBitmap()->MoveContentTo(pair.Full);

  TIEImageIO io;
  io.Params.SetDefaultParams();
  RequestShrinkOnLoad(io, file, 3, w, h);
  io.LoadFromFileJPEG(file);
  ASSERT_FALSE(io.Aborting);
  pair.Scale = io.Params.JPEG_SCALE_USED;
  pair.ThreeTimes = whole.GetWidth() / pair.Scale >= 3 * w && whole.GetHeight() / pair.Scale >= 3 * h;
  TReducedDecode reduced;
  TIEImageProc proc(TIEImageProc::NoUndo);
  io.WorkingBitmap()->MoveContentTo(*proc.GetBitmap());
  if (DecodedFromFullSize(io.Params, reduced)) ResampleReducedDecode(proc, reduced, w, h, filter);
  else proc.Resample(w, h, filter);
  proc.GetBitmap()->MoveContentTo(pair.Shrunk);
  ASSERT_EQ(pair.Shrunk.GetWidth(), w);
  ASSERT_EQ(pair.Shrunk.GetHeight(), h);
  ASSERT_EQ(pair.Shrunk.GetPixelFormat(), ie24RGB);
}

// The peak signal-to-noise ratio in dB and the largest difference of the
// two results of a pair.
void Compare(TShrinkPair& pair, double& psnr, int& worst) {
  double squares = 0;
  worst = 0;
  const int w = pair.Full.GetWidth(), h = pair.Full.GetHeight();
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = pair.Full.GetScanline(y);
    const uint8_t* q = pair.Shrunk.GetScanline(y);
    for (int x = 0; x < 3 * w; ++x) {
      const int d = int(p[x]) - int(q[x]);
      squares += d * d;
      worst = std::max(worst, std::abs(d));
    }
  }
  const double mse = squares / (3.0 * w * h);
  psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Saves io's image as a JPEG of quality 90 (4:2:0) in dir.
std::string SaveJPEG(TIEImageIO& io, const TempDir& dir, const std::string& name) {
  io.WorkingBitmap()->ConvertPixelFormat(ie24RGB);
  io.Params.JPEG_QUALITY = 90;
  const std::string file = dir.File(name + ".jpg");
  io.SaveToFile(file);
  EXPECT_FALSE(io.Aborting) << name;
  return file;
}

// Photographs (those scikit-image ships, 300 to 1411 pixels high) as JPEG,
// resized to a third down to a 25th with three filters: the reduced decode
// (from a fifth on) resized lies within the filter's tolerance of the full
// decode's resize, at least 45 dB apart, and at most 8 levels where the
// decode holds the target three times over (20 closer to it: the 4 x 4
// transforms of a 1/2 decode stray at single pixels of hard detail; 12 for
// the block means of a 1/8 decode). A 1/4 or 1/8 decode nearer the target
// (twice to three times) lies at least 42.5 dB and at most 16 levels from
// it: measured against the exact Lanczos3 reduction of the full decode
// (bench/shrink_distance.sh, Lanczos3) its results lie 42.9 to 56.5 dB from
// it, 1 to 19 dB above vipsthumbnail's, which decodes at the same scale. A
// quarter of a pixel's shift of the decoded samples breaks the 8 levels.
TEST(ShrinkLoad, PhotosResizedFromAReducedDecodeMatchTheFullDecode) {
  const std::string data = "/usr/lib/python3/dist-packages/skimage/data/";
  TempDir dir;
  double least[4] = {99, 99, 99, 99};  // by halvings
  int most[4] = {}, reduced[4] = {};
  for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png", "rocket.jpg",
                           "hubble_deep_field.jpg", "retina.jpg"}) {
    ASSERT_TRUE(std::filesystem::exists(data + name)) << "python3-skimage is missing";
    TIEImageIO io;
    io.LoadFromFile(data + name);
    ASSERT_FALSE(io.Aborting) << name;
    const std::string jpeg = SaveJPEG(io, dir, name);
    const int W = io.WorkingBitmap()->GetWidth(), H = io.WorkingBitmap()->GetHeight();
    TIEBitmap whole;
    DecodeWhole(jpeg, whole);
    if (HasFatalFailure()) return;
    for (int divisor : {3, 4, 5, 6, 7, 8, 10, 12, 13, 16, 20, 25})
      for (TResampleFilter filter : {rfLanczos3, rfMitchell, rfTriangle}) {
        const int w = W / divisor, h = static_cast<int>(std::lround(static_cast<double>(w) * H / W));
        SCOPED_TRACE(std::string(name) + " to " + std::to_string(w) + "x" + std::to_string(h) + ", filter " +
                     std::to_string(filter));
        TShrinkPair pair;
        ResizeBothWays(jpeg, whole, w, h, filter, pair);
        if (HasFatalFailure()) return;
        if (divisor >= 5) { EXPECT_GT(pair.Scale, 1); }
        double psnr;
        int worst;
        Compare(pair, psnr, worst);
        EXPECT_GE(psnr, pair.NearTarget() ? 42.5 : 45);
        EXPECT_LE(worst, pair.NearTarget() ? 16 : pair.Scale == 8 ? 12 : pair.ThreeTimes ? 8 : 20);
        const int halvings = std::countr_zero(static_cast<unsigned>(pair.Scale));
        ++reduced[halvings];
        least[halvings] = std::min(least[halvings], psnr), most[halvings] = std::max(most[halvings], worst);
      }
  }
  for (int n = 1; n <= 3; ++n)
    std::printf("%d decodes at 1/%d: at least %.1f dB, at most %d levels from the full decode's\n", reduced[n], 1 << n,
                least[n], most[n]);
}

// Where a dark bar lies across a row of an image: the mean column of the
// darkness (255 less the green sample) of pixels x0 .. x1 - 1.
double DarkCentre(TIEBitmap& image, int y, int x0, int x1) {
  double mass = 0, moment = 0;
  for (int x = x0; x < x1; ++x) {
    const double dark = 255 - image.GetScanline(y)[3 * x + 1];
    mass += dark;
    moment += dark * x;
  }
  return mass > 0 ? moment / mass : -1;
}

// Sharp edges: black bars 9 pixels wide at odd places on white, as JPEG,
// resized by 4 to 20 times. The reduced decode's result keeps each bar where
// the full decode's result has it, within a 20th of a pixel, and differs
// from it by at least 45 dB and at most 10 levels; a 1/4 or 1/8 decode
// nearer the target by at least 39.5 dB and at most 18 levels, at the bars
// on the picture's edges (against the exact Lanczos3 reduction: 50 dB
// inside, 39.8 dB over the whole at 1/8, where vipsthumbnail lies 36 dB).
TEST(ShrinkLoad, SharpEdgesStayInPlace) {
  TempDir dir;
  TIEImageIO io;
  const int W = 1203, H = 905;
  ASSERT_TRUE(io.WorkingBitmap()->Allocate(W, H, ie24RGB));
  const int bars[] = {5, 301, 618, 1000, 1190};  // left columns; the first and last near the edges
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool dark = false;
      for (int b : bars) dark = dark || (x >= b && x < b + 9);
      *io.WorkingBitmap()->GetPixelAddr_ie24RGB(x, y) = dark ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    }
  const std::string jpeg = SaveJPEG(io, dir, "bars");
  TIEBitmap whole;
  DecodeWhole(jpeg, whole);
  if (HasFatalFailure()) return;
  for (int divisor : {4, 5, 7, 10, 13, 20})
    for (TResampleFilter filter : {rfLanczos3, rfMitchell}) {
      const int w = W / divisor, h = H / divisor;
      SCOPED_TRACE("to " + std::to_string(w) + "x" + std::to_string(h) + ", filter " + std::to_string(filter));
      TShrinkPair pair;
      ResizeBothWays(jpeg, whole, w, h, filter, pair);
      if (HasFatalFailure()) return;
      EXPECT_GT(pair.Scale, 1);
      const double step = (w - 1.0) / (W - 1);
      for (int b : bars) {
        // The target columns around the bar.
        const int x0 = std::max(0, int((b - 12) * step)), x1 = std::min(w, int((b + 21) * step) + 2);
        const double full = DarkCentre(pair.Full, h / 2, x0, x1), shrunk = DarkCentre(pair.Shrunk, h / 2, x0, x1);
        EXPECT_NEAR(shrunk, full, 0.05) << "bar at " << b;
      }
      double psnr;
      int worst;
      Compare(pair, psnr, worst);
      EXPECT_GE(psnr, pair.NearTarget() ? 39.5 : 45);
      EXPECT_LE(worst, pair.NearTarget() ? 18 : 10);
    }
}

}  // namespace

}  // namespace shrinkload_test
