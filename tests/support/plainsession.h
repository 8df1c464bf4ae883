#pragma once
// Running our programs as a user would in a plain session (a login over ssh,
// cron, a container): no display, no runtime folder, the settings in the
// test's folder; and the small pictures to give them.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

// The whole environment of such a session: PATH, HOME and MORVANE_HOME (the
// folder home), the C locale, the sanitizers' options when they are set, and
// the extra "NAME=value" entries.
inline std::vector<std::string> PlainSessionEnvironment(const std::string& home,
                                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home, "MORVANE_HOME=" + home, "LC_ALL=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "MORVANE_SANITIZED"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs program in folder with that whole environment (at most five minutes).
inline TProcessResult RunInSession(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment, const std::string& folder) {
  TProcessOptions options;
  options.Environment = environment;
  options.WorkingDirectory = folder;
  options.TimeLimit = 300;
  return RunProcess(program, args, options);
}

// A w x h binary portable pixmap; pixel i (from the top left, row by row)
// has the colour colour(i), three bytes red, green, blue.
template <typename Colour>
void WritePixmapFile(const std::string& path, int w, int h, Colour colour) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int i = 0; i < w * h; ++i) {
    const auto [r, g, b] = colour(i);
    out << static_cast<char>(r) << static_cast<char>(g) << static_cast<char>(b);
  }
}
