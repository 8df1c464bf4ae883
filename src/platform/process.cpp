#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end us:
// while the guard lives, SIGPIPE is blocked in this thread, and one raised
// meanwhile is taken back before the old mask returns.
class TSigPipeGuard {
public:
  TSigPipeGuard() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~TSigPipeGuard() {
    if (!FWasPending) {
      const timespec zero{};
      while (sigtimedwait(&FSet, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

private:
  sigset_t FSet, FOld;
  bool FWasPending = false;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pipes of one child, our ends, and what came through them.
struct TChildPipes {
  int In = -1, Out = -1, Err = -1;
  size_t InputDone = 0;
};

// Reads what fd has now (non-blocking) into text, keeping at most limit bytes
// when limit > 0; closes fd at its end. Returns false when more than limit
// bytes came and overflowStops is set.
bool ReadAvailable(int& fd, std::string& text, int64_t limit, bool overflowStops) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = limit > 0 ? size_t(std::max<int64_t>(0, limit - int64_t(text.size()))) : size_t(n);
      text.append(buffer, std::min(size_t(n), room));
      if (size_t(n) > room && overflowStops) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    CloseFd(fd);  // end of data, or an error
    return true;
  }
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would run what lies in our working folder.
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options) {
  TProcessResult result;
  const std::string path = FindProgram(program);
  if (path.empty()) {
    result.StartError = "program not found: " + program;
    return result;
  }

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  const bool feed = !options.Input.empty();
  if ((feed && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (options.CaptureOutput && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0))) {
    result.StartError = std::strerror(errno);
    closeAll();
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed)
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.CaptureOutput) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.WorkingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawnError != 0) {
    result.StartError = std::strerror(spawnError);
    closeAll();
    return result;
  }
  result.Started = true;

  TChildPipes pipes;
  pipes.In = inPipe[1];
  pipes.Out = outPipe[0];
  pipes.Err = errPipe[0];
  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  for (int fd : {pipes.In, pipes.Out, pipes.Err})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  const bool limited = options.TimeLimit > 0;
  const TClock::time_point deadline =
      TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(options.TimeLimit));
  int status = 0;
  bool reaped = false;
  auto killGroup = [&] {
    if (reaped) return;  // the group id may already belong to someone else
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  };
  auto readOut = [&] {
    if (pipes.Out >= 0 && !ReadAvailable(pipes.Out, result.Output, options.OutputLimit, true)) {
      result.OutputOverflow = true;
      killGroup();
    }
    if (pipes.Err >= 0) ReadAvailable(pipes.Err, result.Errors, options.ErrorLimit, false);
  };

  {
    TSigPipeGuard guard;
    while (!reaped && (pipes.In >= 0 || pipes.Out >= 0 || pipes.Err >= 0)) {
      pollfd fds[3];
      nfds_t n = 0;
      if (pipes.In >= 0) fds[n++] = {pipes.In, POLLOUT, 0};
      if (pipes.Out >= 0) fds[n++] = {pipes.Out, POLLIN, 0};
      if (pipes.Err >= 0) fds[n++] = {pipes.Err, POLLIN, 0};
      int wait = 50;  // also looks for the child's exit while a grandchild holds a pipe
      if (limited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        wait = int(std::clamp<int64_t>(left, 0, wait));
      }
      ::poll(fds, n, wait);
      if (pipes.In >= 0) {
        const std::string& input = options.Input;
        const ssize_t w = ::write(pipes.In, input.data() + pipes.InputDone, input.size() - pipes.InputDone);
        if (w > 0) pipes.InputDone += size_t(w);
        if (pipes.InputDone == input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) CloseFd(pipes.In);
      }
      readOut();
      if (reaped) break;
      if (limited && TClock::now() >= deadline) {
        result.TimedOut = true;
        killGroup();
        break;
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        readOut();  // what it wrote before it ended; a grandchild's later output is not awaited
      }
    }
  }
  CloseFd(pipes.In);
  CloseFd(pipes.Out);
  CloseFd(pipes.Err);

  while (!reaped) {
    if (!limited) {
      if (::waitpid(pid, &status, 0) == pid || errno != EINTR) reaped = true;
    } else if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    } else if (TClock::now() >= deadline) {
      result.TimedOut = true;
      killGroup();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!result.TimedOut && !result.OutputOverflow) {
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}
