// desktoptypes: writes the program's desktop entry with the MIME types it
// reads (desktoptypes.h), at build time, beside the program and its plug-ins:
//   desktoptypes TEMPLATE OUTPUT   the entry, its MimeType line filled in
//   desktoptypes --list            the types, one a line
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/desktoptypes/desktoptypes.h"

int main(int argc, char** argv) {
  // Without the system's table of types the list would hold HD Photo alone,
  // and a package built so would offer the program for nothing.
  if (SystemMimeGlobs().empty()) {
    std::cerr << "desktoptypes: /usr/share/mime/globs2 not found in XDG_DATA_DIRS (package shared-mime-info): "
                 "the types the program reads cannot be told\n";
    return 1;
  }
  const std::vector<std::string> types = ReadableMimeTypes();
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const std::string& t : types) std::cout << t << '\n';
    return 0;
  }
  if (argc != 3) {
    std::cerr << "usage: desktoptypes TEMPLATE OUTPUT | --list\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream entry;
  entry << in.rdbuf();
  if (!in) {
    std::cerr << "desktoptypes: cannot read " << argv[1] << '\n';
    return 1;
  }
  std::ofstream out(argv[2]);
  out << DesktopEntryWithTypes(entry.str(), types);
  if (!out.flush()) {
    std::cerr << "desktoptypes: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
