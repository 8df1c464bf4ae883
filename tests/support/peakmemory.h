#pragma once
// The memory a piece of work takes at its peak: the work runs in a child
// process whose peak resident size is reset first, so that what the test
// process holds already does not count. The sanitizer build keeps freed
// memory in quarantine, so its figures say nothing (SanitizedBuild()).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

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
