// The progress line of a command-line run: its text, its erasure before a
// failure line and at the end, and that only a terminal gets it.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/cmdline/commandline.h"
#include "app/cmdline/progressline.h"
#include "plainsession.h"
#include "platform/process.h"
#include "tempdir.h"

namespace progressline_test {

namespace {

namespace fs = std::filesystem;

const std::string kErase = "\r\033[K";

void WritePixmap(const std::string& path) {
  WritePixmapFile(path, 2, 2, [](int i) { return std::tuple(60 * i, 10, 250); });
}

// Three inputs in dir/in, the second one no picture.
void MakeInputs(const TempDir& dir) {
  fs::create_directories(dir.File("in"));
  WritePixmap(dir.File("in/a.ppm"));
  std::ofstream(dir.File("in/b.ppm")) << "no picture";
  WritePixmap(dir.File("in/c.ppm"));
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ProgressLine, TextNamesTheFileAndStaysOnOneLine) {
  const struct {
    size_t index, count;
    std::string path;
    int width;
    std::string text;
  } cases[] = {
      {36, 150, "photos/photo_037.jpg", 80, "37/150 photo_037.jpg"},
      {0, 2, "photo.jpg", 80, "1/2 photo.jpg"},
      // Control characters of a name never reach the terminal.
      {0, 2, "in/bad\nname\033[2J.jpg", 80, "1/2 bad?name?[2J.jpg"},
      // One column is left free, so that the line never wraps.
      {0, 9, "x/abcdefghij", 8, "1/9 abc"},
      // Characters are counted, not bytes, and none is cut in two.
      {0, 9, "x/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 7, "1/9 \xC3\xA4\xC3\xA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.index, c.count, c.path, c.width), c.text) << c.path;
}

TEST(ProgressLine, ShowsAndErasesOnlyWhatItShowed) {
  std::ostringstream out;
  {
    TProgressLine line(out, 80);
    line.Clear();  // nothing shown yet: nothing to erase
    EXPECT_EQ(out.str(), "");
    line.Show(0, 2, "a/one.png");
    line.Show(1, 2, "a/two.png");
    line.Clear();
    line.Clear();
    line.Show(1, 2, "a/two.png");
  }  // erased at its end
  EXPECT_EQ(out.str(), kErase + "1/2 one.png" + kErase + "2/2 two.png" + kErase + kErase + "2/2 two.png" + kErase);
  std::ostringstream none;
  {
    TProgressLine line(none, 0);
    line.Show(0, 2, "a/one.png");
  }
  EXPECT_EQ(none.str(), "");
}

// A failure line starts on a clean line, and nothing of the progress line is
// left at the end; without a terminal the stream holds the failures alone.
TEST(ProgressLine, ARunErasesTheLineBeforeEachFailureAndAtTheEnd) {
  TempDir dir;
  MakeInputs(dir);
  const std::vector<std::string> params = {dir.File("in/*.ppm"), "--output=" + dir.File("out/*.bmp")};
  std::ostringstream terminal, file;
  EXPECT_EQ(RunCommandLine(params, terminal, 80), 1);
  EXPECT_EQ(RunCommandLine(params, file, 0), 1);
  const std::string failure = file.str();
  ASSERT_EQ(failure.rfind("mvn: " + dir.File("in/b.ppm") + ": File not readable: ", 0), 0u) << failure;
  ASSERT_EQ(Count(failure, "\n"), 1u) << failure;
  EXPECT_EQ(failure.find('\r'), std::string::npos);

  const std::string shown = terminal.str();
  EXPECT_NE(shown.find(kErase + "1/3 a.ppm"), std::string::npos) << shown;
  EXPECT_NE(shown.find(kErase + "3/3 c.ppm"), std::string::npos) << shown;
  const size_t at = shown.find(failure);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(at - kErase.size(), kErase.size()), kErase);
  EXPECT_EQ(shown.substr(shown.size() - kErase.size()), kErase);
}

// The program draws the line when its standard error is a terminal, and
// never into a pipe.
TEST(ProgressLine, OnlyATerminalGetsIt) {
  TempDir dir;
  MakeInputs(dir);
  const std::string program = std::string(MORVANE_BIN_DIR) + "/mvn";
  const std::vector<std::string> args = {"in/*.ppm", "--output=out/*.bmp"};

  TProcessOptions options;
  options.WorkingDirectory = dir.File("");
  options.TimeLimit = 600;  // a guard against a hang only
  const TProcessResult piped = RunProcess(program, args, options);
  EXPECT_EQ(piped.ExitCode, 1);
  EXPECT_EQ(piped.Errors.find('\r'), std::string::npos) << piped.Errors;
  EXPECT_EQ(piped.Errors.find("/3 "), std::string::npos) << piped.Errors;

  // On a terminal: with escape codes, or on a dumb one rubbed out with
  // spaces; the failure line names the program as it was started.
  const struct {
    const char *name, *term;
    std::string erase;
  } cases[] = {{"mvn", "xterm", kErase}, {"morvane", "dumb", "\r         \r"}};
  for (const auto& c : cases) {
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.File("").c_str()) != 0 || ::setenv("TERM", c.term, 1) != 0) ::_exit(126);
      ::execl(program.c_str(), c.name, args[0].c_str(), args[1].c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
    EXPECT_NE(shown.find("1/3 a.ppm"), std::string::npos) << c.term << ": " << shown;
    EXPECT_NE(shown.find(std::string(c.name) + ": in/b.ppm: File not readable"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - c.erase.size()), c.erase) << c.term << ": " << shown;
    if (std::string(c.term) == "dumb") {
      EXPECT_EQ(shown.find('\033'), std::string::npos) << shown;
    }
  }
}

// A terminal that takes no escape codes gets a line rubbed out with as many
// spaces as it showed, and never an escape code.
TEST(ProgressLine, ADumbTerminalGetsNoEscapeCodes) {
  const struct {
    const char* term;
    bool escapes;
  } terms[] = {{"xterm-256color", true}, {"linux", true}, {"dumb", false}, {"", false}, {nullptr, false}};
  for (const auto& t : terms) EXPECT_EQ(TerminalTakesEscapes(t.term), t.escapes) << (t.term ? t.term : "(unset)");
  std::ostringstream out;
  {
    TProgressLine line(out, 80, true);
    line.Clear();
    line.Show(0, 2, "a/one.png");
    line.Show(1, 2, "a/longer.png");
  }
  EXPECT_EQ(out.str(), "1/2 one.png\r           \r2/2 longer.png\r              \r");
}

}  // namespace progressline_test
