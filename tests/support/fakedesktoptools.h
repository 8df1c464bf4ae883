#pragma once
// Stand-ins for the desktop's tools, put first on PATH while the object
// lives: "xfconf-query" keeps Xfce's settings as one file per property in
// the folder, "gdbus" answers as the wallpaper portal does. Both log each
// call as a line of its arguments, each in <>, and fail with the text of the
// folder's file "fail" while it exists. They answer as the real tools do,
// errors included, as far as the wallpaper uses them.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "readfile.h"
#include "tempdir.h"

class TFakeDesktopTools {
public:
  TFakeDesktopTools() {
    const char* path = getenv("PATH");
    FOldPath = path ? path : "";
    Write("xfconf-query", kXfconfQuery);
    Write("gdbus", kGdbus);
    setenv("FAKE_DESKTOP", FDir.File("").c_str(), 1);
    setenv("PATH", (FDir.File("bin") + ":" + FOldPath).c_str(), 1);
  }
  ~TFakeDesktopTools() {
    setenv("PATH", FOldPath.c_str(), 1);
    unsetenv("FAKE_DESKTOP");
  }
  TFakeDesktopTools(const TFakeDesktopTools&) = delete;
  TFakeDesktopTools& operator=(const TFakeDesktopTools&) = delete;

  // Xfce's property in channel xfce4-desktop: its value, "" when unset.
  std::string Property(const std::string& property) const {
    return ReadWholeFile(PropertyFile(property));
  }
  void SetProperty(const std::string& property, const std::string& value) const {
    std::ofstream(PropertyFile(property)) << value;
  }
  // The calls of a tool, one line each, and the log emptied.
  std::vector<std::string> Calls(const std::string& tool) const {
    std::ifstream in(FDir.File(tool + ".log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ofstream(FDir.File(tool + ".log"), std::ios::trunc);
    return lines;
  }
  // Every tool fails with text on standard error (empty: they work again).
  void Fail(const std::string& text) const {
    if (text.empty()) std::remove(FDir.File("fail").c_str());
    else std::ofstream(FDir.File("fail")) << text << "\n";
  }
  std::string File(const std::string& name) const { return FDir.File(name); }

private:
  std::string PropertyFile(const std::string& property) const {
    std::string name = property;
    for (char& c : name)
      if (c == '/') c = '%';
    return FDir.File("xfconf/" + name);
  }
  void Write(const std::string& tool, const char* script) {
    mkdir(FDir.File("bin").c_str(), 0755);
    mkdir(FDir.File("xfconf").c_str(), 0755);
    const std::string file = FDir.File("bin/" + tool);
    std::ofstream(file) << script;
    chmod(file.c_str(), 0755);
  }

  static constexpr const char* kXfconfQuery =
      "#!/bin/sh\n"
      "line=; for a in \"$@\"; do line=\"$line<$a>\"; done\n"
      "printf '%s\\n' \"$line\" >> \"$FAKE_DESKTOP/xfconf-query.log\"\n"
      "if [ -f \"$FAKE_DESKTOP/fail\" ]; then cat \"$FAKE_DESKTOP/fail\" >&2; exit 1; fi\n"
      "channel=; property=; value=; set=; create=; type=; list=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in\n"
      "    -c|--channel) channel=$2; shift ;;\n"
      "    -p|--property) property=$2; shift ;;\n"
      "    -s|--set) value=$2; set=1; shift ;;\n"
      "    -t|--type) type=$2; shift ;;\n"
      "    -n|--create) create=1 ;;\n"
      "    -l|--list) list=1 ;;\n"
      "    *) echo \"Unknown option $1\" >&2; exit 1 ;;\n"
      "  esac\n"
      "  shift\n"
      "done\n"
      "if [ \"$channel\" != xfce4-desktop ]; then\n"
      "  echo \"Channel \\\"$channel\\\" contains no properties\" >&2; exit 1\n"
      "fi\n"
      "store=\"$FAKE_DESKTOP/xfconf\"\n"
      "if [ -n \"$list\" ]; then ls \"$store\" | tr % /; exit 0; fi\n"
      "file=\"$store/$(printf '%s' \"$property\" | tr / %)\"\n"
      "if [ -z \"$set\" ]; then\n"
      "  if [ ! -f \"$file\" ]; then\n"
      "    echo \"Property \\\"$property\\\" does not exist on channel \\\"$channel\\\".\" >&2; exit 1\n"
      "  fi\n"
      "  cat \"$file\"; echo; exit 0\n"
      "fi\n"
      "if [ ! -f \"$file\" ] && [ -z \"$create\" ]; then\n"
      "  echo \"Property \\\"$property\\\" does not exist on channel \\\"$channel\\\". If a new property should be\"\\\n"
      "\" created, use the --create option.\" >&2; exit 1\n"
      "fi\n"
      "if [ ! -f \"$file\" ] && [ -z \"$type\" ]; then\n"
      "  echo 'When creating a new property, the value type must be specified.' >&2; exit 1\n"
      "fi\n"
      "if [ \"$type\" = int ]; then\n"
      "  case \"$value\" in ''|*[!0-9-]*) echo \"Unable to convert \\\"$value\\\" to type \\\"gint\\\"\" >&2; exit 1 ;; esac\n"
      "fi\n"
      "printf '%s' \"$value\" > \"$file\"\n";
  static constexpr const char* kGdbus =
      "#!/bin/sh\n"
      "line=; for a in \"$@\"; do line=\"$line<$a>\"; done\n"
      "printf '%s\\n' \"$line\" >> \"$FAKE_DESKTOP/gdbus.log\"\n"
      "if [ -f \"$FAKE_DESKTOP/fail\" ]; then cat \"$FAKE_DESKTOP/fail\" >&2; exit 1; fi\n"
      "case \"$1\" in\n"
      "  introspect) cat <<'END'\n"
      "node /org/freedesktop/portal/desktop {\n"
      "  interface org.freedesktop.portal.Wallpaper {\n"
      "    methods:\n"
      "      SetWallpaperURI(in  s parent_window,\n"
      "                      in  s uri,\n"
      "                      in  a{sv} options,\n"
      "                      out o handle);\n"
      "    signals:\n"
      "    properties:\n"
      "      readonly u version = 1;\n"
      "  };\n"
      "};\n"
      "END\n"
      "  ;;\n"
      "  call) echo \"(objectpath '/org/freedesktop/portal/desktop/request/1_42/t',)\" ;;\n"
      "  *) echo \"Unknown command '$1'\" >&2; exit 1 ;;\n"
      "esac\n";

  TempDir FDir;
  std::string FOldPath;
};
