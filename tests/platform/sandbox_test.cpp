// The seal of a process (platform/sandbox.h), applied in a forked child: it
// reads what it is given to read, writes only beneath what it may write,
// opens no socket and signals no process outside it; a path that is not
// there takes nothing away.
#include "platform/sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tempdir.h"

namespace sandbox_test {

namespace {

// What a try answers: 0 when it worked, else its errno.
using TTry = std::function<int()>;

int Opens(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// Lists a folder: 0 when it holds entries besides "." and "..".
int Lists(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return errno;
  int entries = 0;
  while (::readdir(dir)) ++entries;
  ::closedir(dir);
  return entries > 2 ? 0 : ENOENT;
}

int OpensSocket(int family, int type) {
  const int fd = ::socket(family, type, 0);
  return fd < 0 ? errno : (::close(fd), 0);
}

int MakesSocketPair() {
  int pair[2];
  return ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 ? errno : (::close(pair[0]), ::close(pair[1]), 0);
}

// Runs the tries in a child sealed by rules; their answers, or empty when
// the child did not report them all (a child without the socket filter, or
// with landlock one whose kernel did not take the rules, reports none).
std::vector<int> TriesWhenSealed(const TSealRules& rules, const std::vector<TTry>& tries, bool landlock = true) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    const TSealState state = SealProcess(rules);
    if (state.Failed || (landlock && state.Abi == 0) || !state.NoSockets) ::_exit(2);
    for (const TTry& t : tries) {
      const int answer = t();
      if (::write(pipe[1], &answer, sizeof answer) != ssize_t(sizeof answer)) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::vector<int> answers;
  int answer = 0;
  while (::read(pipe[0], &answer, sizeof answer) == ssize_t(sizeof answer)) answers.push_back(answer);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return answers;
}

TEST(Seal, ReachesWhatItsRulesGiveAndNothingElse) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel lacks Landlock";
  TempDir dir;
  for (const char* name : {"read", "write", "other"}) std::filesystem::create_directories(dir.File(name));
  for (const char* name : {"read/file", "other/file", "other/given"}) std::ofstream(dir.File(name)) << "x";
  TSealRules rules;
  rules.Read = {dir.File("read"), dir.File("other/given"), dir.File("not-there")};
  rules.Write = {dir.File("write"), "/dev/null", dir.File("not-there-either")};
  const pid_t parent = ::getpid();  // the test, outside the child's seal
  const struct {
    const char* What;
    TTry Try;
    int Answer;
  } cases[] = {
      {"read a file given to read", [&] { return Opens(dir.File("read/file"), O_RDONLY); }, 0},
      {"write there", [&] { return Opens(dir.File("read/file"), O_WRONLY); }, EACCES},
      {"make a file there", [&] { return Opens(dir.File("read/new"), O_WRONLY | O_CREAT); }, EACCES},
      {"read a file given alone", [&] { return Opens(dir.File("other/given"), O_RDONLY); }, 0},
      {"read the file beside it", [&] { return Opens(dir.File("other/file"), O_RDONLY); }, EACCES},
      {"make a file where it may write", [&] { return Opens(dir.File("write/new"), O_RDWR | O_CREAT); }, 0},
      {"empty /dev/null as a shell does", [] { return Opens("/dev/null", O_WRONLY | O_TRUNC); }, 0},
      {"list a folder given to read", [&] { return Lists(dir.File("read")); }, 0},
      {"list the folder beside", [&] { return Lists(dir.File("other")); }, EACCES},
      {"read /etc/passwd", [] { return Opens("/etc/passwd", O_RDONLY); }, EACCES},
      {"open a socket", [] { return OpensSocket(AF_INET, SOCK_STREAM); }, EACCES},
      {"open a unix socket", [] { return OpensSocket(AF_UNIX, SOCK_DGRAM); }, EACCES},
      {"make a socket pair", MakesSocketPair, 0},
  };
  std::vector<TTry> tries;
  for (const auto& c : cases) tries.push_back(c.Try);
  // Signals reach no process outside the seal (ABI 6 on).
  if (LandlockAbi() >= 6) tries.push_back([parent] { return ::kill(parent, 0) == 0 ? 0 : errno; });
  const std::vector<int> answers = TriesWhenSealed(rules, tries);
  ASSERT_EQ(answers.size(), tries.size()) << "the sealed child failed";
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].Answer) << cases[i].What;
  if (LandlockAbi() >= 6) {
    EXPECT_EQ(answers.back(), EPERM) << "signal a process outside";
  }
  // Unsealed, the same tries reach what the seal refused.
  EXPECT_EQ(Opens(dir.File("other/file"), O_RDONLY), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("read/new")));
}

// What a folder given to read allows, as the rule set is built on any
// kernel: running, reading and listing what lies beneath, nothing that
// writes.
TEST(Seal, AFolderGivenToReadIsReadAndListed) {
  const uint64_t rights = SealReadRights();
  EXPECT_EQ(rights, uint64_t(LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR));
}

// The socket filter holds whether or not the kernel has Landlock (which
// never refuses socket() itself): a sealed child opens no socket of any
// family, and keeps socketpair.
TEST(Seal, OpensNoSocketWithOrWithoutLandlock) {
  TempDir dir;
  TSealRules rules;
  rules.Write = {dir.File("")};
  const struct {
    const char* What;
    TTry Try;
    int Answer;
  } cases[] = {
      {"a TCP socket", [] { return OpensSocket(AF_INET, SOCK_STREAM); }, EACCES},
      {"a UDP socket over IPv6", [] { return OpensSocket(AF_INET6, SOCK_DGRAM); }, EACCES},
      {"a unix socket", [] { return OpensSocket(AF_UNIX, SOCK_STREAM); }, EACCES},
      {"a netlink socket", [] { return OpensSocket(AF_NETLINK, SOCK_RAW); }, EACCES},
      {"a socket pair", MakesSocketPair, 0},
  };
  std::vector<TTry> tries;
  for (const auto& c : cases) tries.push_back(c.Try);
  const std::vector<int> answers = TriesWhenSealed(rules, tries, false);
  ASSERT_EQ(answers.size(), tries.size()) << "the sealed child failed, or has no socket filter";
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].Answer) << cases[i].What;
  EXPECT_EQ(OpensSocket(AF_UNIX, SOCK_STREAM), 0);  // unsealed
}

}  // namespace

}  // namespace sandbox_test
