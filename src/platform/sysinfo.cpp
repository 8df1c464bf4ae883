/*
 * Answers questions about memory and folders from system calls, /proc and the environment. The
 * memory figures start from the whole machine and are then lowered to the cgroup limit, with -1
 * from the helpers meaning that a value is unknown or unlimited. The folder of the data files is
 * derived from that of the program.
 */
#include "platform/sysinfo.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The cgroup v2 memory limit of this process ("max" or absent: none).
int64_t CgroupValue(const char* file) {
  std::ifstream self("/proc/self/cgroup");
  std::string line, path;
  // A line "0::/user.slice/app" gives the path "/user.slice/app"; lines with other numbers belong
  // to cgroup v1.
  while (std::getline(self, line))
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  if (path.empty()) return -1;
  std::ifstream in("/sys/fs/cgroup" + path + "/" + file);
  std::string text;
  if (!(in >> text) || text == "max") return -1;
  try {
    return std::stoll(text);
  } catch (...) {
    return -1;
  }
}

int64_t MemInfoKb(const std::string& key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  int64_t kb = 0;
  std::string unit;
  // Each line is read as name, number and the rest: "MemAvailable: 2048 kB" gives 2097152 bytes.
  while (in >> name >> kb) {
    std::getline(in, unit);
    if (name == key + ":") return kb * 1024;
  }
  return -1;
}

}  // namespace

int64_t SysTotalMemory() {
  struct sysinfo si{};
  int64_t total = ::sysinfo(&si) == 0 ? static_cast<int64_t>(si.totalram) * si.mem_unit : 0;
  const int64_t limit = CgroupValue("memory.max");
  if (limit > 0 && (total == 0 || limit < total)) total = limit;
  return total;
}

int64_t SysAvailableMemory() {
  int64_t avail = MemInfoKb("MemAvailable");
  if (avail < 0) {
    struct sysinfo si{};
    avail = ::sysinfo(&si) == 0 ? static_cast<int64_t>(si.freeram) * si.mem_unit : 0;
  }
  const int64_t limit = CgroupValue("memory.max");
  if (limit > 0) {
    const int64_t used = CgroupValue("memory.current");
    // With a limit of 1000 and 400 used, 600 are left; an unknown usage counts as nothing left.
    const int64_t left = used >= 0 && used < limit ? limit - used : 0;
    if (left < avail) avail = left;
  }
  return avail;
}

std::string SysTempFolder() {
  const char* env = std::getenv("TMPDIR");
  struct stat st{};
  if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) return env;
  return "/tmp";
}

std::string SysDataFolder() {
  // Worked out once, on the first call.
  static const std::string folder = [] {
    const std::string program = SysProgramFolder();
    std::error_code ec;
    if (program.empty() || std::filesystem::is_directory(program + "data", ec)) return program + "data/";
    return (std::filesystem::path(program) / MORVANE_DATA_FROM_PROGRAM).lexically_normal().string();
  }();
  return folder;
}

std::string SysProgramFolder() {
  char path[4096];
  // readlink adds no closing null, so the string is built from the length n.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}
