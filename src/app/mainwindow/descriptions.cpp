/*
 * Keeps the description file as a flat list of lines, with a lower-case index from each path to
 * its line number. Load rebuilds both, Lookup and Set go through Find, and Save writes the lines
 * back in order. Line positions carry the meaning, so nothing may insert or drop a single line in
 * the middle.
 */
#include "app/mainwindow/descriptions.h"

#include <exception>

#include "ieimage/core/ieutils.h"
#include "platform/settings.h"
#include "platform/stream.h"

std::string DescriptionFile() { return SettingsFolder() + "descript.ion"; }

void TDescriptionList::Load(const std::string& fileName) {
  FLines.clear();
  FLowered.clear();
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
      // CR LF counts as one end. Blank lines are kept, since an empty description still has to
      // fill its half of a pair.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) FLines.push_back(std::move(line));
  IndexFrom(0);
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

void TDescriptionList::IndexFrom(size_t start) {
  // An odd start moves up to the next even line. emplace ignores a key already present, so the
  // first of duplicate paths wins.
  for (size_t i = start + (start & 1); i < FLines.size(); i += 2) FLowered.emplace(IELowerCase(FLines[i]), i);
}

long TDescriptionList::Find(const std::string& path) const {
  const auto at = FLowered.find(IELowerCase(path));
  return at == FLowered.end() ? -1 : static_cast<long>(at->second);
}

std::string TDescriptionList::Lookup(const std::string& path) const {
  const long at = Find(path);
  // A path on the last line has no description after it and reads as empty.
  return at < 0 || static_cast<size_t>(at) + 1 >= FLines.size() ? std::string() : FLines[at + 1];
}

void TDescriptionList::Set(const std::string& path, const std::string& description) {
  const long at = Find(path);
  const size_t added = FLines.size();
  if (at < 0) {
    FLines.push_back(path);
    FLines.push_back(description);
    IndexFrom(added);
  } else if (static_cast<size_t>(at) + 1 >= FLines.size()) {
    FLines.push_back(description);
  } else {
    FLines[at + 1] = description;
  }
}
