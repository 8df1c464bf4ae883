#pragma once
// A private X server for the tests that need a real display: Xvfb picks a
// free display itself and writes its number (-displayfd), so that tests that
// start servers at the same time, in this checkout or another, never race
// for one (as a display chosen beforehand, or xvfb-run -a, can).
//
//   const int status = RunOnXvfb(dir.File("run.sh"), "640x480x24");
//
// runs the shell script with DISPLAY set to the new server, then stops the
// server; the script's exit status, XvfbNoServer when Xvfb did not start,
// 124 when the time ran out (seconds of the clock: a guard against a hang,
// far beyond what any script here takes on a busy machine).
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tempdir.h"

constexpr int XvfbNoServer = 125;

inline int RunOnXvfb(const std::string& script, const std::string& screen = "1280x1024x24", int seconds = 600) {
  TempDir dir;
  const std::string fifo = dir.File("display"), wrapper = dir.File("xvfb.sh");
  // The read waits for the display number; it ends empty when the server
  // dies first (its end of the pipe closes).
  std::ofstream(wrapper) << "mkfifo '" << fifo << "' || exit " << XvfbNoServer << "\n"
                         << "Xvfb -displayfd 3 -screen 0 " << screen << " -nolisten tcp -noreset 3> '" << fifo
                         << "' 2>/dev/null &\nserver=$!\n"
                         << "read display < '" << fifo << "'\n"
                         << "[ -n \"$display\" ] || { kill $server 2>/dev/null; exit " << XvfbNoServer << "; }\n"
                         // Under the sanitizers every allocation keeps its whole stack: Qt's D-Bus
                         // thread, which a window on a real display starts, may still hold its objects
                         // when the program ends, and only whole stacks name it (lsan.supp).
                         << "[ -n \"$ASAN_OPTIONS\" ] && export ASAN_OPTIONS=\"$ASAN_OPTIONS:fast_unwind_on_malloc=0\"\n"
                         << "DISPLAY=:$display sh '" << script << "'\nstatus=$?\n"
                         // A server that has not ended (become a zombie) 10 seconds after the
                         // request to end is killed.
                         << "kill $server\ni=0\n"
                         << "while [ -e /proc/$server ] && [ \"$(cut -d' ' -f3 /proc/$server/stat 2>/dev/null)\" != Z ] && "
                            "[ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                         << "kill -9 $server 2>/dev/null\nwait $server\nexit $status\n";
  const int status =
      std::system(("timeout " + std::to_string(seconds) + " sh '" + wrapper + "' >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Shell lines that start openbox on the script's display and go on once it
// manages the screen: its start-up command, run when its start is complete,
// writes to a pipe in folder (its support window, set earlier, is not enough:
// a window mapped before the start is complete can stay unmapped for good).
// They also go on when openbox ends first, which "kill -0 $wm" then tells.
inline std::string StartOpenbox(const std::string& folder) {
  const std::string ready = folder + "/wm-ready";
  return "mkfifo '" + ready + "'\nexec 3<> '" + ready + "'\n" +
         "openbox --sm-disable --startup \"sh -c 'echo > " + ready + "'\" >/dev/null 2>&1 &\nwm=$!\n" +
         "(while kill -0 $wm 2>/dev/null; do sleep 0.1; done; echo >&3) &\nread started <&3\n";
}
