#pragma once
// One QApplication for the display tests (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <cstdlib>

inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "display_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}
