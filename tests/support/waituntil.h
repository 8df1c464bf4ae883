#pragma once
// A wait in a window test for what other threads and processes do (a decode
// in the background, the decoder host, a timer), as WaitFor (waitfor.h), the
// application's events handled between two looks.
//
//   ASSERT_TRUE(WaitUntil([&] { return !prefetcher.Pending(name); }));
#include <QApplication>
#include <QThread>
#include <functional>

#include "waitfor.h"

inline bool WaitUntil(const std::function<bool()>& done, double cpuSeconds = 60) {
  return WaitFor(done, cpuSeconds, [] {
    QApplication::processEvents();
    QThread::msleep(2);
  });
}
