// The wallpaper backends: file addresses; GNOME's settings through
// gsettings over its keyfile store in a folder of the test's own; Xfce's
// settings and the portal through stand-ins of xfconf-query and gdbus.
#include "platform/wallpaper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>

#include "fakedesktoptools.h"
#include "tempdir.h"
#include "toolrun.h"

namespace wallpaper_test {

// Each row is checked in both directions, so an encoder and a decoder that drift apart fail here.
// Escaping works byte by byte: the two UTF-8 bytes c3 a4 become %C3%A4, and a literal percent sign
// becomes %25, so "100%.bmp" survives the round trip.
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
  // An empty result means no local file can be named: nothing given, another scheme, another host,
  // an encoded zero byte (which would end a C string early) or a path without a leading slash.
  for (const char* other : {"", "https://example.org/a.png", "file://host/a.png", "file:///a%00b", "relative.png"})
    EXPECT_EQ(WallpaperPathOfUri(other), "") << other;
}

class GnomeWallpaper : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs. HaveTool comes first,
    // so the pipeline is tried only where gsettings exists.
    if (!HaveTool("gsettings") || !Succeeds("gsettings list-schemas | grep -qx org.gnome.desktop.background"))
      GTEST_SKIP() << "gsettings or GNOME's schemas missing";
    // The gsettings child processes inherit both variables; without them the test would change the
    // real desktop settings of whoever runs it.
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
  // Nothing has been set yet, so reading a fresh store must already succeed.
  ASSERT_TRUE(backend->Current(now, error)) << error;
  // A path longer than any fixed buffer, with characters a command line or
  // a settings text would take for its own.
  const std::string path = "/tmp/" + std::string(300, 'p') + "/it's \"my\" wall;paper.bmp";
  // wsNone has to stay last: the check after the loop reads the option that this final pass leaves
  // behind. The path must read back even under that style.
  for (int style : {wsCentered, wsTiled, wsStretched, wsNone}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(backend->Set({path, style}, error)) << error;
    ASSERT_TRUE(backend->Current(now, error)) << error;
    EXPECT_EQ(now.Path, path);
    EXPECT_EQ(now.Style, style);
  }
  // Asks the tool itself, so matching mistakes in Set and Current cannot cancel out. gsettings
  // prints strings in single quotes, hence the quotes inside the pattern.
  EXPECT_TRUE(Succeeds("gsettings get org.gnome.desktop.background picture-options | grep -qx \"'none'\""));
}

class FakeDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    // An unset variable leaves Desktops without a value, which TearDown tells apart from one set
    // to an empty string.
    const char* desktops = getenv("XDG_CURRENT_DESKTOP");
    if (desktops) Desktops = desktops;
  }
  void TearDown() override {
    if (Desktops) setenv("XDG_CURRENT_DESKTOP", Desktops->c_str(), 1);
    else unsetenv("XDG_CURRENT_DESKTOP");
  }
  // Compares a whole recorded call, in which each argument stands in its own angle brackets; a
  // path split at its space would therefore not match.
  static bool Called(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::optional<std::string> Desktops;
  // Must be declared before Path, whose initializer calls Tools.File; members are initialized in
  // declaration order.
  TFakeDesktopTools Tools;
  std::string Error;
  // A path with characters a command line or a settings text would take
  // for its own.
  std::string Path = Tools.File("it's \"my\" wall;paper $(x).bmp");
};

TEST_F(FakeDesktop, XfceSetsEveryMonitorWithItsStyleAndReadsItBack) {
  const std::string first = "/backdrop/screen0/monitor0/workspace0/", second = "/backdrop/screen0/monitorHDMI-1/workspace0/";
  Tools.SetProperty(first + "last-image", "/usr/share/backgrounds/xfce/xfce-blue.jpg");
  Tools.SetProperty(first + "image-style", "5");
  // This monitor starts without an image-style, so Set has to supply one as well as change
  // existing ones.
  Tools.SetProperty(second + "last-image", "/usr/share/backgrounds/xfce/xfce-blue.jpg");
  // Lies under /backdrop but belongs to no monitor; the end of the test checks that Set left it
  // alone.
  Tools.SetProperty("/backdrop/single-workspace-mode", "true");
  auto backend = MakeXfceWallpaper();
  TWallpaper now;
  ASSERT_TRUE(backend->Current(now, Error)) << Error;
  EXPECT_EQ(now.Path, "/usr/share/backgrounds/xfce/xfce-blue.jpg");
  EXPECT_EQ(now.Style, wsZoomed);
  const struct {
    int Style;
    const char* Xfce;
  } styles[] = {{wsCentered, "1"}, {wsTiled, "2"}, {wsStretched, "3"}, {wsNone, "0"}};
  for (const auto& s : styles) {
    SCOPED_TRACE(s.Xfce);
    ASSERT_TRUE(backend->Set({Path, s.Style}, Error)) << Error;
    for (const std::string& monitor : {first, second}) {
      EXPECT_EQ(Tools.Property(monitor + "last-image"), Path);
      EXPECT_EQ(Tools.Property(monitor + "image-style"), s.Xfce);
    }
    ASSERT_TRUE(backend->Current(now, Error)) << Error;
    EXPECT_EQ(now.Path, Path);
    EXPECT_EQ(now.Style, s.Style);
  }
  EXPECT_EQ(Tools.Property("/backdrop/single-workspace-mode"), "true");
  // The path reached the tool whole, as one argument.
  EXPECT_TRUE(Called(Tools.Calls("xfconf-query"),
                     "<-c><xfce4-desktop><-p><" + first + "last-image><-n><-t><string><-s><" + Path + ">"));
}

TEST_F(FakeDesktop, XfceWithoutABackdropCreatesTheFirstMonitors) {
  auto backend = MakeXfceWallpaper();
  // Starts with old values so that the test notices if Current succeeds without clearing the path.
  TWallpaper now{"/old.png", wsTiled};
  ASSERT_TRUE(backend->Current(now, Error)) << Error;
  EXPECT_EQ(now.Path, "");
  ASSERT_TRUE(backend->Set({Path, wsStretched}, Error)) << Error;
  EXPECT_EQ(Tools.Property("/backdrop/screen0/monitor0/workspace0/last-image"), Path);
  EXPECT_EQ(Tools.Property("/backdrop/screen0/monitor0/workspace0/image-style"), "3");
}

TEST_F(FakeDesktop, PortalTakesTheFileAsOneAddressWithoutAStyle) {
  auto backend = MakePortalWallpaper();
  TWallpaper now{"/old.png", wsTiled};
  ASSERT_TRUE(backend->Current(now, Error)) << Error;
  EXPECT_EQ(now.Path, "");  // the portal cannot tell: nothing to put back
  EXPECT_TRUE(Tools.Calls("gdbus").empty());
  ASSERT_TRUE(backend->Set({Path, wsTiled}, Error)) << Error;
  // The address is passed as quoted text, so the path's own apostrophe must arrive as %27 or it
  // would end the quotes early.
  const std::string uri = "'file://" + Tools.File("") + "it%27s%20%22my%22%20wall%3Bpaper%20%24%28x%29.bmp'";
  // Comparing the whole list also proves that Set made exactly one call, and that the tiled style
  // appears nowhere in it.
  EXPECT_EQ(Tools.Calls("gdbus"), std::vector<std::string>{
      "<call><--session><--dest><org.freedesktop.portal.Desktop><--object-path></org/freedesktop/portal/desktop>"
      "<--method><org.freedesktop.portal.Wallpaper.SetWallpaperURI><''><" + uri +
      "><{'show-preview': <false>, 'set-on': <'background'>}>"});
}

TEST_F(FakeDesktop, ToolFailuresComeBackWithTheirText) {
  const std::string refusal = "Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no portal";
  Tools.Fail(refusal);
  TWallpaper now;
  for (auto make : {&MakeXfceWallpaper, &MakePortalWallpaper}) {
    auto backend = make();
    SCOPED_TRACE(backend->Name());
    // Cleared so that the first backend's message cannot satisfy the check for the second.
    Error.clear();
    EXPECT_FALSE(backend->Set({Path, wsCentered}, Error));
    EXPECT_NE(Error.find(refusal), std::string::npos) << Error;
  }
  EXPECT_FALSE(MakeXfceWallpaper()->Current(now, Error));
  // No answering portal and no known desktop: no backend.
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  EXPECT_EQ(DesktopWallpaperBackend(), nullptr);
}

TEST_F(FakeDesktop, TheSessionsDesktopChoosesTheBackend) {
  const struct {
    const char* Desktops;
    // The variable may hold a colon-separated list, and XFCE is found in second place too; other
    // names, or an empty value, fall to the portal.
    const char* Backend;
  } cases[] = {{"XFCE", "Xfce"}, {"X-Cinnamon:XFCE", "Xfce"}, {"KDE", "portal"}, {"", "portal"}};
  for (const auto& c : cases) {
    setenv("XDG_CURRENT_DESKTOP", c.Desktops, 1);
    auto backend = DesktopWallpaperBackend();
    ASSERT_NE(backend, nullptr) << c.Desktops;
    EXPECT_EQ(backend->Name(), c.Backend) << c.Desktops;
  }
}

}  // namespace wallpaper_test
