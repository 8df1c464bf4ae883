// Resource reader of PE and NE modules over a read-only mapping.
#include "platform/peresources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "platform/utf16.h"

namespace {

constexpr size_t kMaxEntries = 1 << 16;  // directory entries of one module, all levels together

// Bounds-checked little-endian reads of the whole file.
struct TBytes {
  const uint8_t* P;
  uint64_t N;
  // Compares by subtraction because offset + count could wrap around. With N = 100, offset 98 and
  // count 4, the test 4 <= 2 fails; an offset above N fails before N - offset can wrap.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= N && count <= N - offset; }
  // A read that does not fit gives 0, the same as a stored 0, so callers that must tell the two
  // apart call Has first.
  uint16_t U16(uint64_t o) const { return Has(o, 2) ? static_cast<uint16_t>(P[o] | P[o + 1] << 8) : 0; }
  uint32_t U32(uint64_t o) const {
    return Has(o, 4) ? static_cast<uint32_t>(P[o] | P[o + 1] << 8 | P[o + 2] << 16 | uint32_t{P[o + 3]} << 24) : 0;
  }
};

// A length-prefixed UTF-16 name; empty when it does not fit the file.
std::string UTF16Name(const TBytes& b, uint64_t offset) {
  const uint32_t length = b.U16(offset);
  if (!b.Has(offset + 2, uint64_t{length} * 2)) return {};
  return IEUTF16LEToUTF8(b.P + offset + 2, int64_t{length} * 2);
}

// ---- PE

struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// Reads one PE module, once: Read takes in the section table, finds the resource root and sets
// Root and End, then ReadTypes walks types, names and languages into Tree. Visited and Total carry
// on through the whole walk, so another module needs a new reader. B and Tree are references and
// must outlive it.
class TPEReader {
public:
  TPEReader(const TBytes& b, TPEResourceTree& tree) : B(b), Tree(tree) {}

  // False means that the headers are not those of a PE file. A resource directory that is absent
  // or cannot be mapped returns true and leaves Tree without types.
  bool Read(uint32_t peOffset) {
    const uint64_t coff = uint64_t{peOffset} + 4;
    if (!B.Has(coff, 20)) return false;
    const uint32_t sectionCount = B.U16(coff + 2);
    const uint32_t optionalSize = B.U16(coff + 16);
    const uint64_t optional = coff + 20;
    if (!B.Has(optional, 2)) return false;
    const uint16_t magic = B.U16(optional);
    uint64_t countField, directories;
    if (magic == 0x10B) countField = 92, directories = 96;
    else if (magic == 0x20B) countField = 108, directories = 112;
    else return false;
    const uint64_t sectionTable = optional + optionalSize;
    if (!B.Has(sectionTable, uint64_t{sectionCount} * 40)) return false;
    for (uint32_t i = 0; i < sectionCount; ++i) {
      const uint64_t s = sectionTable + 40 * uint64_t{i};
      Sections.push_back({B.U32(s + 12), B.U32(s + 8), B.U32(s + 16), B.U32(s + 20)});
    }
    // Data directory 2 holds the resources; a module without it has none.
    const uint32_t rvaCount = optionalSize >= countField + 4 ? B.U32(optional + countField) : 0;
    // Entry 2 ends 24 bytes after directories, so a 32-bit header must be at least 96 + 24 = 120
    // bytes long and count three directories before the entry is read.
    if (rvaCount < 3 || optionalSize < directories + 3 * 8) return true;
    const uint32_t rootRva = B.U32(optional + directories + 16);
    if (rootRva == 0) return true;
    uint64_t rootOffset, rootEnd;
    if (!Map(rootRva, 16, rootOffset, rootEnd)) return true;
    Root = rootOffset;
    End = rootEnd;
    ReadTypes();
    return true;
  }

private:
  // The file offset of count bytes at an address, and the end of the section
  // data that holds them; false when they are not all in the file.
  bool Map(uint32_t rva, uint64_t count, uint64_t& offset, uint64_t& end) const {
    // The first section whose range holds the address decides, even when the bytes turn out to be
    // missing. With VirtualAddress 0x1000, RawOffset 0x400 and RawSize 0x200, address 0x1010 gives
    // offset 0x410 and end 0x600.
    for (const TSection& s : Sections) {
      const uint64_t span = std::max(s.VirtualSize, s.RawSize);
      if (rva < s.VirtualAddress || rva - uint64_t{s.VirtualAddress} >= span) continue;
      const uint64_t delta = rva - uint64_t{s.VirtualAddress};
      const uint64_t rawEnd = std::min<uint64_t>(uint64_t{s.RawOffset} + s.RawSize, B.N);
      offset = uint64_t{s.RawOffset} + delta;
      end = rawEnd;
      // An address can lie in the section's memory range but past its stored bytes, and then has
      // no place in the file. Testing offset first keeps rawEnd - offset from wrapping.
      return offset <= rawEnd && count <= rawEnd - offset;
    }
    return false;
  }

  struct TEntry {
    uint32_t NameField, DataField;
  };

  // The entries of the directory at a resource offset; empty when it was seen
  // before or does not fit.
  std::vector<TEntry> Directory(uint32_t offset) {
    std::vector<TEntry> entries;
    const uint64_t at = Root + offset;
    // The insert comes first, so an offset counts as seen even when its directory does not fit.
    // This ends loops, and it also means that of two entries sharing a directory the second gets
    // an empty list.
    if (!Visited.insert(offset).second || at > End || End - at < 16) return entries;
    const uint64_t count = uint64_t{B.U16(at + 12)} + B.U16(at + 14);
    // A count larger than the room is cut to what fits: 40 bytes from at to End leave 24 after the
    // header, so at most 3 entries of 8 bytes are read.
    const uint64_t fits = (End - at - 16) / 8;
    for (uint64_t i = 0; i < std::min(count, fits) && Total < kMaxEntries; ++i, ++Total)
      entries.push_back({B.U32(at + 16 + 8 * i), B.U32(at + 20 + 8 * i)});
    return entries;
  }

  std::string EntryName(uint32_t nameField) const {
    if (!(nameField & 0x80000000u)) return IEIntResourceName(nameField & 0xFFFF);
    const uint64_t at = Root + (nameField & 0x7FFFFFFFu);
    // The view stops at End instead of the file's end, so a name that runs out of the section data
    // comes back empty.
    return at < End ? UTF16Name(TBytes{B.P, End}, at) : std::string();
  }

  // The data of a language entry: its bytes in the file, or size 0.
  TPEResourceTree::TData Data(uint32_t dataField) const {
    // dataField counts from Root, but the address inside the data entry is a module address, which
    // is why it goes through Map. The bytes may therefore lie in another section than the tree.
    const uint64_t at = Root + dataField;
    if (at > End || End - at < 16) return {};
    uint64_t offset, end;
    const uint32_t size = B.U32(at + 4);
    if (!Map(B.U32(at), size, offset, end) || offset > UINT32_MAX) return {};
    return {static_cast<uint32_t>(offset), size};
  }

  // Neutral first, then US English, then the first language stored.
  TPEResourceTree::TData Language(uint32_t directoryField) {
    if (!(directoryField & 0x80000000u)) return Data(directoryField);
    const std::vector<TEntry> languages = Directory(directoryField & 0x7FFFFFFFu);
    const TEntry* chosen = nullptr;
    // The outer loop runs over the wanted languages, so preference beats stored order: 0 is chosen
    // even when 0x409 is stored before it. With 0x407 and 0x40C neither matches and the first,
    // 0x407, is taken.
    for (const uint32_t wanted : {0u, 0x409u})
      for (const TEntry& e : languages)
        if (!chosen && !(e.NameField & 0x80000000u) && (e.NameField & 0xFFFF) == wanted) chosen = &e;
    if (!chosen && !languages.empty()) chosen = &languages.front();
    if (!chosen || (chosen->DataField & 0x80000000u)) return {};  // a fourth level is not read
    return Data(chosen->DataField);
  }

  void ReadTypes() {
    for (const TEntry& type : Directory(0)) {
      if (!(type.DataField & 0x80000000u)) continue;
      TPEResourceTree::TType t{EntryName(type.NameField), {}};
      // A name whose data cannot be read is still listed, with size 0, and GetBuffer later returns
      // nullptr for it.
      for (const TEntry& name : Directory(type.DataField & 0x7FFFFFFFu))
        t.Names.push_back({EntryName(name.NameField), Language(name.DataField)});
      Tree.Types.push_back(std::move(t));
    }
  }

  const TBytes& B;
  TPEResourceTree& Tree;
  std::vector<TSection> Sections;
  uint64_t Root = 0, End = 0;
  std::set<uint32_t> Visited;
  size_t Total = 0;
};

// ---- NE

// A Pascal-style name of the resource table, or the identifier.
std::string NEName(const TBytes& b, uint64_t table, uint64_t tableEnd, uint16_t field) {
  // 0x8003 gives identifier 3. Without the high bit, the field is an offset from the start of the
  // resource table to a length byte and its text.
  if (field & 0x8000) return IEIntResourceName(field & 0x7FFF);
  const uint64_t at = table + field;
  if (at >= tableEnd) return {};
  const uint32_t length = b.P[at];
  if (tableEnd - at - 1 < length) return {};
  std::vector<uint8_t> latin1(2 * size_t{length}, 0);  // as UTF-16: each byte with a zero high byte
  for (uint32_t i = 0; i < length; ++i) latin1[2 * i] = b.P[at + 1 + i];
  return IEUTF16LEToUTF8(latin1.data(), static_cast<int64_t>(latin1.size()));
}

// Walks the type list: an 8-byte header for a type, then 12 bytes for each of its resources, until
// a type identifier of 0. False means that the 64-byte header does not fit; a table that breaks
// off keeps what was read so far.
bool ReadNE(const TBytes& b, uint32_t neOffset, TPEResourceTree& tree) {
  if (!b.Has(neOffset, 64)) return false;
  const uint64_t table = uint64_t{neOffset} + b.U16(neOffset + 0x24);
  const uint64_t residentNames = uint64_t{neOffset} + b.U16(neOffset + 0x26);
  if (b.U16(neOffset + 0x24) == 0) return true;  // no resources
  // The resident-name table follows the resource table; the type list may not
  // run past it (nor past the file).
  const uint64_t tableEnd = std::min<uint64_t>(residentNames > table ? residentNames : b.N, b.N);
  if (table + 2 > tableEnd) return true;
  const uint32_t shift = b.U16(table);
  // Offsets and sizes are 16-bit counts of blocks of 1 << shift bytes. The limit keeps the shifted
  // values below 2^40, well inside 64 bits.
  if (shift > 24) return true;
  uint64_t at = table + 2;
  size_t total = 0;
  while (at + 2 <= tableEnd) {
    const uint16_t typeId = b.U16(at);
    if (typeId == 0) break;
    if (at + 8 > tableEnd) break;
    const uint32_t count = b.U16(at + 2);
    TPEResourceTree::TType type{NEName(b, table, tableEnd, typeId), {}};
    at += 8;
    for (uint32_t i = 0; i < count; ++i, at += 12) {
      if (at + 12 > tableEnd || ++total > kMaxEntries) {
        tree.Types.push_back(std::move(type));
        return true;
      }
      // With shift 4, a stored 0x0123 becomes file offset 0x1230. An offset outside the file
      // leaves the name listed with size 0.
      const uint64_t offset = uint64_t{b.U16(at)} << shift;
      uint64_t size = uint64_t{b.U16(at + 2)} << shift;
      TPEResourceTree::TData data;
      if (offset < b.N && offset <= UINT32_MAX) {
        size = std::min(size, b.N - offset);  // the last block may be short of its alignment
        data = {static_cast<uint32_t>(offset), static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX))};
      }
      type.Names.push_back({NEName(b, table, tableEnd, b.U16(at + 6)), data});
    }
    tree.Types.push_back(std::move(type));
  }
  return true;
}

// Indexed by the identifier. A nullptr entry is a number without a name here, for which
// BuildIndexes shows the stored name; the -1 of a string name is below the range and gives nullptr
// too.
const char* StandardTypeName(int64_t id) {
  static const char* const names[] = {nullptr,      "Cursor",       "Bitmap",      "Icon",     "Menu",     "Dialog",
                                      "String",     "FontDir",      "Font",        "Accelerator", "RCData", "MessageTable",
                                      "GroupCursor", nullptr,       "GroupIcon",   nullptr,    "Version",  "DlgInclude",
                                      nullptr,      "PlugPlay",     "VXD",         "AniCursor", "AniIcon", "HTML",
                                      "Manifest"};
  return id >= 0 && id < static_cast<int64_t>(std::size(names)) ? names[id] : nullptr;
}

}  // namespace

std::string IEIntResourceName(uint32_t id) { return "INTRESOURCE:" + std::to_string(id); }

// "INTRESOURCE:14" gives 14, "INTRESOURCE:1x" gives 0 and "LOGO" gives -1. The limit of 9 digits
// keeps stoll from throwing on a number out of range.
int64_t IEIntResourceId(const std::string& storedName) {
  static const std::string prefix = "INTRESOURCE:";
  if (storedName.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string digits = storedName.substr(prefix.size());
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return 0;
  return std::stoll(digits);
}

bool IEParseModuleResources(const uint8_t* bytes, uint64_t size, TPEResourceTree& tree) {
  tree.Types.clear();
  const TBytes b{bytes, size};
  // These 64 bytes include the field at 0x3C, which holds the offset of the PE or NE header.
  if (!b.Has(0, 64) || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const uint32_t header = b.U32(0x3C);
  if (!b.Has(header, 4)) return false;
  bool ok = false;
  if (std::memcmp(bytes + header, "PE\0\0", 4) == 0) {
    TPEReader reader(b, tree);
    ok = reader.Read(header);
  } else if (bytes[header] == 'N' && bytes[header + 1] == 'E') {
    ok = ReadNE(b, header, tree);
  }
  if (!ok) tree.Types.clear();
  return ok;
}

// ---- the extractor

TIEResourceExtractor::TIEResourceExtractor(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) <= MaxModuleSize) {
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      FMap = static_cast<const uint8_t*>(map);
      FMapSize = static_cast<uint64_t>(st.st_size);
      FMapped = true;
    }
  }
  ::close(fd);
  // The mapping stays in place after its descriptor is closed. BuildIndexes also runs when opening
  // or parsing failed; over an empty tree it leaves the lookups empty.
  if (FMap) FValid = IEParseModuleResources(FMap, FMapSize, FTree);
  BuildIndexes();
}

// FMapped stays false here, so the destructor does not unmap the caller's bytes.
TIEResourceExtractor::TIEResourceExtractor(const uint8_t* bytes, uint64_t size) : FMap(bytes), FMapSize(size) {
  FValid = bytes && IEParseModuleResources(bytes, size, FTree);
  BuildIndexes();
}

TIEResourceExtractor::~TIEResourceExtractor() {
  if (FMapped) ::munmap(const_cast<uint8_t*>(FMap), static_cast<size_t>(FMapSize));
}

std::string TIEResourceExtractor::GetTypeName(int typeIndex) const {
  return ValidType(typeIndex) ? FTree.Types[typeIndex].Name : std::string();
}

std::string TIEResourceExtractor::GetFriendlyTypeName(int typeIndex) const {
  return ValidType(typeIndex) ? FDisplayNames[typeIndex] : std::string();
}

int TIEResourceExtractor::NameCount(int typeIndex) const {
  return ValidType(typeIndex) ? static_cast<int>(FTree.Types[typeIndex].Names.size()) : 0;
}

const TPEResourceTree::TName* TIEResourceExtractor::Name(int typeIndex, int nameIndex) const {
  if (!ValidType(typeIndex) || nameIndex < 0 || nameIndex >= NameCount(typeIndex)) return nullptr;
  return &FTree.Types[typeIndex].Names[nameIndex];
}

std::string TIEResourceExtractor::GetResourceName(int typeIndex, int nameIndex) const {
  const TPEResourceTree::TName* n = Name(typeIndex, nameIndex);
  return n ? n->Name : std::string();
}

namespace {
std::string LowerName(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// FDisplayNames must be complete before the second loop, since GetFriendlyTypeName reads it.
// emplace leaves an existing key alone, so among names that differ in letter case alone the first
// index wins.
void TIEResourceExtractor::BuildIndexes() {
  FNameIndex.resize(FTree.Types.size());
  for (const TPEResourceTree::TType& type : FTree.Types) {
    const char* name = StandardTypeName(IEIntResourceId(type.Name));
    FDisplayNames.push_back(name ? name : type.Name);
  }
  for (int t = 0; t < TypeCount(); ++t) {
    FTypeByName.emplace(LowerName(FTree.Types[t].Name), t);
    FTypeByDisplayName.emplace(GetFriendlyTypeName(t), t);
    for (int n = 0; n < NameCount(t); ++n) FNameIndex[t].emplace(LowerName(FTree.Types[t].Names[n].Name), n);
  }
}

// Where icons are stored under identifier 3, "Icon" finds them by display name, while "icon"
// matches neither map. A type stored with the string name "ICON" would win for both spellings.
int TIEResourceExtractor::IndexOfType(const std::string& name) const {
  auto it = FTypeByName.find(LowerName(name));
  if (it != FTypeByName.end()) return it->second;
  it = FTypeByDisplayName.find(name);
  return it != FTypeByDisplayName.end() ? it->second : -1;
}

const uint8_t* TIEResourceExtractor::GetBuffer(int typeIndex, int nameIndex, int& size) const {
  size = 0;
  const TPEResourceTree::TName* n = Name(typeIndex, nameIndex);
  // Sizes above INT32_MAX are refused because size is an int. The pointer below relies on the
  // parsers having kept Offset + Size within the file.
  if (!n || n->Data.Size == 0 || n->Data.Size > INT32_MAX) return nullptr;
  size = static_cast<int>(n->Data.Size);
  return FMap + n->Data.Offset;
}

const uint8_t* TIEResourceExtractor::GetBufferByName(const std::string& typeName, const std::string& resourceName,
                                                     int& size) const {
  size = 0;
  const int t = IndexOfType(typeName);
  if (!ValidType(t)) return nullptr;
  const auto it = FNameIndex[t].find(LowerName(resourceName));
  return it != FNameIndex[t].end() ? GetBuffer(t, it->second, size) : nullptr;
}

bool TIEResourceExtractor::IsGrouped(int typeIndex) const {
  return ValidType(typeIndex) && (FDisplayNames[typeIndex] == "GroupIcon" || FDisplayNames[typeIndex] == "GroupCursor");
}

bool TIEResourceExtractor::IsGroupCursor(int typeIndex) const {
  return ValidType(typeIndex) && FDisplayNames[typeIndex] == "GroupCursor";
}

int TIEResourceExtractor::GetFrameCount(int typeIndex, int nameIndex) const {
  if (!IsGrouped(typeIndex)) return 0;
  int size;
  const uint8_t* p = GetBuffer(typeIndex, nameIndex, size);
  // This is the count as stored. A directory too short for it gives nullptr from IconEntry for the
  // entries that do not fit.
  return p && size >= 6 ? p[4] | p[5] << 8 : 0;
}

const uint8_t* TIEResourceExtractor::IconEntry(int typeIndex, int nameIndex, int entryIndex) const {
  int size;
  const uint8_t* p = GetBuffer(typeIndex, nameIndex, size);
  // The sum is made in 64 bits, as a large entryIndex would overflow an int. Entry 2 needs 6 + 42
  // = 48 bytes and starts at byte 34.
  if (!p || entryIndex < 0 || static_cast<int64_t>(size) < 6 + 14 * (int64_t{entryIndex} + 1)) return nullptr;
  return p + 6 + 14 * entryIndex;
}

int TIEResourceExtractor::GetFrameWidth(int typeIndex, int nameIndex, int entryIndex) const {
  const uint8_t* e = IsGrouped(typeIndex) ? IconEntry(typeIndex, nameIndex, entryIndex) : nullptr;
  if (!e) return 0;
  // Cursor entries store width and height as 16-bit values, icon entries as single bytes in which
  // 0 stands for 256.
  if (IsGroupCursor(typeIndex)) return e[0] | e[1] << 8;
  return e[0] ? e[0] : 256;
}

int TIEResourceExtractor::GetFrameHeight(int typeIndex, int nameIndex, int entryIndex) const {
  const uint8_t* e = IsGrouped(typeIndex) ? IconEntry(typeIndex, nameIndex, entryIndex) : nullptr;
  if (!e) return 0;
  if (IsGroupCursor(typeIndex)) return (e[2] | e[3] << 8) / 2;
  return e[1] ? e[1] : 256;
}

int TIEResourceExtractor::GetFrameBitCount(int typeIndex, int nameIndex, int entryIndex) const {
  const uint8_t* e = IsGrouped(typeIndex) ? IconEntry(typeIndex, nameIndex, entryIndex) : nullptr;
  return e ? e[6] | e[7] << 8 : 0;
}

std::string TIEResourceExtractor::GetFrameName(int typeIndex, int nameIndex, int entryIndex) const {
  if (!IsGrouped(typeIndex)) return {};
  const uint8_t* e = IconEntry(typeIndex, nameIndex, entryIndex);
  // An entry that does not exist gives "INTRESOURCE:0", while a type that is no group gives an
  // empty string.
  return IEIntResourceName(e ? e[12] | e[13] << 8 : 0);
}

const uint8_t* TIEResourceExtractor::GetFrameBuffer(int typeIndex, int nameIndex, int entryIndex, int& size) const {
  size = 0;
  if (!IconEntry(typeIndex, nameIndex, entryIndex)) return nullptr;
  // A group holds no pixels: its entry gives the identifier of an image stored as a resource of
  // its own. In an icon group, entry bytes 12 and 13 holding 5 and 0 lead to "INTRESOURCE:5" under
  // "Icon".
  return GetBufferByName(IsGroupCursor(typeIndex) ? "Cursor" : "Icon",
                         GetFrameName(typeIndex, nameIndex, entryIndex), size);
}

// The extractor owns the bookmark. The returned pointer stays good while the extractor lives,
// because a growing vector moves the unique_ptrs and not the objects. The indexes are checked when
// GetBookmarkBuffer reads through them.
TIEResourceBookmark* TIEResourceExtractor::AddBookmark(int typeIndex, int nameIndex, int frameIndex) {
  auto bookmark = std::make_unique<TIEResourceBookmark>();
  bookmark->TypeIndex = typeIndex;
  bookmark->NameIndex = nameIndex;
  bookmark->FrameIndex = frameIndex;
  FBookmarks.push_back(std::move(bookmark));
  return FBookmarks.back().get();
}

const uint8_t* TIEResourceExtractor::GetBookmarkBuffer(const TIEResourceBookmark* bookmark, int& size) const {
  size = 0;
  if (!bookmark) return nullptr;
  if (bookmark->FrameIndex < 0) return GetBuffer(bookmark->TypeIndex, bookmark->NameIndex, size);
  return GetFrameBuffer(bookmark->TypeIndex, bookmark->NameIndex, bookmark->FrameIndex, size);
}
