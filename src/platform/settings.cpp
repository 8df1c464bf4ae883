/*
 * Finds the user's settings file from the environment, anew on each call, and reads or rewrites it
 * whole through TIniFile, so a change of the variables between calls takes effect at once.
 */
#include "platform/settings.h"

#include <cstdlib>
#include <filesystem>

#include "platform/filehandle.h"
#include "platform/inifile.h"

namespace {

constexpr const char* kRootKey = "Software\\Kestrin\\Morvane\\7.0\\";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string SettingsFolder() {
  if (const std::string home = Env("MORVANE_HOME"); !home.empty()) return IEIncludeTrailingSlash(home);
  if (const std::string xdg = Env("XDG_CONFIG_HOME"); !xdg.empty() && xdg[0] == '/')
    return IEIncludeTrailingSlash(xdg) + "morvane/";
  const std::string home = Env("HOME");
  // Without HOME the folder is relative to the current one.
  return (home.empty() ? home : IEIncludeTrailingSlash(home)) + ".config/morvane/";
}

std::string SettingsFilePath() { return SettingsFolder() + "settings.ini"; }

std::string SettingsSectionOfKey(const std::string& keyPath) {
  std::string path = keyPath;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const std::string root = kRootKey;
  // A key path of the root plus "main_window\" gives "main_window". The root key itself, stripped
  // of its backslash above, is shorter than root and keeps its whole path.
  if (path.size() > root.size() && IniSameText(path.substr(0, root.size()), root)) return path.substr(root.size());
  return path;
}

TIniFile ReadSettings() { return TIniFile(SettingsFilePath()); }

bool UpdateSettings(const std::function<void(TIniFile&)>& change) {
  std::error_code ec;
  std::filesystem::create_directories(SettingsFolder(), ec);
  TIniFile ini(SettingsFilePath());
  change(ini);
  return ini.UpdateFile();
}
