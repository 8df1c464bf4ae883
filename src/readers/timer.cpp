/*
 * Keeps a per-thread list of deadlines on the steady clock, so changes of the system time do not
 * disturb a wait. The setters add or remove a timer's entry, ProcessTimers calls the handlers of
 * those that are due, and MillisecondsToNextTimer tells how long the wait still is. Entries hold
 * plain pointers, so a timer must take itself off the list before it dies.
 */
#include "readers/timer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TArmed {
  TTimer* Timer;
  TClock::time_point Due;
};

// The armed timers of this thread.
thread_local std::vector<TArmed> Armed;

}  // namespace

TTimer::~TTimer() { Disarm(); }

void TTimer::SetInterval(uint32_t milliseconds) {
  FInterval = milliseconds;
  if (FEnabled) Arm();
}

void TTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  if (enabled) Arm();
  else Disarm();
}

void TTimer::Arm() {
  // Leaves at most one entry per timer and restarts its wait.
  Disarm();
  Armed.push_back({this, TClock::now() + std::chrono::milliseconds(FInterval)});
}

void TTimer::Disarm() {
  std::erase_if(Armed, [this](const TArmed& a) { return a.Timer == this; });
}

int TTimer::ProcessTimers() {
  const TClock::time_point now = TClock::now();
  std::vector<TTimer*> due;
  for (TArmed& a : Armed)
    if (a.Due <= now) {
      due.push_back(a.Timer);
      // Counted from now, not from the old deadline: three missed intervals give one tick.
      a.Due = now + std::chrono::milliseconds(a.Timer->FInterval);
    }
  int ticks = 0;
  for (TTimer* t : due) {
    // A tick may disarm or destroy timers that are still waiting for theirs.
    const bool armed = std::any_of(Armed.begin(), Armed.end(), [t](const TArmed& a) { return a.Timer == t; });
    if (!armed || !t->OnTimer) continue;
    ++ticks;
    t->OnTimer();
  }
  return ticks;
}

int64_t TTimer::MillisecondsToNextTimer() {
  if (Armed.empty()) return -1;
  const auto next = std::min_element(Armed.begin(), Armed.end(),
                                     [](const TArmed& a, const TArmed& b) { return a.Due < b.Due; });
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next->Due - TClock::now()).count();
  return std::max<int64_t>(wait, 0);
}
