#pragma once
// How a parent that waits on a child tells one that works, or waits for the
// processor of a busy machine, from one that stands still: the children's
// processor time and run states, read from /proc. A child that is stopped,
// or sleeps without using the processor while work waits on it, stands
// still; one that runs, is ready to run or waits for the disk never does,
// however long the machine makes it wait. Used by the decoder host's client
// and by RunProcess.
//
//   TStallWatch watch(10);
//   while (waiting) { ... if (watch.StoodStill({pid})) kill it; }
#include <chrono>
#include <cstdint>
#include <vector>

// The processor time (clock ticks, all threads) and run state ('R', 'S',
// 'D', 'T', ...) of a process; false when it is not there.
struct TProcessClock {
  uint64_t Ticks = 0;
  char State = 0;
};
bool ReadProcessClock(int pid, TProcessClock& clock);

// The processes pid started that still run (its threads' children).
std::vector<int> ChildProcesses(int pid);

// The process id behind a pidfd of ours; 0 when it cannot be told.
int PidOfPidfd(int pidfd);

class TStallWatch {
public:
  // sleepSeconds: how long the processes may sleep without using the
  // processor; a stopped one stands still after stoppedSeconds.
  explicit TStallWatch(double sleepSeconds, double stoppedSeconds = 1);
  // Looks at the processes now (call it a few times a second); true when
  // they have stood still. Processes that have gone count for nothing.
  bool StoodStill(const std::vector<int>& pids);
  // Starts the watch afresh (another set of processes).
  void Reset();
  // The last verdict was a stop (SIGSTOP, a debugger), not a sleep.
  bool WasStopped() const { return FStopped; }

private:
  using TClock = std::chrono::steady_clock;
  const double FSleepSeconds, FStoppedSeconds;
  uint64_t FTicks = UINT64_MAX;
  TClock::time_point FQuietSince, FStoppedSince;
  bool FQuiet = false, FWasStopped = false, FStopped = false;
};
