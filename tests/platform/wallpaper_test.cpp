// The wallpaper backends: file addresses, and GNOME's settings through
// gsettings over its keyfile store in a folder of the test's own.
#include "platform/wallpaper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tempdir.h"
#include "toolrun.h"

namespace wallpaper_test {

TEST(WallpaperUri, PathsGoThereAndBack) {
  const struct {
    std::string path, uri;
  } cases[] = {
      {"/home/u/wallpaper.bmp", "file:///home/u/wallpaper.bmp"},
      {"/a b/c'd\"e.bmp", "file:///a%20b/c%27d%22e.bmp"},
      {"/x/100%.bmp", "file:///x/100%25.bmp"},
      {"/x/\xc3\xa4\\;$(rm).bmp", "file:///x/%C3%A4%5C%3B%24%28rm%29.bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WallpaperFileUri(c.path), c.uri);
    EXPECT_EQ(WallpaperPathOfUri(c.uri), c.path);
  }
  EXPECT_EQ(WallpaperPathOfUri("file://localhost/a%20b"), "/a b");
  EXPECT_EQ(WallpaperPathOfUri("/plain/path.png"), "/plain/path.png");
  for (const char* other : {"", "https://example.org/a.png", "file://host/a.png", "file:///a%00b", "relative.png"})
    EXPECT_EQ(WallpaperPathOfUri(other), "") << other;
}

class GnomeWallpaper : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("gsettings") || !Succeeds("gsettings list-schemas | grep -qx org.gnome.desktop.background"))
      GTEST_SKIP() << "gsettings or GNOME's schemas missing";
    setenv("XDG_CONFIG_HOME", Dir.File("config").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GSETTINGS_BACKEND");
  }
  TempDir Dir;
};

TEST_F(GnomeWallpaper, SetsAndReadsEveryStyle) {
  auto backend = MakeGnomeWallpaper();
  std::string error;
  TWallpaper now;
  ASSERT_TRUE(backend->Current(now, error)) << error;
  // A path longer than any fixed buffer, with characters a command line or
  // a settings text would take for its own.
  const std::string path = "/tmp/" + std::string(300, 'p') + "/it's \"my\" wall;paper.bmp";
  for (int style : {wsCentered, wsTiled, wsStretched, wsNone}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(backend->Set({path, style}, error)) << error;
    ASSERT_TRUE(backend->Current(now, error)) << error;
    EXPECT_EQ(now.Path, path);
    EXPECT_EQ(now.Style, style);
  }
  EXPECT_TRUE(Succeeds("gsettings get org.gnome.desktop.background picture-options | grep -qx \"'none'\""));
}

}  // namespace wallpaper_test
