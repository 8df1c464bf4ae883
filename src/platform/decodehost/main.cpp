// mvndecode: the decoder host of the program (platform/childdecoder.h). It
// is started with the control socket on descriptor 3 and its private
// temporary folder as its argument, and stays single-threaded: it loads the
// plug-in libraries and the media module once, and forks workers that run
// the jobs, each in a folder of its own beneath that folder, removed when
// the worker has ended (whatever way). A worker that ends a job well waits
// for the next one (worker.h says for how many); one is forked ahead when
// none waits, so that a job need not wait for a fork. When the program goes
// (its socket ends), or a SIGTERM, SIGINT or SIGHUP comes, every worker is
// killed and the folders go.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/childprotocol.h"
#include "platform/decodehost/worker.h"
#include "platform/medialoader.h"
#include "platform/privatefolder.h"

namespace {

constexpr int kControl = 3;
constexpr uint32_t kMaxRequest = 1 << 16;
constexpr int kMostIdle = 2;  // workers kept waiting

using childproto::TJobKind;

struct TWorker {
  std::string Folder;
  int Channel = -1;        // jobs to it; "idle" from it
  int64_t Generation = 0;  // what the server had loaded when it forked the worker
  bool Idle = true;
};

class TServer {
public:
  TServer(std::string folder, int signals, const sigset_t& mask) : FFolder(std::move(folder)), FSignals(signals), FMask(mask) {}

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

  // Reaps ended workers (all of them, waiting, with block) and removes their folders.
  void Reap(bool block) {
    for (;;) {
      const pid_t pid = ::waitpid(-1, nullptr, block ? 0 : WNOHANG);
      if (pid <= 0) {
        if (pid < 0 && errno == EINTR) continue;
        return;
      }
      const auto it = FWorkers.find(pid);
      if (it == FWorkers.end()) continue;
      Release(it->second);
      RemoveFolder(it->second.Folder);
      FWorkers.erase(it);
    }
  }

  static void RemoveFolder(const std::string& path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
      RemoveFolderContents(dir, 16);
      ::close(dir);
    }
    ::rmdir(path.c_str());
  }

  [[noreturn]] void End() {
    for (const auto& [pid, w] : FWorkers) ::kill(pid, SIGKILL);
    Reap(true);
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
    if (message.Kind != childproto::Job || !request.Read(r)) {
      Refuse(job, "a job the decoder host does not know");
    } else if (request.Kind == TJobKind::Describe) {
      Describe(request.Library, job);
    } else if (!Prepare(request, error)) {
      Refuse(job, error);
    } else if (TWorker* w = request.Fresh ? Fork() : IdleWorker()) {
      const int fds[2] = {job, pixels};
      childproto::TWriter payload;
      payload.Raw(message.Payload.data(), message.Payload.size());
      w->Idle = false;
      if (!childproto::SendDatagram(w->Channel, childproto::Job, payload, fds, pixels >= 0 ? 2 : 1)) {
        Release(*w);
        Refuse(job, "the decoder host lost a worker");
      }
    } else {
      Refuse(job, "the decoder host cannot start a worker");
    }
    ::close(job);
    if (pixels >= 0) ::close(pixels);
    FInFlight[0] = FInFlight[1] = -1;
    if (request.Kind != TJobKind::Describe && IdleCount() == 0) Fork();  // ready for the next job
  }

  TWorker* IdleWorker() {
    for (auto& [pid, w] : FWorkers)
      if (w.Channel >= 0 && w.Idle && w.Generation == FGeneration) return &w;
    return Fork();
  }

  THostedLibrary* Library(const std::string& path, std::string& error) {
    auto it = FLibraries.find(path);
    if (it != FLibraries.end()) return it->second.get();
    auto library = std::make_unique<THostedLibrary>();
    if (!library->Load(path, error)) return nullptr;
    NewGeneration();
    return FLibraries.emplace(path, std::move(library)).first->second.get();
  }

  // The server has loaded something: the waiting workers lack it.
  void NewGeneration() {
    ++FGeneration;
    for (auto& [pid, w] : FWorkers)
      if (w.Idle) Release(w);
  }

  void Describe(const std::string& path, int job) {
    std::string error;
    const bool known = FLibraries.count(path) != 0;
    THostedLibrary* library = Library(path, error);
    if (!library) return Refuse(job, error);
    childproto::TWriter w;
    childproto::WriteFormats(w, library->Formats);
    childproto::SendMessage(job, childproto::Formats, w);
    if (!known) {
      library->WarmUp();  // while the program registers the formats
      NewGeneration();
    }
  }

  // Loads what the job needs before a fork, so that no worker loads it again.
  bool Prepare(const childproto::TJobRequest& request, std::string& error) {
    const TJobKind kind = request.Kind;
    if (kind == TJobKind::PluginRead || kind == TJobKind::PluginTry || kind == TJobKind::PluginWrite) {
      THostedLibrary* library = Library(request.Library, error);
      if (!library) return false;
      if (kind == TJobKind::PluginTry && !library->ContentTestsWarm) {
        library->WarmUpContentTests();
        NewGeneration();
      }
      if (kind != TJobKind::PluginTry && size_t(request.Format) >= library->Formats.size()) {
        error = "no such format";
        return false;
      }
    }
    if ((kind == TJobKind::MetafileLoad || kind == TJobKind::MetafileDraw) && !FMediaModule) {
      FMediaModule = true;
      (void)MediaModule(nullptr);
      NewGeneration();
    }
    return true;
  }

  // A new worker, waiting for its first job; nullptr when none can be had.
  TWorker* Fork() {
    TWorkerStart start;
    start.Folder = FFolder + "/worker-" + std::to_string(++FForks);
    start.Libraries = &FLibraries;
    int channel[2] = {-1, -1};
    if (::mkdir(start.Folder.c_str(), 0700) != 0) return nullptr;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
      ::rmdir(start.Folder.c_str());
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
      start.Channel = channel[1];
      RunWorker(start);
    }
    ::close(channel[1]);
    if (pid < 0) {
      ::close(channel[0]);
      RemoveFolder(start.Folder);
      return nullptr;
    }
    TWorker& w = FWorkers[pid];
    w = {start.Folder, channel[0], FGeneration, true};
    return &w;
  }

  const std::string FFolder;
  const int FSignals;
  const sigset_t FMask;
  std::map<pid_t, TWorker> FWorkers;
  std::map<std::string, std::unique_ptr<THostedLibrary>> FLibraries;
  bool FMediaModule = false;
  int64_t FGeneration = 0;  // counts what the server loaded: a worker forked before lacks it
  int64_t FForks = 0;
  int FInFlight[2] = {-1, -1};  // the descriptors of the job being served
};

}  // namespace

int main(int argc, char** argv) {
  struct stat st;
  if (argc != 2 || ::fstat(kControl, &st) != 0 || !S_ISSOCK(st.st_mode)) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t handled, previous;
  sigemptyset(&handled);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, sig);
  ::sigprocmask(SIG_BLOCK, &handled, &previous);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals < 0) return 2;
  TServer(argv[1], signals, previous).Run();
}
