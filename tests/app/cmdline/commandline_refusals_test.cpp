// What the command line tells beyond a plain failure: an existing output the
// user may not write is refused (as cp refuses it), a JPEG file cut short
// is converted with a line that tells what of it was kept, and a named pipe
// a mask matches is named, never opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "pipewatch.h"
#include "readfile.h"
#include "tempdir.h"

namespace commandline_refusals_test {

namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A w x h picture of changing colours, as a JPEG (progressive when asked).
void WriteJPEG(const std::string& path, int w, int h, bool progressive) {
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(x * 7), uint8_t(255 - y * 3), uint8_t((x ^ y) * 5)};
  io.Params.JPEG_QUALITY = 95;
  io.Params.JPEG_PROGRESSIVE = progressive;
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
}

struct TRun {
  int Status = -1;
  std::string Errors;
};

TRun Convert(const std::string& input, const std::string& output) {
  std::ostringstream errors;
  TRun r;
  r.Status = RunCommandLine({input, "--output=" + output}, errors);
  r.Errors = errors.str();
  return r;
}

// Runs mvn in dir on in/*.ppm into out/*.ppm as user uid (when it is not
// ours: the tests run as root); its exit status, and what it printed on
// standard error in errors. The program is opened before the user changes
// and started from that descriptor: the user need not reach the build's
// folder (a checkout in a private folder is not theirs to enter).
int ConvertAs(uid_t uid, const TempDir& dir, std::string& errors) {
  const std::string program = std::string(MORVANE_BIN_DIR) + "/mvn";
  const std::string errorFile = dir.File("errors.txt");
  const int programFd = ::open(program.c_str(), O_PATH | O_CLOEXEC);
  if (programFd < 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.File("").c_str()) != 0) ::_exit(126);
    const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(125);
    char* const arguments[] = {const_cast<char*>("mvn"), const_cast<char*>("in/*.ppm"),
                               const_cast<char*>("--output=out/*.ppm"), nullptr};
    ::execveat(programFd, "", arguments, environ, AT_EMPTY_PATH);
    ::_exit(127);
  }
  ::close(programFd);
  int status = 0;
  ::waitpid(child, &status, 0);
  errors = ReadWholeFile(errorFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The save writes beside the output and renames, which the folder allows; the
// file's own permissions decide, for whoever runs the program.
TEST(CommandLineRefusals, AnOutputTheUserMayNotWriteIsKept) {
  // Root may write any file (as cp does); the cases run as a plain user then.
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  const struct {
    mode_t mode;
    bool ownedByUser;  // else root's (only when the tests run as root)
    bool replaced;
  } cases[] = {
      {0644, true, true},
      {0444, true, false},
      {0644, false, false},
      {0666, false, true},
  };
  for (const auto& c : cases) {
    if (!c.ownedByUser && ::geteuid() != 0) continue;  // another owner needs root to set up
    TempDir dir;
    fs::create_directories(dir.File("in"));
    fs::create_directories(dir.File("out"));
    std::ofstream(dir.File("in/a.ppm"), std::ios::binary) << "P6\n1 1\n255\n" << char(1) << char(2) << char(3);
    const std::string output = dir.File("out/a.ppm");
    WriteBytes(output, "old");
    // Everyone may enter and write the folders (as in /tmp, without the
    // sticky bit): only the file's permissions stand in the way.
    for (const char* folder : {"", "in", "out"}) fs::permissions(dir.File(folder), fs::perms::all);
    if (c.ownedByUser) { ASSERT_EQ(::chown(output.c_str(), user, user), 0); }
    ASSERT_EQ(::chmod(output.c_str(), c.mode), 0);
    std::string errors;
    const int status = ConvertAs(user, dir, errors);
    EXPECT_EQ(status, c.replaced ? 0 : 1) << std::oct << c.mode << " owned by user " << c.ownedByUser;
    EXPECT_EQ(ReadWholeFile(output) != "old", c.replaced) << std::oct << c.mode;
    EXPECT_EQ(errors, c.replaced ? "" : "mvn: out/a.ppm: not written: the existing file may not be replaced "
                                        "(Permission denied)\n");
  }
}

// A JPEG cut short gives its rows up to the cut and gray below: the line
// says how many rows are the file's, and the status stays 0 (the file was
// read). A whole file, padding after its end included, gives no line.
TEST(CommandLineRefusals, AJPEGCutShortTellsWhatWasKept) {
  TempDir dir;
  WriteJPEG(dir.File("whole.jpg"), 64, 64, false);
  WriteJPEG(dir.File("progressive.jpg"), 64, 64, true);
  const std::string whole = ReadWholeFile(dir.File("whole.jpg"));
  const std::string progressive = ReadWholeFile(dir.File("progressive.jpg"));
  const struct {
    std::string name, bytes, note;
  } cases[] = {
      {"whole", whole, ""},
      {"padded", whole + std::string(300, '\0'), ""},
      {"cut", whole.substr(0, whole.size() / 2), "damaged: the file ends before its picture does; rows 1 to "},
      {"cutprogressive", progressive.substr(0, progressive.size() * 3 / 4),
       "damaged: the file ends before its picture does; the picture is kept with the detail of the scans that "
       "were read"},
  };
  for (const auto& c : cases) {
    fs::create_directories(dir.File(c.name));
    WriteBytes(dir.File(c.name + "/in.jpg"), c.bytes);
    const TRun r = Convert(dir.File(c.name + "/*.jpg"), dir.File(c.name + "/out/*.bmp"));
    EXPECT_EQ(r.Status, 0) << c.name << ": " << r.Errors;
    ASSERT_TRUE(fs::exists(dir.File(c.name + "/out/in.bmp"))) << c.name;
    if (c.note.empty()) {
      EXPECT_EQ(r.Errors, "") << c.name;
      continue;
    }
    const std::string prefix = "mvn: " + dir.File(c.name + "/in.jpg") + ": " + c.note;
    ASSERT_EQ(r.Errors.rfind(prefix, 0), 0u) << r.Errors;
    if (c.name != "cut") continue;
    // "rows 1 to N of 64 were read, the rest is gray": what the picture shows.
    int kept = 0;
    ASSERT_EQ(std::sscanf(r.Errors.c_str() + prefix.size(), "%d of 64 were read, the rest is gray\n", &kept), 1);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 64);
    TIEImageIO io;
    io.LoadFromFile(dir.File(c.name + "/out/in.bmp"));
    TIEBitmap& b = *io.WorkingBitmap();
    const auto isGray = [](const TRGB& p) { return p.r == 128 && p.g == 128 && p.b == 128; };
    bool restGray = true, keptRowGray = true;
    for (int x = 0; x < 64; ++x) {
      restGray = restGray && isGray(*b.GetPixelAddr_ie24RGB(x, kept));
      keptRowGray = keptRowGray && isGray(*b.GetPixelAddr_ie24RGB(x, kept - 1));
    }
    EXPECT_TRUE(restGray);
    EXPECT_FALSE(keptRowGray);
  }
}

// A named pipe among the pictures, matched by a mask or named alone: a line
// names it as a file not read and the run fails, the pictures beside it are
// converted, and the pipe is never opened (a read of it would wait for a
// writer).
TEST(CommandLineRefusals, ANamedPipeIsNamedNotOpened) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WriteBytes(dir.File("in/a.ppm"), std::string("P6\n1 1\n255\n") + char(1) + char(2) + char(3));
  TPipeWatch pipe(dir.File("in/z_fifo.png"));
  ASSERT_TRUE(pipe.Made());
  const std::string line = "mvn: " + dir.File("in/z_fifo.png") + ": File not readable: not a regular file\n";
  const struct {
    const char* Mask;
    bool Converts;  // a.ppm
  } cases[] = {{"in/*", true}, {"in/z_*.png", false}, {"in/z_fifo.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    fs::remove_all(dir.File("out"));
    const TRun run = Convert(dir.File(c.Mask), dir.File("out/*.png"));
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Errors.find(line), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("no file matches"), std::string::npos) << run.Errors;
    EXPECT_EQ(fs::exists(dir.File("out/a.png")), c.Converts);
    EXPECT_FALSE(fs::exists(dir.File("out/z_fifo.png")));
  }
  EXPECT_FALSE(pipe.Opened());
}

}  // namespace commandline_refusals_test
