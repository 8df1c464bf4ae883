#pragma once
// Editor of whole TIFF files: every page (IFD) is read with its entries, the
// EXIF, GPS and interoperability sub-directories, all out-of-line values and
// every strip, tile and JPEG block; tags can be found, read, set, deleted and
// copied from another handler; the file, or one page, is written anew with
// sorted entries and all data relocated.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ieimage/meta/tifftags.h"

struct TIETIFFEntry;
using TIETIFFEntryList = std::vector<TIETIFFEntry>;

// One directory entry held in memory. Values keep the file's byte order.
struct TIETIFFEntry {
  enum TKind : uint8_t {
    ekInline,  // the value sits in Inline
    ekData,    // out-of-line values in Data (Count values of the type)
    ekBlocks,  // a data tag (strips, tiles, JPEG data): one block per value, type LONG
    ekSubIFD,  // EXIF, GPS or interoperability directory in SubIFD
  };
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  TKind Kind = ekInline;
  uint8_t Inline[4] = {};
  std::vector<uint8_t> Data;
  std::vector<std::vector<uint8_t>> Blocks;
  std::unique_ptr<TIETIFFEntryList> SubIFD;

  TIETIFFEntry Clone() const;
};

// A value for SetValue: integers, reals or text.
using TIETIFFValue = std::variant<int64_t, double, std::string>;

class TIETIFFHandler {
public:
  static std::unique_ptr<TIETIFFHandler> CreateFromFile(const std::string& fileName);
  static std::unique_ptr<TIETIFFHandler> CreateFromStream(TStream& stream);

  // False when the file does not exist.
  bool ReadFile(const std::string& fileName);
  // False unless the stream begins "II" or "MM". Offsets count from the
  // stream's start. Directory chains and sub-directories are cycle-checked and
  // depth-bounded; data outside the stream is dropped or comes out shorter;
  // what is read in all is bounded by a few times the stream's size.
  bool ReadStream(TStream& stream);
  void Clear() { FPages.clear(); }
  void DeletePage(int page);

  int PageCount() const { return static_cast<int>(FPages.size()); }
  // Raises EListError for a page that does not exist.
  TIETIFFEntryList& GetPage(int page);
  const TIETIFFEntryList& GetPage(int page) const;
  bool BigEndian() const { return FBigEndian; }
  uint16_t Version() const { return FVersion; }

  // Index of the tag in the page; -1 when absent or when the page does not exist.
  int FindTag(int page, uint16_t tag) const;
  static int IndexOfTag(const TIETIFFEntryList& list, uint16_t tag);
  // Value number valueIndex as an integer: types 1, 2, 7 unsigned byte; 6
  // signed byte; 3, 8 unsigned 16-bit; 4 unsigned and 9 signed 32-bit; 0 for
  // other types, values past the count, data tags and sub-directories.
  int64_t GetValue(const TIETIFFEntryList& list, int entryIndex, uint32_t valueIndex) const;
  // GetValue of the tag's entry; 0 when the tag is absent.
  int64_t GetIntegerValue(const TIETIFFEntryList& list, uint16_t tag, uint32_t valueIndex) const;
  // Replaces the tag by one value of the type, in the file's byte order:
  // RATIONAL/SRATIONAL as round(value × 10,000) / 10,000, ASCII as text with
  // its terminating zero, UNDEFINED as one byte. False for a type outside 1..12.
  bool SetValue(TIETIFFEntryList& list, uint16_t tag, uint16_t type, const TIETIFFValue& value);
  void DeleteTag(int page, int entryIndex);
  // Copies one entry with all its data from another handler's page into a
  // page here, replacing the entry of the same tag. Between handlers of
  // different byte order the values are converted by field type (UNDEFINED
  // and ASCII stay as they are); a data tag's blocks cannot be converted and
  // are not copied then. True when the entry was copied.
  bool CopyTag(int sourcePage, int sourceIndex, const TIETIFFHandler& source, int targetPage);
  void SortTags(int page);
  static void SortTags(TIETIFFEntryList& list);

  // Writes the file from the stream's position, all pages or the one given
  // (an index outside the pages means all). Positions are stream positions.
  void WriteStream(TStream& stream, int page);
  // Writes into a new file, which replaces fileName only when complete.
  void WriteFile(const std::string& fileName, int page);

  // The data tag and its byte-count partner, or (-1, -1) for any other tag.
  std::pair<int, int> GetDataTags(uint16_t tag) const;
  static bool IsSubIFDTag(uint16_t tag) { return tag == 34665 || tag == 34853 || tag == 40965; }

private:
  struct TReader;
  size_t PageIndex(int page) const;  // raises EListError when there is no such page
  void MatchByteCounts(TIETIFFEntryList& list) const;
  std::pair<int64_t, int64_t> WriteIFD(TStream& stream, TIETIFFEntryList& list, int64_t at);

  bool FBigEndian = false;
  uint16_t FVersion = 42;
  std::vector<TIETIFFEntryList> FPages;
};
