#pragma once
// The temporary-file backing store of large pixel containers: blocks of the
// file (one pixel row each) are copied into memory when mapped and written
// back when unmapped. The same protocol can run over an in-memory stream.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

// A read-write file that nobody else can open and that vanishes when closed:
// it has no name in the folder from the moment it exists.
class TIETemporaryFileStream : public THandleStream {
public:
  // An anonymous file in folder (O_TMPFILE, else mkstemp with the prefix, then
  // unlink). Raises EFCreateError "Unable to create <folder>/<prefix>...".
  TIETemporaryFileStream(const std::string& folder, const std::string& prefix);
  // Creates fileName exclusively (fails when it exists) and removes its name at
  // once. Raises EFCreateError "Unable to create " + fileName.
  explicit TIETemporaryFileStream(const std::string& fileName);
  // Growing reserves the disk space (a full disk fails here, not later).
  void SetSize(int64_t newSize) override;
  // The name the file had while it was being made (empty for O_TMPFILE).
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

class TIEFileBuffer {
public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  bool IsAllocated() const { return FStream != nullptr; }
  // A new backing stream of size bytes: a temporary file in the temporary
  // folder (useFile) or memory. False on any failure (no file, no space).
  bool AllocFile(const std::string& prefix, bool useFile, int64_t size);
  void SetSize(int64_t size);
  int64_t GetSize() const { return FSize; }
  // Unmaps every block (writing back), then drops the stream and its file.
  void Close();
  // A block of size bytes at position; filled from the stream when access has
  // read (1). Raises EReadError when the stream does not hold those bytes.
  uint8_t* MapBlock(uint8_t access, int64_t position, int64_t size);
  // Writes the block back when its access has write (2), then frees it.
  // Raises EWriteError on a short write.
  void UnmapBlock(uint8_t* block);
  void UnmapAll();  // newest first
  int IndexOfMapped(const uint8_t* block) const;
  // Copies size bytes at position to dest's stream at the same position, in
  // 1 MB pieces. Nothing unless both are allocated.
  void CopyTo(TIEFileBuffer& dest, int64_t position, int64_t size);
  const std::string& FileName() const { return FFileName; }
  bool IsFile() const { return FHandle >= 0; }

private:
  void ReadAt(uint8_t* data, int64_t position, int64_t size);
  void WriteAt(const uint8_t* data, int64_t position, int64_t size);

  struct TMapping {
    int64_t Position;
    int64_t Size;
    std::unique_ptr<uint8_t[]> Data;
    uint8_t Access;
  };
  std::unique_ptr<TStream> FStream;
  int FHandle = -1;  // the file's descriptor (file variant), for positioned I/O
  int64_t FSize = 0;
  std::string FFileName;
  std::vector<TMapping> FMapped;
  // The last freed block, reused by the next mapping of the same size, so that
  // a row-by-row pass allocates once.
  std::unique_ptr<uint8_t[]> FSpare;
  int64_t FSpareSize = 0;
};

// A file name in folder that names no existing file: prefix-XXXXXXXX.tmp with
// eight random hexadecimal digits. Only a name: create it with O_EXCL.
std::string IEUniqueFileName(const std::string& prefix, const std::string& folder);
// IEUniqueFileName("ietemp", the temporary folder).
std::string IETempFileName();
