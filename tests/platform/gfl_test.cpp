// PostScript, EPS and PDF pages rendered by Ghostscript: sizes at known
// resolutions, colours, page counts, failures, names that look like options.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/gfl.h"
#include "platform/process.h"
#include "platform/processclock.h"
#include "platform/sandbox.h"
#include "processortime.h"
#include "readfile.h"
#include "sealcheck.h"
#include "waitfor.h"

namespace gfl_test {

namespace {

namespace fs = std::filesystem;

// Three pages of 75 x 30 points, each with a square of 30 x 15 points at
// (10, 10) from the bottom left: red, green, blue.
const char* kThreePages =
    "%!PS\n"
    "<< /PageSize [75 30] >> setpagedevice\n"
    "1 0 0 setrgbcolor 10 10 30 15 rectfill showpage\n"
    "0 1 0 setrgbcolor 10 10 30 15 rectfill showpage\n"
    "0 0 1 setrgbcolor 10 10 30 15 rectfill showpage\n";

// 40 x 20 points of blue, without showpage.
const char* kEPS =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 0 0 40 20\n"
    "0 0 1 setrgbcolor 0 0 40 20 rectfill\n";

class Gfl : public ::testing::Test {
protected:
  void SetUp() override {
    if (FindProgram("gs").empty()) GTEST_SKIP() << "Ghostscript is not installed";
    ASSERT_EQ(gflLibraryInit(), GFL_NO_ERROR);
    char tmpl[] = "/tmp/morvane-gfl-XXXXXX";
    dir = mkdtemp(tmpl);
    ps = Write("three.ps", kThreePages);
    eps = Write("box.eps", kEPS);
    pdf = (dir / "three.pdf").string();
    ASSERT_TRUE(RunProcess("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, "--", ps})
                    .Succeeded());
    gflGetDefaultLoadParams(params);
    params.ColorModel = GFL_BGR;
    params.Resolution = 72;
  }
  void TearDown() override {
    gflLibraryExit();
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Blue, green, red of a pixel of a BGR bitmap.
  static std::array<int, 3> Pixel(const TGflBitmap& b, int x, int y) {
    const uint8_t* p = b.Data.data() + y * b.BytesPerLine + x * 3;
    return {p[0], p[1], p[2]};
  }

  fs::path dir;
  std::string ps, eps, pdf;
  TGflLoadParams params;
};

TEST_F(Gfl, PagesOfPostScriptAndPDF) {
  using BGR = std::array<int, 3>;
  const BGR colours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (const std::string& file : {ps, pdf}) {
    for (int page = 0; page < 3; ++page) {
      SCOPED_TRACE(file + " page " + std::to_string(page));
      params.ImageWanted = page;
      std::unique_ptr<TGflBitmap> b;
      TGflFileInformation info;
      ASSERT_EQ(gflLoadBitmap(file, b, params, &info), GFL_NO_ERROR);
      EXPECT_EQ(info.NumberOfImages, 3);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->Type, GFL_BGR);
      EXPECT_EQ(b->BytesPerPixel, 3);
      EXPECT_EQ(b->Width, 75);
      EXPECT_EQ(b->Height, 30);
      EXPECT_EQ(b->BytesPerLine, 225);
      EXPECT_TRUE(b->ColorMap.empty());
      ASSERT_EQ(b->Data.size(), 225u * 30);
      EXPECT_EQ(Pixel(*b, 25, 12), colours[page]) << "inside the square (row 0 is the top)";
      EXPECT_EQ(Pixel(*b, 25, 2), (BGR{255, 255, 255})) << "above the square";
      EXPECT_EQ(Pixel(*b, 70, 25), (BGR{255, 255, 255}));
      gflFreeBitmap(b);
      EXPECT_FALSE(b);
    }
  }
}

TEST_F(Gfl, ResolutionPaddingAndColourOrder) {
  struct Case {
    uint16_t resolution;
    uint32_t padding;
    uint16_t model;
    int width, height;
    int64_t bytesPerLine;
  };
  const Case cases[] = {
      {144, 1, GFL_BGR, 150, 60, 450},
      {72, 4, GFL_BGR, 75, 30, 228},
      {0, 4, GFL_RGB, 156, 63, 468},  // the default resolution, 150 dpi
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    params.Resolution = c.resolution;
    params.LinePadding = c.padding;
    params.ColorModel = c.model;
    std::unique_ptr<TGflBitmap> b;
    ASSERT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_NO_ERROR);
    EXPECT_EQ(b->Width, c.width);
    EXPECT_EQ(b->Height, c.height);
    EXPECT_EQ(b->BytesPerLine, c.bytesPerLine);
    EXPECT_EQ(b->Data.size(), size_t(c.bytesPerLine * c.height));
    const int x = c.width / 3, y = c.height * 2 / 5;  // inside the red square
    const std::array<int, 3> red = c.model == GFL_BGR ? std::array<int, 3>{0, 0, 255} : std::array<int, 3>{255, 0, 0};
    EXPECT_EQ(Pixel(*b, x, y), red);
  }
}

TEST_F(Gfl, EncapsulatedPostScriptIsCroppedToItsBox) {
  std::unique_ptr<TGflBitmap> b;
  TGflFileInformation info;
  ASSERT_EQ(gflLoadBitmap(eps, b, params, &info), GFL_NO_ERROR);
  EXPECT_EQ(info.NumberOfImages, 1);
  EXPECT_EQ(b->Width, 40);
  EXPECT_EQ(b->Height, 20);
  EXPECT_EQ(Pixel(*b, 20, 10), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(Gfl, FailuresHaveCodesAndTexts) {
  const char kGarbage[] = "\x01\x02 )))) not postscript \xff";
  const std::string garbage = Write("garbage.ps", std::string(kGarbage, sizeof kGarbage - 1));
  const std::string empty = Write("empty.pdf", "");
  struct Case {
    std::string file;
    int page;
    TGflError error;
  };
  const Case cases[] = {
      {(dir / "missing.ps").string(), 0, GFL_ERROR_FILE_OPEN},
      {dir.string(), 0, GFL_ERROR_FILE_OPEN},  // a folder
      {garbage, 0, GFL_ERROR_FILE_READ},
      {empty, 0, GFL_ERROR_FILE_READ},
      {ps, 3, GFL_ERROR_BAD_PARAMETERS},
      {pdf, 7, GFL_ERROR_BAD_PARAMETERS},
      {ps, -1, GFL_ERROR_BAD_PARAMETERS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " page " + std::to_string(c.page));
    params.ImageWanted = c.page;
    std::unique_ptr<TGflBitmap> b = std::make_unique<TGflBitmap>();
    TGflFileInformation info;
    EXPECT_EQ(gflLoadBitmap(c.file, b, params, &info), c.error);
    EXPECT_FALSE(b);
  }
  params.ImageWanted = 0;
  params.ColorModel = 0x20;
  std::unique_ptr<TGflBitmap> b;
  EXPECT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_ERROR_BAD_PARAMETERS);

  std::set<std::string> texts;
  for (TGflError e : {GFL_ERROR_FILE_OPEN, GFL_ERROR_NO_MEMORY, GFL_ERROR_FILE_READ, GFL_ERROR_BAD_PARAMETERS,
                      GFL_ERROR_NO_INTERPRETER, GFL_ERROR_TIMEOUT, GFL_ERROR_NO_TEMP_FOLDER, GFL_ERROR_NOT_SEALED})
    texts.insert(gflGetErrorString(e));
  EXPECT_EQ(texts.size(), 8u);
  EXPECT_EQ(gflGetErrorString(GFL_ERROR_NO_INTERPRETER), "Ghostscript (gs) is not installed");
}

// Each run of the interpreter ends at its second of processor time,
// however long a busy machine makes it wait for that second.
TEST_F(Gfl, EndlessDocumentHitsTheTimeLimit) {
  const std::string loop = Write("loop.ps", "%!PS\n{ 1 pop } loop\n");
  params.TimeLimit = 1;
  const double before = ProcessorSecondsOfWaitedChildren();
  std::unique_ptr<TGflBitmap> b;
  TGflFileInformation info;
  EXPECT_EQ(gflLoadBitmap(loop, b, params, &info), GFL_ERROR_TIMEOUT);
  EXPECT_EQ(gflLoadBitmap(loop, b, params, nullptr), GFL_ERROR_TIMEOUT);
  const double spent = ProcessorSecondsOfWaitedChildren() - before;
  // Both ran into their limit, not ended before it (the kernel's measure of
  // the time a limit allows runs ahead of the time it reports on a crowded
  // core, by a tenth and more: see Process.MemoryAndProcessorLimits).
  EXPECT_GT(spent, 1.2 * params.TimeLimit);
  EXPECT_LT(spent, 4.0 * params.TimeLimit);
  EXPECT_FALSE(b);
}

// A small document gets a small processor budget (2 s for the 20 bytes of an
// endless loop, not the 60 s a large one may take); an interpreter that
// sleeps, or is stopped, is ended for standing still; one that cannot have
// its private folder says so.
TEST_F(Gfl, BudgetsFollowTheDocumentAndAStillInterpreterEnds) {
  const std::string loop = Write("loop.ps", "%!PS\n{ 1 pop } loop\n");
  gflGetDefaultLoadParams(params);
  const double before = ProcessorSecondsOfWaitedChildren();
  std::unique_ptr<TGflBitmap> b;
  EXPECT_EQ(gflLoadBitmap(loop, b, params, nullptr), GFL_ERROR_TIMEOUT);
  // Held to the budget itself (the kernel's count of the same time, with
  // the slack of Process.MemoryAndProcessorLimits), far below the limit.
  constexpr double kSmallBudget = 2;
  EXPECT_LT(ProcessorSecondsOfWaitedChildren() - before, 1.75 * kSmallBudget);

  for (const char* still : {"exec sleep 1000", "kill -STOP $$"}) {
    SCOPED_TRACE(still);
    const std::string fake = Write("still-gs", std::string("#!/bin/sh\n") + still + "\n");
    fs::permissions(fake, fs::perms::owner_all);
    ASSERT_EQ(gflLibraryInit(fake), GFL_NO_ERROR);
    params.StallSeconds = 0.5;
    EXPECT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_ERROR_TIMEOUT);
  }

  // A temporary folder no one may make folders in (not even the superuser).
  ASSERT_EQ(gflLibraryInit(), GFL_NO_ERROR);
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", "/proc", 1);
  const TGflError error = gflLoadBitmap(ps, b, params, nullptr);
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  EXPECT_EQ(error, GFL_ERROR_NO_TEMP_FOLDER);
}

TEST_F(Gfl, HugePageHitsThePixelLimit) {
  params.Resolution = 2400;  // 2500 x 1000 pixels
  params.MaxPixels = 1000000;
  std::unique_ptr<TGflBitmap> b;
  EXPECT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_ERROR_NO_MEMORY);
}

TEST_F(Gfl, NamesThatLookLikeOptionsAreFiles) {
  for (const char* name : {"-foo.ps", "@args.ps", "a b;:%stdout%*.ps", "-sOutputFile=x.ps"}) {
    SCOPED_TRACE(name);
    Write(name, kEPS);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);  // a relative name, as the user typed it
    std::unique_ptr<TGflBitmap> b;
    const TGflError error = gflLoadBitmap(name, b, params, nullptr);
    fs::current_path(cwd);
    ASSERT_EQ(error, GFL_NO_ERROR);
    EXPECT_EQ(b->Width, 40);
  }
  EXPECT_FALSE(fs::exists(dir / "x.ps")) << "no output was written";
}

TEST_F(Gfl, WithoutInterpreterEveryLoadSaysSo) {
  EXPECT_EQ(gflLibraryInit("/nonexistent/gs"), GFL_ERROR_NO_INTERPRETER);
  std::unique_ptr<TGflBitmap> b;
  EXPECT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_ERROR_NO_INTERPRETER);
  EXPECT_EQ(gflLibraryInit(), GFL_NO_ERROR);
  EXPECT_EQ(gflLoadBitmap(ps, b, params, nullptr), GFL_NO_ERROR);
}

// The document is hostile: it tries to delete a file and to create one in the
// temporary folder the interpreter would otherwise be given, to list it, and
// to read a file beside it.
TEST_F(Gfl, DocumentCannotTouchTheTemporaryFolder) {
  const fs::path outer = dir / "outer";
  fs::create_directory(outer);
  std::ofstream(outer / "victim") << "keep me";
  std::ofstream(outer / "secret") << "private";
  const std::string o = outer.string();
  const std::string doc = Write("hostile.ps", "%!PS\n<< /PageSize [40 20] >> setpagedevice\n"
      "{ (" + o + "/victim) deletefile } stopped pop\n"
      "{ (" + o + "/created) (w) file dup (x) writestring closefile } stopped pop\n"
      "{ (" + o + "/victim) (" + o + "/renamed) renamefile } stopped pop\n"
      // (its own copy lies beneath the folder as well)
      "/found false def { (" + o + "/*) { (outer/secret) search { pop pop pop /found true def }\n"
      "  { pop } ifelse } 256 string filenameforall } stopped pop\n"
      "/read false def { (" + o + "/secret) (r) file pop /read true def } stopped pop\n"
      "found read or { 1 0 0 } { 0 0 1 } ifelse setrgbcolor 0 0 40 20 rectfill showpage\n");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", o.c_str(), 1);
  std::unique_ptr<TGflBitmap> b;
  const TGflError error = gflLoadBitmap(doc, b, params, nullptr);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_EQ(error, GFL_NO_ERROR);
  EXPECT_EQ(Pixel(*b, 5, 5), (std::array<int, 3>{255, 0, 0})) << "blue: the folder could be neither listed nor read";
  EXPECT_TRUE(fs::exists(outer / "victim"));
  EXPECT_FALSE(fs::exists(outer / "created"));
  EXPECT_FALSE(fs::exists(outer / "renamed"));
}

// The state letter of a process ('T': stopped); 0 when it is gone.
char StateOf(int pid) {
  const std::string line = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 0;
}

// What a stand-in interpreter wrote into its folder ("report") before it
// stopped itself, with the seal lines of its /proc status and a copy of its
// document taken while it stood stopped.
struct TStoppedRun {
  std::string Report, Seal, Document;
};

// Runs load on a thread of its own. Every interpreter that stops itself
// (kill -STOP $$, once it has written its report) is looked at, then let go
// on. What was seen, run by run.
std::vector<TStoppedRun> StoppedRuns(const std::function<void()>& load) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    load();
    done = true;
  });
  std::vector<TStoppedRun> runs;
  std::set<int> seen;
  for (;;) {
    int stopped = 0;
    const bool looked = WaitFor([&] {
      const bool last = done;
      for (int child : ChildProcesses(::getpid()))
        if (!seen.count(child) && StateOf(child) == 'T') stopped = child;
      return stopped != 0 || last;
    });
    if (!looked) {  // a hang: end the children, so that the run ends
      for (int child : ChildProcesses(::getpid())) ::kill(child, SIGKILL);
    }
    if (stopped == 0) break;
    const std::string proc = "/proc/" + std::to_string(stopped);
    runs.push_back({ReadWholeFile(proc + "/cwd/report"), SealLinesOf(stopped), ReadWholeFile(proc + "/cwd/document")});
    seen.insert(stopped);
    ::kill(stopped, SIGCONT);
  }
  runner.join();
  return runs;
}

// A stand-in interpreter that writes down how it was run, then stops.
TEST_F(Gfl, InterpreterRunsSandboxed) {
  const std::string fake = Write("fake-gs",
      "#!/bin/sh\n"
      "entries=$(ls -A)\n"
      "{ printf 'ARG %s\\n' \"$@\"; echo \"GS_OPTIONS=${GS_OPTIONS-unset}\"; echo \"AS=$(ulimit -v)\";\n"
      "  echo \"CPU=$(ulimit -t)\"; echo \"TMPDIR=$TMPDIR\"; echo \"TEMP=$TEMP\"; echo \"HOME=$HOME\";\n"
      "  echo \"PWD=$(pwd)\"; echo \"MARK=${MORVANE_TEST_MARK-unset}\";\n"
      "  echo \"MODE=$(stat -c %a \"$TMPDIR\")\"; echo \"ENTRIES=$entries\"; } > report\n"
      "kill -STOP $$\n"
      "exit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  ASSERT_EQ(gflLibraryInit(fake), GFL_NO_ERROR);
  ::setenv("GS_OPTIONS", "-dNOSAFER --permit-file-all=/", 1);
  ::setenv("MORVANE_TEST_MARK", dir.c_str(), 1);
  params.TimeLimit = 20;
  params.TimePerMegabyte = 1e9;  // the most, whatever the document's size
  params.MemoryLimit = int64_t{300} << 20;
  params.StallSeconds = 600;  // only a hang: the stand-in waits stopped for the test
  const std::vector<TStoppedRun> seen = StoppedRuns([&] {
    std::unique_ptr<TGflBitmap> b;
    TGflFileInformation info;
    EXPECT_NE(gflLoadBitmap(ps, b, params, &info), GFL_NO_ERROR);
    EXPECT_NE(gflLoadBitmap(ps, b, params, nullptr), GFL_NO_ERROR);
  });
  ::unsetenv("GS_OPTIONS");
  ::unsetenv("MORVANE_TEST_MARK");

  EXPECT_EQ(seen.size(), 3u) << "page count and page, then the page again";
  std::set<std::string> folders;
  for (const TStoppedRun& run : seen) {
    EXPECT_EQ(run.Seal, "NoNewPrivs:\t1\nSeccomp:\t2\n");
    EXPECT_EQ(run.Document, kThreePages) << "a copy of the document";
    std::istringstream in(run.Report);
    std::vector<std::string> args;
    std::string folder;
    for (std::string line; std::getline(in, line);) {
      SCOPED_TRACE(line);
      if (line.rfind("ARG ", 0) == 0) {
        args.push_back(line.substr(4));
        EXPECT_EQ(line.find("NOSAFER"), std::string::npos);
        EXPECT_EQ(line.find("--permit"), std::string::npos);
        EXPECT_EQ(line.find(dir.string()), std::string::npos) << "nothing tells where the document lives";
      } else if (line.rfind("TMPDIR=", 0) == 0) {
        folder = line.substr(7);
        folders.insert(folder);
      } else if (line.rfind("TEMP=", 0) == 0 || line.rfind("PWD=", 0) == 0 || line.rfind("HOME=", 0) == 0) {
        EXPECT_EQ(line.substr(line.find('=') + 1), folder);
      } else {
        EXPECT_TRUE(line == "GS_OPTIONS=unset" || line == "AS=307200" || line == "CPU=20" || line == "MODE=700" ||
                    line == "ENTRIES=document" || line == "MARK=unset");
      }
    }
    ASSERT_GE(args.size(), 3u) << run.Report;
    EXPECT_EQ(args[1], "-dSAFER");
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "./document") << "its own copy, under a name that tells nothing";
  }
  EXPECT_EQ(folders.size(), 3u) << "a fresh folder for each run";
  for (const std::string& f : folders) {
    EXPECT_EQ(f.rfind(fs::temp_directory_path().string(), 0), 0u) << f;
    EXPECT_FALSE(fs::exists(f)) << "removed afterwards: " << f;
  }
}

// While Ghostscript draws a PostScript, EPS or PDF page, the process that
// runs it is sealed: it reads neither /etc/passwd nor a file in our home
// nor the root folder, and opens no socket. A stand-in tries each, stops to
// be looked at, then runs the real interpreter in its place (exec: the seal
// stays), which draws the page.
TEST_F(Gfl, InterpreterIsSealedWhileThePageDraws) {
  if (FindProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
  const fs::path home = dir / "home";
  fs::create_directory(home);
  std::ofstream(home / "planted") << "private";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  const std::string fake = Write("sealed-gs",
      "#!/bin/bash\n"
      "{ cat /etc/passwd > /dev/null 2>&1; echo \"PASSWD=$?\"\n"
      "  cat '" + (home / "planted").string() + "' > /dev/null 2>&1; echo \"HOME=$?\"\n"
      "  ls / > /dev/null 2>&1; echo \"ROOT=$?\"\n"
      "  echo \"SOCKET=$( (exec 3<>/dev/tcp/127.0.0.1/9) 2>&1 )\"; } > report\n"
      "kill -STOP $$\n"
      "exec '" + FindProgram("gs") + "' \"$@\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  ASSERT_EQ(gflLibraryInit(fake), GFL_NO_ERROR);
  params.StallSeconds = 600;
  using BGR = std::array<int, 3>;
  const struct {
    std::string File;
    int Page;
    BGR Colour;  // at (25, 12)
  } cases[] = {{ps, 0, {0, 0, 255}}, {eps, 0, {255, 0, 0}}, {pdf, 1, {0, 255, 0}}};
  const bool landlock = LandlockAbi() > 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::unique_ptr<TGflBitmap> b;
    TGflError error = GFL_ERROR_FILE_READ;
    const std::vector<TStoppedRun> seen = StoppedRuns([&] {
      params.ImageWanted = c.Page;
      error = gflLoadBitmap(c.File, b, params, nullptr);
    });
    ASSERT_EQ(error, GFL_NO_ERROR);
    EXPECT_EQ(Pixel(*b, 25, 12), c.Colour);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Seal, "NoNewPrivs:\t1\nSeccomp:\t2\n");
    const std::string& report = seen[0].Report;
    if (landlock) {
      EXPECT_NE(report.find("PASSWD=1\n"), std::string::npos) << report;
      EXPECT_NE(report.find("HOME=1\n"), std::string::npos) << report;
      EXPECT_NE(report.find("ROOT=2\n"), std::string::npos) << report;
    }
    EXPECT_NE(report.find("SOCKET=") , std::string::npos) << report;
    EXPECT_NE(report.find("socket: Permission denied"), std::string::npos) << report;
  }
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
  // Unsealed, the same tries succeed.
  EXPECT_TRUE(RunProcess("cat", {"/etc/passwd", (home / "planted").string()}).Succeeded());
}

// The real interpreter, seen while it runs an endless PostScript or EPS
// document, carries the seal.
TEST_F(Gfl, RealInterpreterCarriesTheSeal) {
  const std::string gs = fs::canonical(FindProgram("gs")).string();
  const std::string loops[] = {Write("loop.ps", "%!PS\n{ 1 pop } loop\n"),
                               Write("loop.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n{ 1 pop } loop\n")};
  for (const std::string& loop : loops) {
    SCOPED_TRACE(loop);
    params.TimeLimit = 60;
    params.TimePerMegabyte = 1e9;
    TGflError error = GFL_NO_ERROR;
    std::thread runner([&] {
      std::unique_ptr<TGflBitmap> b;
      error = gflLoadBitmap(loop, b, params, nullptr);
    });
    int found = 0;
    std::string status;
    WaitFor([&] {
      for (int child : ChildProcesses(::getpid())) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).string() != gs) continue;
        status = SealLinesOf(child);
        found = child;
      }
      return found != 0;
    });
    if (found) ::kill(found, SIGKILL);
    runner.join();
    ASSERT_NE(found, 0);
    EXPECT_EQ(status, "NoNewPrivs:\t1\nSeccomp:\t2\n");
    EXPECT_EQ(error, GFL_ERROR_TIMEOUT);
  }
}

// The page cannot show where the document lives: one that draws what it can
// learn of its own path (listing the files it may read beneath the test's
// folder, where both its copies and the interpreter's temporary folder lie)
// gives the same pixels from two folders whose names differ in length, and
// never finds the folder's name.
TEST_F(Gfl, PageShowsNothingOfWhereTheDocumentLives) {
  const fs::path temp = dir / "tmp";
  fs::create_directory(temp);
  const std::string doc =
      "%!PS\n<< /PageSize [400 10] >> setpagedevice\n"
      "/n 0 def /secret false def\n"
      "{ (" + dir.string() + "/*) { dup length n add /n exch def (hidden) search { pop pop pop /secret true def }"
      " { pop } ifelse } 1024 string filenameforall } stopped pop\n"
      "0 0 1 setrgbcolor 0 0 n 1 add 400 min 5 rectfill\n"
      "secret { 1 0 0 setrgbcolor 0 5 400 5 rectfill } if showpage\n";
  std::vector<std::unique_ptr<TGflBitmap>> pages;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  for (const char* folder : {"hidden-a", "hidden-folder-of-a-longer-name"}) {
    fs::create_directory(dir / folder);
    const std::string file = (dir / folder / "page.ps").string();
    std::ofstream(file) << doc;
    pages.emplace_back();
    EXPECT_EQ(gflLoadBitmap(file, pages.back(), params, nullptr), GFL_NO_ERROR) << folder;
  }
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_TRUE(pages[0] && pages[1]);
  EXPECT_EQ(Pixel(*pages[0], 0, 2), (std::array<int, 3>{255, 255, 255})) << "the folder's name was found";
  EXPECT_TRUE(pages[0]->Data == pages[1]->Data) << "the page tells the folders apart";
}

// Where the kernel refuses the seal, no interpreter runs: the page fails
// with the decoder workers' line.
TEST_F(Gfl, RefusedSealRunsNoInterpreter) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel lacks Landlock: it refuses no rules";
  EXPECT_TRUE(TrueWhereNoSealFits([&] {
    std::unique_ptr<TGflBitmap> b;
    return gflLoadBitmap(ps, b, params, nullptr) == GFL_ERROR_NOT_SEALED;
  }));
  EXPECT_EQ(gflGetErrorString(GFL_ERROR_NOT_SEALED), "the decoder host cannot seal its workers");
}

// The children of a process, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (long c; in >> c;) children.push_back(pid_t(c));
  return children;
}

bool Running(pid_t pid) {  // neither gone nor a zombie
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// A run killed while Ghostscript renders an endless document takes the
// interpreter with it.
// A document that writes without end into a file of the interpreter's
// temporary folder (64 KB at a time).
const char* kWriter = "%!PS\n(x) (w) .tempfile /f exch def pop /s 65536 string def { f s writestring } loop\n";

// The files of a folder and the bytes in them, one level down.
int64_t BytesBelow(const fs::path& folder) {
  int64_t bytes = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file(ec)) bytes += int64_t(e.file_size(ec));
  return bytes;
}

// What the interpreter writes is bounded per file: past the limit it is
// ended, the load fails at once, and its folder goes.
TEST_F(Gfl, FilesTheDocumentWritesAreBounded) {
  const std::string writer = Write("writer.ps", kWriter);
  const fs::path temp = dir / "tmp";
  fs::create_directory(temp);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  params.FileSizeLimit = 4 << 20;
  const double before = ProcessorSecondsOfWaitedChildren();
  std::unique_ptr<TGflBitmap> b;
  const TGflError error = gflLoadBitmap(writer, b, params, nullptr);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_NE(error, GFL_NO_ERROR);
  EXPECT_NE(error, GFL_ERROR_TIMEOUT);
  // Ended at the limit of its files (not the time-out above), well within
  // its processor time.
  EXPECT_LT(ProcessorSecondsOfWaitedChildren() - before, params.TimeLimit / 3);
  EXPECT_TRUE(fs::is_empty(temp));
}

// Ended by SIGTERM, SIGINT or SIGHUP while the interpreter writes, the run
// ends the interpreter and removes its temporary folder with what it wrote.
TEST_F(Gfl, SignalsRemoveTheInterpretersFolder) {
  const std::string writer = Write("writer.ps", kWriter);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const fs::path temp = dir / ("tmp" + std::to_string(sig));
    fs::create_directory(temp);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      ::setenv("TMPDIR", temp.c_str(), 1);
      params.TimeLimit = 60;
      std::unique_ptr<TGflBitmap> b;
      gflLoadBitmap(writer, b, params, nullptr);
      ::_exit(0);
    }
    const bool writing = WaitFor([&] { return BytesBelow(temp) > (1 << 20); });
    ::kill(run, sig);
    int status = 0;
    ::waitpid(run, &status, 0);
    EXPECT_TRUE(writing);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(temp, ec)) << BytesBelow(temp);
  }
}

TEST_F(Gfl, InterpreterDiesWithTheKilledRun) {
  const std::string loop = Write("loop.ps", "%!PS\n{ 1 pop } loop\n");
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      params.TimeLimit = 60;
      std::unique_ptr<TGflBitmap> b;
      gflLoadBitmap(loop, b, params, nullptr);
      ::_exit(0);
    }
    pid_t gs = 0;
    WaitFor([&] {
      const std::vector<pid_t> children = ChildrenOf(run);
      gs = children.empty() ? 0 : children[0];
      return gs != 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the loop
    ::kill(run, sig);
    int status = 0;
    ::waitpid(run, &status, 0);
    ASSERT_GT(gs, 0);
    const bool survived = !WaitFor([&] { return !Running(gs); });
    if (survived) ::kill(gs, SIGKILL);
    EXPECT_FALSE(survived);
  }
}

}  // namespace

}  // namespace gfl_test
