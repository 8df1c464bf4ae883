#pragma once
// Looks at the seal of a process (platform/sandbox.h) from outside it.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/sandbox.h"

// The lines "NoNewPrivs:" and "Seccomp:" of a process's /proc status
// ("NoNewPrivs:\t1\nSeccomp:\t2\n" when sealed); empty when it is gone.
inline std::string SealLinesOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("NoNewPrivs:", 0) == 0 || line.rfind("Seccomp:", 0) == 0) lines += line + "\n";
  return lines;
}

// Whether check answers true in a forked child that is as deep in Landlock
// domains as the kernel allows, so that it refuses any further seal. Only
// where the kernel has Landlock.
inline bool TrueWhereNoSealFits(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const TSealRules everything{{"/"}, {"/"}};
    for (int layers = 0; layers < 64 && !SealProcess(everything).Failed; ++layers) {
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
