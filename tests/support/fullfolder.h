#pragma once
// A folder on a file system of its own that is full: a small tmpfs mounted
// over a fresh folder and filled up, unmounted and removed with the object.
// Mounting needs root or a mount namespace of one's own. Where this process
// may not mount (every user but root), the test runs again in a user and
// mount namespace of its own (`unshare -Urm`), where any user may, and its
// result there is the test's here; Mounted() is then false, and so it is
// where neither can be had, the test skipped with the reason.
//
//   TFullFolder full;
//   if (!full.Mounted()) return;  // run in a namespace, or skipped
//   setenv("TMPDIR", full.Path().c_str(), 1);
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tempdir.h"

class TFullFolder {
public:
  TFullFolder() { Make(); }
  ~TFullFolder() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  TFullFolder(const TFullFolder&) = delete;
  TFullFolder& operator=(const TFullFolder&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Path() const { return FPath; }

private:
  static constexpr const char* kMarker = "MORVANE_FULL_FOLDER_NAMESPACE";

  void Make() {
    FPath = FHome.File("full");
    std::filesystem::create_directories(FPath);
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      const std::string why = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
      if (std::getenv(kMarker)) GTEST_SKIP() << why << " (in a user and mount namespace of its own)";
      RunInANamespace(why);
      return;
    }
    FMounted = true;
    std::ofstream fill(FPath + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), std::streamsize(block.size())); ++i) {
    }
  }

  // The running test, again, in a test program of its own inside a new
  // user and mount namespace: its failure is this test's, its skip too.
  static void RunInANamespace(const std::string& why) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    TProcessOptions options;
    options.TimeLimit = 1800;  // a guard against a hang only
    options.ErrorLimit = 64 << 10;
    for (char** e = environ; *e; ++e) options.Environment.push_back(*e);
    options.Environment.push_back(std::string(kMarker) + "=1");
    const TProcessResult run = RunProcess("unshare", {"-Urm", self, "--gtest_filter=" + name}, options);
    const std::string said = run.StartError + run.Output + run.Errors;
    if (!run.Started || said.find("[ RUN      ] " + name) == std::string::npos) {
      GTEST_SKIP() << why << "; nor in a user namespace of its own (unshare -Urm): " << said;
    }
    if (!run.Succeeded()) {
      ADD_FAILURE() << "in a user and mount namespace of its own:\n" << said;
    } else if (said.find("[  SKIPPED ] " + name) != std::string::npos) {
      GTEST_SKIP() << "in a user and mount namespace of its own:\n" << said;
    }
  }

  TempDir FHome;
  std::string FPath;
  bool FMounted = false;
};
