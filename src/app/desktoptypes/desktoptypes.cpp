#include "app/desktoptypes/desktoptypes.h"

#include <cctype>
#include <set>
#include <sstream>

#include "app/common/imageplugins.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iefileformats.h"
#include "platform/desktopfiles.h"
#include "readers/formatlist.h"
#include "readers/graphic.h"

namespace {

bool IsShownType(const std::string& type) {
  static const std::set<std::string> documents = {
      "application/pdf",   "application/postscript",       "application/illustrator", "application/dicom",
      "application/fits",  "application/x-navi-animation", "video/x-mng"};
  return type.rfind("image/", 0) == 0 || documents.count(type) > 0;
}

std::string TypeOfExtension(const std::string& extension) {
  std::string upper = extension;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "WDP" || upper == "HDP" || upper == "JXR") return "image/jxr";
  return SystemMimeTypeOfExtension(extension);
}

}  // namespace

std::vector<std::string> ReadableMimeTypes() {
  IEInitialize();
  ReadersStartup();
  RegisterImagePlugins();
  std::set<std::string> extensions;
  for (const auto& info : IEFileFormats()) {
    if (!info->ReadProc) continue;
    std::istringstream list(info->ExtensionList);
    for (std::string e; std::getline(list, e, ';');)
      if (!e.empty()) extensions.insert(e);
  }
  for (const TPictureRegistry::TEntry& entry : TPictureRegistry::Instance().Entries()) extensions.insert(entry.Extension);
  std::set<std::string> types;
  for (const std::string& e : extensions) {
    const std::string type = TypeOfExtension(e);
    if (!type.empty() && IsShownType(type)) types.insert(type);
  }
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
