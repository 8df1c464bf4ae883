#include "ieimage/codecs/tiff/tiffdir.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ieimage/core/ieutils.h"

namespace {
constexpr uint32_t kMaxTextLength = 1048575;
}

void TIFFDirectory::Init(TStream& stream, bool littleEndian, int64_t origin) {
  Stream = &stream;
  LittleEndian = littleEndian;
  Origin = origin;
  Entries.clear();
}

bool TIFFDirectory::ReadAt(int64_t offset, void* buffer, int64_t length) const {
  const int64_t at = Origin + offset;
  if (offset < 0 || length < 0 || at > Stream->Size() - length) return false;
  Stream->Seek(at, soBeginning);
  return Stream->Read(buffer, length) == length;
}

bool TIFFDirectory::ReadTIFFIFD(int32_t pageIndex, uint32_t offset, int32_t& count) {
  count = 0;
  Entries.clear();
  bool loaded = false;
  const int64_t size = Stream->Size();
  std::unordered_set<uint32_t> visited;
  while (offset != 0 && count < IETIFFMaxDirectories) {
    visited.insert(offset);
    uint8_t two[2];
    if (!ReadAt(offset, two, 2)) break;
    const uint16_t entryCount = Get16(two);
    if (entryCount == 0) break;
    const int64_t entriesAt = Origin + offset + 2;
    if (count == pageIndex) {
      // Entries that would lie past the end of the stream are not read.
      const int64_t fit = std::min<int64_t>(entryCount, std::max<int64_t>(0, (size - entriesAt) / 12));
      std::vector<uint8_t> raw(static_cast<size_t>(fit) * 12);
      Stream->Seek(entriesAt, soBeginning);
      if (Stream->Read(raw.data(), static_cast<int64_t>(raw.size())) == static_cast<int64_t>(raw.size())) {
        Entries.resize(static_cast<size_t>(fit));
        for (int64_t i = 0; i < fit; ++i) {
          const uint8_t* p = raw.data() + 12 * i;
          TIFFDirEntry& e = Entries[static_cast<size_t>(i)];
          e.tag = Get16(p);
          e.type = Get16(p + 2);
          e.count = Get32(p + 4);
          std::memcpy(&e.value, p + 8, 4);
          if (!LittleEndian) e.value = IESwapDWord(e.value);  // file order read as one big-endian number
        }
        loaded = true;
      }
    }
    const int64_t linkAt = entriesAt + int64_t{entryCount} * 12;
    if (linkAt >= size) break;
    uint8_t four[4];
    if (!ReadAt(linkAt - Origin, four, 4)) break;
    ++count;
    uint32_t next = Get32(four);
    if (next < 8 || Origin + int64_t{next} >= size || visited.count(next)) next = 0;
    offset = next;
  }
  return loaded;
}

int TIFFDirectory::FindTIFFTag(uint16_t tag) const {
  for (size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].tag == tag) return static_cast<int>(i);
  return -1;
}

const TIFFDirEntry* TIFFDirectory::Entry(uint16_t tag) const {
  const int i = FindTIFFTag(tag);
  return i < 0 ? nullptr : &Entries[static_cast<size_t>(i)];
}

void TIFFDirectory::ValueFieldBytes(const TIFFDirEntry& e, uint8_t out[4]) const {
  const uint32_t v = LittleEndian ? e.value : IESwapDWord(e.value);
  std::memcpy(out, &v, 4);
}

bool TIFFDirectory::ReadValues(const TIFFDirEntry& e, std::vector<uint8_t>& out, int64_t maxBytes) const {
  const int64_t bytes = int64_t{e.count} * IETIFFFieldSize(e.type);
  out.clear();
  if (bytes > maxBytes) return false;
  if (bytes <= 4) {
    uint8_t field[4];
    ValueFieldBytes(e, field);
    out.assign(field, field + bytes);
    return true;
  }
  out.resize(static_cast<size_t>(bytes));
  if (ReadAt(e.value, out.data(), bytes)) return true;
  out.clear();
  return false;
}

int32_t TIFFDirectory::GetTIFFTagInt(uint16_t tag, int32_t def) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e) return def;
  uint8_t field[4];
  ValueFieldBytes(*e, field);
  switch (e->type) {
    case 1:
    case 6:
    case 7: return field[0];
    case 3:
    case 8: return Get16(field);
    default: return static_cast<int32_t>(e->value);
  }
}

uint32_t TIFFDirectory::GetTIFFPointer(uint16_t tag) const {
  const TIFFDirEntry* e = Entry(tag);
  // Some writers of GPS data give the pointer a signed type.
  if (!e || e->count != 1 || (e->type != 3 && e->type != 4 && e->type != 8 && e->type != 9 && e->type != 13)) return 0;
  return static_cast<uint32_t>(GetTIFFTagInt(tag, 0));
}

int32_t TIFFDirectory::GetTIFFTagIntAt(uint16_t tag, uint32_t i, int32_t def) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e || i >= e->count || (e->type != 3 && e->type != 4 && e->type != 13)) return def;
  const int size = e->type == 3 ? 2 : 4;
  uint8_t v[4];
  if (int64_t{e->count} * size <= 4) {
    ValueFieldBytes(*e, v);
    return size == 2 ? Get16(v + 2 * i) : static_cast<int32_t>(Get32(v));
  }
  if (!ReadAt(int64_t{e->value} + int64_t{size} * i, v, size)) return def;
  return size == 2 ? Get16(v) : static_cast<int32_t>(Get32(v));
}

double TIFFDirectory::GetTIFFTagRationalAt(uint16_t tag, uint32_t i, double def) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e || i >= e->count) return def;
  uint8_t v[8];
  if (!ReadAt(int64_t{e->value} + 8 * int64_t{i}, v, 8)) return def;
  // Both kinds read signed: files exist that hold negative values as RATIONAL.
  const double n = static_cast<int32_t>(Get32(v)), d = static_cast<int32_t>(Get32(v + 4));
  return n / (d == 0 ? 1 : d);
}

std::vector<uint32_t> TIFFDirectory::GetTIFFTagIntArray(uint16_t tag) const {
  std::vector<uint32_t> out;
  const TIFFDirEntry* e = Entry(tag);
  if (!e || e->count == 0 || (e->type != 1 && e->type != 3 && e->type != 4 && e->type != 13)) return out;
  std::vector<uint8_t> bytes;
  if (!ReadValues(*e, bytes, Stream->Size())) return out;
  const int size = IETIFFFieldSize(e->type);
  out.resize(e->count);
  for (uint32_t i = 0; i < e->count; ++i) {
    const uint8_t* p = bytes.data() + size_t{i} * size;
    out[i] = size == 1 ? *p : size == 2 ? Get16(p) : Get32(p);
  }
  return out;
}

std::vector<uint8_t> TIFFDirectory::GetTIFFTagData(uint16_t tag) const {
  std::vector<uint8_t> out;
  if (const TIFFDirEntry* e = Entry(tag)) ReadValues(*e, out, Stream->Size());
  return out;
}

std::string TIFFDirectory::GetTIFFTagInlineString(uint16_t tag) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e || e->count == 0) return {};
  uint8_t field[4];
  ValueFieldBytes(*e, field);
  return std::string(reinterpret_cast<const char*>(field), std::min<uint32_t>(e->count, 4));
}

std::string TIFFDirectory::GetTIFFTagString(uint16_t tag, bool cutAtNul) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e || e->count > kMaxTextLength) return {};
  std::string text = GetTIFFTagInlineString(tag);
  if (e->count > 4) {
    text.assign(e->count, '\0');
    if (!ReadAt(e->value, text.data(), e->count)) return {};
  }
  if (cutAtNul) text.resize(std::strlen(text.c_str()));
  return text;
}

std::string TIFFDirectory::GetTIFFTagWideString(uint16_t tag) const {
  const TIFFDirEntry* e = Entry(tag);
  if (!e || e->count == 0) return {};
  if (e->count <= 4) {
    uint8_t field[4];
    ValueFieldBytes(*e, field);
    std::string text = IEUTF16LEToUTF8(field, 2);
    return text == std::string(1, '\0') ? std::string() : text;
  }
  if (e->count > kMaxTextLength) return {};
  std::vector<uint8_t> bytes(e->count);
  if (!ReadAt(e->value, bytes.data(), e->count)) return {};
  int64_t chars = (e->count - 2) / 2;
  for (int64_t i = 0; i < chars; ++i)
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) chars = i;  // ends at a zero character
  return IEUTF16LEToUTF8(bytes.data(), 2 * chars);
}

