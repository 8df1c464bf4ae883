// The wallpaper's set and restore over a fake desktop and over Xfce's and
// the portal's tools, the scan request from the Options, one page scanned
// with SANE's test backend against scanimage, and the Help menu's addresses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/mainwindow/links.h"
#include "app/mainwindow/scanning.h"
#include "app/mainwindow/wallpaper.h"
#include "fakedesktoptools.h"
#include "fakewallpaper.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "platform/inifile.h"
#include "sanetest.h"
#include "tempdir.h"

namespace desktop_test {

namespace fs = std::filesystem;

class Wallpaper : public ::testing::Test {
protected:
  // Writes a few bytes where the picture goes, or fails.
  TWallpaperWriter Writer() {
    return [this](const std::string& path, std::string& error) {
      Written.push_back(path);
      if (FailWrite) error = "disk full";
      else std::ofstream(path) << "BM";
      return !FailWrite;
    };
  }
  bool Set(int style) { return SetDesktopWallpaper(Desktop, style, Own, Writer(), Stored, Error); }
  TempDir Dir;
  std::string Own = Dir.File("data/wallpaper.bmp");
  TFakeWallpaper Desktop;
  TStoredWallpaper Stored;
  std::vector<std::string> Written;
  std::string Error;
  bool FailWrite = false;
};

TEST_F(Wallpaper, SetKeepsTheOneBeforeAndRestorePutsItBack) {
  std::ofstream(Dir.File("original.jpg")) << "x";
  Desktop.Shown = {Dir.File("original.jpg"), wsZoomed};
  for (int style : {wsCentered, wsTiled, wsStretched}) {
    SCOPED_TRACE(style);
    ASSERT_TRUE(Set(style)) << Error;
    EXPECT_EQ(Desktop.Shown.Path, Own);
    EXPECT_EQ(Desktop.Shown.Style, style);
    EXPECT_TRUE(fs::exists(Own));  // its folder made
  }
  // Set three times: the stored one is still the user's, not ours.
  EXPECT_EQ(Stored.Path, Dir.File("original.jpg"));
  EXPECT_EQ(Stored.Style, wsZoomed);
  ASSERT_TRUE(RestoreDesktopWallpaper(Desktop, Stored, Error));
  EXPECT_EQ(Desktop.Shown.Path, Dir.File("original.jpg"));
  EXPECT_EQ(Desktop.Shown.Style, wsZoomed);
  EXPECT_EQ(Stored.Path, "");
  EXPECT_EQ(Stored.Style, 0);
  // Nothing stored: restore does nothing.
  const size_t sets = Desktop.Sets.size();
  EXPECT_TRUE(RestoreDesktopWallpaper(Desktop, Stored, Error));
  EXPECT_EQ(Desktop.Sets.size(), sets);
}

TEST_F(Wallpaper, FailuresChangeNeitherTheDesktopNorTheStoredOne) {
  Stored = {Dir.File("earlier.png"), wsTiled};
  FailWrite = true;
  EXPECT_FALSE(Set(wsCentered));
  EXPECT_EQ(Error, "disk full");
  FailWrite = false;
  Desktop.FailCurrent = true;
  EXPECT_FALSE(Set(wsCentered));
  EXPECT_EQ(Error, "no desktop");
  EXPECT_EQ(Written.size(), 1u);  // the desktop not readable: nothing written
  Desktop.FailCurrent = false;
  Desktop.FailSet = true;
  EXPECT_FALSE(Set(wsCentered));
  EXPECT_EQ(Error, "refused");
  EXPECT_TRUE(Desktop.Sets.empty());
  EXPECT_EQ(Stored.Path, Dir.File("earlier.png"));
  EXPECT_EQ(Stored.Style, wsTiled);
  // A stored file that is gone is not put back, and stays stored.
  Desktop.FailSet = false;
  EXPECT_TRUE(RestoreDesktopWallpaper(Desktop, Stored, Error));
  EXPECT_TRUE(Desktop.Sets.empty());
  EXPECT_EQ(Stored.Path, Dir.File("earlier.png"));
  // A refused restore keeps it too.
  std::ofstream(Dir.File("earlier.png")) << "x";
  Desktop.FailSet = true;
  EXPECT_FALSE(RestoreDesktopWallpaper(Desktop, Stored, Error));
  EXPECT_EQ(Stored.Path, Dir.File("earlier.png"));
}

TEST_F(Wallpaper, NoPictureBeforeIsKeptAsNone) {
  Desktop.Shown = {};
  Stored = {"/old/one.png", wsTiled};
  ASSERT_TRUE(Set(wsStretched));
  EXPECT_EQ(Stored.Path, "");
}

// Over the desktop's own tools (stand-ins of xfconf-query and gdbus): Xfce
// gives back the wallpaper before, a file whose name holds quotes and ";",
// with its style; the portal cannot tell the one before, so there is
// nothing to put back.
TEST_F(Wallpaper, RestoreOverXfceAndThePortal) {
  TFakeDesktopTools tools;
  const std::string before = tools.File("our \"old\" one's;.jpg");
  std::ofstream(before) << "JPEG";
  const std::string monitor = "/backdrop/screen0/monitor0/workspace0/";
  tools.SetProperty(monitor + "last-image", before);
  tools.SetProperty(monitor + "image-style", "5");
  auto xfce = MakeXfceWallpaper();
  ASSERT_TRUE(SetDesktopWallpaper(*xfce, wsTiled, Own, Writer(), Stored, Error)) << Error;
  EXPECT_EQ(tools.Property(monitor + "last-image"), Own);
  EXPECT_EQ(tools.Property(monitor + "image-style"), "2");
  ASSERT_TRUE(SetDesktopWallpaper(*xfce, wsStretched, Own, Writer(), Stored, Error)) << Error;
  EXPECT_EQ(tools.Property(monitor + "image-style"), "3");
  EXPECT_EQ(Stored.Path, before);
  EXPECT_EQ(Stored.Style, wsZoomed);
  ASSERT_TRUE(RestoreDesktopWallpaper(*xfce, Stored, Error)) << Error;
  EXPECT_EQ(tools.Property(monitor + "last-image"), before);
  EXPECT_EQ(tools.Property(monitor + "image-style"), "5");
  EXPECT_EQ(Stored.Path, "");

  auto portal = MakePortalWallpaper();
  ASSERT_TRUE(SetDesktopWallpaper(*portal, wsTiled, Own, Writer(), Stored, Error)) << Error;
  EXPECT_EQ(tools.Calls("gdbus").size(), 1u);
  EXPECT_EQ(Stored.Path, "");
  ASSERT_TRUE(RestoreDesktopWallpaper(*portal, Stored, Error)) << Error;
  EXPECT_TRUE(tools.Calls("gdbus").empty());
}

TEST(ScanRequest, FromTheOptions) {
  TIniFile settings;
  TScanRequest request;
  std::string bad;
  ASSERT_TRUE(ScanRequestFromOptions(settings, request, bad));  // the defaults
  EXPECT_EQ(request.DpiX, 300);
  EXPECT_EQ(request.DpiY, 300);
  EXPECT_FALSE(request.Duplex);
  settings.WriteString("options", "dpixv_Text", "150");
  settings.WriteString("options", "dpiyv_Text", "600");
  settings.WriteString("options", "duplex_Checked", "True");
  ASSERT_TRUE(ScanRequestFromOptions(settings, request, bad));
  EXPECT_EQ(request.DpiX, 150);
  EXPECT_EQ(request.DpiY, 600);
  EXPECT_TRUE(request.Duplex);
  settings.WriteString("options", "dpiyv_Text", "6OO");
  EXPECT_FALSE(ScanRequestFromOptions(settings, request, bad));
  EXPECT_EQ(bad, "6OO");
}

TEST(ScanRequest, OptionSetsFromTheWantedOneDown) {
  using O = TIEScannerOptions;
  EXPECT_EQ(ScanOptionChoices({"", 300, 300, false}), std::vector<O>({{{"resolution", "300"}}}));
  EXPECT_EQ(ScanOptionChoices({"", 150, 600, true}),
            std::vector<O>({{{"resolution", "150"}, {"y-resolution", "600"}, {"source", "ADF Duplex"}},
                            {{"resolution", "150"}, {"source", "ADF Duplex"}},
                            {{"resolution", "150"}, {"y-resolution", "600"}},
                            {{"resolution", "150"}}}));
}

class Scan : public ::testing::Test {
protected:
  void SetUp() override {
    SaneTestConfigDir();
    if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    SetSaneTestConfig({{"mode", "Color"}, {"test-picture", "\"Color pattern\""}});
  }
};

// The test device has no Y resolution of its own and no duplex feeder: the
// page comes at the X resolution from the flatbed, as scanimage gives it.
TEST_F(Scan, OnePageEqualsScanimage) {
  TIEImageIO io;
  std::string error;
  bool stopped = true;
  int calls = 0;
  ASSERT_TRUE(ScanOnePage({"test:1", 40, 75, true}, io, [&](int) { return ++calls > 0; }, error, stopped)) << error;
  EXPECT_FALSE(stopped);
  EXPECT_GT(calls, 0);
  TPnm pnm;
  ASSERT_TRUE(ScanImage("test:1", "--resolution 40", pnm));
  ASSERT_EQ(pnm.Kind, 6);
  TIEBitmap& bitmap = *io.WorkingBitmap();
  ASSERT_EQ(bitmap.GetWidth(), pnm.Width);
  ASSERT_EQ(bitmap.GetHeight(), pnm.Height);
  ASSERT_EQ(bitmap.GetPixelFormat(), ie24RGB);
  int differ = 0;
  for (int y = 0; y < pnm.Height; ++y)
    for (int x = 0; x < pnm.Width; ++x)
      for (int k = 0; k < 3; ++k)
        differ += bitmap.GetScanline(y)[3 * x + 2 - k] != pnm.Data[(size_t(y) * pnm.Width + x) * 3 + k];
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(io.Params.DPIX, 40);
  EXPECT_EQ(io.Params.DPIY, 40);
}

TEST_F(Scan, StopAndFailureLeaveNoPage) {
  TIEImageIO io;
  std::string error;
  bool stopped = false;
  EXPECT_FALSE(ScanOnePage({"test:0", 300, 300, false}, io, [](int) { return false; }, error, stopped));
  EXPECT_TRUE(stopped);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ScanOnePage({"nothing:here", 300, 300, false}, io, [](int) { return true; }, error, stopped));
  EXPECT_FALSE(stopped);
  EXPECT_NE(error, "");
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 0);
}

TEST(Links, ByItemAndLanguage) {
  TempDir dir;
  setenv("MORVANE_HOME", dir.File("").c_str(), 1);
  const std::string home = LinkAddress("TBXItem31", "English");
  EXPECT_EQ(LinkAddress("Label13", "English"), home);
  EXPECT_NE(LinkAddress("TBXItem31", "Deutsch"), home);
  EXPECT_NE(LinkAddress("TBXItem31", "Russian"), home);
  EXPECT_NE(LinkAddress("TBXItem31", "Deutsch"), LinkAddress("TBXItem31", "Russian"));
  EXPECT_EQ(LinkAddress("Label7", "Russian"), LinkAddress("TBXItem19", "English"));
  for (const char* item : {"TBXItem6", "TBXItem19", "TBXItem29", "TBXItem30", "TBXItem32", "TBXItem33"})
    EXPECT_EQ(LinkAddress(item, "English").rfind("https://", 0), 0u) << item;
  EXPECT_EQ(LinkAddress("TBXItem8", "English"), "");
  // A stored address replaces the built-in one.
  std::ofstream(dir.File("settings.ini")) << "[links]\nTBXItem31_Deutsch=https://example.org/de\n";
  EXPECT_EQ(LinkAddress("Label13", "Deutsch"), "https://example.org/de");
  unsetenv("MORVANE_HOME");
}

}  // namespace desktop_test
