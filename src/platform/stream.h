#pragma once
// Byte streams: the abstract stream every reader and writer works on, and the
// plain memory and file-descriptor streams below it.
#include <cstdint>
#include <string>
#include <vector>

#include "exception.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  // Transfer up to count bytes; the result is the count transferred (0 at end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Standard origins: soEnd adds offset to the size. Returns the new position.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, soCurrent); }
  void Position(int64_t p) { Seek(p, soBeginning); }
  int64_t Size() { return GetSize(); }
  void Size(int64_t s) { SetSize(s); }

  // Exact transfers: raise EReadError / EWriteError when short.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (0 = the whole source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);

  // Little-endian helpers for the library's binary forms.
  template <class T> T ReadValue() { T v{}; ReadBuffer(&v, sizeof v); return v; }
  template <class T> void WriteValue(const T& v) { WriteBuffer(&v, sizeof v); }
};

// Memory stream over a block the stream does not own.
class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t GetSize() override { return FSize; }
  const uint8_t* Memory() const { return FMemory; }

protected:
  void SetPointer(uint8_t* p, int64_t size) { FMemory = p; FSize = size; }
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// Growable memory stream that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes);
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t newSize) override;
  void Clear() { SetSize(0); FPosition = 0; }
  uint8_t* Memory() { return FMemory; }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  std::vector<uint8_t> TakeBytes();
  void LoadFromStream(TStream& s);
  void LoadFromFile(const std::string& fileName);
  void SaveToStream(TStream& s);
  void SaveToFile(const std::string& fileName);

private:
  void Sync() { SetPointer(FData.data(), static_cast<int64_t>(FData.size())); }
  std::vector<uint8_t> FData;
};

// Stream over a POSIX file descriptor. Owns it when ownsHandle is set.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle, bool ownsHandle = false) : FHandle(handle), FOwns(ownsHandle) {}
  ~THandleStream() override;
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return FHandle; }
  // Whether the handle is a regular file, which ReadAt reads anywhere.
  bool IsRegularFile() const;
  // Up to count bytes from position, the stream's position kept: several
  // threads may read at once. Fewer at the end of the file or on a failure.
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) const;

protected:
  THandleStream() = default;
  int FHandle = -1;
  bool FOwns = false;
};

// File open modes: the low two bits select the access, fmCreate creates or truncates.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

// File stream by UTF-8 name: fmCreate creates or truncates, any other mode opens
// by the access and sharing bits (an invalid mode fails without touching the
// file). Raises EFCreateError / EFOpenError with the messages
// "Cannot create file "%s". %s" and "Cannot open file "%s". %s".
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& fileName, uint16_t mode);
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

// Writes a new version of a file: the bytes go to a temporary file in the
// target's folder, which Commit puts in place of the target (keeping an
// existing target's permissions). The temporary file has no name while it is
// written (O_TMPFILE), so a crash or a kill leaves nothing behind; where the
// file system lacks that, it is a hidden ".name.XXXXXX" beside the target.
// Destroyed without Commit, the temporary file goes and the target was never
// touched. Raises EFCreateError when the target may not be replaced
// (ReplaceDenied), the temporary file cannot be made or Commit cannot put it
// in place.
// Why an existing file may not be replaced: the errno (EACCES, EPERM, EROFS)
// when the file's own permissions forbid writing it, 0 when they allow it or
// there is none. A save writes beside the file and renames, which the folder
// allows even where the file is read-only or another user's; as with cp, the
// file's permissions decide.
int ReplaceDenied(const std::string& fileName);
// The same as the error a save raises: "Cannot create file ...", or "".
std::string ReplaceRefusal(const std::string& fileName);

class TAtomicFileStream : public THandleStream {
public:
  explicit TAtomicFileStream(const std::string& fileName);
  ~TAtomicFileStream() override;
  // Puts the file in place. Only when it replaces an existing file are its
  // bytes flushed to disk first (EWriteError when that fails): a crash may
  // then lose the new file only, never leave the old one damaged.
  void Commit();
  const std::string& FileName() const { return FFileName; }
  // Whether the temporary file has no name, and whether Commit flushed it.
  bool Anonymous() const { return FAnonymous; }
  bool Synced() const { return FSynced; }

private:
  std::string FFileName;
  std::string FTempName;  // the named form's file; empty once committed
  bool FAnonymous = false;
  bool FCommitted = false;
  bool FSynced = false;
};

// The system's reason (an errno value) for the last failed transfer, size
// change, flush or replacement of a file stream on this thread, so that a
// failure can name it (no space left, permission denied); 0 when none failed
// since the last ClearStreamSystemError.
int StreamSystemError();
void ClearStreamSystemError();

// Reads a whole file into memory; raises EFOpenError / EReadError.
std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
// Writes bytes to a file through a temporary file in the same folder that is
// renamed over the target only when everything was written.
void WriteFileBytesAtomic(const std::string& fileName, const void* data, size_t size);
