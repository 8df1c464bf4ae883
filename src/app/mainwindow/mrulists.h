#pragma once
// The recent lists of the main window: opened files ("Open", 5 entries),
// favourite files ("Favorites", 9) and sizes used by resizing ("Resize", 4),
// newest first, kept in MVN_mru.ini in the user's settings folder: one
// section per list, keys "1" (newest) up to the list's maximum, UTF-8 values;
// keys beyond the entries are deleted.
#include <string>
#include <vector>

class TIniFile;

class TMruList {
public:
  TMruList(std::string section, int maxCount) : FSection(std::move(section)), FMax(maxCount) {}

  // Puts text on top: an entry equal to it without regard to case moves to
  // the top and keeps its own text; a new one is inserted and the list cut
  // to its maximum.
  void Add(const std::string& text);
  void Clear() { FItems.clear(); }
  const std::vector<std::string>& Items() const { return FItems; }
  int MaxCount() const { return FMax; }
  const std::string& Section() const { return FSection; }
  // "&1 C:/a.jpg": the menu caption of entry index (0-based).
  std::string Caption(size_t index) const;

  void Load(const TIniFile& ini);
  void Save(TIniFile& ini) const;

private:
  std::string FSection;
  int FMax;
  std::vector<std::string> FItems;
};

// The file of the lists: SettingsFolder() + "MVN_mru.ini".
std::string MruFilePath();

struct TMruLists {
  TMruList Resize{"Resize", 4};
  TMruList Open{"Open", 5};
  TMruList Favorites{"Favorites", 9};

  // Missing file or sections give empty lists.
  void Load(const std::string& path = MruFilePath());
  // False when the file cannot be written.
  bool Save(const std::string& path = MruFilePath()) const;
};
