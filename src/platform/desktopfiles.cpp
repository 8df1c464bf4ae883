/*
 * Makes the program the default for image types on a freedesktop.org desktop, gives the earlier
 * defaults back, and reads other programs' desktop files to run them. ApplyFileAssociations turns
 * extensions into MIME types, changes the mimeapps lists through ApplyDefaults, then writes the
 * desktop file, the MIME package and the record of replaced defaults. That record is shared by the
 * lists, with a section for each, and must be saved along with them, since switching a type off
 * depends on it. DesktopApplicationsFor finds programs for a type, and DesktopExecArguments splits
 * the Exec line it returns into arguments. Paths come from the XDG environment variables, read
 * anew at each call.
 */
#include "platform/desktopfiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

// The section name is part of the mimeapps.list format; the other one names sections in our own
// record, so changing it would orphan the defaults already kept there.
constexpr const char* kDefaultsSection = "Default Applications";
constexpr const char* kBackupSection = "UndoClass";

std::string DesktopLower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char gives for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The extension without dot and blanks, lower case.
std::string BareExtension(const std::string& extension) {
  std::string e = extension;
  // With nothing but blanks, find_first_not_of gives npos and the whole string goes; the next line
  // then gets npos + 1 = 0 and erases from the start of an empty string. " .JPG " becomes "jpg".
  e.erase(0, e.find_first_not_of(" \t"));
  e.erase(e.find_last_not_of(" \t") + 1);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  return DesktopLower(e);
}

std::string EnvFolder(const char* name, const char* homeRelative) {
  const char* value = std::getenv(name);
  std::string folder;
  // A relative value is ignored, as the XDG rules ask, so the fallback under HOME applies to it as
  // well as to an unset variable.
  if (value && value[0] == '/') folder = value;
  else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + homeRelative;
  }
  // Callers append file names directly, so the slash at the end is part of the result.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string MimeAppsFile() { return XdgConfigHome() + "mimeapps.list"; }

// Matches our name alone, with or without the semicolon that ApplyDefaults writes. A value that
// lists further programs after ours does not count as ours, so switching on records it whole
// before replacing it.
bool IsOurDefault(const std::string& value) {
  return value == std::string(MorvaneDesktopFile) + ";" || value == MorvaneDesktopFile;
}

// Our default for the types switched on, and the earlier default back for
// those switched off, in one list; what a type had before is kept in section
// undo of the record. onlyWhereSet: a type is taken over only where the list
// names a default of its own (a desktop's list, which goes before the
// common one).
void ApplyDefaults(TIniFile& apps, TIniFile& backup, const std::string& undo,
                   const std::map<std::string, bool>& types, bool onlyWhereSet) {
  for (const auto& [type, on] : types) {
    const std::string current = apps.ReadString(kDefaultsSection, type, "");
    const bool ours = IsOurDefault(current);
    if (on) {
      if (onlyWhereSet && current.empty()) continue;
      // An empty current value is recorded too: it means the type had no default, and the key's
      // mere existence marks that we took it over. The test for ours keeps a second run from
      // recording our own name as the earlier default.
      if (!ours && !backup.ValueExists(undo, type)) backup.WriteString(undo, type, current);
      apps.WriteString(kDefaultsSection, type, std::string(MorvaneDesktopFile) + ";");
    } else if (ours && backup.ValueExists(undo, type)) {
      const std::string previous = backup.ReadString(undo, type, "");
      // An empty record means there was no default, so the key is removed rather than left with an
      // empty value.
      if (previous.empty()) apps.DeleteKey(kDefaultsSection, type);
      else apps.WriteString(kDefaultsSection, type, previous);
      backup.DeleteKey(undo, type);
    }
  }
}
std::string BackupFile() { return XdgConfigHome() + "morvane/associations.ini"; }

// A value of a desktop entry's Exec key: the path as one argument, quoted
// when it holds anything beyond letters, digits and / . _ + -.
std::string DesktopExecArgument(const std::string& path) {
  // An empty path is not plain, so it comes out as a pair of quotes and still counts as an
  // argument.
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '+' || c == '-';
  });
  if (plain) return path;
  std::string quoted = "\"";
  for (char c : path) {
    // These four characters keep a special meaning inside the quotes of an Exec line and need a
    // backslash.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign would start a field code such as %f, so it is doubled.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The key's value is itself a string: backslashes are doubled once more.
  std::string value;
  // Done after the quoting, because a reader undoes the two layers in the opposite order. The path
  // /a$b is first quoted as "/a\$b" and is then stored as "/a\\$b"; a backslash in the path ends
  // up as four.
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    // A line break would end the key's line in the desktop file, so it becomes a blank.
    if (c == '\n' || c == '\r') c = ' ';
    value += c;
  }
  return value;
}

bool WriteTextFile(const std::string& fileName, const std::string& text) {
  std::error_code ec;
  // The result is not checked here: if the folder could not be made, the write below fails and
  // gives false.
  fs::create_directories(fs::path(fileName).parent_path(), ec);
  try {
    WriteFileBytesAtomic(fileName, text.data(), text.size());
  } catch (...) {
    return false;
  }
  return true;
}

// Our package of the types the system lacks, and the cache update.
bool WriteOwnMimePackage(const std::set<std::string>& bareExtensions) {
  const std::string folder = XdgDataHome() + "mime/";
  const std::string package = folder + "packages/morvane.xml";
  std::error_code ec;
  if (bareExtensions.empty()) {
    // With no package there and none needed, the cache is left alone and the update tool is not
    // run.
    if (!fs::exists(package, ec)) return true;
    fs::remove(package, ec);
  } else {
    // The package is written whole from the set, so an extension that is not in it loses its type.
    // For "xyz" the entry is image/x-morvane-xyz with the glob *.xyz.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const std::string& e : bareExtensions) {
      std::string upper = e;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      xml += "  <mime-type type=\"image/x-morvane-" + e + "\">\n    <comment>" + upper +
             " Image</comment>\n    <glob pattern=\"*." + e + "\"/>\n  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    if (!WriteTextFile(package, xml)) return false;
  }
  // Runs after a removal as well, so that the cache forgets the types. Without the tool, or when
  // it fails, the result is still true: the package itself is in place.
  const std::string tool = FindProgram("update-mime-database");
  if (!tool.empty()) {
    TProcessOptions options;
    options.TimeLimit = 60;
    options.CaptureOutput = false;
    RunProcess(tool, {folder}, options);
  }
  return true;
}

}  // namespace

std::string XdgDataHome() { return EnvFolder("XDG_DATA_HOME", "/.local/share"); }
std::string XdgConfigHome() { return EnvFolder("XDG_CONFIG_HOME", "/.config"); }

std::vector<std::string> XdgDataDirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset.
  std::string list = value && *value ? value : "/usr/local/share:/usr/share";
  std::vector<std::string> dirs;
  std::stringstream in(list);
  for (std::string dir; std::getline(in, dir, ':');) {
    // Empty and relative entries are dropped, since they would be looked up from the current
    // folder.
    if (dir.empty() || dir[0] != '/') continue;
    if (dir.back() != '/') dir += '/';
    dirs.push_back(dir);
  }
  return dirs;
}

std::string SystemMimeTypeOfExtension(const std::string& extension) {
  const std::string pattern = "*." + BareExtension(extension);
  // Looks through the system folders and not XdgDataHome, where our own package goes. With the
  // usual folders, a type we added ourselves therefore still counts as unknown to the system and
  // stays in our package on the next run.
  std::string best;
  int bestWeight = -1;
  for (const std::string& dir : XdgDataDirs()) {
    std::ifstream globs(dir + "mime/globs2");
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:glob, perhaps with flags. In "50:image/png:*.png" a is 2 and b is
      // 12, so the type is the 9 characters from position 3.
      const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      std::string glob = line.substr(b + 1);
      glob = glob.substr(0, glob.find(':'));  // flags may follow
      // The glob must be exactly "*." and the extension, so patterns for whole names do not match.
      if (DesktopLower(glob) != pattern) continue;
      const int weight = std::atoi(line.substr(0, a).c_str());
      // The highest weight wins; on a tie the earlier line stays, and with it the earlier folder.
      // Starting from -1 lets a weight of 0 count.
      if (weight > bestWeight) bestWeight = weight, best = line.substr(a + 1, b - a - 1);
    }
  }
  return best;
}

std::string MimeTypeOfExtension(const std::string& extension) {
  const std::string system = SystemMimeTypeOfExtension(extension);
  // ApplyFileAssociations builds the same name itself; the two and the names in
  // WriteOwnMimePackage must stay alike, or defaults would point to a type nobody defines.
  return system.empty() ? "image/x-morvane-" + BareExtension(extension) : system;
}

std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> lists;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  std::stringstream in(desktops ? desktops : "");
  // A name with a slash would lead out of the configuration folder and is passed over. "KDE" gives
  // kde-mimeapps.list.
  for (std::string desktop; std::getline(in, desktop, ':');)
    if (!desktop.empty() && desktop.find('/') == std::string::npos)
      lists.push_back(XdgConfigHome() + DesktopLower(desktop) + "-mimeapps.list");
  lists.push_back(MimeAppsFile());
  return lists;
}

std::string DefaultApplication(const std::string& mimeType) {
  for (const std::string& list : MimeAppsLists()) {
    const std::string value = TIniFile(list).ReadString(kDefaultsSection, mimeType, "");
    if (!value.empty()) return value;
  }
  return {};
}

// The error code form of exists keeps an unreadable folder from throwing; such a folder counts as
// not holding the icon.
std::string ProgramDesktopIcon(const std::string& dataFolder, const std::string& id) {
  std::vector<std::string> dirs = {XdgDataHome()};
  for (const std::string& d : XdgDataDirs()) dirs.push_back(d);
  std::error_code ec;
  for (const std::string& dir : dirs)
    if (fs::exists(dir + "icons/hicolor/scalable/apps/" + id + ".svg", ec)) return id;
  return dataFolder + "appicons/" + id + "-256.png";
}

bool ApplyFileAssociations(const std::string& exePath, const std::string& icon,
                           const std::vector<std::pair<std::string, bool>>& boxes) {
  std::map<std::string, bool> types;  // type -> some extension of it is on
  std::set<std::string> ownTypes;     // extensions that need our package
  for (const auto& [extension, on] : boxes) {
    const std::string bare = BareExtension(extension);
    // An extension with a slash could be neither a glob nor part of a type name.
    if (bare.empty() || bare.find('/') != std::string::npos) continue;
    const std::string system = SystemMimeTypeOfExtension(bare);
    const std::string type = system.empty() ? "image/x-morvane-" + bare : system;
    // A new key starts as false, so the type is on when at least one of its extensions is. With
    // jpg off and jpeg on, both giving image/jpeg, the type stays on.
    types[type] = types[type] || on;
    if (system.empty() && on) ownTypes.insert(bare);
  }
  TIniFile backup(BackupFile());
  bool ok = true;
  // A desktop's own list is changed only where it exists (the record keeps
  // its defaults apart from the common list's).
  for (const std::string& list : MimeAppsLists()) {
    // The common list is handled after the loop, where it is also taken over when it names no
    // default yet.
    if (list == MimeAppsFile()) continue;
    std::error_code ec;
    if (!fs::is_regular_file(list, ec)) continue;
    TIniFile apps(list);
    // The section carries the list's file name, for example "UndoClass:kde-mimeapps.list", so one
    // type can have a different earlier default in each list.
    ApplyDefaults(apps, backup, std::string(kBackupSection) + ":" + fs::path(list).filename().string(), types, true);
    // The save stands before "&& ok" so that it runs even after an earlier failure; the steps
    // below are written the same way.
    ok = apps.SaveToFile(list) && ok;
  }
  TIniFile apps(MimeAppsFile());
  ApplyDefaults(apps, backup, kBackupSection, types, false);
  // The desktop file names the types switched on now and in earlier runs.
  std::string desktopTypes;
  for (const auto& [type, on] : types)
    if (on) desktopTypes += type + ";";
  // Reads the list as ApplyDefaults has just changed it in memory, so types given back above are
  // no longer ours and drop out of the desktop file.
  for (const auto& [type, value] : apps.ReadSectionValues(kDefaultsSection))
    if (IsOurDefault(value) && desktopTypes.find(type + ";") == std::string::npos) desktopTypes += type + ";";
  std::string iconValue;  // a string value: its backslashes doubled, no line breaks
  for (const char c : icon) {
    if (c == '\\') iconValue += '\\';
    iconValue += c == '\n' || c == '\r' ? ' ' : c;
  }
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Morvane\nGenericName=Image Viewer\n"
                            "Comment=View, edit and convert images\nIcon=" +
                            iconValue + "\nExec=" + DesktopExecArgument(exePath) +
                            " %f\nTerminal=false\nCategories=Graphics;Viewer;\nMimeType=" + desktopTypes + "\n";
  ok = WriteTextFile(XdgDataHome() + "applications/" + MorvaneDesktopFile, entry) && ok;
  ok = WriteOwnMimePackage(ownTypes) && ok;
  std::error_code ec;
  fs::create_directories(fs::path(BackupFile()).parent_path(), ec);
  // The record goes to disk before the common list, so a default replaced there is already kept
  // when the list changes.
  ok = backup.SaveToFile(BackupFile()) && ok;
  ok = apps.SaveToFile(MimeAppsFile()) && ok;
  return ok;
}

std::string PercentEncodedPath(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned char matters for isalnum and for the shift: byte 0xC3 gives 12 and 3, written as
  // %C3.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool RenameNoReplace(const std::string& from, const std::string& to, int& error) {
  // The kernel checks and renames in one step, so no other process can create the target in
  // between, as it could after a separate test. File systems without support for the flag fail,
  // and the error goes to the caller.
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  return false;
}

std::vector<TDesktopApplication> DesktopApplicationsFor(const std::string& mimeType) {
  std::vector<TDesktopApplication> apps;
  std::set<std::string> seen;  // desktop file names: the user's hides the system's
  std::vector<std::string> dirs = {XdgDataHome()};
  for (const std::string& d : XdgDataDirs()) dirs.push_back(d);
  for (const std::string& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir + "applications", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // The extension is tested first, so other files do not enter seen. The name is entered
      // before the tests below, so a user's entry with Hidden or NoDisplay set also hides the
      // system's entry of that name.
      if (it->path().extension() != ".desktop" || !seen.insert(name).second || name == MorvaneDesktopFile) continue;
      // Passes over files above 1 MiB. When the size cannot be read, file_size returns the largest
      // value, so those are passed over too, and the next increment resets ec.
      if (fs::file_size(it->path(), ec) > 1 << 20) continue;
      TIniFile entry(it->path().string());
      const auto get = [&](const char* key) { return entry.ReadString("Desktop Entry", key, ""); };
      if (get("Type") != "Application" || get("NoDisplay") == "true" || get("Hidden") == "true") continue;
      // The semicolons on both sides make the search match whole types: ";image/jpeg;" is not
      // found in ";image/jpeg2000;".
      const std::string types = ";" + get("MimeType");
      if (types.find(";" + mimeType + ";") == std::string::npos) continue;
      if (get("Exec").empty()) continue;
      apps.push_back({get("Name").empty() ? name : get("Name"), get("Exec"), it->path().string()});
    }
  }
  std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return apps;
}

std::vector<std::string> DesktopExecArguments(const std::string& exec, const std::string& file) {
  // The value's own escapes first (\s \n \t \r \\), then the arguments.
  std::string line;
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      const char c = exec[++i];
      line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      line += exec[i];
    }
  }
  std::vector<std::string> args;
  std::string arg;
  // inArg tells an argument that is empty, written as "", from no argument at all; without it the
  // empty one would be lost.
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < line.size()) arg += line[++i];
      else arg += c;
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == ' ' || c == '\t') {
      if (inArg) args.push_back(arg), arg.clear(), inArg = false;
    } else if (c == '%' && i + 1 < line.size()) {
      const char code = line[++i];
      if (code == '%') arg += '%', inArg = true;
      else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') arg += file, inArg = true;
    } else {
      arg += c;
      inArg = true;
    }
  }
  // A quote that was never closed makes the whole line unreadable, rather than giving a guessed
  // last argument.
  if (quoted) return {};
  if (inArg) args.push_back(arg);
  return args;
}
