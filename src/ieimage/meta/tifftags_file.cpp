/*
 * Reads a chain of TIFF directories into lists of entries in memory, lets callers change them, and
 * writes a new stream in which every offset is worked out afresh. Reading fixes the byte order and
 * version first, then takes each directory, its sub-directories and out-of-line values, and last
 * the blocks named by data tags, since those need their byte-count partner from the same list.
 * Entry bytes stay in the file's order throughout, so reading, setting and writing values all
 * depend on FBigEndian matching the pages held. Writing sorts each page, reserves its table, puts
 * the data behind it and returns to fill the table in; pages are then chained by patching the
 * previous table's last four bytes.
 */
#include "tifftags_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

namespace {

constexpr uint16_t kLong = 4;
// A page's own directory is depth 0, so sub-directories can nest four levels below it.
constexpr int kMaxSubIFDDepth = 4;

// Reverses the bytes of each value of the type in place (UNDEFINED, ASCII and
// bytes stay as they are; a rational is two 32-bit numbers).
void SwapValues(uint8_t* p, size_t bytes, uint16_t type) {
  size_t unit;
  switch (type) {
    case 3: case 8: unit = 2; break;
    case 4: case 5: case 9: case 10: case 11: case 13: unit = 4; break;
    case 12: unit = 8; break;
    default: return;
  }
  // A trailing piece shorter than one unit is left as it is.
  for (size_t i = 0; i + unit <= bytes; i += unit) std::reverse(p + i, p + i + unit);
}

// Converts an entry, its data and its sub-directory to the other byte order;
// false for a data tag, whose blocks have no known layout.
bool ConvertEntry(TIETIFFEntry& e) {
  // The product is taken in 64 bits because Count comes from the file. Only bytes in use are
  // swapped: one SHORT swaps 2 bytes and leaves the other 2 of Inline alone, two SHORTs swap all
  // 4.
  const size_t bytes = static_cast<size_t>(std::min<uint64_t>(uint64_t(e.Count) * IETIFFFieldSize(e.Type), 4));
  switch (e.Kind) {
    case TIETIFFEntry::ekInline: SwapValues(e.Inline, bytes, e.Type); return true;
    case TIETIFFEntry::ekData: SwapValues(e.Data.data(), e.Data.size(), e.Type); return true;
    case TIETIFFEntry::ekBlocks: return false;
    case TIETIFFEntry::ekSubIFD:
      // A failure part way leaves earlier entries already swapped, so this must run on a private
      // copy, as CopyTag does.
      for (auto& sub : *e.SubIFD)
        if (!ConvertEntry(sub)) return false;
      return true;
  }
  return false;
}

// Value i of an entry's inline or out-of-line values, by the rules of GetValue.
int64_t EntryValue(const TIETIFFEntry& e, uint32_t i, bool bigEndian) {
  if (e.Kind != TIETIFFEntry::ekInline && e.Kind != TIETIFFEntry::ekData) return 0;
  if (i >= e.Count) return 0;
  const int size = IETIFFFieldSize(e.Type);
  const uint8_t* base = e.Kind == TIETIFFEntry::ekInline ? e.Inline : e.Data.data();
  const size_t avail = e.Kind == TIETIFFEntry::ekInline ? 4 : e.Data.size();
  // 64-bit arithmetic keeps a large index from wrapping round and passing the bounds check below.
  // For inline SHORTs, value 1 lies at byte 2 and just fits, since 2 + 2 <= 4.
  const uint64_t at = uint64_t(i) * size;
  if (at + size > avail) return 0;
  const uint8_t* p = base + at;
  switch (e.Type) {
    case 1: case 2: case 7: return p[0];
    case 6: return static_cast<int8_t>(p[0]);
    case 3: case 8: return IETIFFGet16(p, bigEndian);
    case 4: return IETIFFGet32(p, bigEndian);
    case 9: return static_cast<int32_t>(IETIFFGet32(p, bigEndian));
    // Rationals and floating-point types have no integer reading here and give 0, the same answer
    // as an absent value.
    default: return 0;
  }
}

void Put32(uint8_t* p, int64_t v, bool bigEndian) {
  // Classic TIFF offsets have 32 bits; raising here stops a write that would otherwise store a
  // truncated offset.
  if (v < 0 || v > 0xFFFFFFFFll) throw EWriteError("TIFF offset beyond 4 GB");
  const uint32_t x = IESwapDWordIf(static_cast<uint32_t>(v), bigEndian);
  std::memcpy(p, &x, 4);
}

}  // namespace

// The unique_ptr member rules out an implicit copy, so the copy is made field by field, with
// sub-directories cloned recursively; the result shares no storage with the original.
TIETIFFEntry TIETIFFEntry::Clone() const {
  TIETIFFEntry c;
  c.Tag = Tag;
  c.Type = Type;
  c.Count = Count;
  c.Kind = Kind;
  std::memcpy(c.Inline, Inline, 4);
  c.Data = Data;
  c.Blocks = Blocks;
  if (SubIFD) {
    c.SubIFD = std::make_unique<TIETIFFEntryList>();
    for (const auto& e : *SubIFD) c.SubIFD->push_back(e.Clone());
  }
  return c;
}

// ---- reading

struct TIETIFFHandler::TReader {
  TStream& s;
  const TIETIFFHandler& h;
  int64_t size;
  int64_t budget;  // bytes still allowed in memory: a damaged file cannot make us hold more
  // Directory offsets already taken, shared by the page chain and all sub-directories. Each offset
  // is accepted once, which ends loops in either.
  std::set<int64_t> visited;

  uint16_t Get16(const uint8_t* p) const { return IETIFFGet16(p, h.FBigEndian); }
  uint32_t Get32(const uint8_t* p) const { return IETIFFGet32(p, h.FBigEndian); }

  // The bytes at offset that lie inside the stream, zero-filled to length when
  // asked; false when the budget is spent.
  bool ReadAt(int64_t offset, int64_t length, bool zeroFill, std::vector<uint8_t>& out) {
    length = std::max<int64_t>(length, 0);  // signed types may state negative counts or offsets
    // With size 100, offset 90 and length 20, inside is 10; keep is then 20 when zero-filling and
    // 10 otherwise. An offset at or past the end gives 0.
    const int64_t inside = offset < 0 ? 0 : std::clamp<int64_t>(size - offset, 0, length);
    const int64_t keep = zeroFill ? length : inside;
    // Tested before out is resized, so a huge stated length costs no memory. On false, out keeps
    // its former contents and the budget is not charged.
    if (keep > budget) return false;
    budget -= keep;
    out.assign(static_cast<size_t>(keep), 0);
    if (inside > 0) {
      s.Position(offset);
      s.ReadBuffer(out.data(), inside);
    }
    return true;
  }

  // False means the directory itself could not be taken: its offset is out of range or already
  // visited, or the budget is spent. Faulty single entries are skipped instead, and the rest of
  // the list is kept.
  bool ReadIFD(int64_t q, TIETIFFEntryList& list, int depth, int64_t* next) {
    if (q < 0 || q + 2 > size || !visited.insert(q).second) return false;
    uint8_t countBytes[2];
    s.Position(q);
    s.ReadBuffer(countBytes, 2);
    const int64_t stated = Get16(countBytes);
    // With size 100 and q 50, at most (100 - 50 - 2) / 12 = 4 entries are read, whatever count is
    // stated.
    const int64_t n = std::min(stated, (size - q - 2) / 12);  // entries inside the stream
    std::vector<uint8_t> raw;
    if (!ReadAt(q + 2, 12 * n, false, raw)) return false;
    if (next) {  // the next directory's offset behind the stated entries, or 0
      *next = 0;
      uint8_t nb[4];
      // Uses the stated count, not n: when the table is cut off by the end of the stream, this
      // slot lies outside it, next stays 0 and the page chain ends.
      s.Position(q + 2 + 12 * stated);
      if (q + 2 + 12 * stated + 4 <= size && s.Read(nb, 4) == 4) *next = Get32(nb);
    }
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t* r = raw.data() + 12 * i;
      TIETIFFEntry e;
      e.Tag = Get16(r);
      e.Type = Get16(r + 2);
      e.Count = Get32(r + 4);
      std::memcpy(e.Inline, r + 8, 4);
      // 64 bits wide, as a 32-bit count times the field size can exceed 32 bits.
      const int64_t bytes = int64_t(e.Count) * IETIFFFieldSize(e.Type);
      if (IsSubIFDTag(e.Tag)) {
        // One 4-byte offset; any other form is dropped with the directory it would name.
        if (e.Count != 1 || IETIFFFieldSize(e.Type) != 4 || depth >= kMaxSubIFDDepth) continue;
        auto sub = std::make_unique<TIETIFFEntryList>();
        // Passing null for next means the chain is followed for pages only, not for
        // sub-directories.
        if (!ReadIFD(Get32(r + 8), *sub, depth + 1, nullptr)) continue;
        e.Kind = TIETIFFEntry::ekSubIFD;
        e.SubIFD = std::move(sub);
      } else if (bytes > 4) {
        // Values that would take up the whole stream or more cannot be genuine and drop the entry.
        // Zero-filling keeps Data at its full Count values even when the stream ends early.
        if (bytes >= size || !ReadAt(Get32(r + 8), bytes, true, e.Data)) continue;
        e.Kind = TIETIFFEntry::ekData;
        // Inline held the offset in the old file, which means nothing once the data is relocated.
        std::memset(e.Inline, 0, 4);
      }
      list.push_back(std::move(e));
    }
    return true;
  }

  // Reads the blocks of every data tag of a page whose byte-count partner is there.
  void ReadDataTags(TIETIFFEntryList& page) {
    for (auto& e : page) {
      // The answer depends on FVersion, so ReadStream must have set that before this runs.
      const auto [dataTag, partnerTag] = h.GetDataTags(e.Tag);
      if (dataTag < 0) continue;
      const int p = IndexOfTag(page, static_cast<uint16_t>(partnerTag));
      if (p < 0 || (e.Kind != TIETIFFEntry::ekInline && e.Kind != TIETIFFEntry::ekData)) continue;
      const TIETIFFEntry& partner = page[static_cast<size_t>(p)];
      // Collected apart from the entry, because EntryValue still needs the old offsets in Inline
      // or Data while the loop runs, and gives 0 once Kind is ekBlocks.
      std::vector<std::vector<uint8_t>> blocks(e.Count);
      for (uint32_t i = 0; i < e.Count; ++i) {
        // A block past the partner's values is empty; one past the stream shorter.
        const int64_t length = i < partner.Count ? EntryValue(partner, i, h.FBigEndian) : 0;
        // When the budget is spent the block becomes empty but keeps its place, so the number of
        // blocks still equals Count.
        if (!ReadAt(EntryValue(e, i, h.FBigEndian), length, false, blocks[i])) blocks[i].clear();
      }
      e.Kind = TIETIFFEntry::ekBlocks;
      // WriteIFD writes block offsets as 4-byte values, so the type becomes LONG even where the
      // file used SHORT.
      e.Type = kLong;
      e.Blocks = std::move(blocks);
      e.Data.clear();
      std::memset(e.Inline, 0, 4);
    }
  }
};

// The result of ReadFile is not passed on: a missing file or one with another signature shows as a
// handler whose PageCount() is 0.
std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromFile(const std::string& fileName) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->ReadFile(fileName);
  return h;
}

std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromStream(TStream& stream) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->ReadStream(stream);
  return h;
}

bool TIETIFFHandler::ReadFile(const std::string& fileName) {
  std::error_code ec;
  // The error_code form reports a failed query as absent instead of throwing. Returning here comes
  // before Clear, so pages read earlier stay in the handler.
  if (!std::filesystem::exists(fileName, ec)) return false;
  TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  TIEBufferedReadStream buffered(file, false, 65536);
  return ReadStream(buffered);
}

bool TIETIFFHandler::ReadStream(TStream& stream) {
  // Old pages and settings go before the header is examined, so a rejected stream leaves an empty
  // handler with default byte order and version.
  Clear();
  FBigEndian = false;
  FVersion = 42;
  uint8_t header[8];
  if (stream.Read(header, 8) != 8) return false;
  if (header[0] == 'M' && header[1] == 'M') FBigEndian = true;
  else if (header[0] != 'I' || header[1] != 'I') return false;
  const int64_t size = stream.Size();
  // A stream of 1,000,000 bytes allows 4,000,000 + 1,048,576 bytes in memory. The reader refers to
  // this handler and decodes with its FBigEndian, which therefore has to be settled above.
  TReader r{stream, *this, size, 4 * size + (1 << 20), {}};
  // The version is kept without being checked; it selects the data tags in GetDataTags and is
  // written back by WriteStream.
  FVersion = r.Get16(header + 2);
  int64_t q = r.Get32(header + 4);
  while (q != 0) {
    TIETIFFEntryList page;
    int64_t next = 0;
    // An unusable directory ends the chain, while the pages gathered so far are kept.
    if (!r.ReadIFD(q, page, 0, &next)) break;
    r.ReadDataTags(page);
    // An old-style JPEG page keeps its JPEG interchange data, not the strips.
    if (GetIntegerValue(page, 259, 0) == 6 && IndexOfTag(page, 273) >= 0 && IndexOfTag(page, 513) >= 0) {
      // Looked up anew for each tag, as every erase shifts the entries behind it. With 513 kept
      // and 273 gone, WriteIFD will supply a fresh 273.
      for (uint16_t tag : {273, 519, 520, 521}) {
        const int i = IndexOfTag(page, tag);
        if (i >= 0) page.erase(page.begin() + i);
      }
    }
    SortTags(page);
    FPages.push_back(std::move(page));
    q = next;  // ReadIFD refuses offsets already read or outside the stream
  }
  // True says only that the signature was accepted; there may still be no pages.
  return true;
}

// ---- access

size_t TIETIFFHandler::PageIndex(int page) const {
  if (page < 0 || page >= PageCount()) throw EListError("List index out of bounds (" + std::to_string(page) + ")");
  return static_cast<size_t>(page);
}

TIETIFFEntryList& TIETIFFHandler::GetPage(int page) { return FPages[PageIndex(page)]; }

const TIETIFFEntryList& TIETIFFHandler::GetPage(int page) const { return FPages[PageIndex(page)]; }

void TIETIFFHandler::DeletePage(int page) { FPages.erase(FPages.begin() + static_cast<ptrdiff_t>(PageIndex(page))); }

// A linear search that does not rely on sorting, as SetValue and CopyTag append. Among duplicates
// the first one wins.
int TIETIFFHandler::IndexOfTag(const TIETIFFEntryList& list, uint16_t tag) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Tag == tag) return static_cast<int>(i);
  return -1;
}

int TIETIFFHandler::FindTag(int page, uint16_t tag) const {
  return page >= 0 && page < PageCount() ? IndexOfTag(FPages[static_cast<size_t>(page)], tag) : -1;
}

int64_t TIETIFFHandler::GetValue(const TIETIFFEntryList& list, int entryIndex, uint32_t valueIndex) const {
  // Accepting -1 lets GetIntegerValue pass on the result of IndexOfTag without a test of its own.
  if (entryIndex < 0 || entryIndex >= static_cast<int>(list.size())) return 0;
  return EntryValue(list[static_cast<size_t>(entryIndex)], valueIndex, FBigEndian);
}

int64_t TIETIFFHandler::GetIntegerValue(const TIETIFFEntryList& list, uint16_t tag, uint32_t valueIndex) const {
  return GetValue(list, IndexOfTag(list, tag), valueIndex);
}

std::pair<int, int> TIETIFFHandler::GetDataTags(uint16_t tag) const {
  switch (tag) {
    case 273: return {273, 279};
    case 324: return {324, 325};
    case 513: return {513, 514};
    // These two pairs count as data tags only in files of version 444; elsewhere the same numbers
    // are ordinary entries.
    case 48320: if (FVersion == 444) return {48320, 48321}; break;
    case 48322: if (FVersion == 444) return {48322, 48323}; break;
    default: break;
  }
  return {-1, -1};
}

// ---- editing

bool TIETIFFHandler::SetValue(TIETIFFEntryList& list, uint16_t tag, uint16_t type, const TIETIFFValue& value) {
  // Refused before anything is touched, so the list is unchanged on false.
  if (type < 1 || type > 12) return false;
  const auto asDouble = [&value]() -> double {
    if (auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&value)) return *d;
    double d = 0;
    const auto& s = std::get<std::string>(value);
    // Reads the longest leading number regardless of locale, so "2.5 mm" gives 2.5; text that does
    // not start with a number leaves d at 0.
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
  };
  const auto asInt = [&]() -> int64_t {
    // Returned directly, because a trip through double would lose digits beyond 2^53.
    if (auto* i = std::get_if<int64_t>(&value)) return *i;
    return static_cast<int64_t>(std::nearbyint(asDouble()));
  };
  std::vector<uint8_t> bytes;
  auto put = [&](uint64_t v, int size) {
    // Emits the low bytes of v in file order: 0x1234 in 2 bytes gives 12 34 for big-endian and 34
    // 12 for little-endian. Negative numbers come out in two's complement.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * (FBigEndian ? size - 1 - i : i))));
  };
  uint32_t count = 1;
  switch (type) {
    case 1: case 6: case 7: put(static_cast<uint64_t>(asInt()), 1); break;
    case 3: case 8: put(static_cast<uint64_t>(asInt()), 2); break;
    case 4: case 9: put(static_cast<uint64_t>(asInt()), 4); break;
    case 5: case 10: {
      // 0.5 becomes 5000 / 10000 and a third becomes 3333 / 10000. The cast through int64_t
      // preserves the sign bits of negative values.
      put(static_cast<uint64_t>(static_cast<int64_t>(std::nearbyint(asDouble() * 10000))), 4);
      put(10000, 4);
      break;
    }
    // The bit pattern is copied into an integer so that put can order its bytes like the other
    // types.
    case 11: { float f = static_cast<float>(asDouble()); uint32_t u; std::memcpy(&u, &f, 4); put(u, 4); break; }
    case 12: { double d = asDouble(); uint64_t u; std::memcpy(&u, &d, 8); put(u, 8); break; }
    case 2: {
      std::string text;
      if (auto* s = std::get_if<std::string>(&value)) {
        text = *s;
      } else {
        char buf[32];
        auto res = std::holds_alternative<int64_t>(value) ? std::to_chars(buf, buf + sizeof buf, std::get<int64_t>(value))
                                                          : std::to_chars(buf, buf + sizeof buf, std::get<double>(value));
        text.assign(buf, res.ptr);
      }
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      // The count includes the terminating zero: "abc" takes 4 bytes and fits inline, "abcd" takes
      // 5 and goes to Data.
      count = static_cast<uint32_t>(bytes.size());
      break;
    }
    default: break;
  }
  const int old = IndexOfTag(list, tag);
  if (old >= 0) list.erase(list.begin() + old);
  TIETIFFEntry e;
  e.Tag = tag;
  e.Type = type;
  e.Count = count;
  if (bytes.size() <= 4) {
    // Short values start at the first byte of Inline in either byte order; the unused bytes keep
    // their zeros.
    std::memcpy(e.Inline, bytes.data(), bytes.size());
  } else {
    e.Kind = TIETIFFEntry::ekData;
    e.Data = std::move(bytes);
  }
  // Appended, not placed in tag order. Entry indexes found before the call may name other entries
  // afterwards.
  list.push_back(std::move(e));
  return true;
}

void TIETIFFHandler::DeleteTag(int page, int entryIndex) {
  // A page that does not exist raises EListError, whereas an entry index out of range is ignored.
  auto& list = GetPage(page);
  if (entryIndex >= 0 && entryIndex < static_cast<int>(list.size())) list.erase(list.begin() + entryIndex);
}

bool TIETIFFHandler::CopyTag(int sourcePage, int sourceIndex, const TIETIFFHandler& source, int targetPage) {
  if (sourcePage < 0 || sourcePage >= source.PageCount() || targetPage < 0 || targetPage >= PageCount()) return false;
  const auto& from = source.FPages[static_cast<size_t>(sourcePage)];
  if (sourceIndex < 0 || sourceIndex >= static_cast<int>(from.size())) return false;
  // Cloned before the target is changed, as source and target may be the same page and the erase
  // below would then invalidate from.
  TIETIFFEntry copy = from[static_cast<size_t>(sourceIndex)].Clone();
  // Converting first means a refusal leaves the target page as it was.
  if (source.FBigEndian != FBigEndian && !ConvertEntry(copy)) return false;
  auto& to = FPages[static_cast<size_t>(targetPage)];
  const int old = IndexOfTag(to, copy.Tag);
  if (old >= 0) to.erase(to.begin() + old);
  to.push_back(std::move(copy));
  return true;
}

void TIETIFFHandler::SortTags(TIETIFFEntryList& list) {
  // A stable sort keeps duplicates of a tag in their order, so IndexOfTag goes on finding the same
  // one.
  std::stable_sort(list.begin(), list.end(), [](const TIETIFFEntry& a, const TIETIFFEntry& b) { return a.Tag < b.Tag; });
}

void TIETIFFHandler::SortTags(int page) { SortTags(GetPage(page)); }

// ---- writing

// Makes each data tag's byte-count partner state the lengths of the blocks
// that are really held (a damaged file may have said otherwise).
void TIETIFFHandler::MatchByteCounts(TIETIFFEntryList& list) const {
  for (const auto& e : list) {
    if (e.Kind != TIETIFFEntry::ekBlocks) continue;
    const int p = IndexOfTag(list, static_cast<uint16_t>(GetDataTags(e.Tag).second));
    if (p < 0) continue;
    TIETIFFEntry& partner = list[static_cast<size_t>(p)];
    // A partner that already agrees is left alone and keeps its own type, such as SHORT; only a
    // mismatch has it rebuilt as LONG.
    bool same = partner.Count == e.Blocks.size();
    for (size_t i = 0; same && i < e.Blocks.size(); ++i)
      same = EntryValue(partner, static_cast<uint32_t>(i), FBigEndian) == static_cast<int64_t>(e.Blocks[i].size());
    if (same) continue;
    std::vector<uint8_t> lengths(4 * e.Blocks.size());
    for (size_t i = 0; i < e.Blocks.size(); ++i) Put32(lengths.data() + 4 * i, static_cast<int64_t>(e.Blocks[i].size()), FBigEndian);
    partner.Type = kLong;
    partner.Count = static_cast<uint32_t>(e.Blocks.size());
    // One block gives 4 bytes of lengths, which fit inline; three give 12, which go to Data.
    partner.Kind = lengths.size() > 4 ? TIETIFFEntry::ekData : TIETIFFEntry::ekInline;
    std::memset(partner.Inline, 0, 4);
    partner.Data.clear();
    if (lengths.size() > 4) partner.Data = std::move(lengths);
    else if (!lengths.empty()) std::memcpy(partner.Inline, lengths.data(), lengths.size());
  }
}

// Writes the directory at position at (even) with its data behind it; returns
// the position behind the data and that of the next-directory offset, left 0.
std::pair<int64_t, int64_t> TIETIFFHandler::WriteIFD(TStream& s, TIETIFFEntryList& list, int64_t at) {
  // Has to come before any data is laid out, since it can move a partner's values between Inline
  // and Data.
  MatchByteCounts(list);
  // A JPEG interchange page without strips gets a StripOffsets entry at the
  // start of scan, in its sorted place.
  const bool addStrips = IndexOfTag(list, 513) >= 0 && IndexOfTag(list, 273) < 0;
  const size_t count = list.size() + (addStrips ? 1 : 0);
  // The table begins with a 16-bit entry count, which cannot state more.
  if (count > 65535) throw EWriteError("Too many TIFF directory entries");
  std::vector<uint8_t> table(2 + 12 * count + 4, 0);
  s.Position(at);
  // Reserves the table's room so the data can follow at once; the offsets are known only after
  // that data has been placed.
  s.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));  // filled in below
  int64_t pos = at + static_cast<int64_t>(table.size());
  // pos mirrors the stream's position, so everything behind the table must go through this helper
  // or through a nested WriteIFD, which leaves the stream at the position it returns.
  auto write = [&](const void* p, size_t n) {
    s.WriteBuffer(p, static_cast<int64_t>(n));
    pos += static_cast<int64_t>(n);
  };
  auto align = [&] {
    // TIFF wants offsets of values and directories to be even, so an odd position gets one byte of
    // padding.
    if (pos & 1) write("", 1);
  };

  struct Out {
    uint16_t tag, type;
    uint32_t count;
    uint8_t value[4];
  };
  std::vector<Out> outs;
  int64_t stripsAt = -1;
  for (auto& e : list) {
    // Tag, type and count stay in native order until the table is filled in, while value already
    // holds bytes in file order.
    Out o{e.Tag, e.Type, e.Count, {}};
    switch (e.Kind) {
      case TIETIFFEntry::ekInline:
        std::memcpy(o.value, e.Inline, 4);
        break;
      case TIETIFFEntry::ekData:
        align();
        Put32(o.value, pos, FBigEndian);
        write(e.Data.data(), e.Data.size());
        break;
      case TIETIFFEntry::ekBlocks: {
        if (e.Tag == 513 && addStrips) {  // the start of scan, else the end of the data
          static const uint8_t sos[2] = {0xFF, 0xDA};
          stripsAt = pos;
          // pos is still the start of the first block here. If that is 200 and the marker lies 600
          // bytes in, stripsAt is 800; when no marker is found, the search yields the block's end.
          if (!e.Blocks.empty()) stripsAt += std::search(e.Blocks[0].begin(), e.Blocks[0].end(), sos, sos + 2) - e.Blocks[0].begin();
        }
        std::vector<uint8_t> offsets(4 * e.Blocks.size());
        for (size_t i = 0; i < e.Blocks.size(); ++i) {
          Put32(offsets.data() + 4 * i, pos, FBigEndian);
          write(e.Blocks[i].data(), e.Blocks[i].size());
        }
        o.type = kLong;
        o.count = static_cast<uint32_t>(e.Blocks.size());
        // A single offset fits in the entry itself; several go into an array behind the blocks,
        // and the entry points to that.
        if (e.Blocks.size() == 1) {
          std::memcpy(o.value, offsets.data(), 4);
        } else if (e.Blocks.size() > 1) {
          align();
          Put32(o.value, pos, FBigEndian);
          write(offsets.data(), offsets.size());
        }
        break;
      }
      case TIETIFFEntry::ekSubIFD:
        align();
        Put32(o.value, pos, FBigEndian);
        // The nested directory writes its own table and data from this even position, and writing
        // resumes behind them. Its next-directory field stays 0.
        pos = WriteIFD(s, *e.SubIFD, pos).first;
        break;
    }
    outs.push_back(o);
  }
  if (addStrips) {
    Out o{273, kLong, 1, {}};
    Put32(o.value, stripsAt, FBigEndian);
    // Inserting before the first larger tag preserves ascending order, provided the list came
    // sorted, as WriteStream ensures for pages.
    const auto slot = std::find_if(outs.begin(), outs.end(), [](const Out& x) { return x.tag > 273; });
    outs.insert(slot, o);
  }

  const uint16_t n = static_cast<uint16_t>(IESwapWordIf(static_cast<uint16_t>(count), FBigEndian));
  std::memcpy(table.data(), &n, 2);
  for (size_t i = 0; i < outs.size(); ++i) {
    uint8_t* t = table.data() + 2 + 12 * i;
    const auto tag = static_cast<uint16_t>(IESwapWordIf(outs[i].tag, FBigEndian));
    const auto type = static_cast<uint16_t>(IESwapWordIf(outs[i].type, FBigEndian));
    const uint32_t c = IESwapDWordIf(outs[i].count, FBigEndian);
    std::memcpy(t, &tag, 2);
    std::memcpy(t + 2, &type, 2);
    std::memcpy(t + 4, &c, 4);
    std::memcpy(t + 8, outs[i].value, 4);
  }
  s.Position(at);
  s.WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  // Back behind the data, where callers continue writing.
  s.Position(pos);
  // The next-directory field is the table's last 4 bytes: a table at 8 with 10 entries is 126
  // bytes long, so the field is at 130.
  return {pos, at + static_cast<int64_t>(table.size()) - 4};
}

void TIETIFFHandler::WriteStream(TStream& stream, int page) {
  if (FPages.empty()) throw EWriteError("No TIFF page to write");
  std::vector<int> pages;
  if (page >= 0 && page < PageCount()) pages.push_back(page);
  else for (int i = 0; i < PageCount(); ++i) pages.push_back(i);

  int64_t pos = stream.Position();
  uint8_t header[8] = {uint8_t(FBigEndian ? 'M' : 'I'), uint8_t(FBigEndian ? 'M' : 'I')};
  const uint16_t version = static_cast<uint16_t>(IESwapWordIf(FVersion, FBigEndian));
  std::memcpy(header + 2, &version, 2);
  // From position 0 this gives 8, directly behind the header; from 5 the header ends at 13 and the
  // directory starts at 14 after one byte of padding.
  const int64_t first = (pos + 9) & ~int64_t(1);  // directories start at even positions
  Put32(header + 4, first, FBigEndian);
  stream.WriteBuffer(header, 8);
  if (first > pos + 8) stream.WriteBuffer("", 1);
  pos = first;
  for (size_t k = 0; k < pages.size(); ++k) {
    auto& list = FPages[static_cast<size_t>(pages[k])];
    // Sorts the handler's own page, so entry indexes held by a caller may change through writing.
    SortTags(list);
    auto [end, nextSlot] = WriteIFD(stream, list, pos);
    // The last page's next-directory field keeps the 0 it was written with, which ends the chain.
    if (k + 1 == pages.size()) break;
    if (end & 1) {
      stream.WriteBuffer("", 1);
      ++end;
    }
    uint8_t next[4];
    Put32(next, end, FBigEndian);
    // Goes back to link the previous directory to the coming one, then returns to the end, where
    // WriteIFD will place it.
    stream.Position(nextSlot);
    stream.WriteBuffer(next, 4);
    stream.Position(end);
    pos = end;
  }
}

void TIETIFFHandler::WriteFile(const std::string& fileName, int page) {
  // Building the whole file in memory lets any error from WriteStream surface before the target
  // file is touched.
  TMemoryStream out;
  WriteStream(out, page);
  WriteFileBytesAtomic(fileName, out.Bytes().data(), out.Bytes().size());
}
