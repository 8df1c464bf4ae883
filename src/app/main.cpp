// mvn: with two or more parameters it converts files on the command line and
// ends without showing a window; with fewer it opens the main window, except
// that one parameter such as --help or --version (a word that starts with "-"
// and names no file) prints the usage or the version.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "app/cmdline/commandline.h"
#include "app/cmdline/progressline.h"
#include "app/cmdline/programargs.h"
#include "app/mainwindow/windowmodule.h"
#include "ieimage/core/iesetup.h"
#include "platform/plugin.h"
#include "platform/windowsystem.h"
#include "readers/formatlist.h"

namespace {

// The columns of the terminal that standard error is, or 0 when it is a file
// or a pipe (then no progress line is drawn).
int ErrorTerminalWidth() {
  if (!::isatty(STDERR_FILENO)) return 0;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  // A file past the size limit (ulimit -f) is a failed write, told as any
  // other ("File too large"), never the end of the program.
  ::signal(SIGXFSZ, SIG_IGN);
  // Under an address-space limit (ulimit -v) the threads share one heap
  // rather than reserve 64 MB of addresses each for their own, so that what
  // fails for the limit does not depend on which thread first allocated.
  if (rlimit limit{}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
  const std::vector<std::string> params(argv + 1, argv + argc);
  const std::string name = ProgramName(argv[0]);
  switch (ChooseStartMode(params)) {
    case TStartMode::Convert: {
      IEInitialize();
      ReadersStartup();
      const int status = RunCommandLine(params, std::cerr, ErrorTerminalWidth(),
                                        {name, !TerminalTakesEscapes(std::getenv("TERM"))});
      IEFinalize();
      return status;
    }
    case TStartMode::Usage: std::cout << UsageText(name); return 0;
    case TStartMode::Version: std::cout << VersionText(); return 0;
    case TStartMode::Window: break;
  }
  // Without a display the window module (and Qt) is not even loaded.
  if (const std::string reason = NoWindowSystemReason(argc, argv, std::getenv); !reason.empty()) {
    std::cerr << name << ": cannot open a window: " << reason << NoWindowHint(name) << '\n';
    return 1;
  }
  // The main window lives in a module beside the program, opened only here.
  std::string path;
  void* module = IEOpenProgramModule(kMorvaneWindowModule, path);
  decltype(&MorvaneRunMainWindow) run = nullptr;
  if (!module || !IEFindSymbol(module, run, "MorvaneRunMainWindow")) {
    std::fprintf(stderr, "%s: the main window cannot be started: %s\n", name.c_str(),
                 module ? "no entry point" : ::dlerror());
    std::fputs(UsageText(name).c_str(), stderr);
    return 1;
  }
  return run(argc, argv);
}
