#pragma once
// Setting the shown picture as the desktop wallpaper and putting back the
// one that was there before. The wallpaper shown before the latest set is
// kept (the stored values "Wallpaper" and "WPStyle"); the program's own
// wallpaper file is never kept as that, so setting twice and then
// restoring brings back the user's wallpaper, not an earlier picture of ours.
#include <functional>
#include <string>

#include "platform/wallpaper.h"

struct TStoredWallpaper {
  std::string Path;  // empty: nothing to put back
  int Style = wsCentered;
};

// The file the program writes the picture to: wallpaper.bmp in the user's
// settings folder.
std::string OwnWallpaperPath();

// Writes the picture to a file: false with the reason in error.
using TWallpaperWriter = std::function<bool(const std::string& path, std::string& error)>;

// Reads the current wallpaper, writes the picture to ownPath and shows it
// with style. Only when all went well does stored take the wallpaper shown
// before (unless that was ownPath). False with the reason in error.
bool SetDesktopWallpaper(TWallpaperBackend& backend, int style, const std::string& ownPath,
                         const TWallpaperWriter& write, TStoredWallpaper& stored, std::string& error);

// When stored names an existing file: shows it with its style and empties
// stored. Nothing happens (true) when it names none. False with the reason
// in error when the desktop refused it; stored then stays.
bool RestoreDesktopWallpaper(TWallpaperBackend& backend, TStoredWallpaper& stored, std::string& error);
