// mvndecode: the decoder host of the program (platform/childdecoder.h). It
// is started with the control socket on descriptor 3 and its private
// temporary folder as its argument, and stays single-threaded: it loads the
// plug-in libraries and the media module once, and forks one worker per job,
// in a folder of its own beneath that folder, removed when the worker has
// ended (whatever way). When the program goes (its socket ends), or a
// SIGTERM, SIGINT or SIGHUP comes, every worker is killed and the folders go.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "platform/childprotocol.h"
#include "platform/decodehost/worker.h"
#include "platform/medialoader.h"
#include "platform/privatefolder.h"

namespace {

constexpr int kControl = 3;
constexpr uint32_t kMaxRequest = 1 << 16;

class TServer {
public:
  TServer(std::string folder, int signals, const sigset_t& mask) : FFolder(std::move(folder)), FSignals(signals), FMask(mask) {}

  [[noreturn]] void Run() {
    for (;;) {
      pollfd fds[2] = {{kControl, POLLIN, 0}, {FSignals, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) TakeSignals();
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
      RemoveFolder(it->second);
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
    for (const auto& [pid, folder] : FWorkers) ::kill(pid, SIGKILL);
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
    TWorkerStart start;
    start.Job = job;
    start.Pixels = message.TakeDescriptor(1);
    childproto::TReader r(message.Payload);
    std::string error;
    if (message.Kind != childproto::Job || !start.Request.Read(r)) {
      Refuse(job, "a job the decoder host does not know");
    } else if (start.Request.Kind == childproto::TJobKind::Describe) {
      Describe(start.Request.Library, job);
    } else if (Prepare(start, error)) {
      Fork(start);
    } else {
      Refuse(job, error);
    }
    ::close(job);
    if (start.Pixels >= 0) ::close(start.Pixels);
  }

  THostedLibrary* Library(const std::string& path, std::string& error) {
    auto it = FLibraries.find(path);
    if (it != FLibraries.end()) return it->second.get();
    auto library = std::make_unique<THostedLibrary>();
    if (!library->Load(path, error)) return nullptr;
    return FLibraries.emplace(path, std::move(library)).first->second.get();
  }

  void Describe(const std::string& path, int job) {
    std::string error;
    const bool known = FLibraries.count(path) != 0;
    THostedLibrary* library = Library(path, error);
    if (!library) return Refuse(job, error);
    childproto::TWriter w;
    childproto::WriteFormats(w, library->Formats);
    childproto::SendMessage(job, childproto::Formats, w);
    if (!known) library->WarmUp();  // while the program registers the formats
  }

  // What a job needs loaded before the fork, so that no worker loads it again.
  bool Prepare(TWorkerStart& start, std::string& error) {
    using childproto::TJobKind;
    const TJobKind kind = start.Request.Kind;
    if (kind == TJobKind::PluginRead || kind == TJobKind::PluginTry || kind == TJobKind::PluginWrite) {
      start.Library = Library(start.Request.Library, error);
      if (!start.Library) return false;
      if (kind != TJobKind::PluginTry && size_t(start.Request.Format) >= start.Library->Formats.size()) {
        error = "no such format";
        return false;
      }
    }
    if (kind == TJobKind::MetafileLoad || kind == TJobKind::MetafileDraw) (void)MediaModule(nullptr);
    start.Folder = FFolder + "/job-" + std::to_string(++FJobs);
    if (::mkdir(start.Folder.c_str(), 0700) != 0) {
      error = "no temporary folder for the worker";
      return false;
    }
    return true;
  }

  void Fork(TWorkerStart& start) {
    const pid_t server = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != server) ::_exit(1);
      ::close(kControl);
      ::close(FSignals);
      ::sigprocmask(SIG_SETMASK, &FMask, nullptr);
      RunWorker(start);
    }
    if (pid < 0) {
      Refuse(start.Job, "the decoder host cannot start a worker");
      RemoveFolder(start.Folder);
      return;
    }
    FWorkers[pid] = start.Folder;
  }

  const std::string FFolder;
  const int FSignals;
  const sigset_t FMask;
  std::map<pid_t, std::string> FWorkers;
  std::map<std::string, std::unique_ptr<THostedLibrary>> FLibraries;
  int64_t FJobs = 0;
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
