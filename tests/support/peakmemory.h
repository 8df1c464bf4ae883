#pragma once
// The memory a piece of work takes at its peak: the work runs in a child
// process whose peak resident size is reset first, so that what the test
// process holds already does not count. The sanitizer build keeps freed
// memory in quarantine, so its figures say nothing (SanitizedBuild()).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "readfile.h"

// True in the ASan+UBSan test run.
inline bool SanitizedBuild() { return std::getenv("MORVANE_SANITIZED") != nullptr; }

// A "VmXXX:" line of /proc/self/status in bytes (0 when missing).
inline int64_t ProcStatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10) * 1024;
  return 0;
}

struct TPeakMemory {
  bool Ran = false;          // the work ended without raising or dying
  int64_t Growth = 0;        // peak resident bytes above those when the work began
  int64_t AddressGrowth = 0; // peak address space above the process's earlier peak (reserved, not used)
  double Seconds = 0;        // processor time of the work (all its threads), never the clock's
};

// Runs work in a child process; what it returns is passed back in result
// (one line of text, for example a size). With timeoutSeconds (0: never)
// the child is ended once it has used that much processor time, or, as a
// guard against a hang that uses none, after ten minutes; Ran is then false.
// prepare, when given, runs in the child before the peak is reset: what it
// starts once (libraries, their plug-ins) does not count.
inline TPeakMemory MeasurePeakMemory(const std::function<std::string()>& work, std::string* result = nullptr,
                                     unsigned timeoutSeconds = 0, const std::function<void()>& prepare = nullptr) {
  TPeakMemory peak;
  int fds[2];
  if (::pipe(fds) != 0) return peak;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return peak;
  }
  if (child == 0) {
    ::close(fds[0]);
    std::string text = "fail";
    if (timeoutSeconds > 0) {
      const rlimit noCore{0, 0}, cpu{rlim_t(timeoutSeconds), rlim_t(timeoutSeconds) + 1};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::setrlimit(RLIMIT_CPU, &cpu);  // SIGXCPU ends the child there
      ::alarm(600);
    }
    try {
      if (prepare) prepare();
    } catch (...) {
    }
    {
      std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the present size
      const int64_t before = ProcStatusBytes("VmRSS"), addressPeak = ProcStatusBytes("VmPeak");
      timespec t0, t1;
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
      try {
        const std::string out = work();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        const double seconds = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
        text = "ok " + std::to_string(ProcStatusBytes("VmHWM") - before) + " " +
               std::to_string(ProcStatusBytes("VmPeak") - addressPeak) + " " + std::to_string(seconds) + " " + out;
      } catch (...) {
      }
    }
    const ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.compare(0, 3, "ok ") != 0) return peak;
  char* end = nullptr;
  peak.Growth = std::strtoll(text.c_str() + 3, &end, 10);
  peak.AddressGrowth = std::strtoll(end, &end, 10);
  peak.Seconds = std::strtod(end, &end);
  if (result) *result = *end == ' ' ? std::string(end + 1) : std::string();
  peak.Ran = true;
  return peak;
}

// A program run as a child process and what it cost, from the kernel's
// account of the process when it ended (wait4): its own processor time and
// peak resident size, whatever the machine's load.
struct TProgramCost {
  bool Exited = false;       // ended by exit (not by a signal)
  int Status = -1;           // its exit status
  int Signal = 0;            // the signal that ended it
  double CpuSeconds = 0;     // user and system time
  int64_t PeakResident = 0;  // bytes
  std::string Errors;        // what it wrote to standard error
};

// Runs arguments[0] (a path) with the rest as its parameters in folder, with
// limits (setrlimit's resource and value, soft and hard) and environment
// ("NAME=value") added. A run still going after timeoutSeconds of processor
// time is killed (it then did not exit).
inline TProgramCost RunProgramCost(const std::vector<std::string>& arguments, const std::string& folder,
                                   const std::vector<std::pair<int, rlim_t>>& limits = {},
                                   const std::vector<std::string>& environment = {},
                                   unsigned timeoutSeconds = 60) {
  TProgramCost cost;
  const std::string errorFile = folder + "/.program-errors";
  const pid_t child = ::fork();
  if (child < 0) return cost;
  if (child == 0) {
    const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
    const rlimit cpu{timeoutSeconds, timeoutSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    for (const auto& [resource, value] : limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  cost.Exited = WIFEXITED(status);
  cost.Status = cost.Exited ? WEXITSTATUS(status) : -1;
  cost.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  cost.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost.PeakResident = int64_t(usage.ru_maxrss) * 1024;
  cost.Errors = ReadWholeFile(errorFile);
  return cost;
}

// The memory of a program and of every process it starts (the decoder
// host's server and workers): each process's peak resident size, read from
// /proc while they run, and the peak of their sum at one look. A process
// that lives between two looks, or the last instant of one, may go unseen:
// what is seen is at most what was taken, never more.
struct TTreePeak {
  bool Ran = false;          // the program started and ended by itself
  int ExitCode = -1;
  int64_t Program = 0;       // the program's own peak resident bytes
  int64_t SumOfPeaks = 0;    // the sum over its processes of each one's peak
  int64_t PeakOfSum = 0;     // the largest resident total of its processes at one look
  int Processes = 0;         // processes seen
};

// "VmHWM" and "VmRSS" of a process in bytes (false when it has gone).
inline bool ProcessMemory(int pid, int64_t& peak, int64_t& resident) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  peak = resident = -1;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) peak = std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
    if (line.compare(0, 6, "VmRSS:") == 0) resident = std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return peak >= 0 && resident >= 0;
}

// The processes below root (children, their children and so on).
inline std::vector<int> Descendants(int root) {
  std::map<int, std::vector<int>> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string text;
      std::getline(stat, text);
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) children[parent].push_back(pid);
    }
    ::closedir(proc);
  }
  std::vector<int> all{root};
  for (size_t i = 0; i < all.size(); ++i)
    for (int child : children[all[i]]) all.push_back(child);
  return all;
}

// Runs program with arguments (its output to /dev/null) and measures it
// and every process it starts, looking every millisecond.
inline TTreePeak MeasureProcessTree(const std::string& program, const std::vector<std::string>& arguments) {
  TTreePeak result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::map<int, int64_t> peaks;
  int status = 0;
  rusage usage{};
  for (;;) {
    int64_t sum = 0;
    for (int pid : Descendants(child)) {
      int64_t peak = 0, resident = 0;
      if (!ProcessMemory(pid, peak, resident)) continue;
      peaks[pid] = std::max(peaks[pid], peak);
      sum += resident;
    }
    result.PeakOfSum = std::max(result.PeakOfSum, sum);
    const pid_t ended = ::wait4(child, &status, WNOHANG, &usage);
    if (ended == child) break;
    if (ended < 0) return result;
    ::usleep(1000);
  }
  result.Ran = WIFEXITED(status);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The program's own peak is known exactly once it has ended (its last
  // instants fall between looks): the system's account of it.
  peaks[child] = std::max(peaks[child], int64_t(usage.ru_maxrss) * 1024);
  result.Program = peaks[child];
  for (const auto& [pid, peak] : peaks) result.SumOfPeaks += peak;
  result.Processes = int(peaks.size());
  return result;
}

// What a small run of program takes, the base a larger run is measured
// against: the most of its runs' sums of peaks. Its processes live a moment
// and a look can miss one of them, or a peak, and a base read low charges
// the larger run for what both take. So the small run goes again until three
// runs have seen at least `processes` processes (what the larger run had),
// at most twenty runs. A run that did not end by itself with 0 is returned
// as it is.
inline TTreePeak MeasureSmallRunBase(const std::string& program, const std::vector<std::string>& arguments,
                                     int processes) {
  TTreePeak base;
  for (int run = 0, whole = 0; run < 20 && whole < 3; ++run) {
    const TTreePeak once = MeasureProcessTree(program, arguments);
    if (!once.Ran || once.ExitCode != 0) return once;
    if (once.Processes >= processes) ++whole;
    if (once.SumOfPeaks > base.SumOfPeaks) base = once;
  }
  return base;
}
