// The memory of a conversion through the decoder host: large pictures that
// the outside decoders read (OpenEXR, SVG and WebP through the ImageMagick
// plug-in) convert by `mvn` with every process of the run together (the
// program, the host's server and its worker) within 1.5 times the 24-bit
// bitmap of the result (512 MB at least; above what a 64-pixel picture of
// the kind takes, without that floor, where the outside library allows),
// and the result is ImageMagick's own reading. Small pictures of the kinds
// the decoder host reads (OpenEXR, SVG, EMF) read under a 200 MB limit of
// the whole run's address space, the same way on every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "metafilegen.h"
#include "peakmemory.h"
#include "platform/process.h"
#include "platform/sanitizer.h"
#include "pnmread.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace outsidememory_test {

namespace fs = std::filesystem;

const std::string kBin = MORVANE_BIN_DIR;

// A PPM file the program or convert wrote; empty when it is none.
TPnm ReadPpmFile(const std::string& name) {
  TPnm p;
  return ReadPnm(ReadWholeFile(name), p) && p.Kind == 6 && p.MaxVal == 255 ? p : TPnm{};
}

// One kind of picture: how convert makes it at a side, or the SVG document.
struct TOutsideCase {
  const char* Name;
  const char* Extension;
  const char* ConvertArguments;  // between "-size SxS" and the file; empty: an SVG document
  int Side;
  bool Strict;  // the bound holds without the 512 MB floor (above what a 64-pixel picture takes)
  const char* Flatten = "";  // how ImageMagick puts the picture on white, as the program does
};

std::string SvgDocument(int side) {
  const std::string s = std::to_string(side), half = std::to_string(side / 2), r = std::to_string(side / 3);
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + s + "' height='" + s + "'><rect width='" + s +
         "' height='" + s + "' fill='#3060a0'/><circle cx='" + half + "' cy='" + half + "' r='" + r +
         "' fill='#f0c020'/><rect x='0' y='" + half + "' width='" + half + "' height='" + r +
         "' fill='#20a040'/></svg>";
}

class OutsideMemory : public ::testing::TestWithParam<TOutsideCase> {
protected:
  void SetUp() override {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert missing";
    fs::create_directories(Dir.File("bin"));
    for (const char* file : {"mvn", "jbiglib.so", "dcrawlib.so", "imagemagick.so", "mvndecode", "mvndecodecodecs.so"})
      fs::copy_file(kBin + "/" + file, Dir.File(std::string("bin/") + file));
  }
  // The picture of the case at side x side.
  std::string Make(const TOutsideCase& c, int side) {
    const std::string file = Dir.File(std::string(c.Name) + "-" + std::to_string(side) + "." + c.Extension);
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    if (*c.ConvertArguments == 0) std::ofstream(file) << SvgDocument(side);
    else if (!Succeeds("convert -size " + size + " " + c.ConvertArguments + " '" + file + "'")) return {};
    return file;
  }
  TTreePeak Convert(const std::string& file, const std::string& output) {
    return MeasureProcessTree(Dir.File("bin/mvn"), {file, "--output=" + output});
  }
  TempDir Dir;
};

// The sanitizers' quarantine keeps freed memory, so their build checks the
// pictures alone, at a size that still takes the banded paths (a pixel cache
// in a file, a lossy WebP in bands).
TEST_P(OutsideMemory, ConvertsWithinOneAndAHalfBitmaps) {
  const TOutsideCase& c = GetParam();
  const bool peaks = !SanitizedBuild();
  const int side = peaks ? c.Side : 2100;
  const std::string small = Make(c, 64), large = Make(c, side);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  const TTreePeak peak = Convert(large, Dir.File("large.ppm"));
  ASSERT_TRUE(peak.Ran);
  ASSERT_EQ(peak.ExitCode, 0);
  EXPECT_GE(peak.Processes, 3);  // the program, the host's server and a worker were seen
  const TPnm ours = ReadPpmFile(Dir.File("large.ppm"));
  ASSERT_EQ(ours.Width, side);
  ASSERT_EQ(ours.Height, side);
  const int64_t bitmap = int64_t(ours.Width) * ours.Height * 3;
  const int64_t aim = std::max<int64_t>(bitmap * 3 / 2, int64_t(512) << 20);
  if (peaks) {
    EXPECT_LE(peak.SumOfPeaks, aim) << "all processes' peaks " << peak.SumOfPeaks / 1048576 << " MB";
  }
  if (peaks && c.Strict) {
    const TTreePeak base = MeasureSmallRunBase(Dir.File("bin/mvn"), {small, "--output=" + Dir.File("small.ppm")},
                                               peak.Processes);
    ASSERT_TRUE(base.Ran);
    ASSERT_EQ(base.ExitCode, 0);
    EXPECT_LE(peak.SumOfPeaks - base.SumOfPeaks, bitmap * 3 / 2)
        << "all processes' peaks " << peak.SumOfPeaks / 1048576 << " MB, "
        << base.SumOfPeaks / 1048576 << " MB for 64 x 64, bitmap " << bitmap / 1048576 << " MB";
  }
  // Every row where ImageMagick puts it (the bands meet without a seam).
  // (OpenEXR's samples as they stand, as the plug-in takes them.)
  ASSERT_TRUE(Succeeds("convert '" + large + "' " + c.Flatten + " -set colorspace sRGB -depth 8 '" +
                       Dir.File("theirs.ppm") + "'"));
  const TPnm theirs = ReadPpmFile(Dir.File("theirs.ppm"));
  ASSERT_EQ(theirs.Data.size(), ours.Data.size());
  ASSERT_EQ(ours.Data.size(), size_t(bitmap));
  int worst = 0;
  for (size_t i = 0; i < ours.Data.size(); ++i)
    worst = std::max(worst, std::abs(int(ours.Data[i]) - int(theirs.Data[i])));
  EXPECT_LE(worst, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OutsideMemory,
    ::testing::Values(TOutsideCase{"exr", "exr", "gradient:red-blue -compress zip", 4000, true},
                      TOutsideCase{"webp", "webp", "gradient:red-blue -quality 80", 4000, true},  // sparse data
                      TOutsideCase{"webpnoise", "webp", "xc:gray +noise Random -quality 80", 3000, true},
                      // libwebp itself holds four bytes a pixel for the alpha channel
                      TOutsideCase{"webpalpha", "webp", "gradient:'#ff000000-#0000ffff' -quality 80", 3000, false,
                                   "-background white -flatten"},
                      TOutsideCase{"svg", "svg", "", 4000, true},
                      TOutsideCase{"webplossless", "webp", "gradient:green-yellow -define webp:lossless=true", 6000,
                                   false}),
    [](const ::testing::TestParamInfo<TOutsideCase>& info) { return std::string(info.param.Name); });

// The address sanitizer's shadow memory takes terabytes of address space.
constexpr bool kSanitizedAddresses = MORVANE_ADDRESS_SANITIZER;

// `ulimit -v 204800` before a run: 64 x 48 pictures of each kind the host
// reads through a different library (the ImageMagick plug-in's OpenEXR and
// SVG, the metafile module's EMF) are read, in one run and again, with the
// bytes of a run without the limit, and nothing said.
TEST(AddressSpaceLimit, SmallPicturesReadWithinTwoHundredMegabytes) {
  if (kSanitizedAddresses || SanitizedBuild()) GTEST_SKIP() << "the address sanitizer needs terabytes of address space";
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert missing";
  TempDir dir;
  fs::create_directories(dir.File("bin"));
  fs::create_directories(dir.File("in"));
  for (const char* file : {"mvn", "imagemagick.so", "mvndecode", "mvndecodecodecs.so", "mvnmedia.so"})
    fs::copy_file(kBin + "/" + file, dir.File(std::string("bin/") + file));
  ASSERT_TRUE(Succeeds("convert -size 64x48 gradient:red-blue '" + dir.File("in/gradient.exr") + "'"));
  std::ofstream(dir.File("in/drawing.svg"))
      << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><rect width='64' height='48' "
         "fill='#3060a0'/><circle cx='32' cy='24' r='16' fill='#f0c020'/></svg>";
  const std::vector<uint8_t> emf = MakeEMF();
  std::ofstream(dir.File("in/rectangle.emf"), std::ios::binary).write(reinterpret_cast<const char*>(emf.data()),
                                                                      std::streamsize(emf.size()));
  auto run = [&](const std::string& out, int64_t limit) {
    fs::create_directories(dir.File(out));
    TProcessOptions options;
    options.MemoryLimit = limit;
    options.CpuLimit = 120;
    return RunProcess(dir.File("bin/mvn"), {dir.File("in") + "/*", "--output=" + dir.File(out) + "/*.ppm"}, options);
  };
  const TProcessResult free = run("free", 0);
  ASSERT_TRUE(free.Succeeded()) << free.Errors;
  for (const char* out : {"limited1", "limited2"}) {
    const TProcessResult limited = run(out, int64_t(204800) << 10);
    EXPECT_TRUE(limited.Succeeded()) << out << ": " << limited.Errors;
    EXPECT_EQ(limited.Errors, "") << out;
    for (const char* name : {"gradient", "drawing", "rectangle"}) {
      const TPnm theirs = ReadPpmFile(dir.File(std::string("free/") + name + ".ppm"));
      const TPnm ours = ReadPpmFile(dir.File(std::string(out) + "/" + name + ".ppm"));
      EXPECT_GT(theirs.Width, 0) << name;
      EXPECT_EQ(ours.Width, theirs.Width) << out << " " << name;
      EXPECT_EQ(ours.Height, theirs.Height) << out << " " << name;
      EXPECT_TRUE(ours.Data == theirs.Data) << out << " " << name;
    }
  }
}

}  // namespace outsidememory_test
