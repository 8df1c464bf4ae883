/*
 * Builds the list of platform names from the arguments or the environment, then stops at the first
 * that might open a window. Just xcb can be ruled out here, by a DISPLAY that is unset or empty.
 */
#include "platform/windowsystem.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace {

bool EnvSet(const TEnvironmentReader& env, const char* name) {
  const char* value = env(name);
  return value && *value;
}

// The platform names asked for, without their options.
std::vector<std::string> RequestedPlatforms(int argc, char** argv, const TEnvironmentReader& env) {
  std::string list;
  // The last option with a value after it wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) list = argv[i + 1];
  if (list.empty() && EnvSet(env, "QT_QPA_PLATFORM")) list = env("QT_QPA_PLATFORM");
  if (list.empty()) list = EnvSet(env, "WAYLAND_DISPLAY") ? "wayland;xcb" : "xcb";
  std::vector<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ';');) {
    // "vnc:size=800x600" becomes "vnc"; a name without a colon stays whole, since find then gives
    // npos.
    name = name.substr(0, name.find(':'));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

std::string NoWindowSystemReason(int argc, char** argv, const TEnvironmentReader& env) {
  for (const std::string& name : RequestedPlatforms(argc, argv, env)) {
    if (name == "xcb") {
      if (EnvSet(env, "DISPLAY")) return {};
    } else {
      return {};
    }
  }
  return "no display";
}
