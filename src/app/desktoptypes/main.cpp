// desktoptypes: the MIME types of the program's desktop entry (desktoptypes.h).
//   desktoptypes TEMPLATE TABLE OUTPUT   the entry, its MimeType line filled in
//                                        from the build's table, at build time,
//                                        each type checked against the system's
//   desktoptypes --list                  the types the program reads, one a line,
//                                        found beside the program and its plug-ins
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/desktoptypes/desktoptypes.h"

namespace {

std::string ReadText(const char* file, bool& read) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  read = bool(in);
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Without the system's table of types neither the list nor the check of
  // the build's table can be made.
  const std::string globs = SystemMimeGlobs();
  if (globs.empty()) {
    std::cerr << "desktoptypes: /usr/share/mime/globs2 not found in XDG_DATA_DIRS (package shared-mime-info): "
                 "the types the program reads cannot be told\n";
    return 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const std::string& t : ReadableMimeTypes()) std::cout << t << '\n';
    return 0;
  }
  if (argc != 4) {
    std::cerr << "usage: desktoptypes TEMPLATE TABLE OUTPUT | --list\n";
    return 2;
  }
  bool read = false;
  const std::string entry = ReadText(argv[1], read);
  if (!read) {
    std::cerr << "desktoptypes: cannot read " << argv[1] << '\n';
    return 1;
  }
  const std::string tableText = ReadText(argv[2], read);
  std::vector<TMimeTableEntry> table;
  std::string error;
  if (!read || !ReadMimeTable(tableText, table, error)) {
    std::cerr << "desktoptypes: " << argv[2] << ": " << (read ? error : "cannot be read") << '\n';
    return 1;
  }
  // A type this system does not define would be offered for files it never
  // names so: an older shared-mime-info than the table's.
  const std::vector<std::string> known = SystemMimeTypes(globs);
  std::vector<std::string> types;
  for (const TMimeTableEntry& t : table) {
    if (!t.Newer && std::find(known.begin(), known.end(), t.Type) == known.end()) {
      std::cerr << "desktoptypes: " << t.Type << " (" << argv[2] << ") is not defined by this system's shared-mime-info ("
                << globs << ")\n";
      return 1;
    }
    types.push_back(t.Type);
  }
  std::ofstream out(argv[3]);
  out << DesktopEntryWithTypes(entry, types);
  if (!out.flush()) {
    std::cerr << "desktoptypes: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
