/*
 * Gives a child process a private temporary folder and removes it afterwards. The constructor
 * claims a slot in a fixed table, creates the folder and lists it there; SetGroup adds the child's
 * process group, CopyIn puts files in, and the destructor removes the folder and frees the slot.
 * The signal handler works from the same table, and a slot's State tells it whether the path may
 * be used. Folders left by a process that ended early are removed by a later one, which reads the
 * process number from the folder name.
 */
#include "platform/privatefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// While a child runs, its folder and process group are listed here, so that
// SIGTERM, SIGINT or SIGHUP to us first ends every such child and removes its
// folder with what it wrote there, then takes its usual course. The handler
// uses system calls only.
struct TFolderSlot {
  std::atomic<int> State{0};  // 0 free, 1 being filled, 2 listed
  std::atomic<int> Group{0};  // the child's process group, 0 before it runs and once reaped
  char Path[512] = {};
};

namespace {

constexpr int kFolderSlots = 64;  // children running at once
TFolderSlot gFolderSlots[kFolderSlots];

constexpr int kCleanSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPreviousActions[3];
std::once_flag gCleanHandlersInstalled;

void RemoveListedFolders() {
  for (TFolderSlot& slot : gFolderSlots) {
    if (slot.State.load() != 2) continue;
    // A negative number addresses a whole process group. Group 0 must be skipped, as kill would
    // then signal our own group.
    if (const int group = slot.Group.load(); group > 0) ::kill(-group, SIGKILL);
    const int dir = ::open(slot.Path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    RemoveFolderContents(dir, 16);
    ::close(dir);
    ::rmdir(slot.Path);
  }
}

void OnCleanSignal(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  RemoveListedFolders();
  int i = 0;
  while (kCleanSignals[i] != sig) ++i;
  const struct sigaction& previous = gPreviousActions[i];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else {
    // The usual end: the signal is blocked here and takes effect on return.
    ::sigaction(sig, &previous, nullptr);
    ::raise(sig);
  }
  errno = saved;
}

void InstallCleanHandlers() {
  for (int i = 0; i < 3; ++i) {
    struct sigaction current{};
    ::sigaction(kCleanSignals[i], nullptr, &current);
    // Stored before the handler is installed, because a signal may arrive at once and
    // OnCleanSignal then needs it.
    gPreviousActions[i] = current;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;  // nohup and the like
    struct sigaction action{};
    action.sa_sigaction = OnCleanSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(kCleanSignals[i], &action, nullptr);
  }
}

}  // namespace

// Empties the folder behind dir and leaves the folder itself to the caller. It also runs in the
// signal handler, so it reads entries by a raw system call into a stack buffer instead of using
// opendir, which allocates. Subfolders nested deeper than depth are not emptied.
void RemoveFolderContents(int dir, int depth) {
  char buffer[4096];
  for (int pass = 0; pass < 8; ++pass) {  // again while entries come and go
    ::lseek(dir, 0, SEEK_SET);
    bool removed = false;
    long n;
    while ((n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        struct TEntry {
          uint64_t Inode;
          int64_t Offset;
          unsigned short Length;
          unsigned char Type;
          char Name[1];
        };
        const auto* entry = reinterpret_cast<const TEntry*>(buffer + at);
        at += entry->Length;
        const char* name = entry->Name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (::unlinkat(dir, name, 0) == 0) {
          removed = true;
        } else if (depth > 0) {
          const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) {
            RemoveFolderContents(sub, depth - 1);
            ::close(sub);
            if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
          }
        }
      }
    }
    // Deleting while listing can make entries slip by, so a pass that removed something is
    // followed by another, up to 8 in total.
    if (!removed) return;
  }
}

namespace {

std::string PrivateFoldersParent() {
  std::error_code ec;
  const std::string folder = std::filesystem::temp_directory_path(ec).string();
  return ec || folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace

void RemoveFoldersOfEndedProcesses(const std::string& prefix) {
  const std::string folder = PrivateFoldersParent();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> ended;
  if (DIR* list = ::fdopendir(::dup(dir))) {
    while (const dirent* entry = ::readdir(list)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      char* end = nullptr;
      const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
      // With prefix "x-", the name "x-1234-AbCdEf" gives 1234; a name without digits, or without a
      // dash right after them, is passed over.
      if (pid <= 0 || *end != '-' || end == name.c_str() + prefix.size()) continue;
      struct stat st;
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != ::geteuid())
        continue;
      // Signal 0 tests for the process without disturbing it. ESRCH means it is gone; EPERM would
      // mean it exists under another user, so its folder stays.
      if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ended.push_back(name);
    }
    ::closedir(list);
  }
  for (const std::string& name : ended) {
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveFolderContents(sub, 16);
    ::close(sub);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
  ::close(dir);
}

TPrivateTempFolder::TPrivateTempFolder(const char* prefix) {
  static std::mutex cleaned;
  static std::set<std::string> kinds;  // the temporary folders and prefixes whose old folders are gone
  const std::string folder = PrivateFoldersParent();
  {
    std::lock_guard<std::mutex> lock(cleaned);
    if (kinds.insert(folder + "/" + prefix).second) RemoveFoldersOfEndedProcesses(prefix);
  }
  std::string pattern = folder + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof(TFolderSlot::Path)) {
    FError = "the temporary folder's name is too long";
    return;
  }
  std::call_once(gCleanHandlersInstalled, InstallCleanHandlers);
  for (TFolderSlot& slot : gFolderSlots) {
    int expected = 0;
    // The exchange lets one thread claim a free slot. State 1 keeps other threads and the signal
    // handler off it until Path is complete.
    if (slot.State.compare_exchange_strong(expected, 1)) {
      FSlot = &slot;
      break;
    }
  }
  if (!FSlot) {  // more children than slots: none is started
    FError = "too many helper programs run at once";
    return;
  }
  if (!::mkdtemp(pattern.data())) {
    FError = std::string(std::strerror(errno)) + " in " + folder;
    FSlot->State = 0;
    FSlot = nullptr;
    return;
  }
  FPath = pattern;
  std::memcpy(FSlot->Path, FPath.c_str(), FPath.size() + 1);
  FSlot->Group = 0;
  // Set last, since the handler uses Path as soon as it sees 2.
  FSlot->State = 2;
}

TPrivateTempFolder::~TPrivateTempFolder() {
  if (!FSlot) return;
  // Cleared first, so that a signal from here on cannot kill a group whose number has passed to
  // another process. State stays 2 until the folder is gone, so the handler can still finish the
  // removal.
  FSlot->Group = 0;
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
  FSlot->State = 0;
}

// Returns an empty string on success, else the error text. A name that exists already is an error
// because of O_EXCL.
std::string TPrivateTempFolder::CopyIn(int source, int64_t size, const char* name) const {
  if (FPath.empty()) return "no folder";
  const std::string target = FPath + "/" + name;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return std::strerror(errno);
  std::string error;
  off_t at = 0;
  while (at < size) {
    // sendfile reads from at and advances it, so the file position of source is neither used nor
    // moved.
    const ssize_t n = ::sendfile(out, source, &at, size_t(std::min<int64_t>(size - at, 1 << 30)));
    if (n == 0) break;  // the file has shrunk
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      break;
    }
  }
  if (::close(out) != 0 && error.empty()) error = std::strerror(errno);
  return error;
}

void TPrivateTempFolder::SetGroup(int group) {
  if (FSlot) FSlot->Group = group;
}
