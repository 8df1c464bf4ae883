// mvn: with two or more parameters it converts files on the command line and
// ends without showing a window; with fewer it opens the main window.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "ieimage/core/iesetup.h"
#include "readers/formatlist.h"

namespace {

const char* const kUsage =
    "usage: mvn 'FOLDER/MASK' [OPTION ...] --output=FOLDER/PATTERN.EXT\n"
    "       (see \"Command line\" in README.md)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3) {
    IEInitialize();
    ReadersStartup();
    const int status = RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
    IEFinalize();
    return status;
  }
  // The main window is not part of this build yet: say so, with the
  // command-line form. Asked for nothing, the program has not failed.
  std::fputs("mvn: the main window is not available yet\n", stderr);
  std::fputs(kUsage, stderr);
  return argc == 1 ? 0 : 1;
}
