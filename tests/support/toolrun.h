#pragma once
// Running Debian's command-line tools from tests (cross-check oracles).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolcache.h"

// Whether Debian's tools read back the files the program wrote, to check
// them. Not in the sanitizer run (MORVANE_SANITIZED, dev.sh): it writes the
// same bytes as the optimised run, whose tests check them that way, and it is
// there for what the program does with memory on the way; the program's own
// readers still read its files back there.
inline bool ReadBackByOutsideTools() { return std::getenv("MORVANE_SANITIZED") == nullptr; }

// True when the tool is on the PATH (looked up here: a shell started from a
// large sanitized test program costs a tenth of a second).
inline bool HaveTool(const std::string& tool) { return !toolcache::ResolveTool(tool).empty(); }

// Exit status of a shell command, its output discarded.
inline int RunQuiet(const std::string& cmd) { return toolcache::RunShell(cmd, false).Status; }

// True when a shell command exits with status 0 (its output discarded).
inline bool Succeeds(const std::string& cmd) { return RunQuiet(cmd) == 0; }

// A python3 that has PIL (the system one first), or empty.
inline const std::string& PythonWithPIL() {
  static const std::string python = [] {
    for (const char* p : {"/usr/bin/python3", "python3"})
      if (Succeeds(std::string(p) + " -c 'import PIL'")) return std::string(p);
    return std::string();
  }();
  return python;
}

// Standard output (and, with withErrors, standard error) of a shell command.
inline std::string RunOutput(const std::string& cmd, bool withErrors = false) {
  return toolcache::RunShell(withErrors ? cmd + " 2>&1" : cmd, true).Output;
}
