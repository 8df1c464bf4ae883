#include "app/mainwindow/descriptions.h"

#include <exception>

#include "ieimage/core/ieutils.h"
#include "platform/settings.h"
#include "platform/stream.h"

std::string DescriptionFile() { return SettingsFolder() + "descript.ion"; }

void TDescriptionList::Load(const std::string& fileName) {
  FLines.clear();
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFileBytes(fileName);
  } catch (const std::exception&) {
    return;
  }
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      FLines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) FLines.push_back(std::move(line));
}

bool TDescriptionList::Save(const std::string& fileName) const {
  if (FLines.empty()) return true;
  std::string text;
  for (const std::string& line : FLines) text += line + "\r\n";
  try {
    WriteFileBytesAtomic(fileName, text.data(), text.size());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

long TDescriptionList::Find(const std::string& path) const {
  const std::string wanted = IELowerCase(path);
  for (size_t i = 0; i < FLines.size(); i += 2)
    if (IELowerCase(FLines[i]) == wanted) return static_cast<long>(i);
  return -1;
}

std::string TDescriptionList::Lookup(const std::string& path) const {
  const long at = Find(path);
  return at < 0 || static_cast<size_t>(at) + 1 >= FLines.size() ? std::string() : FLines[at + 1];
}

void TDescriptionList::Set(const std::string& path, const std::string& description) {
  const long at = Find(path);
  if (at < 0) {
    FLines.push_back(path);
    FLines.push_back(description);
  } else if (static_cast<size_t>(at) + 1 >= FLines.size()) {
    FLines.push_back(description);
  } else {
    FLines[at + 1] = description;
  }
}
