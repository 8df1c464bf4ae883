// What a load costs at its peak: small files that decode to large pictures,
// loaded as the command line and the batch load them, take at most half the
// delivered bitmap again besides it, beyond what the libraries and plug-ins
// take once whatever the picture (bench/peak_memory.sh prints the figures).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/cmdline/commandline.h"
#include "hugeimages.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "peakmemory.h"
#include "platform/process.h"
#include "tempdir.h"

namespace {

void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Loads the file as the command line does: "WIDTH BYTES" of the picture, or
// "refused" and the messages.
std::string Load(const std::string& file) {
  TIEImageIO io;
  TCommandLineRun run;
  std::ostringstream errors;
  run.Errors = &errors;
  if (!LoadImageForCommandLine(io, file, -1, run)) return "refused " + errors.str();
  const TIEBitmap& b = *io.WorkingBitmap();
  return std::to_string(b.GetWidth()) + " " + std::to_string(b.GetRowLen() * b.GetHeight());
}

struct Case {
  const char* Reader;
  const char* Extension;
  uint32_t Side;
};

TEST(LoadPeakMemory, AtMostHalfTheBitmapBesideIt) {
  const Case cases[] = {{"sgi", ".sgi", 3072},  {"cut", ".cut", 3072},     {"mng", ".mng", 3072},
                        {"tiff", ".tif", 3072}, {"tiffgray", ".tif", 3072}, {"ps", ".ps", 3072},
                        {"wbmp", ".wbmp", 8192}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reader);
    if (std::string(c.Reader) == "ps" && FindProgram("gs").empty()) continue;
    const std::string file = dir.File(std::string("big") + c.Extension);
    const std::string small = dir.File(std::string("small") + c.Extension);
    WriteFile(file, hugeimages::MakeHugeImage(c.Reader, c.Side));
    WriteFile(small, hugeimages::MakeHugeImage(c.Reader, 64));
    // A small picture of the kind first: what the libraries and plug-ins
    // take once, whatever the picture, is not the reader's.
    std::string delivered;
    const TPeakMemory peak =
        MeasurePeakMemory([&] { return Load(file); }, &delivered, 0, [&] { Load(small); });
    ASSERT_TRUE(peak.Ran);
    std::istringstream fields(delivered);
    int width = 0;
    int64_t bitmap = 0;
    fields >> width >> bitmap;
    ASSERT_EQ(width, int(c.Side)) << delivered;
    if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, bitmap * 3 / 2 + (int64_t(8) << 20)) << bitmap; }
  }
}

// Small files crafted to declare pictures their data cannot fill (frames far
// apart on a huge GIF screen, blank JBIG pictures of gigabytes, a DNG of
// 16000 x 12000 samples holding 2 KB of noise, a WBMP header without rows)
// are refused without allocating the picture: the load fails (status 1 on
// the command line) with a small peak. The child that loads is ended after
// 60 s should one of them run away.
TEST(LoadPeakMemory, CraftedInputsAreRefusedBeforeTheirPicture) {
  TempDir dir;
  // A small file of each kind that loads, read first (the plug-ins' start is not the reader's).
  const std::map<std::string, std::vector<uint8_t>> small = {
      {".gif", hugeimages::MakeGIFFramesApart(1, 1)}, {".jbig", hugeimages::MakeBlankJBIG(1, 16, 16)},
      {".dng", raw_fixture::MakeDNG()}, {".wbmp", hugeimages::MakeWBMP(16)}};
  for (const char* name : {"gif-apart", "gif-across", "jbig-planes", "jbig-side", "dng", "wbmp-empty"}) {
    SCOPED_TRACE(name);
    const std::string extension = hugeimages::CraftedExtension(name);
    const std::string file = dir.File(name + extension), warm = dir.File("small" + extension);
    const std::vector<uint8_t> bytes = hugeimages::MakeCraftedInput(name);
    ASSERT_LT(bytes.size(), 5000u);
    WriteFile(file, bytes);
    WriteFile(warm, small.at(extension));
    std::string result;  // in children: the plug-ins this loads stay out of the test process
    ASSERT_TRUE(MeasurePeakMemory([&] { return Load(warm); }, &result, 60).Ran);
    ASSERT_NE(result.rfind("refused", 0), 0u) << result;
    const TPeakMemory peak = MeasurePeakMemory([&] { return Load(file); }, &result, 60, [&] { Load(warm); });
    ASSERT_TRUE(peak.Ran);
    EXPECT_EQ(result.rfind("refused", 0), 0u) << result;
    if (!SanitizedBuild()) { EXPECT_LT(peak.Growth, int64_t(64) << 20); }
  }
}

}  // namespace
