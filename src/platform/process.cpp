#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/processclock.h"
#include "platform/sandbox.h"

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

// As ReadAvailable, the bytes handed to sink; false when it refused them.
bool ReadToSink(int& fd, const std::function<bool(const char*, size_t)>& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (!sink(buffer, size_t(n))) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    CloseFd(fd);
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

namespace {

// Puts src on dst in a child about to exec (src == dst: only keeps it open
// across the exec).
void MoveFd(int src, int dst) {
  if (src == dst) ::fcntl(dst, F_SETFD, 0);
  else ::dup2(src, dst);
}

void OpenNull(int dst, int flags) {
  const int fd = ::open("/dev/null", flags);
  if (fd >= 0 && fd != dst) {
    ::dup2(fd, dst);
    ::close(fd);
  }
}

// What the child reports instead of an errno when the kernel refused its seal.
constexpr int kSealRefused = -1;
constexpr const char* kSealRefusedText = "the kernel refused the seal";

// The child's side between fork and exec: system calls only, no allocation.
// report is a close-on-exec pipe that receives errno when the exec fails.
[[noreturn]] void RunChild(const char* path, char* const* argv, char* const* envp, const TProcessOptions& options,
                           pid_t parent, int in, int out, int err, int report) {
  ::setpgid(0, 0);
  if (options.DieWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent went before the setting took hold
  }
  if (options.MemoryLimit > 0) {
    const rlimit limit{rlim_t(options.MemoryLimit), rlim_t(options.MemoryLimit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (options.FileSizeLimit > 0) {
    const rlimit limit{rlim_t(options.FileSizeLimit), rlim_t(options.FileSizeLimit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.CpuLimit > 0) {
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlimit limit{rlim_t(options.CpuLimit), rlim_t(options.CpuLimit + 1)};
    ::setrlimit(RLIMIT_CPU, &limit);
  }
  // Sealed before any descriptor moves, while the seal's own is where it was.
  if (options.Seal && options.Seal->Apply().Failed) {
    (void)!::write(report, &kSealRefused, sizeof kSealRefused);
    ::_exit(127);
  }
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (in >= 0) MoveFd(in, 0);
  else OpenNull(0, O_RDONLY);
  if (out >= 0) {
    MoveFd(out, 1);
    MoveFd(err, 2);
  } else {
    OpenNull(1, O_WRONLY);
    OpenNull(2, O_WRONLY);
  }
  // Every descriptor above 2 goes, but the exec report, which closes on exec.
  for (int fd = 3; fd < report; ++fd) ::close(fd);
  if (::syscall(SYS_close_range, unsigned(report + 1), ~0U, 0) != 0)
    for (int fd = report + 1; fd < 65536; ++fd) ::close(fd);
  if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  ::execve(path, argv, envp);
  const int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options) {
  TProcessResult result;
  const std::string path = FindProgram(program);
  if (path.empty()) {
    result.StartError = "program not found: " + program;
    return result;
  }

  if (options.Seal && options.Seal->Refused()) {
    result.SealRefused = true;
    result.StartError = kSealRefusedText;
    return result;
  }

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, reportPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe, reportPipe}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  const bool feed = !options.Input.empty();
  if ((feed && ::pipe2(inPipe, O_CLOEXEC) != 0) ||
      (options.CaptureOutput && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) ||
      ::pipe2(reportPipe, O_CLOEXEC) != 0) {
    result.StartError = std::strerror(errno);
    closeAll();
    return result;
  }

  // Everything the child needs is made before the fork: it may not allocate.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : options.Environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* const* env = options.Environment.empty() ? environ : envp.data();

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0)
    RunChild(path.c_str(), argv.data(), env, options, parent, inPipe[0], outPipe[1], errPipe[1], reportPipe[1]);
  if (pid < 0) {
    result.StartError = std::strerror(errno);
    closeAll();
    return result;
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before we may kill it

  int status = 0;
  bool reaped = false;
  // Reaps the child. The group is killed first, while the unreaped child still
  // holds its id, when the run ends abnormally or the program was sandboxed.
  auto reap = [&](bool killGroup) {
    if (reaped) return;
    if (killGroup || options.DieWithParent) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  };
  // Whether the child has ended, without reaping it.
  auto ended = [&](bool block) {
    siginfo_t info{};
    int r;
    while ((r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG))) < 0 && errno == EINTR) {
    }
    return r != 0 || info.si_pid == pid;  // an error: nothing left to wait for
  };
  // An exception on the way out still leaves nothing running.
  struct TReapGuard {
    std::function<void()> Reap;
    ~TReapGuard() { Reap(); }
  } guard{[&] { reap(true); }};

  CloseFd(inPipe[0]);
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  CloseFd(reportPipe[1]);
  int execError = 0;
  ssize_t got;
  while ((got = ::read(reportPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  CloseFd(reportPipe[0]);
  if (got == ssize_t(sizeof execError)) {
    reap(true);
    closeAll();
    result.SealRefused = execError == kSealRefused;
    result.StartError = result.SealRefused ? kSealRefusedText : std::strerror(execError);
    return result;
  }
  result.Started = true;
  if (options.OnStarted) options.OnStarted(int(pid));

  TChildPipes pipes;
  pipes.In = inPipe[1];
  pipes.Out = outPipe[0];
  pipes.Err = errPipe[0];
  inPipe[1] = outPipe[0] = errPipe[0] = -1;
  struct TPipesGuard {
    TChildPipes& P;
    ~TPipesGuard() {
      CloseFd(P.In);
      CloseFd(P.Out);
      CloseFd(P.Err);
    }
  } pipesGuard{pipes};
  for (int fd : {pipes.In, pipes.Out, pipes.Err})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  const bool limited = options.TimeLimit > 0;
  TStallWatch stallWatch(options.StallSeconds);
  // True (the group killed) when the program has stood still.
  auto stoodStill = [&] {
    if (options.StallSeconds <= 0) return false;
    std::vector<int> group = ChildProcesses(pid);
    group.push_back(pid);
    if (!stallWatch.StoodStill(group)) return false;
    result.Stalled = true;
    reap(true);
    return true;
  };
  const TClock::time_point deadline =
      TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(options.TimeLimit));
  auto readOut = [&] {
    if (pipes.Out >= 0 && !(options.OutputSink ? ReadToSink(pipes.Out, options.OutputSink)
                                               : ReadAvailable(pipes.Out, result.Output, options.OutputLimit, true))) {
      result.OutputOverflow = true;
      reap(true);
    }
    if (pipes.Err >= 0) ReadAvailable(pipes.Err, result.Errors, options.ErrorLimit, false);
  };

  {
    TSigPipeGuard sigPipeGuard;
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
        reap(true);
        break;
      }
      if (stoodStill()) break;
      if (ended(false)) {
        readOut();  // what it wrote before it ended; a grandchild's later output is not awaited
        reap(false);
      }
    }
  }

  while (!reaped) {
    if (!limited && options.StallSeconds <= 0) {
      ended(true);
      reap(false);
    } else if (ended(false)) {
      reap(false);
    } else if (limited && TClock::now() >= deadline) {
      result.TimedOut = true;
      reap(true);
    } else if (!stoodStill()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!result.TimedOut && !result.Stalled && !result.OutputOverflow) {
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}
