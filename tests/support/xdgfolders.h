#pragma once
// Temporary XDG folders for the desktop layer: data (the trash among it) and
// configuration in a test's folder, the system's shared data, no desktop
// named; the variables as they were come back with the object's end.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "tempdir.h"

struct XdgFolders {
  explicit XdgFolders(const TempDir& dir) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
      if (const char* v = getenv(name)) Saved[name] = v;
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    std::filesystem::create_directories(dir.File("config"));
    std::filesystem::create_directories(dir.File("data"));
  }
  ~XdgFolders() {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"}) {
      const auto it = Saved.find(name);
      if (it == Saved.end()) unsetenv(name);
      else setenv(name, it->second.c_str(), 1);
    }
  }
  XdgFolders(const XdgFolders&) = delete;
  XdgFolders& operator=(const XdgFolders&) = delete;
  std::map<std::string, std::string> Saved;
};
