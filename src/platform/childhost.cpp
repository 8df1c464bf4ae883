#include "platform/childhost.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include "platform/childworkerloop.h"
#include "platform/privatefolder.h"
#include "platform/processclock.h"
#include "platform/sandbox.h"

namespace {

using childproto::TJobKind;

constexpr int kControl = 3;
constexpr uint32_t kMaxRequest = 1 << 16;
constexpr int kMostIdle = 2;  // workers kept waiting
// A worker serves this many jobs at most, and none after a failed one, or
// once its resident memory has grown past kMostResident: a worker that
// waits for the next job holds no more than that.
constexpr int kMostJobs = 64;
constexpr int64_t kMostResident = int64_t(256) << 20;

// ---- a worker

constexpr const char* kWorkerPrefix = "worker-";

// What a worker may touch: its own folder, and the folders beside it that
// libraries loaded in the server made there before the fork (MagickCore's
// temporary folder), which every worker forked since shares. The other
// workers' folders stay out of its reach.
TSealRules WorkerRules(const std::string& folder) {
  TSealRules rules = DecoderWorkerRules(folder);
  const std::string server = folder.substr(0, folder.rfind('/'));
  if (DIR* dir = ::opendir(server.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st;
      if (name != "." && name != ".." && name.rfind(kWorkerPrefix, 0) != 0 &&
          ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        rules.Write.push_back(server + "/" + name);
    }
    ::closedir(dir);
  }
  return rules;
}

// Bytes of address space the system's limit leaves us (INT64_MAX without one).
int64_t AddressRoom() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return INT64_MAX;
  return std::max<int64_t>(0, int64_t(limit.rlim_max) - MemoryInUse().Address);
}

// Serves jobs from the server's channel until it closes, a job fails, or
// enough were served; then ends the process.
[[noreturn]] void RunWorker(const std::string& folder, int channel, const THostJobKinds& kinds) {
  if (::chdir(folder.c_str()) != 0) ::_exit(1);
  for (const char* name : {"TMPDIR", "TEMP", "TMP", "HOME"}) ::setenv(name, folder.c_str(), 1);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // A file past the size limit is a failed write (EFBIG), not our end.
  ::signal(SIGXFSZ, SIG_IGN);
  // Pictures of up to 32 MB are allocated in the heap, and what a job frees
  // stays there for its next allocation: decoders that make and drop a
  // picture-sized buffer for every element they draw (MagickCore's SVG
  // renderer does) would otherwise map and unmap it each time, which costs
  // more processor time than the drawing. The heap goes back at the job's end.
  // The heap grows by a pad beyond each request, a part of the address space
  // left under the system's limit (ulimit -v), so that the pad never makes an
  // allocation fail that fits. Under such a limit all threads share the one
  // heap: a thread's heap of its own reserves 64 MB of address space, and
  // whether it could be had would depend on which thread asked first.
  const int64_t room = AddressRoom();
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  ::mallopt(M_TOP_PAD, int(std::clamp<int64_t>(room / 8, 128 << 10, 64 << 20)));
  if (room != INT64_MAX) ::mallopt(M_ARENA_MAX, 1);
  // A job whose allocation fails ends at once, for that reason, whatever the
  // code that asked would make of it.
  std::set_new_handler([] { AbandonWorkerJob(kJobNoMemory); });
  WatchWorkerEnd();
  // Before any job: from here on a name inside a file reaches nothing but
  // what the libraries need (sandbox.h), whatever program a library starts.
  // A kernel that has Landlock and refuses the rules gets no job run unsealed.
  const bool sealed = !SealProcess(WorkerRules(folder)).Failed;
  for (int served = 0;; ++served) {
    childproto::TMessage message;
    if (!childproto::ReceiveDatagram(channel, message, kMaxRequest) || message.Kind != childproto::Job) ::_exit(0);
    TWorkerJob job;
    const int socket = message.TakeDescriptor(0);
    job.Pixels = message.TakeDescriptor(1);
    childproto::TReader r(message.Payload);
    if (socket < 0 || !job.Request.Read(r)) ::_exit(0);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    BeginWorkerJob(socket, served, pidfd);
    if (pidfd >= 0) ::close(pidfd);
    TJobEnd end;
    const auto kind = kinds.find(job.Request.Kind);
    if (!sealed) {
      end.Outcome.Text = "the decoder host cannot seal its workers";
    } else if (kind == kinds.end() || !kind->second.Run) {
      end.Outcome.Text = "no such job";
    } else {
      TJobLimits limits(job.Request);
      end = kind->second.Run(job, limits);
    }
    FinishWorkerJob(end);
    ::malloc_trim(0);
    // A failed job may have left the libraries in any state: no job after it.
    // The server learns that we are idle before the program learns that the
    // job has ended, so that its next job finds us waiting.
    const uint8_t idle = 1;
    if (end.Outcome.Status != 0 || served + 1 >= kMostJobs || MemoryInUse().Resident > kMostResident ||
        ::send(channel, &idle, 1, MSG_NOSIGNAL) != 1)
      ::_exit(0);
    ::close(socket);
    if (job.Pixels >= 0) ::close(job.Pixels);
    EndWorkerJob();
  }
}

// ---- the server

struct TWorker {
  std::string Folder;
  int Channel = -1;        // jobs to it; "idle" from it
  int64_t Generation = 0;  // what the server had loaded when it forked the worker
  bool Idle = true;
  int64_t MemoryKills = -1;  // the cgroup's count of processes killed for want of memory when its job came
};

// The file of our cgroup that counts the processes the kernel killed for
// want of memory ("oom_kill N"): cgroup 2's memory.events, or the memory
// controller's memory.oom_control of cgroup 1; empty when neither is there.
std::string MemoryKillFile() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  std::vector<std::string> candidates;
  while (std::getline(cgroups, line)) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
        candidates.push_back(root + path + "/memory.events");
    } else if (controllers == "memory") {
      candidates.insert(candidates.begin(), "/sys/fs/cgroup/memory" + path + "/memory.oom_control");
    }
  }
  for (const std::string& c : candidates)
    if (::access(c.c_str(), R_OK) == 0) return c;
  return {};
}

// The count of that file; -1 when it cannot be read.
int64_t MemoryKillCount() {
  static const std::string file = MemoryKillFile();
  if (file.empty()) return -1;
  std::ifstream events(file);
  std::string name;
  int64_t value = 0;
  while (events >> name >> value)
    if (name == "oom_kill") return value;
  return -1;
}

void RemoveFolder(const std::string& path) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    RemoveFolderContents(dir, 16);
    ::close(dir);
  }
  ::rmdir(path.c_str());
}

class TServer {
public:
  TServer(std::string folder, int signals, const sigset_t& mask, const THostJobKinds& kinds)
      : FFolder(std::move(folder)), FSignals(signals), FMask(mask), FKinds(kinds) {}

  [[noreturn]] void Run() {
    for (;;) {
      std::vector<pollfd> fds = {{kControl, POLLIN, 0}, {FSignals, POLLIN, 0}};
      std::vector<pid_t> owners;
      for (const auto& [pid, w] : FWorkers)
        if (w.Channel >= 0) fds.push_back({w.Channel, POLLIN, 0}), owners.push_back(pid);
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[1].revents & POLLIN) TakeSignals();
      for (size_t i = 2; i < fds.size(); ++i)
        if (fds[i].revents) TakeWorkerWord(owners[i - 2]);
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        childproto::TMessage message;
        if (!childproto::ReceiveDatagram(kControl, message, kMaxRequest)) End();  // the program has gone
        Serve(message);
      }
    }
  }

private:
  void TakeSignals() {
    signalfd_siginfo info;
    while (::read(FSignals, &info, sizeof info) == ssize_t(sizeof info)) {
      if (info.ssi_signo != SIGCHLD) End();
    }
    Reap(false);
  }

  // A worker says it is idle, or its channel has ended.
  void TakeWorkerWord(pid_t pid) {
    const auto it = FWorkers.find(pid);
    if (it == FWorkers.end() || it->second.Channel < 0) return;
    TWorker& w = it->second;
    uint8_t word = 0;
    const ssize_t n = ::recv(w.Channel, &word, 1, MSG_DONTWAIT);
    if (n == 1 && word == 1) {
      w.Idle = true;
      if (w.Generation != FGeneration || IdleCount() > kMostIdle) Release(w);
    } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Release(w);
    }
  }

  int IdleCount() const {
    int n = 0;
    for (const auto& [pid, w] : FWorkers) n += w.Channel >= 0 && w.Idle && w.Generation == FGeneration;
    return n;
  }

  // The worker gets no more jobs: it ends when it sees its channel closed.
  static void Release(TWorker& w) {
    if (w.Channel >= 0) ::close(w.Channel);
    w.Channel = -1;
    w.Idle = false;
  }

  // Reaps ended workers (all of them, waiting, with block) and removes their
  // folders. Of one that ended during a job the program learns how, before
  // the server forks again (so that its process id names no other worker yet).
  void Reap(bool block) {
    for (;;) {
      siginfo_t ended{};
      TProcessClock clock;
      if (!block) {  // its processor time, read while it waits to be reaped
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (ended.si_pid <= 0) return;
        if (!ReadProcessClock(ended.si_pid, clock)) clock.Ticks = 0;
      }
      int status = 0;
      const pid_t pid = ::waitpid(block ? -1 : ended.si_pid, &status, 0);
      if (pid <= 0) {
        if (pid < 0 && errno == EINTR) continue;
        return;
      }
      const auto it = FWorkers.find(pid);
      if (it == FWorkers.end()) continue;
      if (!block && !it->second.Idle) TellEnd(pid, status, clock.Ticks, it->second.MemoryKills);
      Release(it->second);
      RemoveFolder(it->second.Folder);
      FWorkers.erase(it);
    }
  }

  static void TellEnd(pid_t pid, int status, uint64_t ticks, int64_t memoryKills) {
    childproto::TWriter w;
    w.Int(pid);
    w.Int(status);
    w.Int(int64_t(ticks * 1000 / uint64_t(::sysconf(_SC_CLK_TCK))));
    w.Int(memoryKills >= 0 && MemoryKillCount() > memoryKills ? 1 : 0);
    // Never waits: a program that reads none of these loses them, not us.
    childproto::SendDatagram(kControl, childproto::Ended, w, nullptr, 0);
  }

  // Every worker goes, then the folder the program made for us (it removes
  // it as well, unless it has been killed).
  [[noreturn]] void End() {
    for (const auto& [pid, w] : FWorkers) ::kill(pid, SIGKILL);
    Reap(true);
    RemoveFolder(FFolder);
    ::_exit(0);
  }

  static void Refuse(int job, const std::string& why) {
    childproto::TWriter w;
    w.Text(why);
    childproto::SendMessage(job, childproto::Failed, w);
  }

  void Serve(childproto::TMessage& message) {
    const int job = message.TakeDescriptor(0);
    if (job < 0) return;
    const int pixels = message.TakeDescriptor(1);
    FInFlight[0] = job;
    FInFlight[1] = pixels;
    childproto::TJobRequest request;
    childproto::TReader r(message.Payload);
    std::string error;
    bool loaded = false;
    const THostJobKind* k = nullptr;
    if (message.Kind == childproto::Job && request.Read(r))
      if (const auto it = FKinds.find(request.Kind); it != FKinds.end()) k = &it->second;
    if (!k) {
      Refuse(job, "a job the decoder host does not know");
    } else if (k->Answer) {
      k->Answer(request, job, loaded);
    } else if (k->Prepare && !k->Prepare(request, loaded, error)) {
      Refuse(job, error);
    } else {
      if (loaded) NewGeneration();  // before the worker is chosen: a waiting one lacks what was loaded
      loaded = false;
      if (TWorker* w = request.Fresh ? Fork() : IdleWorker()) {
        const int fds[2] = {job, pixels};
        childproto::TWriter payload;
        payload.Raw(message.Payload.data(), message.Payload.size());
        w->Idle = false;
        w->MemoryKills = MemoryKillCount();
        if (!childproto::SendDatagram(w->Channel, childproto::Job, payload, fds, pixels >= 0 ? 2 : 1)) {
          Release(*w);
          Refuse(job, "the decoder host lost a worker");
        }
      } else {
        Refuse(job, "the decoder host cannot start a worker");
      }
    }
    if (loaded) NewGeneration();
    ::close(job);
    if (pixels >= 0) ::close(pixels);
    FInFlight[0] = FInFlight[1] = -1;
    // Ready for the next job, once a second one shows that more may come
    // (a run of one file spares the fork).
    if (k && !k->Answer && ++FWorkerJobs > 1 && IdleCount() == 0) Fork();
  }

  TWorker* IdleWorker() {
    for (auto& [pid, w] : FWorkers)
      if (w.Channel >= 0 && w.Idle && w.Generation == FGeneration) return &w;
    return Fork();
  }

  // The server has loaded something: the waiting workers lack it.
  void NewGeneration() {
    ++FGeneration;
    for (auto& [pid, w] : FWorkers)
      if (w.Idle) Release(w);
  }

  // A new worker, waiting for its first job; nullptr when none can be had.
  TWorker* Fork() {
    const std::string folder = FFolder + "/" + kWorkerPrefix + std::to_string(++FForks);
    int channel[2] = {-1, -1};
    if (::mkdir(folder.c_str(), 0700) != 0) return nullptr;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
      ::rmdir(folder.c_str());
      return nullptr;
    }
    const pid_t server = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != server) ::_exit(1);
      ::close(kControl);
      ::close(FSignals);
      for (const auto& [other, w] : FWorkers)
        if (w.Channel >= 0) ::close(w.Channel);
      // A job's socket must end with the worker that runs it: no other holds it.
      for (int fd : FInFlight)
        if (fd >= 0) ::close(fd);
      ::close(channel[0]);
      ::sigprocmask(SIG_SETMASK, &FMask, nullptr);
      RunWorker(folder, channel[1], FKinds);
    }
    ::close(channel[1]);
    if (pid < 0) {
      ::close(channel[0]);
      RemoveFolder(folder);
      return nullptr;
    }
    TWorker& w = FWorkers[pid];
    w = {folder, channel[0], FGeneration, true};
    return &w;
  }

  const std::string FFolder;
  const int FSignals;
  const sigset_t FMask;
  const THostJobKinds& FKinds;
  std::map<pid_t, TWorker> FWorkers;
  int64_t FGeneration = 0;  // counts what the server loaded: a worker forked before lacks it
  int64_t FForks = 0;
  int64_t FWorkerJobs = 0;  // jobs handed to workers so far
  int FInFlight[2] = {-1, -1};  // the descriptors of the job being served
};

}  // namespace

int RunChildHost(int argc, char** argv, const THostJobKinds& kinds) {
  struct stat st;
  if (argc != 2 || ::fstat(kControl, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, &previous);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return 2;
  ::fcntl(kControl, F_SETFL, ::fcntl(kControl, F_GETFL) | O_NONBLOCK);  // what we tell never blocks us
  TServer(argv[1], signals, previous, kinds).Run();
}
