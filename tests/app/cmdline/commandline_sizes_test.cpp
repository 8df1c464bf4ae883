// Sizes asked on the command line: an option that would make a picture larger
// than the process can still hold fails its file with one line and status 1,
// before anything is allocated and without writing the output; honoured sizes
// hold their result once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "platform/process.h"
#include "readfile.h"
#include "tempdir.h"

namespace commandline_sizes_test {

namespace {

namespace fs = std::filesystem;

void WritePicture(const std::string& path, int w, int h) {
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(x), uint8_t(y), 77};
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
}

struct TResult {
  int Status = -1;
  std::string Errors;
};

TResult Convert(const std::string& input, const std::vector<std::string>& options, const std::string& output) {
  std::vector<std::string> params = {input};
  params.insert(params.end(), options.begin(), options.end());
  params.push_back("--output=" + output);
  std::ostringstream errors;
  TResult r;
  r.Status = RunCommandLine(params, errors);
  r.Errors = errors.str();
  return r;
}

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

int WidthOf(const std::string& path) {
  TIEImageIO io;
  io.LoadFromFile(path);
  return io.Aborting ? -1 : io.WorkingBitmap()->GetWidth();
}

struct TLimit {
  explicit TLimit(int64_t bytes) { IESetImageMemoryLimit(bytes); }
  ~TLimit() { IESetImageMemoryLimit(0); }
};

}  // namespace

// With 64 KB left for pictures, on a 100 x 100 picture (30 KB).
TEST(CommandLineSizes, AnOptionAskingTooMuchFailsItsFileAlone) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WritePicture(dir.File("in/a.bmp"), 100, 100);
  struct Case {
    std::vector<std::string> Options;
    bool Refused;
    const char* Size;  // in the refusal
    int Width;         // of the output when honoured
  };
  const Case cases[] = {
      {{"-resize=(30000,30000,5)"}, true, "30000 x 30000 pixels", 0},
      {{"-reduce=(30000,10,5)"}, true, "30000 x 10 pixels", 0},  // a height below the image's: both are taken
      {{"-crop=(0,0,99999,99999)"}, true, "99999 x 99999 pixels", 0},
      {{"-canvas=(1000,1000,5,0,0,0)"}, true, "1000 x 1000 pixels", 0},
      {{"-rotate=(45,0)"}, true, "pixels", 0},  // the turned canvas and the shears beside it
      {{"-flip", "-resize=(30000,0,5)", "-mirror"}, true, "30000 x 30000 pixels", 0},
      {{"-resize=(120,0,5)"}, false, "", 120},
      {{"-crop=(10,10,50,40)"}, false, "", 50},
      {{"-rotate=(90,0)"}, false, "", 100},
      {{"-canvas=(140,100,5,0,0,0)"}, false, "", 140},
  };
  TLimit limit(64 << 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options.back());
    fs::remove_all(dir.File("out"));
    const TResult r = Convert(dir.File("in/a.bmp"), c.Options, dir.File("out/*.bmp"));
    if (!c.Refused) {
      EXPECT_EQ(r.Status, 0) << r.Errors;
      EXPECT_EQ(r.Errors, "");
      EXPECT_EQ(WidthOf(dir.File("out/a.bmp")), c.Width);
      continue;
    }
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(LineCount(r.Errors), 1) << r.Errors;
    EXPECT_EQ(r.Errors.rfind("mvn: " + dir.File("in/a.bmp") + ": not written: option ", 0), 0u) << r.Errors;
    EXPECT_NE(r.Errors.find(c.Size), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find("more than the 1 MB this process can still use"), std::string::npos) << r.Errors;
    EXPECT_FALSE(fs::exists(dir.File("out/a.bmp")));
  }
}

// The program under an address-space limit of its own (RLIMIT_AS): the size
// it cannot hold is refused at once, with status 1 and no signal. (The
// sanitizers reserve their shadow memory at start, which no such limit lets
// them do.)
TEST(CommandLineSizes, TheProgramsAddressSpaceLimitCounts) {
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers cannot start under an address-space limit";
  TempDir dir;
  WritePicture(dir.File("a.bmp"), 64, 48);
  TProcessOptions options;
  options.MemoryLimit = int64_t{1} << 30;
  options.TimeLimit = 600;  // a guard against a hang only
  const TProcessResult r = RunProcess(std::string(MORVANE_BIN_DIR) + "/mvn",
                                      {dir.File("a.bmp"), "-resize=(30000,30000,5)", "--output=" + dir.File("out/*.bmp")},
                                      options);
  EXPECT_EQ(r.ExitCode, 1) << r.Errors;
  EXPECT_EQ(r.Signal, 0);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_NE(r.Errors.find("30000 x 30000 pixels needs 2575 MB"), std::string::npos) << r.Errors;
  EXPECT_FALSE(fs::exists(dir.File("out/a.bmp")));
}

// An honoured enlargement (64 x 48 to 3000 x 2250) written as BMP: the peak
// stays within 1.5 times the picture it makes.
TEST(CommandLineSizes, AnHonouredResizeHoldsItsResultOnce) {
  TempDir dir;
  WritePicture(dir.File("a.bmp"), 64, 48);
  const auto convert = [&](const std::string& option, const std::string& output) {
    const TResult r = Convert(dir.File("a.bmp"), {option}, dir.File(output));
    return std::to_string(r.Status) + r.Errors;
  };
  std::string status;
  const TPeakMemory peak =
      MeasurePeakMemory([&] { return convert("-resize=(3000,0,5)", "big/*.bmp"); }, &status, 0,
                        [&] { convert("-resize=(128,0,5)", "small/*.bmp"); });
  ASSERT_TRUE(peak.Ran);
  EXPECT_EQ(status, "0");
  EXPECT_EQ(WidthOf(dir.File("big/a.bmp")), 3000);
  const int64_t result = 9000LL * 2250;
  if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, result * 3 / 2 + (int64_t{4} << 20)) << peak.Growth; }
}

// A right-angle rotation that is the last change of the pixels is left to a
// PNM file's writer, which turns the rows as it writes them: the file holds
// the pixels a BMP output of the same options holds (turned in memory), for
// every angle, before and after other options, at sizes across the writer's
// tiles; and the turn holds the picture once.
TEST(CommandLineSizes, ARotationIntoAPNMFileIsTurnedAsItIsWritten) {
  TempDir dir;
  const auto pixels = [](const std::string& path) {
    TIEImageIO io;
    io.LoadFromFile(path);
    std::vector<uint8_t> out;
    TIEBitmap& b = *io.WorkingBitmap();
    if (io.Aborting) return out;
    out.push_back(uint8_t(b.GetWidth() & 255));
    out.push_back(uint8_t(b.GetHeight() & 255));
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) {
        const TRGB p = *b.GetPixelAddr_ie24RGB(x, y);
        out.insert(out.end(), {p.r, p.g, p.b});
      }
    return out;
  };
  const std::vector<std::vector<std::string>> optionLists = {
      {"-rotate=(90,0)"},          {"-rotate=(180,0)"},
      {"-rotate=(270,0)"},         {"-rotate=(450,0)"},
      {"-rotate=(90,0)", "-negative"}, {"-negative", "-rotate=(270,0)", "-jpeg=(85,0,1,1,1,0)"},
      {"-rotate=(90,0)", "-rotate=(90,0)"},
  };
  for (const auto& [w, h] : {std::pair{131, 77}, std::pair{3, 200}, std::pair{200, 1}}) {
    fs::remove_all(dir.File("in"));
    fs::create_directories(dir.File("in"));
    WritePicture(dir.File("in/a.ppm"), w, h);
    const std::vector<uint8_t> input = pixels(dir.File("in/a.ppm"));
    for (const auto& options : optionLists) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << options.front() << " " << options.back());
      fs::remove_all(dir.File("out"));
      for (const char* output : {"out/*.ppm", "out/*.bmp"}) {
        const TResult r = Convert(dir.File("in/a.ppm"), options, dir.File(output));
        EXPECT_EQ(r.Status, 0) << r.Errors;
        EXPECT_EQ(r.Errors, "");
      }
      const std::vector<uint8_t> turned = pixels(dir.File("out/a.ppm"));
      EXPECT_FALSE(turned.empty());
      EXPECT_TRUE(turned == pixels(dir.File("out/a.bmp")));
      if (options.size() == 1 && options[0] == "-rotate=(90,0)" && turned.size() > 2) {
        // Clockwise: the output's first row is the input's first column, from the bottom up.
        EXPECT_EQ(turned[2], input[2 + 3 * (h - 1) * w]);
        EXPECT_EQ(turned[3], input[3 + 3 * (h - 1) * w]);
      }
    }
  }

  WritePicture(dir.File("big.ppm"), 3000, 2000);
  WritePicture(dir.File("small.ppm"), 64, 48);
  const auto convert = [&](const std::string& input, const std::string& output) {
    const TResult r = Convert(dir.File(input), {"-rotate=(90,0)"}, dir.File(output));
    return std::to_string(r.Status) + r.Errors;
  };
  std::string status;
  const TPeakMemory peak = MeasurePeakMemory([&] { return convert("big.ppm", "big/*.ppm"); }, &status, 0,
                                             [&] { convert("small.ppm", "small/*.ppm"); });
  ASSERT_TRUE(peak.Ran);
  EXPECT_EQ(status, "0");
  EXPECT_EQ(WidthOf(dir.File("big/big.ppm")), 2000);
  const int64_t picture = 3000LL * 2000 * 3;
  if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, picture * 5 / 4 + (int64_t{4} << 20)) << peak.Growth; }
}

// A run that only turns 8-bit pixmaps into PNM files turns them straight from
// their files: the same bytes as the turn of the loaded picture (an option
// that leaves the pixels makes the run load it), header comments included,
// also when the output replaces its own input; a file cut short is loaded,
// its missing rows black and noted.
TEST(CommandLineSizes, PixmapsTurnedStraightFromTheirFiles) {
  TempDir dir;
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  std::string pixels;
  for (int i = 0; i < 131 * 77 * 3; ++i) pixels.push_back(static_cast<char>(i * 13 % 251));
  const std::string whole = "P6\n# made here\n131 77\n255\n" + pixels;
  for (const auto& [name, bytes] : {std::pair{"whole", whole}, std::pair{"cut", whole.substr(0, whole.size() - 400)}}) {
    for (const char* angle : {"-rotate=(90,0)", "-rotate=(180,0)", "-rotate=(270,0)"}) {
      SCOPED_TRACE(testing::Message() << name << " " << angle);
      fs::remove_all(dir.File("in"));
      fs::create_directories(dir.File("in"));
      write(dir.File("in/a.ppm"), bytes);
      const TResult straight = Convert(dir.File("in/a.ppm"), {angle}, dir.File("straight/*.ppm"));
      const TResult loaded = Convert(dir.File("in/a.ppm"), {angle, "-jpeg=(85,0,1,1,1,0)"}, dir.File("loaded/*.ppm"));
      EXPECT_EQ(straight.Status, 0);
      EXPECT_EQ(straight.Errors, loaded.Errors);
      EXPECT_EQ(straight.Errors.find("damaged: the file ends before its picture does") != std::string::npos,
                std::string(name) == "cut")
          << straight.Errors;
      const std::string out = ReadWholeFile(dir.File("straight/a.ppm"));
      EXPECT_EQ(out, ReadWholeFile(dir.File("loaded/a.ppm")));
      EXPECT_EQ(out.substr(0, 16), "P6 \n# made here\n");
      const TResult inPlace = Convert(dir.File("in/a.ppm"), {angle}, dir.File("in/*.ppm"));
      EXPECT_EQ(inPlace.Status, 0);
      EXPECT_EQ(ReadWholeFile(dir.File("in/a.ppm")), out);
    }
  }
}

// A folder run converts several files at once; their large pictures are
// booked against the memory left, so that with room for one 4800 x 4800
// enlargement (69 MB of 100 MB), three of them are made one after the
// other and peak as one does.
TEST(CommandLineSizes, FilesConvertedAtOnceBookTheirLargePictures) {
  if (SanitizedBuild()) GTEST_SKIP() << "peak figures mean nothing under the sanitizers";
  TempDir dir;
  fs::create_directories(dir.File("in"));
  for (const char* name : {"a", "b", "c"}) WritePicture(dir.File(std::string("in/") + name + ".bmp"), 48, 48);
  WritePicture(dir.File("warm.bmp"), 8, 8);
  std::string status;
  const TPeakMemory peak = MeasurePeakMemory(
      [&] {
        IESetImageMemoryLimit(int64_t{100} << 20);
        const TResult r = Convert(dir.File("in/*.bmp"), {"-resize=(4800,4800,0)"}, dir.File("out/*.bmp"));
        return std::to_string(r.Status) + r.Errors;
      },
      &status, 0, [&] { Convert(dir.File("warm.bmp"), {"-resize=(16,16,0)"}, dir.File("warm/*.bmp")); });
  ASSERT_TRUE(peak.Ran);
  EXPECT_EQ(status, "0");
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(WidthOf(dir.File(std::string("out/") + name + ".bmp")), 4800);
  const int64_t picture = 4800LL * 3 * 4800;
  EXPECT_LE(peak.Growth, picture * 3 / 2 + (int64_t{4} << 20)) << peak.Growth;
}

}  // namespace commandline_sizes_test
