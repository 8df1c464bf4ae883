#pragma once
// The program's image plug-ins beside a program folder of the test
// process's own, for the suites that register them by that path. One folder
// for the process, shared by every suite: the decoder host keeps what it
// loaded for as long as it runs.
//
//   ASSERT_NE(IEAddHostedIOPlugin(PluginFolder().File("imagemagick.so")), 0);
#include <filesystem>
#include <string>

#include "tempdir.h"

inline const TempDir& PluginFolder() {
  static TempDir program;
  static const bool copied = [] {
    for (const char* library : {"jbiglib.so", "dcrawlib.so", "imagemagick.so"})
      std::filesystem::copy_file(std::string(MORVANE_BIN_DIR) + "/" + library, program.File(library));
    return true;
  }();
  (void)copied;
  return program;
}
