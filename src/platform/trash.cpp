/*
 * Moves a file into the desktop trash in the freedesktop.org layout, where files/ holds the file
 * and info/ a note of its old path and deletion time. A rename cannot cross file systems, so
 * MoveToTrash compares device numbers and picks the home trash or one on the file's own volume. It
 * then creates the info file under a free name, and only after that renames the file. HomeTrashFor
 * gives the home trash folder, without moving anything, when the file could go there.
 */
#include "platform/trash.h"

#include "platform/desktopfiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// $XDG_DATA_HOME, else ~/.local/share ("" when there is no home folder).
std::string TrashDataHome() {
  const char* value = std::getenv("XDG_DATA_HOME");
  if (value && value[0] == '/') return value;
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') home = env;
  if (home.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.local/share";
}

// The device of path, or of the nearest folder above it that exists.
bool DeviceOfNearest(const fs::path& path, dev_t& device) {
  // The trash folder may not exist yet; the nearest folder above shows on which file system it
  // would be made. The root is its own parent, which ends the loop.
  for (fs::path p = path;; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (p == p.parent_path()) return false;
  }
}

// Makes the missing folders of path, each with mode 0700; true when path is
// a folder then.
bool MakeTrashFolders(const fs::path& path) {
  fs::path made;
  for (const fs::path& part : path) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder of the user's own (made when missing): a real folder, no link,
// owned by uid.
bool OwnTrashFolder(const fs::path& path, uid_t uid) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat sees a link as a link, so one that points to a folder is refused.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// The top folder of the volume that holds folder (a canonical path).
fs::path VolumeTop(fs::path folder, dev_t device) {
  // Climbs while the parent is on the same device: with a volume mounted at /media/usb,
  // /media/usb/a/b ends at /media/usb.
  while (folder != folder.parent_path()) {
    struct stat st {};
    if (::stat(folder.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
    folder = folder.parent_path();
  }
  return folder;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "photo.jpg", "photo.2.jpg", "photo.3.jpg", ...
std::string TrashCandidate(const std::string& name, int number) {
  if (number == 1) return name;
  const size_t dot = name.rfind('.');
  // A dot in front is no extension: ".profile" becomes ".profile.2", while "a.tar.gz" becomes
  // "a.tar.2.gz".
  const bool extension = dot != std::string::npos && dot > 0;
  return (extension ? name.substr(0, dot) : name) + "." + std::to_string(number) + (extension ? name.substr(dot) : "");
}

bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Renames from to to unless to exists (EEXIST then).
int RenameIntoTrash(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two mean that the flag is not supported; EEXIST and the rest go to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the name is reserved by our info file.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string VolumeTrashFolder(const std::string& topdir, uid_t uid) {
  const fs::path top(topdir);
  const fs::path shared = top / ".Trash";
  struct stat st {};
  // The administrator's folder counts only as a real, sticky folder.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      OwnTrashFolder(shared / std::to_string(uid), uid))
    return (shared / std::to_string(uid)).string() + "/";
  // For user 1000 on /media/usb this is /media/usb/.Trash-1000/, used when the shared folder is
  // missing or unfit.
  const fs::path own = top / (".Trash-" + std::to_string(uid));
  return OwnTrashFolder(own, uid) ? own.string() + "/" : std::string();
}

TTrashOutcome MoveToTrash(const std::string& path) {
  TTrashOutcome outcome;
  const auto fail = [&outcome](TTrashFailure failure, int error) {
    outcome.Failure = failure;
    outcome.Reason = error ? std::strerror(error) : "";
    return outcome;
  };
  // lstat, so a link is trashed itself and not the file it points to.
  struct stat file {};
  if (path.empty() || ::lstat(path.c_str(), &file) != 0) return fail(TTrashFailure::NotFound, errno);
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  // Only the parent is resolved, which keeps a link in the last part as it is. A path ending in a
  // slash has no last part and fails below.
  const fs::path folder = fs::canonical(absolute.parent_path(), ec);
  if (ec || absolute.filename().empty()) return fail(TTrashFailure::NotFound, ENOENT);
  const fs::path where = folder / absolute.filename();

  // The home trash for the home volume, the volume's own elsewhere.
  std::string infoPath;
  const std::string dataHome = TrashDataHome();
  dev_t homeDevice = 0;
  if (!dataHome.empty() && DeviceOfNearest(fs::path(dataHome) / "Trash", homeDevice) && homeDevice == file.st_dev) {
    if (!MakeTrashFolders(fs::path(dataHome) / "Trash")) return fail(TTrashFailure::NoTrash, errno);
    outcome.TrashFolder = dataHome + "/Trash/";
    // The home trash notes the full path, a volume's trash the path from its top folder, so the
    // volume can be mounted elsewhere.
    infoPath = where.string();
  } else {
    const fs::path top = VolumeTop(folder, file.st_dev);
    // Cleared so that an old error is not reported as the reason; if it is still 0 afterwards,
    // EACCES stands in.
    errno = 0;
    outcome.TrashFolder = VolumeTrashFolder(top.string(), ::getuid());
    if (outcome.TrashFolder.empty()) return fail(TTrashFailure::NoTrash, errno ? errno : EACCES);
    infoPath = where.lexically_relative(top).string();
  }
  for (const char* part : {"files", "info"})
    if (!MakeTrashFolders(outcome.TrashFolder + part)) return fail(TTrashFailure::NoTrash, errno);

  const std::string info =
      "[Trash Info]\nPath=" + PercentEncodedPath(infoPath) + "\nDeletionDate=" + DeletionDate() + "\n";
  const std::string name = absolute.filename().string();
  for (int number = 1; number < 100000; ++number) {
    const std::string candidate = TrashCandidate(name, number);
    const std::string infoFile = outcome.TrashFolder + "info/" + candidate + ".trashinfo";
    // The info file reserves the name before the file moves.
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Another trashed file has this name: if "photo.jpg" is taken, "photo.2.jpg" is tried next.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(TTrashFailure::NoTrash, errno);
    const bool written = WriteAllTo(fd, info);
    const int writeError = errno;
    // Some file systems report a failed write only at close, so that counts as a failure too,
    // given as EIO.
    if (::close(fd) != 0 || !written) {
      ::unlink(infoFile.c_str());
      return fail(TTrashFailure::NoTrash, written ? EIO : writeError);
    }
    const int error = RenameIntoTrash(path, outcome.TrashFolder + "files/" + candidate);
    if (error == 0) {
      outcome.TrashedName = candidate;
      return outcome;
    }
    ::unlink(infoFile.c_str());
    // EEXIST means a file in files/ without its info file; the next number is tried. Other errors
    // end the attempt, with the info file already removed.
    if (error != EEXIST) return fail(TTrashFailure::NotMoved, error);
  }
  return fail(TTrashFailure::NotMoved, EEXIST);
}

// Gives the folder only for a regular file that shares a device with both the HOME folder and the
// trash, and makes files and info when missing. In any other case the result is empty.
std::string HomeTrashFor(const std::string& path) {
  struct stat file {};
  if (path.empty() || ::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return {};
  const std::string dataHome = TrashDataHome();
  const char* home = std::getenv("HOME");
  struct stat homeFolder {};
  dev_t trashDevice = 0;
  if (dataHome.empty() || !home || ::stat(home, &homeFolder) != 0 || homeFolder.st_dev != file.st_dev ||
      !DeviceOfNearest(fs::path(dataHome) / "Trash", trashDevice) || trashDevice != file.st_dev)
    return {};
  for (const char* part : {"files", "info"})
    if (!MakeTrashFolders(fs::path(dataHome) / "Trash" / part)) return {};
  return dataHome + "/Trash/";
}
