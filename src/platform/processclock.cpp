/*
 * Turns the text of /proc files into processor time, run states, child ids and pidfd owners, and
 * judges from them whether a set of processes has stood still. Each look of the watch sums the
 * ticks of the processes it can read and compares the sum with that of the look before. Its
 * verdict therefore rests on state kept between calls, and a new set of processes needs a reset
 * first.
 */
#include "platform/processclock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole of a small /proc file; empty when it cannot be read.
std::string ReadProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 20)) text.append(buffer, size_t(n));
  ::close(fd);
  return text;
}

}  // namespace

bool ReadProcessClock(int pid, TProcessClock& clock) {
  if (pid <= 0) return false;
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid ..." where the name may hold anything: the fields
  // follow the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  clock.State = stat[close + 2];
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt utime stime (fields 4 to 15).
  const char* p = stat.c_str() + close + 3;
  // fields[0] is field 4 of the line (ppid), so fields[10] and fields[11] are fields 14 and 15,
  // utime and stime.
  unsigned long long fields[12] = {};
  for (unsigned long long& field : fields) {
    char* end = nullptr;
    // A tpgid of -1 parses too: strtoull accepts the sign and wraps the value, which goes unused.
    field = std::strtoull(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  clock.Ticks = fields[10] + fields[11];
  return true;
}

std::vector<int> ChildProcesses(int pid) {
  std::vector<int> children;
  if (pid <= 0) return children;
  // Each thread lists the children it started itself.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A thread that ended since readdir gives an empty text, and so no children.
    const std::string list = ReadProcFile(tasks + entry->d_name + "/children");
    const char* p = list.c_str();
    for (;;) {
      char* end = nullptr;
      const long child = std::strtol(p, &end, 10);
      if (end == p) break;
      if (child > 0) children.push_back(int(child));
      p = end;
    }
  }
  ::closedir(dir);
  return children;
}

int PidOfPidfd(int pidfd) {
  if (pidfd < 0) return 0;
  const std::string info = ReadProcFile("/proc/self/fdinfo/" + std::to_string(pidfd));
  const size_t at = info.find("\nPid:");
  // A negative Pid, as for a process already reaped, becomes 0.
  return at == std::string::npos ? 0 : std::max(0, std::atoi(info.c_str() + at + 5));
}

TStallWatch::TStallWatch(double sleepSeconds, double stoppedSeconds)
    : FSleepSeconds(sleepSeconds), FStoppedSeconds(stoppedSeconds) {}

void TStallWatch::Reset() {
  // No real sum reaches this value, so the next look counts as movement and only sets the
  // baseline.
  FTicks = UINT64_MAX;
  FQuiet = FWasStopped = FStopped = false;
}

bool TStallWatch::StoodStill(const std::vector<int>& pids) {
  uint64_t ticks = 0;
  bool busy = false, stopped = false, any = false;
  for (int pid : pids) {
    TProcessClock clock;
    if (!ReadProcessClock(pid, clock) || clock.State == 'Z' || clock.State == 'X') continue;
    any = true;
    ticks += clock.Ticks;
    if (clock.State == 'T' || clock.State == 't') stopped = true;
    else if (clock.State != 'S' && clock.State != 'I') busy = true;  // running, ready, or waiting for the disk
  }
  const TClock::time_point now = TClock::now();
  // Unequal rather than greater: the sum falls when a process with ticks leaves the set, and that
  // restarts the wait too.
  const bool moved = ticks != FTicks;
  FTicks = ticks;
  if (!any || moved || busy) {
    FQuiet = FWasStopped = false;
    return false;
  }
  if (!FQuiet) {
    FQuiet = true;
    FQuietSince = now;
  }
  if (stopped && !FWasStopped) FStoppedSince = now;
  FWasStopped = stopped;
  const double quiet = std::chrono::duration<double>(now - FQuietSince).count();
  const double halted = stopped ? std::chrono::duration<double>(now - FStoppedSince).count() : 0;
  FStopped = stopped && halted >= FStoppedSeconds;
  // With limits of 10 and 1 seconds, a sleeper is reported 10 seconds after its first quiet look,
  // a stopped process after 1.
  return FStopped || quiet >= FSleepSeconds;
}
