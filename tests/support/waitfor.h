#pragma once
// A wait for what other threads and processes do (a child that writes, a
// process that ends, a worker that gets busy), bounded by the processor time
// they spend rather than by the clock: a loaded machine only makes the wait
// longer. A wait in which nothing computes ends after five minutes, so that
// a hang fails the test instead of holding it for ever.
//
//   ASSERT_TRUE(WaitFor([&] { return Gone(child); }));
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/processclock.h"

// Clock ticks of this process and the processes it started.
inline uint64_t TicksOfThisAndChildren() {
  uint64_t ticks = 0;
  TProcessClock clock;
  if (ReadProcessClock(getpid(), clock)) ticks += clock.Ticks;
  for (int child : ChildProcesses(getpid()))
    if (ReadProcessClock(child, clock)) ticks += clock.Ticks;
  return ticks;
}

// True once done() is; false when cpuSeconds of processor time went by (or
// five minutes) without it. between runs between two looks.
inline bool WaitFor(const std::function<bool()>& done, double cpuSeconds = 60,
                    const std::function<void()>& between = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }) {
  const uint64_t start = TicksOfThisAndChildren();
  const auto budget = static_cast<uint64_t>(cpuSeconds * static_cast<double>(sysconf(_SC_CLK_TCK)));
  // The five minutes count from the last processor time spent: a wait that
  // a loaded machine slows down goes on while anything computes.
  uint64_t seen = start;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done()) {
    const uint64_t now = TicksOfThisAndChildren();
    if (now != seen) {
      seen = now;
      deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    }
    if (now - start > budget || std::chrono::steady_clock::now() > deadline) return done();
    between();
  }
  return true;
}
