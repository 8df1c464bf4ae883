// How mvn starts: the mode its parameters choose, the usage and the version
// on standard output, one line instead of Qt's abort where no window can be
// opened, and no word of Qt's on standard error when text is drawn without
// a runtime folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/cmdline/programargs.h"
#include "plainsession.h"
#include "platform/process.h"
#include "readfile.h"
#include "tempdir.h"

namespace programargs_test {

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(MORVANE_BIN_DIR) + "/mvn";

// A 4 x 3 colour picture.
void WritePixmap(const std::string& path) {
  WritePixmapFile(path, 4, 3, [](int i) { return std::tuple(40 * (i % 4), 60 * (i / 4), 200); });
}

}  // namespace

TEST(ProgramStart, TheParametersChooseTheMode) {
  TempDir dir;
  std::ofstream(dir.File("-h")) << "x";  // a file of that name is viewed
  const struct {
    std::vector<std::string> params;
    TStartMode mode;
  } cases[] = {
      {{}, TStartMode::Window},
      {{"photo.jpg"}, TStartMode::Window},
      {{dir.File("-h")}, TStartMode::Window},
      {{"-h"}, TStartMode::Usage},
      {{"--help"}, TStartMode::Usage},
      {{"-help"}, TStartMode::Usage},
      {{"-x"}, TStartMode::Usage},
      {{"-"}, TStartMode::Usage},
      {{"--version"}, TStartMode::Version},
      {{"-version"}, TStartMode::Version},
      {{"-V"}, TStartMode::Version},
      {{"--help", "--output=out/*.png"}, TStartMode::Convert},
      {{"in/*.png", "--output=out/*.png"}, TStartMode::Convert},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseStartMode(c.params), c.mode) << (c.params.empty() ? "(none)" : c.params[0]);
  // A relative "-h" that names a file where the program runs is viewed too.
  const fs::path old = fs::current_path();
  fs::current_path(dir.File(""));
  EXPECT_EQ(ChooseStartMode({"-h"}), TStartMode::Window);
  fs::current_path(old);
  EXPECT_EQ(ProgramName("/usr/bin/morvane"), "morvane");
  EXPECT_EQ(ProgramName("mvn"), "mvn");
}

// No display is needed to ask: the answer goes to standard output, nothing
// to standard error, status 0.
TEST(ProgramStart, UsageAndVersionNeedNoDisplay) {
  TempDir dir;
  // The version, then whether this machine seals the decoder workers and Ghostscript.
  const std::regex version(
      "Morvane [0-9]+\\.[0-9]+\ndecoder workers and Ghostscript: (sealed \\(Landlock ABI [0-9]+\\)|not sealed .*)\n");
  for (const std::string arg : {"--help", "-h", "-x", "--version", "-V"}) {
    const TProcessResult r = RunInSession(kProgram, {arg}, PlainSessionEnvironment(dir.File("")), dir.File(""));
    ASSERT_TRUE(r.Started) << r.StartError;
    EXPECT_EQ(r.ExitCode, 0) << arg << ": " << r.Errors;
    EXPECT_EQ(r.Errors, "") << arg;
    if (arg == "--version" || arg == "-V") {
      EXPECT_TRUE(std::regex_match(r.Output, version)) << r.Output;
    } else {
      EXPECT_EQ(r.Output.rfind("usage: mvn [FILE]\n", 0), 0u) << r.Output;
      EXPECT_NE(r.Output.find("mvn 'FOLDER/MASK' [OPTION ...] --output=FOLDER/PATTERN.EXT"), std::string::npos);
      EXPECT_NE(r.Output.find("-reduce=(800,0,5)"), std::string::npos);
    }
  }
}

// Where no window can be opened the program says so in one line and ends
// with status 1: no display at all, a platform that needs one, and a display
// that does not answer (which Qt itself would end with an abort).
TEST(ProgramStart, AWindowWithoutADisplayEndsWithOneLine) {
  TempDir dir;
  WritePixmap(dir.File("photo.ppm"));
  const std::string line =
      "mvn: cannot open a window: no display; to convert, give an output: mvn 'FOLDER/MASK' [OPTION ...] "
      "--output=FOLDER/PATTERN.EXT\n";
  // A display number no server has here.
  int unused = 4999;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  const std::string absent = ":" + std::to_string(unused);
  const struct {
    std::vector<std::string> args, env;
    std::string errors;
  } cases[] = {
      {{}, {}, line},
      {{"photo.ppm"}, {}, line},
      {{"photo.ppm"}, {"QT_QPA_PLATFORM=xcb"}, line},
      {{"photo.ppm"}, {"DISPLAY=" + absent},
       "mvn: cannot open a window: no display answers at " + absent +
           "; to convert, give an output: mvn 'FOLDER/MASK' [OPTION ...] --output=FOLDER/PATTERN.EXT\n"},
  };
  for (const auto& c : cases) {
    const TProcessResult r =
        RunInSession(kProgram, c.args, PlainSessionEnvironment(dir.File(""), c.env), dir.File(""));
    ASSERT_TRUE(r.Started) << r.StartError;
    EXPECT_EQ(r.Signal, 0) << r.Errors;
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Errors, c.errors);
    EXPECT_EQ(r.Output, "");
  }
}

// Text is drawn through Qt, which would warn of the missing runtime folder.
TEST(ProgramStart, TextWithoutARuntimeFolderLeavesStandardErrorEmpty) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WritePixmap(dir.File("in/a.ppm"));
  const TProcessResult r =
      RunInSession(kProgram, {"in/*.ppm", "-addtext=(0,0,DejaVu Sans,0,8,0,0,0,Hi, there)", "--output=out/*.bmp"},
                 PlainSessionEnvironment(dir.File("")), dir.File(""));
  ASSERT_TRUE(r.Started) << r.StartError;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Errors, "");
  EXPECT_TRUE(fs::is_regular_file(dir.File("out/a.bmp")));
}

// The window's start maps none of the libraries that read files the decoder
// host reads, nor the printing system: a photo opens without them.
TEST(ProgramStart, TheWindowStartsWithoutTheOutsideDecodersOrThePrinters) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  fs::create_directories(dir.File("home"));
  WritePixmapFile(dir.File("in/photo.ppm"), 64, 48, [](int i) { return std::tuple(i % 64 * 4, i / 64 * 5, 90); });
  ASSERT_TRUE(RunInSession(kProgram, {"in/*.ppm", "--output=out/*.jpg"}, PlainSessionEnvironment(dir.File("")),
                           dir.File(""))
                  .Succeeded());
  std::atomic<int> pid{0};
  std::atomic<bool> ended{false};
  TProcessResult result;
  std::thread run([&] {
    TProcessOptions options;
    options.Environment = PlainSessionEnvironment(dir.File("home"), {"QT_QPA_PLATFORM=offscreen"});
    options.WorkingDirectory = dir.File("");
    options.TimeLimit = 300;  // a hang guard only
    options.OnStarted = [&](int started) { pid = started; };
    result = RunProcess(kProgram, {"out/photo.jpg"}, options);
    ended = true;
  });
  // The window writes its settings of a first start once it has made its
  // application, its dialogs and printer and its commands.
  while (!ended && !fs::exists(dir.File("home/settings.ini"))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string maps;
  if (!ended) {
    maps = ReadWholeFile("/proc/" + std::to_string(pid.load()) + "/maps");
    ::kill(-pid, SIGTERM);
  }
  run.join();
  ASSERT_FALSE(maps.empty()) << "the window ended first: " << result.Errors;
  EXPECT_NE(maps.find("/mvnwindow.so"), std::string::npos);
  for (const char* library : {"/libMagickCore", "/libMagickWand", "/libgs.so", "/libavcodec", "/libavformat",
                              "/libavutil", "/libswscale", "/libraw.so", "/libraw_r.so", "/libmfhdf", "/libdf.so",
                              "/libjbig", "/libwmf", "/librsvg", "/libcurl", "/libcups", "/libcupsprintersupport"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped at the window's start";
}

}  // namespace programargs_test
