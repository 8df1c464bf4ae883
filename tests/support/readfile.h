#pragma once
// The whole of a file in a few large reads (a stream read byte by byte is
// slow in the sanitizer tree, whose tests are not optimised): as a string
// or a vector of bytes, empty when the file cannot be opened.
//
//   const std::string text = ReadWholeFile(path);
//   const std::vector<uint8_t> bytes = ReadWholeFile<std::vector<uint8_t>>(path);
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

template <class Container = std::string>
Container ReadWholeFile(const std::string& path) {
  static_assert(sizeof(typename Container::value_type) == 1, "a container of bytes");
  Container bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  // Room for one byte past the size, so that the first read meets the end;
  // a file without a size (those of /proc) grows the room as it comes.
  struct stat st {};
  const bool sized = ::fstat(fileno(f), &st) == 0 && st.st_size > 0;
  bytes.resize(sized ? size_t(st.st_size) + 1 : 65536);
  size_t got = 0;
  while (const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, f)) {
    got += n;
    if (got == bytes.size()) bytes.resize(2 * got);
  }
  std::fclose(f);
  bytes.resize(got);
  return bytes;
}
