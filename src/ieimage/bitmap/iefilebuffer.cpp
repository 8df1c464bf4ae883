/*
 * Backs large pixel containers with an unnamed temporary file or a memory stream, handing out
 * blocks as heap copies rather than true memory maps. AllocFile makes the stream, MapBlock copies
 * a range out of it, and UnmapBlock copies the range back if the block was mapped for writing.
 * FSize bounds the positioned reads and writes and FMapped owns the outstanding blocks, so a block
 * pointer is valid only until it is unmapped or the buffer is closed. Changes to a block reach the
 * stream only on unmapping.
 */
#include "ieimage/bitmap/iefilebuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "ieimage/core/iesetup.h"
#include "ieimage/core/ieutils.h"

// ---- TIETemporaryFileStream

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& folder, const std::string& prefix) {
  FOwns = true;
#ifdef O_TMPFILE
  FHandle = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
#endif
  // Not every file system supports O_TMPFILE; a failed open falls through to the named file below.
  if (FHandle >= 0) return;
  std::string templ = (std::filesystem::path(folder) / (prefix + "-XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp", which follows the Xs. The call replaces the Xs in place, so
  // templ then holds the real name for unlink.
  FHandle = ::mkostemps(templ.data(), 4, O_CLOEXEC);
  if (FHandle < 0) throw EFCreateError("Unable to create " + templ);
  ::unlink(templ.c_str());
  FFileName = templ;
}

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName) : FFileName(fileName) {
  FOwns = true;
  FHandle = ::open(fileName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (FHandle < 0) throw EFCreateError("Unable to create " + fileName);
  ::unlink(fileName.c_str());
}

void TIETemporaryFileStream::SetSize(int64_t newSize) {
  struct stat st{};
  if (::fstat(FHandle, &st) != 0) throw EWriteError(std::string("Temporary file: ") + std::strerror(errno));
  if (newSize > st.st_size) {
    // A block the folder's free space cannot hold is refused before any of it is written.
    struct statvfs fs{};
    // Only the growth is compared with the free space. If fstatvfs fails, the check is skipped and
    // the allocation below decides.
    if (::fstatvfs(FHandle, &fs) == 0 && fs.f_frsize > 0 &&
        uint64_t(newSize - st.st_size) > uint64_t(fs.f_bavail) * fs.f_frsize)
      throw EWriteError("Temporary file: " + std::to_string(newSize >> 20) + " MB do not fit in the free space of " +
                        "its folder (" + std::to_string((uint64_t(fs.f_bavail) * fs.f_frsize) >> 20) + " MB): " +
                        std::strerror(ENOSPC));
    // posix_fallocate returns its error code instead of setting errno. Its length cannot be 0
    // here, because newSize exceeds the current size.
    const int err = ::posix_fallocate(FHandle, 0, newSize);
    if (err != 0) throw EWriteError(std::string("Temporary file: ") + std::strerror(err));
  } else if (::ftruncate(FHandle, newSize) != 0) {
    throw EWriteError(std::string("Temporary file: ") + std::strerror(errno));
  }
}

// ---- TIEFileBuffer

TIEFileBuffer::~TIEFileBuffer() {
  try {
    Close();
  } catch (...) {
    // Pending rows cannot be written back while the buffer is destroyed; the
    // file is going away with it.
  }
}

bool TIEFileBuffer::AllocFile(const std::string& prefix, bool useFile, int64_t size) {
  Close();
  if (size < 0) return false;
  try {
    if (useFile) {
      auto stream = std::make_unique<TIETemporaryFileStream>(IEGetTempFolder(), prefix);
      // Name and descriptor must be taken before the move, which leaves stream null.
      FFileName = stream->FileName();
      FHandle = stream->Handle();
      FStream = std::move(stream);
    } else {
      FFileName.clear();
      FStream = std::make_unique<TMemoryStream>();
    }
    FStream->SetSize(size);
    FSize = size;
    return true;
  } catch (const std::exception&) {
    FStream.reset();
    FHandle = -1;
    FSize = 0;
    return false;
  }
}

void TIEFileBuffer::SetSize(int64_t size) {
  if (!FStream) return;
  FStream->SetSize(size);
  FSize = size;
}

void TIEFileBuffer::Close() {
  if (!FStream) return;
  try {
    // UnmapAll stops at the first failed write. The handler then drops the remaining blocks
    // unwritten and resets the buffer before passing the error on.
    UnmapAll();
  } catch (...) {
    FMapped.clear();
    FStream.reset();
    FHandle = -1;
    FSize = 0;
    throw;
  }
  FStream.reset();
  FHandle = -1;
  FSize = 0;
}

void TIEFileBuffer::ReadAt(uint8_t* data, int64_t position, int64_t size) {
  // Subtracting avoids the overflow that position + size could cause. With FSize 100 and size 30,
  // position 70 passes and 71 throws.
  if (position < 0 || size < 0 || position > FSize - size) throw EReadError("Temporary file read outside its size");
  if (FHandle >= 0) {
    while (size > 0) {
      // pread may return fewer bytes than asked, so the loop advances by n. A result of 0 means
      // end of file and must throw, or the loop would never end.
      const ssize_t n = ::pread(FHandle, data, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)), position);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EReadError(std::string("Temporary file read error: ") + (n < 0 ? std::strerror(errno) : "short file"));
      data += n;
      position += n;
      size -= n;
    }
  } else {
    FStream->Seek(position, soBeginning);
    FStream->ReadBuffer(data, size);
  }
}

void TIEFileBuffer::WriteAt(const uint8_t* data, int64_t position, int64_t size) {
  if (position < 0 || size < 0 || position > FSize - size) throw EWriteError("Temporary file write outside its size");
  if (FHandle >= 0) {
    while (size > 0) {
      const ssize_t n = ::pwrite(FHandle, data, static_cast<size_t>(std::min<int64_t>(size, 1 << 30)), position);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EWriteError(std::string("Temporary file write error: ") + (n < 0 ? std::strerror(errno) : "disk full"));
      data += n;
      position += n;
      size -= n;
    }
  } else {
    FStream->Seek(position, soBeginning);
    FStream->WriteBuffer(data, size);
  }
}

uint8_t* TIEFileBuffer::MapBlock(uint8_t access, int64_t position, int64_t size) {
  if (size < 0) throw EReadError("Temporary file block of negative size");
  std::unique_ptr<uint8_t[]> data;
  // A reused block still holds its old bytes. Without read access the caller must fill it before
  // it is written back.
  if (FSpare && FSpareSize == size) {
    data = std::move(FSpare);
  } else {
    data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(size, 1)));
  }
  if (FStream && (access & 1)) ReadAt(data.get(), position, size);
  uint8_t* block = data.get();
  // Moving the unique_ptr keeps the heap address, so block stays valid even when FMapped
  // reallocates.
  FMapped.push_back(TMapping{position, size, std::move(data), access});
  return block;
}

void TIEFileBuffer::UnmapBlock(uint8_t* block) {
  const int i = IndexOfMapped(block);
  if (i < 0) return;
  TMapping m = std::move(FMapped[static_cast<size_t>(i)]);
  // The entry is removed before the write, so a write that throws frees the block and it cannot be
  // unmapped again.
  FMapped.erase(FMapped.begin() + i);
  if (FStream && (m.Access & 2)) WriteAt(m.Data.get(), m.Position, m.Size);
  FSpare = std::move(m.Data);
  FSpareSize = m.Size;
}

void TIEFileBuffer::UnmapAll() {
  if (!FStream) return;
  while (!FMapped.empty()) UnmapBlock(FMapped.back().Data.get());
}

int TIEFileBuffer::IndexOfMapped(const uint8_t* block) const {
  for (size_t i = 0; i < FMapped.size(); ++i)
    if (FMapped[i].Data.get() == block) return static_cast<int>(i);
  return -1;
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& dest, int64_t position, int64_t size) {
  if (!IsAllocated() || !dest.IsAllocated()) return;
  // Pending changes must reach the source before it is read, and dest's blocks must be written
  // first or they would later overwrite the copy. Block pointers from both buffers are invalid
  // afterwards.
  UnmapAll();
  dest.UnmapAll();
  constexpr int64_t kPiece = 1 << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(kPiece, std::max<int64_t>(size, 1))));
  while (size > 0) {
    // A size of 2.5 MB is copied as 1 MB, 1 MB and 0.5 MB.
    const int64_t piece = std::min<int64_t>(size, static_cast<int64_t>(buffer.size()));
    ReadAt(buffer.data(), position, piece);
    dest.WriteAt(buffer.data(), position, piece);
    position += piece;
    size -= piece;
  }
}

// ---- names

std::string IEUniqueFileName(const std::string& prefix, const std::string& folder) {
  // Each thread has its own generator, so no lock is needed.
  static thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> dist(0, 0x7FFFFFFE);
  for (;;) {
    char digits[16];
    // Padding keeps eight digits: 255 gives 000000FF.
    std::snprintf(digits, sizeof digits, "%08X", dist(gen));
    const std::string name = (std::filesystem::path(folder) / (prefix + "-" + digits + ".tmp")).string();
    if (!IEFileExists(name)) return name;
  }
}

std::string IETempFileName() { return IEUniqueFileName("ietemp", IEGetTempFolder()); }
