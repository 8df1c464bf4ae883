/*
 * Wraps the POSIX open call behind a numeric access mode, and shapes path strings without needing
 * the named file to exist.
 */
#include "filehandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

int IEWideFileCreate(const std::string& fileName) {
  return ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int IEWideFileOpen(const std::string& fileName, uint16_t mode) {
  int flags;
  switch (mode & 3) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: errno = EINVAL; return IEInvalidHandle;
  }
  // The sharing bits are checked before the open: 0x42 passes as read and write, 0x52 is refused.
  if ((mode & 0xF0) > 0x40) {
    errno = EINVAL;
    return IEInvalidHandle;
  }
  const int fd = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return IEInvalidHandle;
  // A folder opens read-only on Linux; it is not a file.
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may itself change errno.
    errno = EISDIR;
    return IEInvalidHandle;
  }
  return fd;
}

std::string IEExpandFileName(const std::string& fileName) {
  std::error_code ec;
  auto p = std::filesystem::absolute(fileName, ec);
  // "/a/b/../c" becomes "/a/c"; symbolic links are not resolved.
  return ec ? fileName : p.lexically_normal().string();
}

std::string IEIncludeTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}
