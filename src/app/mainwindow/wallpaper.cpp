/*
 * Swaps the desktop wallpaper for a written picture and back, carrying the previous one in stored
 * between the two calls.
 */
#include "app/mainwindow/wallpaper.h"

#include <filesystem>

#include "platform/settings.h"

namespace fs = std::filesystem;

std::string OwnWallpaperPath() { return SettingsFolder() + "wallpaper.bmp"; }

namespace {
bool SameWallpaperFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Comparing the files themselves catches one file reached by two spellings of its path; an
  // error, such as a missing file, counts as different.
  return a == b || (!a.empty() && !b.empty() && fs::equivalent(a, b, ec));
}
}  // namespace

bool SetDesktopWallpaper(TWallpaperBackend& backend, int style, const std::string& ownPath,
                         const TWallpaperWriter& write, TStoredWallpaper& stored, std::string& error) {
  TWallpaper before;
  // Read first, because after Set the backend would report the new picture.
  if (!backend.Current(before, error)) return false;
  std::error_code ec;
  fs::create_directories(fs::path(ownPath).parent_path(), ec);
  if (!write(ownPath, error) || !backend.Set({ownPath, style}, error)) return false;
  if (!SameWallpaperFile(before.Path, ownPath)) stored = {before.Path, before.Style};
  return true;
}

bool RestoreDesktopWallpaper(TWallpaperBackend& backend, TStoredWallpaper& stored, std::string& error) {
  std::error_code ec;
  // A vanished file is no error, and stored keeps its entry.
  if (stored.Path.empty() || !fs::is_regular_file(stored.Path, ec)) return true;
  if (!backend.Set({stored.Path, stored.Style}, error)) return false;
  stored = {};
  return true;
}
