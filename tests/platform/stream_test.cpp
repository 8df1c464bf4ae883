#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace stream_test {

TEST(MemoryStream, WriteSeekRead) {
  TMemoryStream s;
  const char text[] = "hello world";
  EXPECT_EQ(s.Write(text, 11), 11);
  EXPECT_EQ(s.Size(), 11);
  s.Position(6);
  char buf[16] = {};
  EXPECT_EQ(s.Read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(s.Seek(-5, soEnd), 6);
  EXPECT_THROW(s.ReadBuffer(buf, 6), EReadError);
}

TEST(FileStream, OpenErrorsNameTheFile) {
  try {
    TFileStream f("/nonexistent/dir/x.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \"/nonexistent/dir/x.bin\". "), std::string::npos);
  }
  EXPECT_THROW(TFileStream("/nonexistent/dir/x.bin", fmCreate), EFCreateError);
}

// While a new version is written it has no name in the folder, so a killed
// run leaves nothing behind; new files are not flushed, replaced ones are.
TEST(FileStream, AtomicWriteLeavesNothingWhenKilled) {
  const auto dir = std::filesystem::temp_directory_path() / ("mvn_atomic_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "big.tif").string();
  {
    TAtomicFileStream probe(file);
    if (!probe.Anonymous()) {
      std::filesystem::remove_all(dir);
      GTEST_SKIP() << "this file system has no anonymous files";
    }
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    TAtomicFileStream out(file);
    const std::vector<uint8_t> block(1 << 20, 7);
    out.WriteBuffer(block.data(), int64_t(block.size()));
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the file being written has no name";
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  // A new file: linked in under its name, not flushed, with the usual permissions.
  const mode_t mask = ::umask(022);
  {
    TAtomicFileStream out(file);
    out.WriteBuffer("new", 3);
    out.Commit();
    EXPECT_FALSE(out.Synced());
  }
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0644));
  // Replacing: flushed first, the old permissions kept, nothing else left.
  std::filesystem::permissions(file, std::filesystem::perms(0640));
  {
    TAtomicFileStream out(file);
    out.WriteBuffer("newer", 5);
    out.Commit();
    EXPECT_TRUE(out.Synced());
  }
  ::umask(mask);
  EXPECT_EQ(ReadFileBytes(file).size(), 5u);
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
  // Given up: the target stays as it was.
  {
    TAtomicFileStream out(file);
    out.WriteBuffer("lost", 4);
  }
  EXPECT_EQ(ReadFileBytes(file).size(), 5u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);
  std::filesystem::remove_all(dir);
}

TEST(FileStream, AtomicWriteReplacesTarget) {
  auto dir = std::filesystem::temp_directory_path() / "mvn_stream_test";
  std::filesystem::create_directories(dir);
  auto file = (dir / "a.bin").string();
  const uint8_t one[] = {1, 2, 3};
  WriteFileBytesAtomic(file, one, 3);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({1, 2, 3}));
  const uint8_t two[] = {9};
  WriteFileBytesAtomic(file, two, 1);
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({9}));
  std::filesystem::remove_all(dir);
}

// A save writes beside the file and renames, which the folder allows; the
// file's own permissions decide whether it may be replaced, as for cp, and a
// refused file keeps its bytes. Root may write any file, so the cases run as
// a plain user then.
TEST(FileStream, AtomicWriteKeepsAFileTheUserMayNotWrite) {
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  const struct {
    mode_t Mode;
    bool Replaced;
  } cases[] = {{0644, true}, {0444, false}, {0400, false}};
  for (const auto& c : cases) {
    const auto dir = std::filesystem::temp_directory_path() / ("mvn_stream_mode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::all);  // the folder allows anyone to write in it
    const std::string file = (dir / "a.bin").string();
    const uint8_t old[] = {7, 7};
    WriteFileBytesAtomic(file, old, 2);
    ASSERT_EQ(::chown(file.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (user != ::geteuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(3);
      const uint8_t fresh[] = {1};
      try {
        WriteFileBytesAtomic(file, fresh, 1);
      } catch (const EFCreateError& e) {
        ::_exit(std::string(e.what()).find("Permission denied") != std::string::npos && !ReplaceRefusal(file).empty() ? 1
                                                                                                                      : 4);
      }
      ::_exit(ReplaceDenied(file) == 0 ? 0 : 5);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.Replaced ? 0 : 1) << std::oct << c.Mode;
    EXPECT_EQ(ReadFileBytes(file).size(), c.Replaced ? 1u : 2u) << std::oct << c.Mode;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace stream_test
