// The installed package: `cmake --install` of this build into a temporary
// prefix lays out the programs, their helpers and data, the launchers, the
// desktop entries, icons, metainfo and manual page; the desktop's own
// checkers accept them, and the installed programs convert and show a
// picture from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "plainsession.h"
#include "platform/process.h"
#include "tempdir.h"
#include "toolrun.h"

namespace install_test {

namespace {

namespace fs = std::filesystem;

// One install per test process (each suite runs in a process of its own).
class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Prefix = new TempDir;
    TProcessOptions options;
    options.TimeLimit = 600;
    Install = new TProcessResult(
        RunProcess("cmake", {"--install", MORVANE_BUILD_DIR, "--prefix", Prefix->File("usr")}, options));
  }
  static void TearDownTestSuite() {
    delete Install;
    delete Prefix;
  }
  void SetUp() override { ASSERT_TRUE(Install->Succeeded()) << Install->StartError << Install->Errors; }

  static std::string P(const std::string& path) { return Prefix->File("usr/" + path); }

  static TempDir* Prefix;
  static TProcessResult* Install;
};

TempDir* Installed::Prefix = nullptr;
TProcessResult* Installed::Install = nullptr;

// A w x h picture of the colour #c81ea0.
void WritePixmap(const std::string& path, int w, int h) {
  WritePixmapFile(path, w, h, [](int) { return std::tuple(200, 30, 160); });
}

}  // namespace

TEST_F(Installed, EverythingLandsInItsPlace) {
  const std::vector<std::string> files = {
      "lib/morvane/mvn", "lib/morvane/mvndecode", "lib/morvane/mvndecodecodecs.so", "lib/morvane/mvnscan", "lib/morvane/Perdix",
      "lib/morvane/mvnwindow.so", "lib/morvane/mvntext.so", "lib/morvane/mvnmedia.so", "lib/morvane/jbiglib.so",
      "lib/morvane/dcrawlib.so", "lib/morvane/imagemagick.so", "lib/morvane/hdflib.so", "lib/morvane/data/mvn7x.png",
      "lib/morvane/data/postscript.pdf", "lib/morvane/data/appicons/morvane-48.png",
      "lib/morvane/data/perdix/Languages/Chinese.isl", "share/applications/morvane.desktop",
      "share/applications/morvane-perdix.desktop", "share/icons/hicolor/scalable/apps/morvane.svg",
      "share/icons/hicolor/scalable/apps/morvane-perdix.svg", "share/metainfo/example.morvane.Morvane.metainfo.xml",
      "share/metainfo/example.morvane.Perdix.metainfo.xml", "share/man/man1/morvane.1"};
  for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(P(f))) << f;
  for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
    for (const char* id : {"morvane", "morvane-perdix"})
      EXPECT_TRUE(fs::is_regular_file(P(std::string("share/icons/hicolor/") + size + "/apps/" + id + ".png")))
          << size << " " << id;
  // The launchers are links into the program folder, which holds no test program.
  EXPECT_EQ(fs::read_symlink(P("bin/morvane")), "../lib/morvane/mvn");
  EXPECT_EQ(fs::read_symlink(P("bin/perdix")), "../lib/morvane/Perdix");
  for (const auto& entry : fs::directory_iterator(P("lib/morvane")))
    EXPECT_EQ(entry.path().filename().string().find("_tests"), std::string::npos) << entry.path();
}

TEST_F(Installed, TheDesktopsCheckersAcceptItsFiles) {
  ASSERT_TRUE(HaveTool("desktop-file-validate")) << "desktop-file-utils missing";
  ASSERT_TRUE(HaveTool("appstreamcli")) << "appstream missing";
  ASSERT_TRUE(HaveTool("man")) << "man-db missing";
  for (const char* id : {"morvane", "morvane-perdix"}) {
    const std::string file = P(std::string("share/applications/") + id + ".desktop");
    // Hints count too: the files are to pass without a remark.
    EXPECT_EQ(RunOutput("desktop-file-validate '" + file + "' 2>&1; echo status=$?"), "status=0\n") << id;
  }
  for (const char* id : {"Morvane", "Perdix"}) {
    const std::string file = P(std::string("share/metainfo/example.morvane.") + id + ".metainfo.xml");
    const std::string out = RunOutput("appstreamcli validate --no-net '" + file + "' 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("W: "), std::string::npos) << out;
    EXPECT_EQ(out.find("E: "), std::string::npos) << out;
  }
  const std::string page = P("share/man/man1/morvane.1");
  EXPECT_EQ(RunOutput("MANWIDTH=200 man -l --warnings -E UTF-8 '" + page + "' 2>&1 >/dev/null"), "");
  const std::string text = RunOutput("MANWIDTH=200 man -l -E UTF-8 '" + page + "' 2>/dev/null");
  EXPECT_NE(text.find("morvane - view, edit and convert pictures"), std::string::npos) << text;
  // The README's command line, options table and examples included.
  EXPECT_NE(text.find("-reduce=(W,H,F)"), std::string::npos);
  EXPECT_NE(text.find("morvane 'photos/*.jpg' '-reduce=(800,0,5)'"), std::string::npos);
}

// The installed launcher converts, with the helpers and plug-ins beside the
// program (an XPM output is written by the ImageMagick plug-in in the
// decoder host), and tells its version.
TEST_F(Installed, TheLauncherConverts) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WritePixmap(dir.File("in/a.ppm"), 64, 48);
  const std::string morvane = P("bin/morvane");
  const std::vector<std::string> env = PlainSessionEnvironment(dir.File(""));
  const TProcessResult converted =
      RunInSession(morvane, {"in/*.ppm", "-reduce=(32,0,5)", "--output=out/*.png"}, env, dir.File(""));
  EXPECT_TRUE(converted.Succeeded()) << converted.Errors;
  EXPECT_EQ(converted.Errors, "");
  EXPECT_EQ(RunOutput("identify -format '%w %h' '" + dir.File("out/a.png") + "'"), "32 24");
  const TProcessResult plugin = RunInSession(morvane, {"in/*.ppm", "--output=xpm/*.xpm"}, env, dir.File(""));
  EXPECT_TRUE(plugin.Succeeded()) << plugin.Errors;
  EXPECT_EQ(RunOutput("identify -format '%w %h' '" + dir.File("xpm/a.xpm") + "'"), "64 48");
  const TProcessResult version = RunInSession(morvane, {"--version"}, env, dir.File(""));
  EXPECT_EQ(version.Output.rfind("Morvane ", 0), 0u) << version.Output;
  const TProcessResult help = RunInSession(morvane, {"--help"}, env, dir.File(""));
  EXPECT_EQ(help.Output.rfind("usage: morvane [FILE]\n", 0), 0u) << help.Output;
}

// The installed programs show a picture given to them in their windows
// (offscreen), with their icons: a probe loaded into them looks for the
// picture's colour in the window.
TEST_F(Installed, TheProgramsShowAPicture) {
  TempDir dir;
  WritePixmap(dir.File("picture.ppm"), 64, 48);
  const struct {
    std::string launcher, window;
  } cases[] = {{"bin/morvane", "Form1"}, {"bin/perdix", "FrmIcon"}};
  for (const auto& c : cases) {
    std::vector<std::string> env =
        PlainSessionEnvironment(dir.File(""), {"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" MORVANE_WINDOW_PROBE,
                                   "MORVANE_PROBE_COLOUR=#c81ea0", "MORVANE_PROBE_SHOT=" + dir.File(c.window + ".png")});
    // The probe comes before the sanitizer's runtime in the list of libraries.
    // It ends the program the moment the picture shows, while the window's
    // start-up work may still be under way, so its leak check at the end
    // would judge a program cut short (Qt's queued calls to the window in
    // flight); what the windows leak is checked by their own tests, in process.
    for (std::string& v : env)
      if (v.rfind("ASAN_OPTIONS=", 0) == 0) v += ":verify_asan_link_order=0:detect_leaks=0";
    const TProcessResult shown = RunInSession(P(c.launcher), {dir.File("picture.ppm")}, env, dir.File(""));
    EXPECT_EQ(shown.ExitCode, 0) << c.launcher << ": " << shown.Output << shown.Errors;
    EXPECT_EQ(shown.Output, c.window + " shown icon=1\n") << shown.Errors;
    EXPECT_TRUE(fs::exists(dir.File(c.window + ".png")));
  }
}

}  // namespace install_test
