// The loop timer: ticks only when its thread serves timers, once per serving
// when due; a tick may disarm or destroy timers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "readers/timer.h"

namespace readers_timer_test {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Not due before its interval: a minute, which no wait of a busy machine
// between two calls comes near; due after it: a wait of three intervals of
// 100 ms, however long the sleep takes.
TEST(LoopTimer, TicksWhenServedAfterItsInterval) {
  TTimer t;
  int ticks = 0;
  t.OnTimer = [&] { ++ticks; };
  t.SetInterval(60000);
  EXPECT_EQ(TTimer::MillisecondsToNextTimer(), -1);  // not armed yet
  t.SetEnabled(true);
  EXPECT_EQ(TTimer::ProcessTimers(), 0);
  EXPECT_GT(TTimer::MillisecondsToNextTimer(), 0);
  EXPECT_LE(TTimer::MillisecondsToNextTimer(), 60000);
  t.SetInterval(100);  // restarts the wait
  EXPECT_LE(TTimer::MillisecondsToNextTimer(), 100);
  Sleep(300);
  EXPECT_EQ(ticks, 0);  // nobody served
  EXPECT_EQ(TTimer::MillisecondsToNextTimer(), 0);
  EXPECT_EQ(TTimer::ProcessTimers(), 1);  // late ticks do not pile up
  EXPECT_EQ(ticks, 1);
  EXPECT_GE(TTimer::MillisecondsToNextTimer(), 0);
  EXPECT_LE(TTimer::MillisecondsToNextTimer(), 100);
  t.SetEnabled(false);
  Sleep(150);
  EXPECT_EQ(TTimer::ProcessTimers(), 0);
  EXPECT_EQ(TTimer::MillisecondsToNextTimer(), -1);
}

TEST(LoopTimer, ATickMayStopOrDestroyTimers) {
  auto other = std::make_unique<TTimer>();
  TTimer first;
  int firstTicks = 0, otherTicks = 0;
  other->OnTimer = [&] { ++otherTicks; };
  first.OnTimer = [&] {
    ++firstTicks;
    other.reset();  // gone before its own tick
    first.SetEnabled(false);
  };
  first.SetInterval(0);
  other->SetInterval(0);
  first.SetEnabled(true);
  other->SetEnabled(true);
  Sleep(1);
  EXPECT_EQ(TTimer::ProcessTimers(), 1);
  EXPECT_EQ(firstTicks, 1);
  EXPECT_EQ(otherTicks, 0);
  EXPECT_EQ(TTimer::MillisecondsToNextTimer(), -1);
}

TEST(LoopTimer, TimersBelongToTheirThread) {
  TTimer t;
  t.SetInterval(0);
  t.SetEnabled(true);
  int served = -1;
  std::thread([&] { served = TTimer::ProcessTimers(); }).join();
  EXPECT_EQ(served, 0);
  t.OnTimer = [] {};
  Sleep(1);
  EXPECT_EQ(TTimer::ProcessTimers(), 1);
}

}  // namespace

}  // namespace readers_timer_test
