// The command line reads the first frame of a video and draws a metafile.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include "ieimage/io/ieimageio.h"
#include "metafilegen.h"
#include "platform/process.h"
#include "tempdir.h"
#include "toolrun.h"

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
  EXPECT_EQ(std::count(result.Errors.begin(), result.Errors.end(), '\n'), 1) << result.Errors;
  EXPECT_FALSE(fs::exists(Dir.File("out/bad.png")));
}

}  // namespace

}  // namespace commandline_media_test
