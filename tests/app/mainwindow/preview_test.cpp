// The preview loader over every type the program reads: the size without the
// pixels, the reduced picture, the EXIF thumbnail of a JPEG, metafiles 135
// pixels wide, pictures of the additional readers and PostScript pages, and
// the files that show nothing.
#include "app/mainwindow/preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../readers/readers_fixtures.h"
#include "anigen.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "metafilegen.h"
#include "tempdir.h"
#include "toolrun.h"

namespace preview_test {

namespace {

class PreviewLoader : public ::testing::Test {
protected:
  void SetUp() override {
    IEInitialize();
    setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
  }
  void TearDown() override { unsetenv("MORVANE_HOME"); }

  // A w x h picture in the type of the extension, written by the library.
  std::string Write(const std::string& name, int w, int h) {
    TIEImageIO io;
    EXPECT_TRUE(io.WorkingBitmap()->Allocate(w, h, ie24RGB));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *io.WorkingBitmap()->GetPixelAddr_ie24RGB(x, y) = TRGB{40, uint8_t(y), uint8_t(x)};
    io.SaveToFile(Dir.File(name));
    EXPECT_FALSE(io.Aborting) << name;
    return Dir.File(name);
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Dir.File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  TempDir Dir;
};

TEST_F(PreviewLoader, EveryTypeTheLibraryWritesShowsItsSizeAndAPicture) {
  for (const char* extension : {".bmp", ".png", ".jpg", ".gif", ".tif", ".pcx", ".tga", ".ico", ".ppm", ".pgm",
                                ".jp2", ".j2k", ".psd", ".dcx", ".dib", ".wbmp"}) {
    const bool byExtension = std::string(extension) == ".wbmp";  // no signature: read by its extension
    const std::string file = Write(std::string("picture") + extension, 48, 32);
    TIEBitmap picture;
    TPreviewInfo info;
    ASSERT_EQ(LoadPreview(false, file, picture, info), !byExtension) << extension;
    EXPECT_EQ(info.Extension, extension);
    EXPECT_TRUE(picture.IsEmpty()) << extension;  // nothing loaded
    ASSERT_TRUE(LoadPreview(true, file, picture, info)) << extension;
    EXPECT_GT(picture.GetWidth(), 0) << extension;
    if (std::string(extension) != ".ico") {  // an icon holds its own sizes
      EXPECT_EQ(info.Width, 48) << extension;
      EXPECT_EQ(info.Height, 32) << extension;
    }
  }
}

TEST_F(PreviewLoader, AJPEGShowsItsEXIFThumbnailAndAReducedDecodeWithout) {
  const std::string big = Write("big.jpg", 2000, 1500);
  TIEBitmap picture;
  TPreviewInfo info;
  ASSERT_TRUE(LoadPreview(true, big, picture, info));
  EXPECT_EQ(info.Width, 2000);  // the file's size, not the decode's
  EXPECT_EQ(info.Height, 1500);
  EXPECT_LT(picture.GetWidth(), 2000);
  EXPECT_GE(picture.GetWidth(), PreviewWantedSize);
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string thumb = Write("thumb.jpg", 160, 120);
  ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' '" + big + "'"));
  ASSERT_TRUE(LoadPreview(true, big, picture, info));
  EXPECT_EQ(picture.GetWidth(), 160);
  EXPECT_EQ(picture.GetHeight(), 120);
  EXPECT_EQ(info.Width, 2000);
}

TEST_F(PreviewLoader, MetafilesCursorsAndTheAdditionalReaders) {
  WriteBytes("drawing.wmf", MakeWMF());
  TIEBitmap picture;
  TPreviewInfo info;
  ASSERT_TRUE(LoadPreview(true, Dir.File("drawing.wmf"), picture, info));
  EXPECT_EQ(picture.GetWidth(), 135);  // drawn 135 wide, in proportion
  EXPECT_NEAR(picture.GetHeight(), 68, 1);
  WriteBytes("drawing.emf", MakeEMF());
  ASSERT_TRUE(LoadPreview(true, Dir.File("drawing.emf"), picture, info));
  EXPECT_EQ(picture.GetWidth(), 135);

  using namespace ani_test;
  Bytes body;
  Chunk(body, "anih", Anih(2, 2, 10));
  Chunk(body, "LIST", List("fram", {{"icon", IconFile(16, 16, {255, 0, 0}, 2)}, {"icon", IconFile(16, 16, {0, 0, 255}, 2)}}));
  WriteBytes("busy.ani", Riff(body));
  ASSERT_TRUE(LoadPreview(true, Dir.File("busy.ani"), picture, info));
  EXPECT_EQ(picture.GetWidth(), 32);  // two frames side by side
  EXPECT_EQ(info.Width, 32);

  readers_test::WriteBytes(Dir.File("scene.rla"), readers_test::MakeRLA(readers_test::Pattern(20, 10, 3), false));
  ASSERT_TRUE(LoadPreview(true, Dir.File("scene.rla"), picture, info));
  EXPECT_EQ(info.Width, 20);
  EXPECT_EQ(info.Height, 10);
  EXPECT_FALSE(LoadPreview(false, Dir.File("scene.rla"), picture, info));  // by extension: nothing without a load
}

TEST_F(PreviewLoader, PostScriptPagesAt25DotsPerInch) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript missing";
  Write("page.pdf", 144, 72);  // on an A4 page
  TIEBitmap picture;
  TPreviewInfo info;
  ASSERT_TRUE(LoadPreview(true, Dir.File("page.pdf"), picture, info));
  EXPECT_NEAR(picture.GetWidth(), 207, 1);  // 8.27 inches at 25 dpi
  EXPECT_NEAR(picture.GetHeight(), 292, 1);
  EXPECT_EQ(info.Extension, ".pdf");
}

TEST_F(PreviewLoader, FilesThatShowNothing) {
  TIEBitmap picture;
  TPreviewInfo info;
  EXPECT_FALSE(LoadPreview(true, Dir.File("missing.png"), picture, info));
  EXPECT_EQ(info.Width, 0);
  std::ofstream(Dir.File("empty.png"));
  EXPECT_FALSE(LoadPreview(true, Dir.File("empty.png"), picture, info));
  std::ofstream(Dir.File("unknown.psd")) << "not a Photoshop document";  // the batch has a branch for it, the preview not
  EXPECT_FALSE(LoadPreview(true, Dir.File("unknown.psd"), picture, info));
  EXPECT_FALSE(LoadPreview(true, Dir.File(""), picture, info));  // a folder
  EXPECT_TRUE(picture.IsEmpty());
}

}  // namespace

}  // namespace preview_test
