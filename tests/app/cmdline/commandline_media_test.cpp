// The command line reads the first frame of a video and draws a metafile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ieimage/io/ieimageio.h"
#include "metafilegen.h"
#include "platform/process.h"
#include "fullfolder.h"
#include "tempdir.h"
#include "toolrun.h"

extern char** environ;

namespace commandline_media_test {

namespace fs = std::filesystem;

namespace {

class CommandLineMedia : public ::testing::Test {
protected:
  TProcessResult Run(const std::vector<std::string>& args) {
    TProcessOptions options;
    options.WorkingDirectory = Dir.File("");
    options.TimeLimit = 600;  // a guard against a hang only
    return RunProcess(std::string(MORVANE_BIN_DIR) + "/mvn", args, options);
  }
  TempDir Dir;
};

TEST_F(CommandLineMedia, FirstFrameOfAVideo) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // Frame n is a flat gray of 40 + 50 n.
  ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=black:s=16x8:r=10:d=0.5' -vf 'geq=lum=40+50*N:cb=128:cr=128' "
                       "-c:v libx264 -pix_fmt yuv444p -qp 0 " + Dir.File("clip.mp4")));
  const TProcessResult result = Run({"./clip.mp4", "--output=out/*.png"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  TIEImageIO io;
  io.LoadFromFile(Dir.File("out/clip.png"));
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(io.WorkingBitmap()->GetWidth(), 16);
  ASSERT_EQ(io.WorkingBitmap()->GetHeight(), 8);
  const std::string oracle = RunOutput("ffmpeg -v error -i " + Dir.File("clip.mp4") +
                                       " -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  ASSERT_EQ(oracle.size(), 16u * 8 * 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16 * 3; ++x)
      EXPECT_NEAR(io.WorkingBitmap()->GetScanline(y)[x], uint8_t(oracle[(y * 16) * 3 + x]), 1);
}

TEST_F(CommandLineMedia, MetafileDrawn) {
  const std::vector<uint8_t> wmf = MakeWMF();
  std::ofstream(Dir.File("drawing.wmf"), std::ios::binary).write(reinterpret_cast<const char*>(wmf.data()), wmf.size());
  const TProcessResult result = Run({"./drawing.wmf", "--output=out/*.png"});
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  TIEImageIO io;
  io.LoadFromFile(Dir.File("out/drawing.png"));
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& bitmap = *io.WorkingBitmap();
  ASSERT_EQ(bitmap.GetWidth(), 96);
  ASSERT_EQ(bitmap.GetHeight(), 48);
  EXPECT_EQ(bitmap.GetPixel_ie24RGB(48, 24), (TRGB{0, 0, 255}));
  // The untouched pixels are transparent.
  ASSERT_TRUE(bitmap.HasAlphaChannel());
  EXPECT_EQ(bitmap.GetAlphaChannel()->GetScanline(2)[2], 0);
}

TEST_F(CommandLineMedia, DamagedVideoFails) {
  std::ofstream(Dir.File("bad.mp4"), std::ios::binary) << std::string(3000, '\x11');
  const TProcessResult result = Run({"./bad.mp4", "--output=out/*.png"});
  EXPECT_EQ(result.ExitCode, 1);
  // One line, with the reason.
  EXPECT_EQ(result.Errors.rfind("mvn: ./bad.mp4: File not readable: ", 0), 0u) << result.Errors;
  EXPECT_NE(result.Errors.find("not a video file this program can read"), std::string::npos) << result.Errors;
  EXPECT_EQ(std::count(result.Errors.begin(), result.Errors.end(), '\n'), 1) << result.Errors;
  EXPECT_FALSE(fs::exists(Dir.File("out/bad.png")));
}

// A valid clip that the machine cannot read now fails for the machine's
// reason, not as a file that is no video: without the ffmpeg package (here:
// no ffprobe on the PATH), under an address-space limit too small for
// ffprobe (ulimit -v 204800), and with no room in TMPDIR for the worker's
// copy.
TEST_F(CommandLineMedia, AValidVideoTheMachineCannotReadSaysWhy) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (const char* clip : {"clip.avi", "clip.mp4"})
    ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=gray:s=16x8:r=10:d=0.5' -pix_fmt yuv420p " +
                         Dir.File(clip)));
  std::vector<std::string> ours;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("PATH=", 0) != 0 && std::string(*e).rfind("TMPDIR=", 0) != 0) ours.push_back(*e);
  const auto environment = [&](const std::string& path, const std::string& tmpdir) {
    std::vector<std::string> env = ours;
    env.push_back("PATH=" + path);
    if (!tmpdir.empty()) env.push_back("TMPDIR=" + tmpdir);
    return env;
  };
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  fs::create_directories(Dir.File("nothing"));
  TFullFolder full;
  if (!full.Mounted()) return;  // run in a namespace of its own, or skipped
  struct TCase {
    const char* What;
    std::vector<std::string> Command;
    std::vector<std::string> Environment;
    std::string Reason;
  };
  const std::string mvn = std::string(MORVANE_BIN_DIR) + "/mvn";
  std::vector<TCase> cases = {
      {"no ffprobe", {mvn}, environment(Dir.File("nothing"), ""),
       "videos cannot be read: ffprobe cannot be run (package ffmpeg)"},
  };
  // The sanitizers' shadow memory alone is larger than such an address space.
  if (!std::getenv("MORVANE_SANITIZED"))
    cases.push_back({"an address space of 200 MB", {"/bin/sh", "-c", "ulimit -v 204800 && exec \"$0\" \"$@\"", mvn},
                     environment(path, ""), "not enough memory"});
  cases.push_back({"a full TMPDIR", {mvn}, environment(path, full.Path()),
                   "no space for the decoder's temporary files in TMPDIR"});
  for (const TCase& c : cases) {
    for (const char* clip : {"clip.avi", "clip.mp4"}) {
      SCOPED_TRACE(std::string(c.What) + ", " + clip);
      std::vector<std::string> args(c.Command.begin() + 1, c.Command.end());
      args.insert(args.end(), {std::string("./") + clip, "--output=out/*.png"});
      TProcessOptions options;
      options.WorkingDirectory = Dir.File("");
      options.TimeLimit = 600;  // a guard against a hang only
      options.Environment = c.Environment;
      const TProcessResult result = RunProcess(c.Command[0], args, options);
      EXPECT_EQ(result.ExitCode, 1) << result.Errors;
      EXPECT_NE(result.Errors.find(c.Reason), std::string::npos) << result.Errors;
      EXPECT_EQ(result.Errors.find("not a video file"), std::string::npos) << result.Errors;
    }
  }
  // The same clips read with the machine's own setting.
  for (const char* clip : {"clip.avi", "clip.mp4"}) {
    const TProcessResult result = Run({std::string("./") + clip, "--output=out/*.png"});
    EXPECT_EQ(result.ExitCode, 0) << clip << ": " << result.Errors;
  }
}

}  // namespace

}  // namespace commandline_media_test
