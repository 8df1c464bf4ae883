#include "platform/childdecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/childconversation.h"
#include "platform/privatefolder.h"
#include "platform/processclock.h"
#include "platform/sysinfo.h"

extern char** environ;

namespace {

using childproto::TJobKind;
using TClock = std::chrono::steady_clock;

constexpr const char* kHostName = "mvndecode";
constexpr uint32_t kMaxControlMessage = 1 << 16;
constexpr int kLook = 100;             // milliseconds between looks at the worker and the owner's stop request
constexpr double kKilledWait = 5;      // seconds we wait for a killed worker's socket to close
constexpr double kServerStall = 3;     // seconds a server may sleep while a job waits for its worker

// The reasons of a job that gave no outcome, as the user reads them.
constexpr const char* kNoFolder = "no private temporary folder for the decoder host";
constexpr const char* kHostMissing = "the decoder host is missing beside the program";
constexpr const char* kHostStalled = "the decoder host stopped answering";
constexpr const char* kWorkerStalled = "the decoder stopped answering";
constexpr const char* kWorkerEnded = "the decoder crashed or was killed at a limit";
// ... and the worker that its processor-time limit ended, in seconds
// rounded down to a tenth.
std::string WorkerAtCpuLimit(double seconds) {
  const int64_t tenths = int64_t(seconds * 10);
  const std::string amount =
      std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string());
  return "the decoder took more than " + amount + " s of processor time";
}
constexpr const char* kHostRefused = "the decoder host could not take the job";

std::atomic<int64_t> gJobCount{0};

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The first fields of what the system tells of a pidfd's process (Linux
// 6.15 and later give its wait status once its parent has reaped it).
struct TPidfdInfo {
  uint64_t Mask = 0, CgroupId = 0;
  uint32_t Ids[11] = {};
  int32_t ExitCode = 0;
};
static_assert(sizeof(TPidfdInfo) == 64);
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, TPidfdInfo);
constexpr uint64_t kPidfdInfoExit = 1 << 3;

// The signal that ended the process behind pidfd, once the server has
// reaped it (which it does as soon as it ends: a moment at most is waited
// for); 0 when it ended otherwise or the system cannot tell (a reaped
// process, whose pidfd no longer names its id, without the wait status).
int EndingSignal(int pidfd) {
  const TClock::time_point until = TClock::now() + std::chrono::seconds(2);
  do {
    const bool reaped = PidOfPidfd(pidfd) == 0;  // (looked at first: a reaping between the two is seen)
    TPidfdInfo info;
    info.Mask = kPidfdInfoExit;
    if (::ioctl(pidfd, kPidfdGetInfo, &info) != 0) return 0;
    if (info.Mask & kPidfdInfoExit) return WIFSIGNALED(info.ExitCode) ? WTERMSIG(info.ExitCode) : 0;
    if (reaped) return 0;
    ::usleep(2000);
  } while (TClock::now() < until);
  return 0;
}

// Waits up to seconds for the process behind pidfd to end; true when it did.
bool AwaitExit(int pidfd, double seconds) {
  pollfd p{pidfd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, int(seconds * 1000))) < 0 && errno == EINTR) {
  }
  return r > 0;
}

// The running server: its process (a group of its own, with its workers),
// the control socket and the private folder in which its workers get theirs.
class THost {
public:
  ~THost() { Stop(); }

  // Hands a job to the server (started when none runs); the caller gets our
  // end of the job's socket and the server's process id, or -1 with error.
  int Send(const childproto::TJobRequest& request, int pixels, pid_t& server, std::string& error) {
    childproto::TWriter w;
    request.Write(w);
    std::lock_guard<std::mutex> lock(FMutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (FPid <= 0 && !Start(error)) return -1;
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::strerror(errno);
        return -1;
      }
      const int fds[2] = {pair[1], pixels};
      const bool sent = childproto::SendDatagram(FControl, childproto::Job, w, fds, pixels >= 0 ? 2 : 1);
      const bool full = !sent && (errno == EAGAIN || errno == EWOULDBLOCK);
      ::close(pair[1]);
      if (sent) {
        server = FPid;
        return pair[0];
      }
      ::close(pair[0]);
      StopLocked(full);  // the server has gone, or takes no jobs: once more with a new one
    }
    error = kHostStalled;
    return -1;
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(FMutex);
    StopLocked(false);
  }

  // Kills the server that stood still (when it still runs: another thread
  // may have replaced it already).
  void Replace(pid_t server) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FPid == server) StopLocked(true);
  }

  pid_t Pid() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FPid;
  }

private:
  bool Start(std::string& error) {
    const std::string path = ChildHostPath();
    if (path.empty()) {
      error = kHostMissing;
      return false;
    }
    auto folder = std::make_unique<TPrivateTempFolder>("morvane-decode-");
    if (folder->Path().empty()) {
      error = std::string(kNoFolder) + " (" + folder->Error() + ")";
      return false;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      error = std::strerror(errno);
      return false;
    }
    // Our environment, with the private folder as the temporary one, and
    // threads of the libraries that sleep while they wait (spinning threads
    // would spend the processor time a job is measured by).
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "TMPDIR" && name != "TEMP" && name != "TMP" && name != "OMP_WAIT_POLICY") env.push_back(entry);
    }
    for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) env.push_back(name + folder->Path());
    env.push_back("OMP_WAIT_POLICY=PASSIVE");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = path, folderArgument = folder->Path();
    char* argv[] = {program.data(), folderArgument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Libraries print what they like (jxrlib its assertions): not on our output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (spawned != 0) {
      ::close(pair[0]);
      error = std::string("the decoder host cannot be started (") + std::strerror(spawned) + ")";
      return false;
    }
    // A server that takes no jobs must not stop us: jobs are sent without waiting.
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    folder->SetGroup(pid);
    FPid = pid;
    FControl = pair[0];
    FFolder = std::move(folder);
    return true;
  }

  // The server ends when its control socket does (its workers with it);
  // one that does not, or one that stood still, is killed.
  void StopLocked(bool kill) {
    if (FPid <= 0) return;
    if (kill) ::kill(-FPid, SIGKILL);
    ::close(FControl);
    FControl = -1;
    const int pidfd = PidfdOpen(FPid);
    if (pidfd < 0 || !AwaitExit(pidfd, 2)) ::kill(-FPid, SIGKILL);
    if (pidfd >= 0) ::close(pidfd);
    while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::kill(-FPid, SIGKILL);  // workers left behind by a server that crashed
    FPid = -1;
    FFolder.reset();
  }

  std::mutex FMutex;
  pid_t FPid = -1;
  int FControl = -1;
  std::unique_ptr<TPrivateTempFolder> FFolder;
};

THost& Host() {
  static THost host;
  return host;
}

// The processor-time limit, lowered (never raised) by the environment.
int64_t CpuSecondsOf(const TChildLimits& limits) {
  int64_t seconds = std::max<int64_t>(1, limits.CpuSeconds);
  if (const char* text = std::getenv("MORVANE_DECODE_CPU_SECONDS")) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end != text && *end == 0 && v >= 1 && v < seconds) seconds = v;
  }
  return seconds;
}

// A socket closed whatever way the job ends.
struct TSocket {
  int Fd;
  ~TSocket() {
    if (Fd >= 0) ::close(Fd);
  }
};

thread_local TChildFailureNote* tNote = nullptr;
thread_local const std::atomic<bool>* tStop = nullptr;  // the innermost stop scope's flag

}  // namespace

// ---- shared memory

TSharedBytes::~TSharedBytes() { Release(); }

TSharedBytes::TSharedBytes(TSharedBytes&& other) noexcept
    : FData(other.FData), FSize(other.FSize), FCopy(std::move(other.FCopy)) {
  other.FData = nullptr;
  other.FSize = 0;
  other.FCopy.clear();
}

TSharedBytes& TSharedBytes::operator=(TSharedBytes&& other) noexcept {
  if (this != &other) {
    Release();
    FData = other.FData;
    FSize = other.FSize;
    FCopy = std::move(other.FCopy);
    other.FData = nullptr;
    other.FSize = 0;
    other.FCopy.clear();
  }
  return *this;
}

void TSharedBytes::Release() {
  if (FData) ::munmap(FData, FSize);
  FData = nullptr;
  FSize = 0;
  FCopy.clear();
}

void TSharedBytes::Take(std::vector<uint8_t> bytes) {
  Release();
  FCopy = std::move(bytes);
}

bool TSharedBytes::Map(int fd, uint64_t size) {
  Release();
  // Only a sealed memory file cannot shrink under the mapping (which would
  // fault here) nor change while it is read.
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  struct stat st;
  if (seals < 0 || (seals & kSeals) != kSeals || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size == 0 ||
      size > uint64_t(st.st_size) || size > SIZE_MAX)
    return false;
  void* data = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return false;
  FData = data;
  FSize = size_t(size);
  return true;
}

TSharedBuffer::~TSharedBuffer() {
  if (FData) ::munmap(FData, FSize);
  if (FFd >= 0) ::close(FFd);
}

bool TSharedBuffer::Allocate(size_t size) {
  if (FFd >= 0 || size == 0) return false;
  FFd = ::memfd_create("morvane-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (FFd < 0) return false;
  if (::ftruncate(FFd, off_t(size)) != 0 || ::fcntl(FFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) return false;
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
  if (data == MAP_FAILED) return false;
  FData = data;
  FSize = size;
  return true;
}

// ---- inputs

int32_t TChildStreamInput::ReadAt(int64_t position, void* buffer, int32_t count) {
  try {
    FStream.Position(position);
    return static_cast<int32_t>(FStream.Read(buffer, count));
  } catch (...) {
    return 0;
  }
}

int32_t TChildBytesInput::ReadAt(int64_t position, void* buffer, int32_t count) {
  if (position < 0 || uint64_t(position) >= FSize) return 0;
  const size_t n = std::min<size_t>(size_t(count), FSize - size_t(position));
  std::memcpy(buffer, FData + position, n);
  return static_cast<int32_t>(n);
}

// ---- failure notes

TChildFailureNote::TChildFailureNote() : FOuter(tNote) { tNote = this; }
TChildFailureNote::~TChildFailureNote() { tNote = FOuter; }

void NoteChildFailure(const std::string& reason) {
  if (tNote && tNote->FReason.empty()) tNote->FReason = reason;
}

TChildStopScope::TChildStopScope(const std::atomic<bool>& stop) : FOuter(tStop) { tStop = &stop; }
TChildStopScope::~TChildStopScope() { tStop = FOuter; }

// ---- jobs

std::string ChildHostPath() {
  const std::string folder = SysProgramFolder();
  if (folder.empty()) return {};
  const std::string path = folder + kHostName;
  return ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}

int64_t ChildJobCount() { return gJobCount.load(); }

int ChildHostProcess() { return std::max(0, int(Host().Pid())); }

void StopChildHost() { Host().Stop(); }

bool CheckChildOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                       const TChildLimits& limits, TChildOutcomeCheck check, std::string& failure) {
  failure.clear();
  TChildResultSize size;
  const bool done = outcome.Status == 0;
  if (!check) failure = "an answer to no job";
  else if (!check(request, outcome, size, failure) && failure.empty()) failure = "an answer that does not fit the job";
  if (failure.empty() && outcome.BufferBytes > limits.MaxResultBytes) failure = "a result past the limit";
  if (failure.empty() && size.Sized && outcome.BufferBytes != (done ? size.Bytes : 0))
    failure = "a result of another length than its picture";
  if (failure.empty() && !size.Sized && outcome.BufferBytes > (done ? INT32_MAX : 0))
    failure = "an encoded result past the limit";
  if (!failure.empty()) failure = "the decoder reported " + failure;
  return failure.empty();
}

namespace {

// One run of a job. NotTaken: the server never handed it to a worker (it
// stood still, or could not be reached).
TChildResult RunOnce(TChildJob& job, TChildServices& services, bool& notTaken) {
  ++gJobCount;
  notTaken = false;
  childproto::TJobRequest& request = job.Request;
  const TChildLimits& limits = job.Limits;
  request.CpuSeconds = CpuSecondsOf(limits);
  // The input's part of the budget is known before the worker starts; the
  // picture's follows from what the worker declares.
  const double inputBytes = double(std::max<int64_t>(0, request.Length - request.Position));
  request.CpuBaseMillis =
      std::max<int64_t>(1, int64_t((limits.CpuBaseSeconds + limits.CpuNanosPerByte * 1e-9 * inputBytes) * 1000));
  request.CpuNanosPerPixel = std::max<int64_t>(0, int64_t(limits.CpuNanosPerPixel));
  request.AddressAllowance = limits.AddressAllowance + 2 * int64_t(inputBytes);
  request.BytesPerPixel = limits.BytesPerPixel;
  request.FileSizeLimit = limits.FileSizeLimit;

  TChildResult result;
  pid_t server = 0;
  TSocket socket{Host().Send(request, job.Pixels ? job.Pixels->Descriptor() : -1, server, result.Failure)};
  if (socket.Fd < 0) {
    notTaken = result.Failure == kHostStalled;
    return result;
  }

  TChildConversation conversation(request, limits, job.Check, services);
  TStallWatch serverWatch(kServerStall), workerWatch(limits.StallSeconds);
  int worker = 0;
  // The processor time the job has taken when last looked at (a worker may
  // have served jobs before: what it had taken at the first look is not the job's).
  double workerSeconds = 0, workerBefore = -1;
  TClock::time_point lookedAt;
  auto lookAtWorker = [&] {
    TProcessClock clock;
    if (worker <= 0 || !ReadProcessClock(worker, clock)) return;
    const double seconds = double(clock.Ticks) / double(::sysconf(_SC_CLK_TCK));
    if (workerBefore < 0) workerBefore = seconds;
    workerSeconds = std::max(workerSeconds, seconds - workerBefore);
  };
  std::string stopped;  // why we killed the worker
  TClock::time_point killedAt;
  auto kill = [&](const char* why) {
    if (!stopped.empty()) return;
    stopped = why;
    conversation.Kill();
    killedAt = TClock::now();
  };
  for (;;) {
    if (!stopped.empty() && std::chrono::duration<double>(TClock::now() - killedAt).count() > kKilledWait)
      break;  // killed, and its socket still open: no longer awaited
    pollfd p{socket.Fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kLook);
    if (ready < 0 && errno != EINTR) break;
    if (stopped.empty() && (services.Stopped() || (tStop && *tStop))) kill("stopped");
    if (stopped.empty() && ready <= 0) {
      if (!conversation.Greeted()) {
        // The server forks the job's worker, or hands it to one that waits.
        std::vector<int> host = ChildProcesses(server);
        host.push_back(server);
        if (serverWatch.StoodStill(host)) {
          Host().Replace(server);
          notTaken = true;
          result.Failure = kHostStalled;
          return result;
        }
      } else {
        if (worker == 0) worker = PidOfPidfd(conversation.Pidfd());
        // A worker that waits on a program it runs (a converter) stands
        // still only when that program does too.
        std::vector<int> working = ChildProcesses(worker);
        working.push_back(worker);
        if (workerWatch.StoodStill(working)) kill(kWorkerStalled);
      }
    }
    if (conversation.Greeted() && (workerBefore < 0 || TClock::now() - lookedAt > std::chrono::milliseconds(kLook))) {
      if (worker == 0) worker = PidOfPidfd(conversation.Pidfd());
      lookAtWorker();
      lookedAt = TClock::now();
    }
    if (ready <= 0) continue;
    childproto::TMessage message;
    if (!childproto::ReceiveMessage(socket.Fd, message)) {  // the worker has ended
      lookAtWorker();  // its last account, while it waits to be reaped
      break;
    }
    if (!stopped.empty()) {  // what a killed worker still said; one stopped before it said who it is goes now
      if (message.Kind == childproto::Hello && conversation.Handle(message, -1)) conversation.Kill();
      continue;
    }
    if (!conversation.Greeted() && message.Kind == childproto::Failed) {  // the server refused the job
      childproto::TReader r(message.Payload);
      std::string why;
      result.Failure = std::string(kHostRefused) + (r.Text(why) && !why.empty() ? " (" + why + ")" : std::string());
      return result;
    }
    if (!conversation.Handle(message, socket.Fd)) kill("the decoder broke the protocol");
  }
  // A socket that ended before any worker said who it is: the job never ran
  // (a server killed with jobs still queued for it), so it may run again.
  if (stopped.empty() && !conversation.Greeted()) {
    notTaken = true;
    result.Failure = kHostStalled;
    return result;
  }
  result = conversation.TakeResult();
  if (!stopped.empty()) result.Ran = false;
  if (!result.Ran && result.Failure.empty()) {
    result.Failure = stopped.empty() ? kWorkerEnded : stopped;
    // Ended by its processor-time limit (SIGKILL from its own timer, or
    // SIGXCPU from the system's): what it spent, which is the base at least
    // and the most at most.
    const int signal = stopped.empty() && conversation.Pidfd() >= 0 ? EndingSignal(conversation.Pidfd()) : 0;
    if (signal == SIGKILL || signal == SIGXCPU) {
      result.Failure = WorkerAtCpuLimit(
          std::min(double(request.CpuSeconds), std::max(workerSeconds, double(request.CpuBaseMillis) / 1000)));
      result.Reused = false;  // the limit was this job's own: another worker would spend it again
    }
    result.Reused = result.Reused && stopped.empty();  // a job we stopped is not run again
  }
  return result;
}

}  // namespace

TChildResult RunChildJob(TChildJob& job, TChildServices& services) {
  job.Request.Fresh = false;
  bool notTaken = false;
  TChildResult result = RunOnce(job, services, notTaken);
  if (!result.Ran && (result.Reused || notTaken)) {
    job.Request.Fresh = true;
    result = RunOnce(job, services, notTaken);
  }
  if (!result.Ran && result.Failure != "stopped") NoteChildFailure(result.Failure);
  // A plug-in's reason for a read it failed (the other kinds give theirs to their callers).
  if (result.Ran && result.Outcome.Status != 0 && !result.Outcome.Text.empty() &&
      job.Request.Kind == TJobKind::PluginRead)
    NoteChildFailure(result.Outcome.Text);
  return result;
}

bool DescribeChildPlugin(const std::string& library, std::vector<childproto::TChildFormat>& formats,
                         std::string& error) {
  childproto::TJobRequest request;
  request.Kind = TJobKind::Describe;
  request.Library = library;
  for (int attempt = 0; attempt < 2; ++attempt) {
    pid_t server = 0;
    TSocket socket{Host().Send(request, -1, server, error)};
    if (socket.Fd < 0) {
      NoteChildFailure(error);
      return false;
    }
    // The server loads the library first: that may take a while, but not
    // standing still.
    TStallWatch watch(kServerStall);
    pollfd p{socket.Fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, kLook)) == 0 || (ready < 0 && errno == EINTR))
      if (watch.StoodStill({server})) break;
    if (ready <= 0) {
      Host().Replace(server);
      error = kHostStalled;
      if (attempt == 1) NoteChildFailure(error);
      continue;
    }
    childproto::TMessage message;
    if (!childproto::ReceiveMessage(socket.Fd, message, kMaxControlMessage)) {
      error = "the decoder host did not describe " + library;
      return false;
    }
    childproto::TReader r(message.Payload);
    if (message.Kind == childproto::Formats && childproto::ReadFormats(r, formats)) return true;
    if (message.Kind != childproto::Failed || !r.Text(error)) error = "the decoder host answered nonsense";
    return false;
  }
  return false;
}
