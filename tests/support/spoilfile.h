#pragma once
// A file's bytes spoiled while its size and last-write time stay: what
// still shows its old content was read before.
#include <filesystem>
#include <fstream>
#include <string>

inline void SpoilKeepingStamp(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::file_time_type written = fs::last_write_time(path);
  const std::string zeros(static_cast<size_t>(fs::file_size(path)), '\0');
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  fs::last_write_time(path, written);
}
