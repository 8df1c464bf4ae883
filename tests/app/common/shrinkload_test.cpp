// Shrink-on-load: the choice of the reduction, and the batch's transform
// chain on a file its loader decoded smaller, against the chain on the full
// decode.
#include "app/common/shrinkload.h"

#include <gtest/gtest.h>

#include <cmath>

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
// that holds the rule's first resample (sized from the file's full size), and
// the chain's result has the size and, within the filter's tolerance, the
// pixels of the chain on the full decode.
TEST(ShrinkLoad, BatchResizeRulesOnAReducedDecodeGiveTheFullDecodesResult) {
  TempDir dir;
  const std::string jpeg = dir.File("photo.jpg"), jp2 = dir.File("photo.jp2");
  WritePhoto(jpeg);
  WritePhoto(jp2);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;  // of the advanced options
    int w, h, halvings;
  } cases[] = {
      {"percent", {{"ElGroupBox1_Checked", "True"}, {"Logic_ItemIndex", "1"}, {"Edit1_Text", "12"}, {"Edit2_Text", "12"}},
       144, 108, 3},
      {"fixed width", {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "300"}, {"Edit2_Text", "0"}}, 300, 226, 2},
      {"fixed, free aspect",
       {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "200"}, {"Edit2_Text", "100"}, {"CheckBox1_Checked", "False"}},
       200, 100, 2},
      {"larger than",
       {{"ElGroupBox2_Checked", "True"}, {"UpDown7_Position", "1000"}, {"UpDown8_Position", "1000"},
        {"Edit14_Text", "160"}, {"Edit15_Text", "0"}},
       160, 120, 2},
      {"smaller than",
       {{"ElGroupBox3_Checked", "True"}, {"UpDown11_Position", "2000"}, {"UpDown12_Position", "2000"},
        {"Edit18_Text", "100"}, {"Edit19_Text", "0"}},
       100, 75, 3},
      {"larger than unmet, then landscape",
       {{"ElGroupBox2_Checked", "True"}, {"UpDown7_Position", "2000"}, {"UpDown8_Position", "2000"},
        {"Edit14_Text", "10"}, {"ElGroupBox4_Checked", "True"}, {"UpDown15_Position", "150"},
        {"UpDown16_Position", "0"}},
       150, 113, 3},
      {"resize, then larger than",
       {{"ElGroupBox1_Checked", "True"}, {"Edit1_Text", "600"}, {"Edit2_Text", "0"}, {"ElGroupBox2_Checked", "True"},
        {"UpDown7_Position", "500"}, {"UpDown8_Position", "500"}, {"Edit14_Text", "200"}, {"Edit15_Text", "0"}},
       200, 150, 1},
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
      if (file == jpeg) EXPECT_EQ(io.Params.JPEG_SCALE_USED, 1 << c.halvings);
      else EXPECT_EQ(io.Params.J2000_REDUCE, c.halvings);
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
      EXPECT_LT(total / (3.0 * c.w * c.h), 2.5);
      EXPECT_LE(worst, 8);
      if (c.halvings == 0) EXPECT_EQ(worst, 0);
    }
  }
}

}  // namespace

}  // namespace shrinkload_test
