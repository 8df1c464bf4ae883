#pragma once
// A desktop that keeps its wallpaper in memory: what is shown, every set in
// turn, and failures on demand.
#include <string>
#include <vector>

#include "platform/wallpaper.h"

struct TFakeWallpaper : TWallpaperBackend {
  TWallpaper Shown{"/usr/share/backgrounds/original.jpg", wsZoomed};
  std::vector<TWallpaper> Sets;
  bool FailCurrent = false, FailSet = false;
  std::string Name() const override { return "fake"; }
  bool Current(TWallpaper& wallpaper, std::string& error) override {
    if (FailCurrent) error = "no desktop";
    else wallpaper = Shown;
    return !FailCurrent;
  }
  bool Set(const TWallpaper& wallpaper, std::string& error) override {
    if (FailSet) {
      error = "refused";
      return false;
    }
    Shown = wallpaper;
    Sets.push_back(wallpaper);
    return true;
  }
};
