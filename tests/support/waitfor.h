#pragma once
// A wait for what other threads and processes do (a child that writes, a
// process that ends, a worker that gets busy), bounded by the processor time
// they spend (this process and every process below it) rather than by the
// clock: a loaded machine only makes the wait longer. A wait in which
// nothing computes ends after five minutes, so that a hang fails the test
// instead of holding it for ever.
//
//   ASSERT_TRUE(WaitFor([&] { return Gone(child); }));
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "platform/processclock.h"

// Clock ticks of this process and of every process below it (children,
// theirs, as the decoder host's workers), in ticks; false when this
// process's own clock could not be read.
inline bool TicksOfThisAndChildren(uint64_t& ticks) {
  TProcessClock clock;
  if (!ReadProcessClock(getpid(), clock)) return false;
  ticks = clock.Ticks;
  std::vector<int> below = ChildProcesses(getpid());
  std::set<int> seen;
  while (!below.empty()) {
    const int pid = below.back();
    below.pop_back();
    if (!seen.insert(pid).second) continue;  // a pid reused while we walk
    if (ReadProcessClock(pid, clock)) ticks += clock.Ticks;
    for (int child : ChildProcesses(pid)) below.push_back(child);
  }
  return true;
}

// True once done() is; false when cpuSeconds of processor time went by (or
// five minutes) without it. between runs between two looks.
inline bool WaitFor(const std::function<bool()>& done, double cpuSeconds = 60,
                    const std::function<void()>& between = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }) {
  const auto budget = static_cast<uint64_t>(cpuSeconds * static_cast<double>(sysconf(_SC_CLK_TCK)));
  // The five minutes count from the last processor time spent: a wait that
  // a loaded machine slows down goes on while anything computes. The ticks
  // spent add up the rises of the sum: a child that ends takes its own
  // ticks out of it, which is no time gone back, and a look that could not
  // read this process's clock counts nothing.
  uint64_t seen = 0, spent = 0, now = 0;
  bool have = TicksOfThisAndChildren(seen);  // seen holds a reading
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done()) {
    if (TicksOfThisAndChildren(now) && (!have || now != seen)) {
      if (have && now > seen) spent += now - seen;
      seen = now, have = true;
      deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    }
    if (spent > budget || std::chrono::steady_clock::now() > deadline) return done();
    between();
  }
  return true;
}
