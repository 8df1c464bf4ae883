/*
 * Moves bytes between memory, descriptors and files. Read and Write may stop short; ReadBuffer and
 * WriteBuffer loop over them and turn a shortfall into an exception, and the copying and loading
 * code is built on those two. Descriptor transfers go through Transfer, which notes the errno of a
 * failure in a per-thread variable. To replace a file, TAtomicFileStream collects the bytes in a
 * temporary file, and only Commit gives them the target's name, so callers must write everything
 * first and then call Commit.
 */
#include "stream.h"

#include "filehandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

// Measures by seeking to the end and back, so the position moves for a moment and the stream has
// to be seekable.
int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.Position(0);
    count = source.Size();
  }
  const int64_t total = count;
  // Holds 1 byte to 1 MiB: a copy of 2.5 MiB runs in pieces of 1, 1 and 0.5 MiB.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 20)));
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// ---- memory streams

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Seek lets the position go past the end, so FSize - FPosition has to be kept from going
  // negative.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, int origin) {
  switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FSize + offset; break;
    default: break;
  }
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

TMemoryStream::TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) { Sync(); }

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  // A write past the end fills the gap with zeros: 3 bytes at position 10 of a 4-byte stream make
  // it 13 long, with bytes 4 to 9 zero.
  if (end > static_cast<int64_t>(FData.size())) {
    // At least doubling the capacity keeps many small writes from copying the block each time.
    if (end > static_cast<int64_t>(FData.capacity()))
      FData.reserve(std::max<size_t>(static_cast<size_t>(end), FData.capacity() * 2));
    FData.resize(static_cast<size_t>(end));
    // The resize may have moved the block, so FMemory and FSize must be set again before use.
    Sync();
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  Sync();
  if (FPosition > FSize) FPosition = FSize;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  std::vector<uint8_t> out = std::move(FData);
  FData.clear();
  FPosition = 0;
  Sync();
  return out;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.Position(0);
  const int64_t size = s.Size();
  SetSize(size);
  if (size > 0) s.ReadBuffer(FData.data(), size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // ReadFileBytes raises before the assignment, so a failed load leaves the old content as it was.
  FData = ReadFileBytes(fileName);
  FPosition = 0;
  Sync();
}

void TMemoryStream::SaveToStream(TStream& s) {
  if (FSize > 0) s.WriteBuffer(FData.data(), FSize);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  WriteFileBytesAtomic(fileName, FData.data(), FData.size());
}

// ---- handle streams

namespace {

thread_local int gStreamSystemError = 0;

// Keeps errno as the reason of a failure and gives it back.
int Remember(int error) {
  gStreamSystemError = error;
  return error;
}

// count bytes moved by calls of io(done, bytes) of up to 1 GiB each, each
// giving what it moved or -1 with errno: until all are moved, a call moves
// none, or one fails (its reason kept) other than for a signal. The bytes moved.
template <class Io> int64_t Transfer(int64_t count, const Io& io) {
  int64_t done = 0;
  while (done < count) {
    // Linux moves at most just under 2 GiB per call, so larger counts need pieces anyway; 2.5 GiB
    // takes at least three.
    const ssize_t n = io(done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Remember(errno);
    // A failure after some bytes gives the short count, never -1; the reason is in
    // StreamSystemError.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

int StreamSystemError() { return gStreamSystemError; }
void ClearStreamSystemError() { gStreamSystemError = 0; }

THandleStream::~THandleStream() {
  if (FOwns && FHandle >= 0) ::close(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  return Transfer(count, [&](int64_t done, size_t bytes) { return ::read(FHandle, p + done, bytes); });
}

bool THandleStream::IsRegularFile() const {
  struct stat st {};
  return FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode);
}

int64_t THandleStream::ReadAt(int64_t position, void* buffer, int64_t count) const {
  auto* p = static_cast<uint8_t*>(buffer);
  return Transfer(count, [&](int64_t done, size_t bytes) {
    return ::pread(FHandle, p + done, bytes, static_cast<off_t>(position + done));
  });
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  return Transfer(count, [&](int64_t done, size_t bytes) { return ::write(FHandle, p + done, bytes); });
}

int64_t THandleStream::Seek(int64_t offset, int origin) {
  const int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EWriteError(std::string("Stream write error: ") + std::strerror(Remember(errno)));
  // ftruncate leaves the offset alone; a later write from beyond the new end would leave a gap of
  // zeros.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  FOwns = true;
  const bool create = mode == fmCreate;
  FHandle = create ? IEWideFileCreate(fileName) : IEWideFileOpen(fileName, mode);
  if (FHandle >= 0) return;
  const std::string reason = std::strerror(errno);
  if (create) throw EFCreateError("Cannot create file \"" + IEExpandFileName(fileName) + "\". " + reason);
  throw EFOpenError("Cannot open file \"" + IEExpandFileName(fileName) + "\". " + reason);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  const int64_t size = f.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (size > 0) f.ReadBuffer(bytes.data(), size);
  return bytes;
}

namespace {

std::string CreateError(const std::string& fileName, int error) {
  return "Cannot create file \"" + IEExpandFileName(fileName) + "\". " + std::strerror(Remember(error));
}

// Six random letters and digits, as mkstemp makes them.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string suffix(6, 'X');
  for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
  return suffix;
}

// Gives an anonymous file a name: through /proc, else directly (which needs
// privileges). False, with errno set, when neither works.
bool LinkAnonymous(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // ENOENT is taken as a missing /proc. Other errors go back in errno, where Commit tells a taken
  // name (EEXIST) from a real failure.
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

int ReplaceDenied(const std::string& fileName) {
  if (::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  const int error = errno;
  // A missing file (ENOENT) gives 0, so new files pass.
  return error == EACCES || error == EPERM || error == EROFS ? error : 0;
}

std::string ReplaceRefusal(const std::string& fileName) {
  const int denied = ReplaceDenied(fileName);
  return denied ? CreateError(fileName, denied) : std::string();
}

TAtomicFileStream::TAtomicFileStream(const std::string& fileName) : FFileName(fileName) {
  if (const std::string refusal = ReplaceRefusal(fileName); !refusal.empty()) throw EFCreateError(refusal);
  namespace fs = std::filesystem;
  const fs::path target(fileName);
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  FOwns = true;
#ifdef O_TMPFILE
  // Mode 0600 keeps the unfinished bytes from other users until Commit sets the final mode. A file
  // system without O_TMPFILE fails here, and the named form below is used.
  FHandle = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  FAnonymous = FHandle >= 0;
#endif
  if (FAnonymous) return;
  std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen suffix over the Xs, so name is the real file name afterwards.
  FHandle = ::mkostemp(name.data(), O_CLOEXEC);
  if (FHandle < 0) throw EFCreateError(CreateError(fileName, errno));
  FTempName = name;
}

TAtomicFileStream::~TAtomicFileStream() {
  // After Commit the name is empty. An uncommitted anonymous file vanishes when the base class
  // closes its handle.
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

// Sets the mode, then gives the file its name by a link or a rename. If it raises, FCommitted
// stays false and the destructor removes a named temporary file.
void TAtomicFileStream::Commit() {
  if (FCommitted) return;
  struct stat st{};
  const bool replaces = ::stat(FFileName.c_str(), &st) == 0;
  if (replaces) {
    // fsync gives EINVAL for files that cannot be synced, which is no reason to give up.
    if (::fsync(FHandle) != 0 && errno != EINVAL)
      throw EWriteError(std::string("Stream write error: ") + std::strerror(Remember(errno)));
    FSynced = true;
  }
  // The umask can only be read by setting it, so it is set back at once; 022 gives a new file mode
  // 0644.
  mode_t mode = 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }();
  if (replaces) mode = st.st_mode & 07777;
  ::fchmod(FHandle, mode);
  if (FAnonymous) {
    // A new file is linked in under its name; one that exists gets a hidden
    // name linked first, which then replaces it in one step.
    if (!replaces && LinkAnonymous(FHandle, FFileName)) {
      FCommitted = true;
      return;
    }
    // EEXIST means that the target appeared after the stat above; the code then goes on to replace
    // it.
    if (!replaces && errno != EEXIST) throw EFCreateError(CreateError(FFileName, errno));
    namespace fs = std::filesystem;
    const fs::path target(FFileName);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // linkat cannot overwrite, hence the detour over a free name. FTempName is set as soon as the
    // link exists, so the destructor can remove it.
    for (int attempt = 0; FTempName.empty(); ++attempt) {
      const std::string name = (dir / ("." + target.filename().string() + "." + RandomSuffix())).string();
      if (LinkAnonymous(FHandle, name)) FTempName = name;
      else if (errno != EEXIST || attempt > 100) throw EFCreateError(CreateError(FFileName, errno));
    }
  }
  if (::rename(FTempName.c_str(), FFileName.c_str()) != 0) throw EFCreateError(CreateError(FFileName, errno));
  FTempName.clear();
  FCommitted = true;
}

// If a write fails, the exception destroys out uncommitted and the target keeps its old content.
void WriteFileBytesAtomic(const std::string& fileName, const void* data, size_t size) {
  TAtomicFileStream out(fileName);
  out.WriteBuffer(data, static_cast<int64_t>(size));
  out.Commit();
}
