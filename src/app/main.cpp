// mvn: with two or more parameters it converts files on the command line and
// ends without showing a window; with fewer it opens the main window.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "app/cmdline/commandline.h"
#include "app/mainwindow/windowmodule.h"
#include "ieimage/core/iesetup.h"
#include "platform/plugin.h"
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
  // The main window lives in a module beside the program, opened only here.
  std::string path;
  void* module = IEOpenProgramModule(kMorvaneWindowModule, path);
  decltype(&MorvaneRunMainWindow) run = nullptr;
  if (!module || !IEFindSymbol(module, run, "MorvaneRunMainWindow")) {
    std::fprintf(stderr, "mvn: the main window cannot be started: %s\n", module ? "no entry point" : ::dlerror());
    std::fputs(kUsage, stderr);
    return 1;
  }
  return run(argc, argv);
}
