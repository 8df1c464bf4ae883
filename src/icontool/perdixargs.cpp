#include "icontool/perdixargs.h"

#include <filesystem>

bool PrintPerdixInfo(const std::vector<std::string>& args, const std::string& name, std::ostream& out) {
  if (args.size() != 1) return false;
  if (args[0] == "--help" || args[0] == "-h") {
    out << "usage: " << name << " [FILE ...]\n"
        << "Collects the icons of Windows programs, libraries and icon files, and pictures, into a grid\n"
        << "and exports them as icons or pictures. The FILEs are opened into the grid.\n"
        << "  -h, --help     this text\n"
        << "  -V, --version  the version\n";
    return true;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    out << "Perdix " << kPerdixVersion << '\n';
    return true;
  }
  return false;
}

bool ReadPerdixFiles(const std::vector<std::string>& args, const std::string& name, std::ostream& errors,
                     std::vector<std::string>& files) {
  bool all = true;
  for (const std::string& arg : args) {
    std::error_code ec;
    if (!std::filesystem::exists(arg, ec)) {
      errors << name << ": " << arg << ": no such file\n";
      all = false;
    } else {
      files.push_back(std::filesystem::absolute(arg, ec).string());
    }
  }
  return all;
}
