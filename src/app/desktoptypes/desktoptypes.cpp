#include "app/desktoptypes/desktoptypes.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/common/imageplugins.h"
#include "app/common/inputload.h"
#include "app/mainwindow/filetables.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iefileformats.h"
#include "platform/desktopfiles.h"
#include "readers/formatlist.h"
#include "readers/graphic.h"
#include "readers/readerload.h"

namespace {

bool IsShownType(const std::string& type) {
  static const std::set<std::string> documents = {
      "application/pdf",  "application/postscript",       "application/illustrator", "application/dicom",
      "application/fits", "application/x-navi-animation", "video/x-mng"};
  return type.rfind("image/", 0) == 0 || documents.count(type) > 0;
}

// The extension of a plain "*.ext" pattern in lower case ("" for another).
std::string PatternExtension(const std::string& glob) {
  if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0) return "";
  std::string extension = ".";
  for (size_t i = 2; i < glob.size(); ++i) {
    const auto c = static_cast<unsigned char>(glob[i]);
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '+') return "";
    extension += static_cast<char>(std::tolower(c));
  }
  return extension;
}

}  // namespace

bool ReadsExtension(const std::string& lowerExtension) {
  if (IsPostScriptExtension(lowerExtension) || IsReaderExtension(lowerExtension, TReaderLoadOptions{}) ||
      IsBrowsingExtension(lowerExtension))
    return true;
  if (const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(lowerExtension); info && info->ReadProc) return true;
  return TPictureRegistry::Instance().FindClass(lowerExtension) != nullptr;
}

std::string SystemMimeGlobs() {
  std::error_code ec;
  for (const std::string& dir : XdgDataDirs())
    if (std::filesystem::is_regular_file(dir + "mime/globs2", ec)) return dir + "mime/globs2";
  return {};
}

std::vector<std::string> ReadableMimeTypes() {
  IEInitialize();
  ReadersStartup();
  RegisterImagePlugins();
  std::set<std::string> types;
  // globs2: "weight:type:pattern[:flags]" lines.
  for (const std::string& dir : XdgDataDirs()) {
    std::ifstream globs(dir + "mime/globs2");
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string f; std::getline(in, f, ':');) fields.push_back(f);
      if (fields.size() < 3 || !IsShownType(fields[1])) continue;
      const std::string extension = PatternExtension(fields[2]);
      if (!extension.empty() && ReadsExtension(extension)) types.insert(fields[1]);
    }
  }
  if (ReadsExtension(".wdp") || ReadsExtension(".hdp")) types.insert("image/jxr");
  IEFinalize();
  return {types.begin(), types.end()};
}

std::string DesktopEntryWithTypes(const std::string& entryTemplate, const std::vector<std::string>& types) {
  std::string list;
  for (const std::string& t : types) list += t + ";";
  std::istringstream in(entryTemplate);
  std::string out;
  for (std::string line; std::getline(in, line);) out += (line.rfind("MimeType=", 0) == 0 ? "MimeType=" + list : line) + "\n";
  return out;
}

bool ReadMimeTable(const std::string& text, std::vector<TMimeTableEntry>& entries, std::string& error) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, flag, more;
    words >> type >> flag >> more;
    const size_t slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() || !(flag.empty() || flag == "newer") ||
        !more.empty()) {
      error = "line " + std::to_string(number) + " is not \"TYPE\" or \"TYPE newer\": " + line;
      return false;
    }
    entries.push_back({type, flag == "newer"});
  }
  return true;
}

std::vector<std::string> SystemMimeTypes(const std::string& globs) {
  const std::string folder = globs.substr(0, globs.find_last_of('/') + 1);
  std::ifstream in(folder + "types");
  std::vector<std::string> types;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) types.push_back(line);
  return types;
}
