#pragma once
// INI files with the semantics of Windows profile files: "[section]" lines
// open sections, "key=value" lines hold values, split at the first "=", with
// blanks around key and value removed. Section and key names compare without
// regard to ASCII letter case; there is no escaping and no quoting. Lines
// before the first section, lines without "=" and lines starting with ";" or
// "#" are comments and are dropped, and so are the keys after a "[" line
// without "]". The first of two equal keys wins on
// reading; a section named twice is one section.
//
// Files are trusted for nothing: any content reads as some set of values (a
// file too large or unreadable reads as empty), so callers get their defaults.
// Values written cannot break the line structure: line breaks in them become
// blanks.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TIniFile {
public:
  TIniFile() = default;
  // Reads fileName when it exists; UpdateFile writes back there.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

  // Replaces the content by the file's (empty when it cannot be read); false
  // when it could not be read.
  bool LoadFromFile(const std::string& fileName);
  void LoadFromText(const std::string& text);
  // The content as text, lines ended by LF.
  std::string ToText() const;
  // Writes the content to a temporary file beside fileName and renames it
  // over it; false when that fails (the old file is then left as it was).
  bool SaveToFile(const std::string& fileName) const;
  bool UpdateFile() const { return SaveToFile(FFileName); }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The value as a decimal integer ("$" or "0x" for hexadecimal, a sign
  // allowed); def when it is missing or is no 32-bit integer.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  // Integer value not 0; def when it is no integer. Written as "1" or "0".
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSections() const;
  // The keys of a section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);
  void Clear() {
    FSections.clear();
    FSectionIndex.clear();
  }

  // Files above this size read as empty.
  static constexpr int64_t MaxFileSize = 16 << 20;

private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
    std::unordered_map<std::string, size_t> Index;  // lower-case key -> position in Values

    const std::string* Find(const std::string& key) const;
    void Set(const std::string& key, const std::string& value);  // adds or replaces
  };
  const TSection* Find(const std::string& section) const;
  TSection& FindOrAdd(const std::string& section);

  std::string FFileName;
  std::vector<TSection> FSections;
  std::unordered_map<std::string, size_t> FSectionIndex;  // lower-case name -> position in FSections
};

// The text as a Delphi-style integer (optional sign, decimal, "$" or "0x"
// hexadecimal, no blanks); false when it is none or does not fit 32 bits.
bool IniStrToInt(const std::string& text, int32_t& value);
// ASCII letters compared without case.
bool IniSameText(const std::string& a, const std::string& b);
