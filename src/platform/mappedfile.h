#pragma once
// A file's bytes mapped read-only, for readers that walk a large file out of
// order (a quarter turn reads every row for each row it writes) and would
// otherwise copy it whole into fresh memory first.
//
// A file that shrinks while it is mapped would end the process (SIGBUS on the
// first page past its new end). Here such a page is replaced by zeros
// instead, and the mapping remembers it: a reader checks Cut() once it has
// read what it needs, and treats the bytes as unreliable when it is set.
#include <atomic>
#include <cstddef>
#include <cstdint>

class TMappedFile {
public:
  // Maps length bytes of the open file descriptor from its start; Data() is
  // nullptr when the system refuses (the descriptor is not a regular file, or
  // the file holds fewer bytes, or no slot for a guarded mapping is left).
  TMappedFile(int handle, int64_t length);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  const uint8_t* Data() const { return FData; }
  int64_t Length() const { return FLength; }
  // Whether a page of the file went missing while mapped (read as zeros).
  bool Cut() const;

private:
  uint8_t* FData = nullptr;
  int64_t FLength = 0;
  size_t FMapped = 0;  // bytes mapped: the length rounded up to whole pages
  int FSlot = -1;
};
