#pragma once
// The input list of a batch: full paths in the order they were added
// (duplicates allowed), filled from a selection, from a folder by the masks
// of the chosen file type (flat or with sub-folders), from dropped files and
// from list files (one path per line).
#include <cstddef>
#include <string>
#include <vector>

class TRecurseDir;

class TBatchInputList {
public:
  std::vector<std::string> PathList;

  // "Add": one name (a full path, taken when it is a file) or several names
  // in folder, taken as they are.
  void Add(const std::string& folder, const std::vector<std::string>& names);
  // Dropped paths: the files among them.
  void AddDropped(const std::vector<std::string>& paths);
  // "Add all" with the file type at 1-based position typePosition: the files
  // of folder that match its masks, sorted by name, hidden files left out;
  // with sub-folders through scanner (whose masks, start folder and excluded
  // attributes are set here), in the order the scan meets them.
  void AddAll(const std::string& folder, int typePosition, bool subFolders, TRecurseDir& scanner);
  void Remove(const std::vector<size_t>& rows);
  void Clear() { PathList.clear(); }

  // Replaces the list by the lines of a list file that name existing files;
  // false when the file cannot be read (the list is then empty).
  bool LoadFromFile(const std::string& fileName);
  // Writes the list, lines ended by CR LF; ".txt" is appended when the name
  // does not end in it. Returns the name written, "" when it failed.
  std::string SaveToFile(const std::string& fileName) const;

  // "Files: n".
  std::string Caption() const;
};

// The masks of "Add all" for a file-type position (1 to 55; others: none).
std::vector<std::string> AddAllMasks(int typePosition, bool subFolders);
