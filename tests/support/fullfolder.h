#pragma once
// A folder on a file system of its own that is full: a small tmpfs mounted
// over a fresh folder and filled up, unmounted and removed with the object.
// Mounting needs root (or a namespace of one's own); where it cannot be had,
// Mounted() is false and Why() says why, for the test to skip with.
//
//   TFullFolder full;
//   if (!full.Mounted()) GTEST_SKIP() << full.Why();
//   setenv("TMPDIR", full.Path().c_str(), 1);
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tempdir.h"

class TFullFolder {
public:
  TFullFolder() {
    FPath = FHome.File("full");
    std::filesystem::create_directories(FPath);
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      FWhy = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
    std::ofstream fill(FPath + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), std::streamsize(block.size())); ++i) {
    }
  }
  ~TFullFolder() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TFullFolder(const TFullFolder&) = delete;
  TFullFolder& operator=(const TFullFolder&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  const std::string& Path() const { return FPath; }

private:
  TempDir FHome;
  std::string FPath, FWhy;
  bool FMounted = false;
};
