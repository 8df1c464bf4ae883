#pragma once
// Resources of Windows modules (EXE, DLL, OCX, CPL, ICL ...), read as data.
// The module is mapped read-only and parsed by our own reader: 32- and 64-bit
// PE files (the resource directory of the optional header, addresses mapped
// through the section table) and 16-bit NE files (the resource table of icon
// libraries). Nothing of the module is ever loaded or run as code.
//
// Modules are untrusted: every address, offset, size and count is checked
// against the file before use, the directory tree is read three levels deep
// at most with a guard against directories that point back at themselves,
// and a damaged module gives fewer (or no) resources, never a read outside
// the file.
//
// Names: an integer identifier is stored as "INTRESOURCE:" and its decimal
// value, a string name as its text (UTF-8). Types and names are listed in the
// order the module stores them (string names first, then identifiers). Where
// a resource exists in several languages, the language-neutral one is used,
// else US English, else the first stored.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/object.h"

// One resource, or one image of an icon or cursor group, named by indexes
// into the extractor's lists (frame index -1: the whole resource).
class TIEResourceBookmark : public TObject {
public:
  int32_t TypeIndex = 0;
  int32_t NameIndex = 0;
  int32_t FrameIndex = -1;
};

// The parsed resource tree of a module, over its mapped bytes.
struct TPEResourceTree {
  struct TData {
    uint32_t Offset = 0;  // into the file
    uint32_t Size = 0;
  };
  struct TName {
    std::string Name;  // stored name
    TData Data;
  };
  struct TType {
    std::string Name;  // stored name
    std::vector<TName> Names;
  };
  std::vector<TType> Types;
};

// Parses the resources of a module in memory; false when the bytes are no PE
// or NE module (tree then empty). A module without resources is valid.
bool IEParseModuleResources(const uint8_t* bytes, uint64_t size, TPEResourceTree& tree);

// "INTRESOURCE:n" of an identifier.
std::string IEIntResourceName(uint32_t id);
// The identifier of a stored name beginning with "INTRESOURCE:" (0 for text
// that is no number); -1 for a string name.
int64_t IEIntResourceId(const std::string& storedName);

class TIEResourceExtractor : public TObject {
public:
  explicit TIEResourceExtractor(const std::string& fileName);
  // Over a module in memory, which must outlive the extractor.
  TIEResourceExtractor(const uint8_t* bytes, uint64_t size);
  ~TIEResourceExtractor() override;
  TIEResourceExtractor(const TIEResourceExtractor&) = delete;
  TIEResourceExtractor& operator=(const TIEResourceExtractor&) = delete;

  bool IsValid() const { return FValid; }
  int TypeCount() const { return static_cast<int>(FTree.Types.size()); }
  std::string GetTypeName(int typeIndex) const;
  // "Cursor", "Bitmap", "Icon" ... for the standard identifiers, else the stored name.
  std::string GetFriendlyTypeName(int typeIndex) const;
  int NameCount(int typeIndex) const;
  std::string GetResourceName(int typeIndex, int nameIndex) const;
  // By stored name (any letter case), then by display name (exact); -1.
  int IndexOfType(const std::string& name) const;

  // The resource's bytes inside the mapped module (valid while the extractor
  // lives); nullptr and size 0 when there is none.
  const uint8_t* GetBuffer(int typeIndex, int nameIndex, int& size) const;
  const uint8_t* GetBufferByName(const std::string& typeName, const std::string& resourceName, int& size) const;

  bool IsGrouped(int typeIndex) const;
  int GetFrameCount(int typeIndex, int nameIndex) const;
  // Entry i of a group directory (14 bytes), or nullptr when the directory is
  // shorter than 6 + 14 x (i + 1) bytes.
  const uint8_t* IconEntry(int typeIndex, int nameIndex, int entryIndex) const;
  const uint8_t* CursorEntry(int typeIndex, int nameIndex, int entryIndex) const { return IconEntry(typeIndex, nameIndex, entryIndex); }
  int GetFrameWidth(int typeIndex, int nameIndex, int entryIndex) const;
  // A cursor's stored height (image and mask) halved.
  int GetFrameHeight(int typeIndex, int nameIndex, int entryIndex) const;
  int GetFrameBitCount(int typeIndex, int nameIndex, int entryIndex) const;
  std::string GetFrameName(int typeIndex, int nameIndex, int entryIndex) const;
  const uint8_t* GetFrameBuffer(int typeIndex, int nameIndex, int entryIndex, int& size) const;

  TIEResourceBookmark* AddBookmark(int typeIndex, int nameIndex, int frameIndex);
  const uint8_t* GetBookmarkBuffer(const TIEResourceBookmark* bookmark, int& size) const;

  // Modules larger than this are not read.
  static constexpr uint64_t MaxModuleSize = uint64_t{1} << 31;

private:
  bool ValidType(int typeIndex) const { return typeIndex >= 0 && typeIndex < TypeCount(); }
  const TPEResourceTree::TName* Name(int typeIndex, int nameIndex) const;
  bool IsGroupCursor(int typeIndex) const;
  void BuildIndexes();

  bool FValid = false;
  bool FMapped = false;  // FMap is our mapping of the file
  const uint8_t* FMap = nullptr;
  uint64_t FMapSize = 0;
  TPEResourceTree FTree;
  // Lookups by name: lower-case stored names and display names of the types,
  // lower-case stored names within each type (first index of each).
  std::unordered_map<std::string, int> FTypeByName, FTypeByDisplayName;
  std::vector<std::unordered_map<std::string, int>> FNameIndex;
  std::vector<std::string> FDisplayNames;  // per type
  std::vector<std::unique_ptr<TIEResourceBookmark>> FBookmarks;
};
