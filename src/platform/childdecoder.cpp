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
#include <deque>
#include <map>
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
constexpr const char* kNoMemory = "not enough memory";
// ... and the worker or the server that a signal of another ended.
std::string KilledBy(const char* who, int signal) {
  return std::string(who) + " was killed (signal " + std::to_string(signal) + ")";
}
// Accounts of ended workers kept for the threads that ask (older ones go).
constexpr size_t kMostWorkerEnds = 256;
// ... and the worker that its processor-time limit ended, in seconds
// rounded down to a tenth.
std::string WorkerAtCpuLimit(double seconds) {
  const int64_t tenths = int64_t(seconds * 10);
  const std::string amount =
      std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : std::string());
  return "the decoder took more than " + amount + " s of processor time";
}
constexpr const char* kHostRefused = "the decoder host could not take the job";

// A worker that its processor-time limit ended: by SIGXCPU (the system's
// limit), or by SIGKILL once its clock had reached the end of the budget it
// said (its timer's; a tick or two of the clock's rounding allowed).
bool AtItsLimit(const TChildWorkerEnd& end, const TChildBudget& budget) {
  if (!WIFSIGNALED(end.Status) || budget.Millis <= 0) return false;
  constexpr int64_t kRounding = 50;  // milliseconds
  return WTERMSIG(end.Status) == SIGXCPU ||
         (WTERMSIG(end.Status) == SIGKILL && end.CpuMillis + kRounding >= budget.EndMillis);
}

std::atomic<int64_t> gJobCount{0};

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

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

  // How the server told the worker ended (true), or why it cannot tell: the
  // server itself has ended (hostGone gets the reason), or it stands still.
  // With no worker (0), only whether the server has ended, at once.
  bool WorkerEnd(pid_t server, int worker, TChildWorkerEnd& end, std::string& hostGone) {
    TStallWatch watch(kServerStall);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FPid == server) DrainLocked();
        if (const auto it = FEnds.find(worker); worker > 0 && it != FEnds.end()) {
          end = it->second;
          FEnds.erase(it);
          return true;
        }
        if (FPid == server && FGone) StopLocked(false);
        if (FPid != server) {
          hostGone = FEndedServer == server && WIFSIGNALED(FEndedStatus)
                         ? KilledBy("the decoder host", WTERMSIG(FEndedStatus))
                         : std::string("the decoder host ended");
          return false;
        }
      }
      if (worker <= 0 || watch.StoodStill({server})) return false;
      ::usleep(2000);
    }
  }

  // A new worker of that id: what the server told of an older one goes.
  void ForgetWorker(pid_t server, int worker) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FPid == server) DrainLocked();
    FEnds.erase(worker);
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
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    ::kill(-FPid, SIGKILL);  // workers left behind by a server that crashed
    FEndedServer = FPid;
    FEndedStatus = status;
    FPid = -1;
    FGone = false;
    FFolder.reset();
  }

  // Takes what the server has told of its workers' ends; FGone once it has
  // gone (its socket ended).
  void DrainLocked() {
    for (;;) {
      uint8_t datagram[128];
      const ssize_t n = ::recv(FControl, datagram, sizeof datagram, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) FGone = true;
      if (n <= 0) return;
      constexpr size_t kHead = 5;  // the kind, then the length
      if (size_t(n) < kHead || datagram[0] != childproto::Ended) continue;
      const uint32_t length = uint32_t(datagram[1]) | uint32_t(datagram[2]) << 8 | uint32_t(datagram[3]) << 16 |
                              uint32_t(datagram[4]) << 24;
      if (length != size_t(n) - kHead) continue;
      childproto::TReader r(datagram + kHead, size_t(n) - kHead);
      int64_t pid = 0, status = 0, millis = 0, memoryKill = 0;
      if (!r.Int(pid, 1, INT32_MAX) || !r.Int(status, 0, INT32_MAX) || !r.Int(millis, 0, INT64_MAX / 2) ||
          !r.Int(memoryKill, 0, 1) || !r.AtEnd())
        continue;
      if (FEnds.size() >= kMostWorkerEnds) {
        FEnds.erase(FEndOrder.front());
        FEndOrder.pop_front();
      }
      FEnds[int(pid)] = {int(status), millis, memoryKill != 0};
      FEndOrder.push_back(int(pid));
    }
  }

  std::mutex FMutex;
  pid_t FPid = -1;
  int FControl = -1;
  std::unique_ptr<TPrivateTempFolder> FFolder;
  bool FGone = false;               // the server's socket has ended
  pid_t FEndedServer = -1;          // the last server that ended, and its wait status
  int FEndedStatus = 0;
  std::map<int, TChildWorkerEnd> FEnds;  // workers' ends as the server told them, by process id
  std::deque<int> FEndOrder;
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

std::string ChildWorkerEndReason(bool told, const TChildWorkerEnd& end, const TChildBudget& budget) {
  if (!told) return kWorkerEnded;
  if (AtItsLimit(end, budget)) return WorkerAtCpuLimit(double(budget.Millis) / 1000);
  if (!WIFSIGNALED(end.Status)) return kWorkerEnded;
  const int signal = WTERMSIG(end.Status);
  if (signal == SIGKILL && end.MemoryKill) return kNoMemory;
  for (int sent : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    if (signal == sent) return KilledBy("the decoder", signal);
  return kWorkerEnded;
}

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
    if (ready <= 0) continue;
    childproto::TMessage message;
    if (!childproto::ReceiveMessage(socket.Fd, message)) break;  // the worker has ended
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
    const bool greeted = conversation.Greeted();
    if (!conversation.Handle(message, socket.Fd)) kill("the decoder broke the protocol");
    if (!greeted && conversation.Greeted()) Host().ForgetWorker(server, conversation.WorkerPid());
  }
  // A socket that ended before any worker said who it is: the job never ran
  // (a server killed with jobs still queued for it), so it may run again.
  if (stopped.empty() && !conversation.Greeted()) {
    notTaken = true;
    TChildWorkerEnd none;
    std::string hostGone;
    Host().WorkerEnd(server, 0, none, hostGone);
    result.Failure = hostGone.empty() ? kHostStalled : hostGone;
    return result;
  }
  result = conversation.TakeResult();
  if (!stopped.empty()) result.Ran = false;
  if (!result.Ran && result.Failure.empty()) {
    result.Failure = stopped.empty() ? kWorkerEnded : stopped;
    TChildWorkerEnd end;
    std::string hostGone;
    if (stopped.empty()) {
      const bool told = Host().WorkerEnd(server, conversation.WorkerPid(), end, hostGone);
      result.Failure = hostGone.empty() ? ChildWorkerEndReason(told, end, conversation.Budget()) : hostGone;
      result.HostLost = !hostGone.empty();
      // The limit was this job's own: another worker would spend it again.
      if (told && AtItsLimit(end, conversation.Budget())) result.Reused = false;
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
  if (!result.Ran && (result.Reused || notTaken || result.HostLost)) {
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
