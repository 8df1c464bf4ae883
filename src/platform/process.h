#pragma once
// Running another program: its arguments go to it as a list, never through a
// shell, so no character in them has a meaning of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPreparedSeal;

struct TProcessOptions {
  std::string Input;            // bytes written to the program's standard input, which is then closed
  double TimeLimit = 0;         // seconds of wall-clock time; 0: none. Past it the program's process group is killed
  double StallSeconds = 0;      // seconds the program (and its children) may stand still, stopped or asleep without using the processor (processclock.h); 0: no watch. Then the group is killed
  int64_t OutputLimit = 0;      // bytes of standard output kept; 0: none. Past it the process group is killed
  int64_t ErrorLimit = 1 << 20; // bytes of standard error kept; more is read and dropped
  bool CaptureOutput = true;    // false: standard output and error go to /dev/null, and only the exit is awaited
  std::string WorkingDirectory; // empty: ours
  // Hostile input run by the program is bounded by these as well:
  int64_t MemoryLimit = 0;      // bytes of address space (RLIMIT_AS); 0: none
  int64_t CpuLimit = 0;         // seconds of processor time (RLIMIT_CPU); 0: none
  int64_t FileSizeLimit = 0;    // bytes any file it writes may reach (RLIMIT_FSIZE; past it SIGXFSZ ends it); 0: none
  bool DieWithParent = false;   // the program is killed when our thread that ran it ends (a killed run included)
  // When set, the program runs sealed (sandbox.h), the seal applied before
  // its exec; a seal the kernel refuses starts nothing (SealRefused).
  const TPreparedSeal* Seal = nullptr;
  // The program's whole environment, "NAME=value" each; empty: ours.
  std::vector<std::string> Environment;
  // When set, standard output is handed here as it arrives instead of being
  // kept in Output (OutputLimit does not apply); false kills the process
  // group, as the output limit does.
  std::function<bool(const char* data, size_t size)> OutputSink;
  // Told the program's process id (also its process group's) once it runs.
  std::function<void(int pid)> OnStarted;
};

struct TProcessResult {
  bool Started = false;          // false: the program could not be run (StartError tells why)
  bool TimedOut = false;         // killed at the time limit
  bool Stalled = false;          // killed for standing still
  bool OutputOverflow = false;   // killed at the output limit
  bool SealRefused = false;      // not started: the kernel refused the seal asked for
  int ExitCode = -1;             // exit status when the program exited by itself, else -1
  int Signal = 0;                // the signal that ended it, else 0
  std::string Output;            // standard output
  std::string Errors;            // standard error (at most ErrorLimit bytes)
  std::string StartError;

  // Started, exited by itself with status 0, within the limits.
  bool Succeeded() const { return Started && !TimedOut && !Stalled && !OutputOverflow && ExitCode == 0; }
};

// Runs program (a path, or a bare name looked up in PATH) with args (argv[1]
// onward), waits for it and returns what it did. The program runs in a process
// group of its own with the default signal dispositions and only descriptors
// 0-2 open. Whatever way this returns (an exception included), nothing of the
// group is left running.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options = {});

// The absolute path of an executable program: name itself when it holds a
// "/", else the first match in PATH; empty when there is none.
std::string FindProgram(const std::string& name);
