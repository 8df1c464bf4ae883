#pragma once
// A wait in a window test for what other threads and processes do (a decode
// in the background, the decoder host, a timer), as WaitFor (waitfor.h), the
// application's events handled between two looks.
//
//   ASSERT_TRUE(WaitUntil([&] { return !prefetcher.Pending(name); }));
#include <QApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "waitfor.h"

inline bool WaitUntil(const std::function<bool()>& done, double cpuSeconds = 60) {
  return WaitFor(done, cpuSeconds, [] {
    QApplication::processEvents();
    QThread::msleep(2);
  });
}

// As QTest's qWaitForWindowExposed and qWaitForWindowActive, with the wait
// above instead of five seconds of the clock.
inline bool WaitUntilExposed(QWidget* widget) {
  return WaitUntil([widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
}
inline bool WaitUntilActive(QWidget* widget) {
  return WaitUntil([widget] {
    const QWindow* window = widget->windowHandle();
    return window && window->isExposed() && window->isActive();
  });
}
