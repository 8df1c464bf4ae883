#pragma once
// The one-line descriptions of image files ("descript.ion"): pairs of lines,
// a file's full path then its description, in the order they were added.
// A path matches without regard to letter case, and only on the first line
// of a pair (a description that reads like a path is never taken for one).
#include <string>
#include <unordered_map>
#include <vector>

// The list's file: descript.ion in the user's settings folder.
std::string DescriptionFile();

class TDescriptionList {
public:
  // Lines end with CR LF, LF or CR alone; a missing file gives an empty list.
  void Load(const std::string& fileName);
  // Writes the list with CR LF line ends through a temporary file; an empty
  // list leaves the file alone. False when it could not be written.
  bool Save(const std::string& fileName) const;

  // The description of path, "" when it has none.
  std::string Lookup(const std::string& path) const;
  // Replaces the description of path, or appends the pair; a path on the last
  // line (an odd line count) gets its description appended after it.
  void Set(const std::string& path, const std::string& description);

  const std::vector<std::string>& Lines() const { return FLines; }

private:
  // The index of path's line, or -1.
  long Find(const std::string& path) const;
  // Adds the path lines (even indexes) from line start on to FLowered.
  void IndexFrom(size_t start);
  std::vector<std::string> FLines;
  std::unordered_map<std::string, size_t> FLowered;  // a path in lower case: its first line
};
