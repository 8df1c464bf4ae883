#pragma once
// The timer of a thread's message loop: armed with an interval, it calls
// OnTimer on the thread that armed it each time the interval has passed and
// that thread serves its timers (ProcessTimers, called by its event loop).
// A thread that never serves them (the command line, the batch) leaves its
// timers armed and silent. A timer is not shared between threads.
#include <cstdint>
#include <functional>

class TTimer {
public:
  TTimer() = default;
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Interval in milliseconds; changing it restarts the wait of an armed timer.
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t milliseconds);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);

  std::function<void()> OnTimer;

  // Calls OnTimer of this thread's armed timers whose interval has passed
  // (each one once, rearmed for its next interval); returns how many ticked.
  static int ProcessTimers();
  // Milliseconds until this thread's next timer is due (0 when one is), -1
  // when none is armed.
  static int64_t MillisecondsToNextTimer();

private:
  void Arm();
  void Disarm();
  uint32_t FInterval = 1000;
  bool FEnabled = false;
};
