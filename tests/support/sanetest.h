#pragma once
// SANE in tests: a private configuration whose only backend is "test"
// (SANE_CONFIG_DIR, set for this process before SANE starts), and the
// oracle, sane-utils' scanimage, run on the same configuration.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pnmread.h"
#include "tempdir.h"
#include "toolrun.h"

inline const std::string& SaneTestConfigDir() {
  static TempDir dir;
  static const std::string path = [] {
    std::ofstream(dir.File("dll.conf")) << "test\n";
    std::ofstream(dir.File("test.conf"))
        << "number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
           "three-pass-order RGB\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
           "resolution 50.0\ntest-picture \"Solid black\"\ninvert-endianess false\nread-limit false\n"
           "read-limit-size 1\nread-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\n"
           "fuzzy-parameters false\nppl-loss 0\nnon-blocking false\nselect-fd false\n"
           "enable-test-options false\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
           "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
    const std::string folder = dir.File("");
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
    return folder;
  }();
  return path;
}

// Lines of the test devices' configuration from now on, by key ("mode",
// "test-picture", "read-delay", ...), for SANE started after this;
// scanimage runs on the same configuration.
inline void SetSaneTestConfig(const std::vector<std::pair<std::string, std::string>>& values) {
  const std::string file = SaneTestConfigDir() + "test.conf";
  std::ifstream in(file);
  std::string text, line;
  while (std::getline(in, line)) {
    for (const auto& [key, value] : values)
      if (line.rfind(key + " ", 0) == 0) line = key + " " + value;
    text += line + "\n";
  }
  in.close();
  std::ofstream(file) << text;
}

// scanimage -d device with the arguments, as a PNM; false when it failed.
// An outside program that stands still gives no wrong answer: a run that
// has not ended after stallSeconds (a hang guard: a scan here takes well
// under a second) is stopped and run once more, and only a second stall in
// a row fails.
inline bool ScanImage(const std::string& device, const std::string& arguments, TPnm& pnm, int stallSeconds = 300) {
  const std::string cmd = "SANE_CONFIG_DIR='" + SaneTestConfigDir() + "' timeout " + std::to_string(stallSeconds) +
                          " scanimage -d " + device + " --format=pnm " + arguments + " 2>/dev/null";
  for (int run = 0; run < 2; ++run) {
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return false;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124) continue;  // timeout's status: it stood still
    return status == 0 && ReadPnm(bytes, pnm);
  }
  return false;
}

// Debian's test backend now and then stands still as a scan ends: its reader
// thread, cancelled while it holds the allocator's lock, waits for that lock
// as it exits (seen in scanimage and in the scan helper alike, most often on
// one core). The helper is then ended by its silence guard with this reason,
// which is right for a device that stands still. A test scans once more
// after it, and only a second stall in a row fails. scan(reason) gives true
// for a page, else false with the reason (or a message that holds it); the
// answer is "" for a page, else the reason.
inline const std::string kScannerStoodStill = "the scanner stopped answering";
template <class Scan>
std::string ScanOnceMoreAfterAStall(const Scan& scan) {
  std::string reason;
  for (int run = 0; run < 2; ++run) {
    reason.clear();
    if (scan(reason)) return "";
    if (reason.find(kScannerStoodStill) == std::string::npos) break;
  }
  return reason.empty() ? "the scan failed and gave no reason" : reason;
}
