#pragma once
// Processor time, the measure of the tests' bounds on work: a busy machine
// stretches the time on the clock, never this. It still grows on a crowded
// machine (shared caches and cores, a lower frequency), by different factors
// at different moments, so a bound never holds it to a figure of seconds:
// it holds the work to a reference run of the same kind of work, taken in
// turns with it in the same test (InterleavedCosts). Elapsed-time goals
// belong to the benchmarks.
//
//   const TCosts c = InterleavedCosts([&] { return SecondsOf([&] { Load(hostile); }); },
//                                     [&] { return SecondsOf([&] { Load(honest); }); });
//   EXPECT_LT(c.Work, 4 * c.Reference) << c;
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/processclock.h"
#include "readfile.h"

// Seconds of processor time this process has used, all its threads.
inline double ProcessorSecondsOfThisProcess() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds of processor time used by the children this process has waited
// for (and theirs that they waited for).
inline double ProcessorSecondsOfWaitedChildren() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// Seconds of processor time of this process, of the children it waited for,
// and of every process below it that still runs (the decoder host, its
// workers) with the children each of them waited for: the work of a window
// and the processes it starts, whoever waits for them.
inline double ProcessorSecondsOfTree() {
  double seconds = ProcessorSecondsOfThisProcess() + ProcessorSecondsOfWaitedChildren();
  const double tick = double(::sysconf(_SC_CLK_TCK));
  std::vector<int> below = ChildProcesses(::getpid());
  std::set<int> seen;
  while (!below.empty()) {
    const int pid = below.back();
    below.pop_back();
    if (!seen.insert(pid).second) continue;
    // utime, stime, cutime and cstime: fields 14 to 17 of its stat line,
    // the 12th to 15th after the name's closing parenthesis.
    const std::string line = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 0; i < 15 && fields >> field; ++i)
      if (i >= 11) seconds += std::strtod(field.c_str(), nullptr) / tick;
    for (int child : ChildProcesses(pid)) below.push_back(child);
  }
  return seconds;
}

// The processor time work takes in this process and in the children it
// waits for.
inline double SecondsOf(const std::function<void()>& work) {
  const double before = ProcessorSecondsOfThisProcess() + ProcessorSecondsOfWaitedChildren();
  work();
  return ProcessorSecondsOfThisProcess() + ProcessorSecondsOfWaitedChildren() - before;
}

// The least processor time of each of two pieces of work run in turns
// (reference, work, reference, work, ...), rounds times each: both meet the
// machine as it is at that moment, and the least of each leaves out a run
// that another process's burst stretched. A crowded machine (beside
// `stress-ng --cpu` at twice the cores) moves their ratio by well under
// half, where the faults the bounds catch move it tens of times.
struct TCosts {
  double Work = 0, Reference = 0;  // seconds
};
inline std::ostream& operator<<(std::ostream& out, const TCosts& c) {
  return out << "the work took " << c.Work << " s of processor time, its reference " << c.Reference << " s";
}
inline TCosts InterleavedCosts(const std::function<double()>& work, const std::function<double()>& reference,
                               int rounds = 3) {
  TCosts least{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  for (int i = 0; i < rounds; ++i) {
    least.Reference = std::min(least.Reference, reference());
    least.Work = std::min(least.Work, work());
  }
  return least;
}
