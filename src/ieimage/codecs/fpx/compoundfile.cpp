// Compound files: the writer lays every stream out in one pass, the reader
// checks every sector number, chain and count against the file.
#include "ieimage/codecs/fpx/compoundfile.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/byteorder.h"

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD, kDifSector = 0xFFFFFFFC;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint32_t kSectorSize = 512, kMiniSector = 64, kMiniCutoff = 4096;
// The header's table numbers start at byte 76, and 76 + 109 * 4 = 512 fills it exactly.
constexpr uint32_t kHeaderDifat = 109;
constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Directory entries read at most; a chain no longer than the file's sectors.
constexpr uint64_t kMostDirectoryEntries = 1 << 20;

// Rounds a division up: Ceil(513, 512) is 2 and Ceil(0, 512) is 0. The sum a + b - 1 must not
// overflow, so sizes read from a file are bounded before they get here.
uint64_t Ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

int ClassIdDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Folds only the letters a to z; other characters compare as they are.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// The order of names in a storage's tree: shorter first, then by upper-case
// characters.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Length decides before any letter, so "Z" sorts ahead of "AA".
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
  // Equal names are not less than each other, which std::sort needs of its comparison.
  return false;
}

bool NameEquals(const std::u16string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(char16_t(static_cast<unsigned char>(b[i])))) return false;
  return true;
}

}  // namespace

// Reads hex pairs, skipping dashes between them, and stores the first three fields with their low
// byte first: 00112233-4455-6677-8899-... becomes 33 22 11 00 55 44 77 66 88 99 and so on. Text
// that doesn't give exactly 16 bytes yields an all-zero id.
TCompoundClassId CompoundClassId(const char* text) {
  std::vector<uint8_t> bytes;
  // Both characters of a pair must be present, so p += 2 can't step past the terminator.
  for (const char* p = text; p[0] && p[1];) {
    if (*p == '-') {
      ++p;
      continue;
    }
    bytes.push_back(uint8_t(ClassIdDigit(p[0]) << 4 | ClassIdDigit(p[1])));
    p += 2;
  }
  TCompoundClassId id{};
  if (bytes.size() != 16) return id;
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) id[size_t(i)] = bytes[size_t(order[i])];
  return id;
}

// ---- writing

TCompoundWriter::TCompoundWriter() { FEntries.push_back({u"Root Entry", 5, -1, {}, {}}); }

// The returned index is the parent to pass for children of this storage; the root made by the
// constructor is 0. Types are 5 for the root, 1 for a storage and 2 for a stream.
int TCompoundWriter::AddStorage(int parent, const std::string& name, const TCompoundClassId& classId) {
  FEntries.push_back({std::u16string(name.begin(), name.end()), 1, parent, classId, {}});
  return int(FEntries.size() - 1);
}

void TCompoundWriter::AddStream(int parent, const std::string& name, std::vector<uint8_t> bytes) {
  FEntries.push_back({std::u16string(name.begin(), name.end()), 2, parent, {}, std::move(bytes)});
}

void TCompoundWriter::SetClassId(int storage, const TCompoundClassId& classId) {
  FEntries[size_t(storage)].ClassId = classId;
}

// Gives every part its sector number first, then fills the tables and the directory from these
// numbers, and only then writes. The order after the header is large streams, mini stream, mini
// table, directory, allocation table, and the list of table sectors. Numbering and writing must
// keep the same order, since sector s is simply the one at byte (s + 1) * 512. A failed write
// returns false and may leave part of the file behind.
bool TCompoundWriter::Write(TStream& stream) const {
  const size_t n = FEntries.size();
  // Sizes are 32-bit numbers in files of 512-byte sectors.
  for (const TEntry& e : FEntries)
    if (e.Bytes.size() > 0x7FFFFFFF) return false;
  // Where each stream's data go: sectors of its own, or the mini stream.
  std::vector<uint32_t> start(n, kEnd);
  uint32_t sectors = 0, miniSectors = 0;
  for (size_t i = 0; i < n; ++i) {
    const TEntry& e = FEntries[i];
    if (e.Type != 2 || e.Bytes.size() < kMiniCutoff) continue;
    start[i] = sectors;
    sectors += uint32_t(Ceil(e.Bytes.size(), kSectorSize));
  }
  // For these small streams start counts 64-byte mini sectors inside the mini stream, not sectors
  // of the file. A stream of 100 bytes takes two, so if it starts at 0 the next starts at 2. Empty
  // streams keep kEnd.
  for (size_t i = 0; i < n; ++i) {
    const TEntry& e = FEntries[i];
    if (e.Type != 2 || e.Bytes.empty() || e.Bytes.size() >= kMiniCutoff) continue;
    start[i] = miniSectors;
    miniSectors += uint32_t(Ceil(e.Bytes.size(), kMiniSector));
  }
  // The mini stream is stored like one large stream: 9 mini sectors are 576 bytes and take 2
  // sectors.
  const uint32_t miniStreamStart = miniSectors ? sectors : kEnd;
  sectors += uint32_t(Ceil(uint64_t(miniSectors) * kMiniSector, kSectorSize));
  const uint32_t miniFatSectors = uint32_t(Ceil(uint64_t(miniSectors) * 4, kSectorSize));
  const uint32_t miniFatStart = miniFatSectors ? sectors : kEnd;
  sectors += miniFatSectors;
  // A directory entry is 128 bytes, four to a sector. The root is there from the start, so at
  // least one sector is needed.
  const uint32_t dirStart = sectors, dirSectors = uint32_t(Ceil(n, 4));
  sectors += dirSectors;
  uint32_t fat = 0, difat = 0;
  // The table also has to describe its own sectors and those of its list, so its size depends on
  // itself. The loop repeats until the counts settle: 128 sectors ask for 1 table sector, the
  // resulting 129 ask for 2, and 130 still ask for 2.
  for (;;) {
    const uint32_t needFat = uint32_t(Ceil(uint64_t(sectors) + fat + difat, kSectorSize / 4));
    // An extra list sector holds 127 table sector numbers, its last slot being the link to the
    // next one. 110 table sectors need one such sector, 237 need two.
    const uint32_t needDifat = needFat > kHeaderDifat ? uint32_t(Ceil(needFat - kHeaderDifat, kSectorSize / 4 - 1)) : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const uint32_t fatStart = sectors, difatStart = sectors + fat;

  // The allocation tables.
  std::vector<uint32_t> table(size_t(fat) * (kSectorSize / 4), kFree);
  // Links consecutive sectors: first 5 and count 3 set table[5] = 6, table[6] = 7 and table[7] =
  // kEnd.
  auto chainOf = [&](uint32_t first, uint32_t count) {
    for (uint32_t s = 0; s < count; ++s) table[first + s] = s + 1 < count ? first + s + 1 : kEnd;
  };
  for (size_t i = 0; i < n; ++i)
    if (FEntries[i].Type == 2 && FEntries[i].Bytes.size() >= kMiniCutoff)
      chainOf(start[i], uint32_t(Ceil(FEntries[i].Bytes.size(), kSectorSize)));
  if (miniSectors) chainOf(miniStreamStart, uint32_t(Ceil(uint64_t(miniSectors) * kMiniSector, kSectorSize)));
  if (miniFatSectors) chainOf(miniFatStart, miniFatSectors);
  chainOf(dirStart, dirSectors);
  // Table sectors are found through the header's list and not by a chain, so their entries only
  // mark them as taken.
  for (uint32_t s = 0; s < fat; ++s) table[fatStart + s] = kFatSector;
  for (uint32_t s = 0; s < difat; ++s) table[difatStart + s] = kDifSector;
  std::vector<uint32_t> miniTable(size_t(miniFatSectors) * (kSectorSize / 4), kFree);
  for (size_t i = 0; i < n; ++i) {
    const TEntry& e = FEntries[i];
    if (e.Type != 2 || e.Bytes.empty() || e.Bytes.size() >= kMiniCutoff) continue;
    const uint32_t count = uint32_t(Ceil(e.Bytes.size(), kMiniSector));
    // Same linking as chainOf, but both the indexes and the links are mini sector numbers.
    for (uint32_t s = 0; s < count; ++s) miniTable[start[i] + s] = s + 1 < count ? start[i] + s + 1 : kEnd;
  }

  // The directory: each storage's children as a tree in name order.
  std::vector<uint32_t> left(n, kNoEntry), right(n, kNoEntry), child(n, kNoEntry);
  for (size_t p = 0; p < n; ++p) {
    if (FEntries[p].Type == 2) continue;
    std::vector<uint32_t> kids;
    for (size_t i = 1; i < n; ++i)
      if (FEntries[i].Parent == int(p)) kids.push_back(uint32_t(i));
    // The tree built below is a search tree, so the children must already be in name order when it
    // is split.
    std::sort(kids.begin(), kids.end(),
              [&](uint32_t a, uint32_t b) { return NameLess(FEntries[a].Name, FEntries[b].Name); });
    // Makes the middle child the top of its range and recurses on both halves, which keeps the
    // tree shallow. Three children give the second as top, with the first on its left and the
    // third on its right. An empty range gives kNoEntry, also for a storage without children.
    std::function<uint32_t(size_t, size_t)> build = [&](size_t lo, size_t hi) -> uint32_t {
      if (lo >= hi) return kNoEntry;
      const size_t mid = (lo + hi) / 2;
      left[kids[mid]] = build(lo, mid);
      right[kids[mid]] = build(mid + 1, hi);
      return kids[mid];
    };
    child[p] = build(0, kids.size());
  }
  std::vector<uint8_t> dir(size_t(dirSectors) * kSectorSize, 0);
  // Runs over the unused slots of the last sector too: they keep type 0, and their links must say
  // kNoEntry because 0 would point at the root.
  for (size_t i = 0; i < size_t(dirSectors) * 4; ++i) {
    uint8_t* d = &dir[i * 128];
    IEPutLE32(d + 68, kNoEntry);
    IEPutLE32(d + 72, kNoEntry);
    IEPutLE32(d + 76, kNoEntry);
    if (i >= n) continue;
    const TEntry& e = FEntries[i];
    // The name field has 64 bytes, room for 31 characters and a terminator that the zeroed buffer
    // supplies. Longer names are cut.
    const size_t chars = std::min<size_t>(e.Name.size(), 31);
    for (size_t c = 0; c < chars; ++c) IEPutLE16(d + 2 * c, e.Name[c]);
    // The length is in bytes and includes the terminator: "Root Entry" has 10 characters and
    // stores 22.
    IEPutLE16(d + 64, uint32_t(2 * chars + 2));
    d[66] = e.Type;
    d[67] = 1;  // black
    IEPutLE32(d + 68, left[i]);
    IEPutLE32(d + 72, right[i]);
    IEPutLE32(d + 76, child[i]);
    std::memcpy(d + 80, e.ClassId.data(), 16);
    // The root entry holds no stream of its own; its start and size locate the mini stream, and
    // Open reads them back from there.
    if (e.Type == 5) {
      IEPutLE32(d + 116, miniStreamStart);
      IEPutLE32(d + 120, miniSectors * kMiniSector);
    } else if (e.Type == 2) {
      IEPutLE32(d + 116, e.Bytes.empty() ? kEnd : start[i]);
      IEPutLE32(d + 120, uint32_t(e.Bytes.size()));
    }
  }

  // The header, with the first 109 table sectors.
  std::vector<uint8_t> header(kSectorSize, 0);
  std::memcpy(header.data(), kCompoundSignature, 8);
  IEPutLE16(&header[24], 0x3E);
  IEPutLE16(&header[26], 3);
  IEPutLE16(&header[28], 0xFFFE);
  // Sector sizes are stored as shifts: 1 << 9 is kSectorSize and 1 << 6, in the next field, is
  // kMiniSector. ReadCompoundHeader checks both.
  IEPutLE16(&header[30], 9);
  IEPutLE16(&header[32], 6);
  IEPutLE32(&header[44], fat);
  IEPutLE32(&header[48], dirStart);
  IEPutLE32(&header[56], kMiniCutoff);
  IEPutLE32(&header[60], miniFatStart);
  IEPutLE32(&header[64], miniFatSectors);
  IEPutLE32(&header[68], difat ? difatStart : kEnd);
  IEPutLE32(&header[72], difat);
  for (uint32_t i = 0; i < kHeaderDifat; ++i) IEPutLE32(&header[76 + 4 * i], i < fat ? fatStart + i : kFree);

  bool ok = stream.Write(header.data(), kSectorSize) == kSectorSize;
  std::vector<uint8_t> pad(kSectorSize, 0);
  // Writes one part and pads it with zeros to a whole sector, so that the next part begins at its
  // planned number: 5000 bytes get 120 more. An empty part writes nothing, and after a failure the
  // later calls do nothing.
  auto put = [&](const uint8_t* data, uint64_t size) {
    if (size && ok) ok = stream.Write(data, int64_t(size)) == int64_t(size);
    const uint64_t rest = Ceil(size, kSectorSize) * kSectorSize - size;
    if (rest && ok) ok = stream.Write(pad.data(), int64_t(rest)) == int64_t(rest);
  };
  // Must visit the streams in the same order, and with the same size test, as the loop that
  // numbered them.
  for (size_t i = 0; i < n; ++i)
    if (FEntries[i].Type == 2 && FEntries[i].Bytes.size() >= kMiniCutoff)
      put(FEntries[i].Bytes.data(), FEntries[i].Bytes.size());
  if (miniSectors) {
    std::vector<uint8_t> mini(size_t(miniSectors) * kMiniSector, 0);
    for (size_t i = 0; i < n; ++i) {
      const TEntry& e = FEntries[i];
      // Each small stream goes to its planned mini sector; the unused end of its last one stays
      // zero.
      if (e.Type == 2 && !e.Bytes.empty() && e.Bytes.size() < kMiniCutoff)
        std::memcpy(&mini[size_t(start[i]) * kMiniSector], e.Bytes.data(), e.Bytes.size());
    }
    put(mini.data(), mini.size());
  }
  std::vector<uint8_t> bytes(miniTable.size() * 4);
  for (size_t i = 0; i < miniTable.size(); ++i) IEPutLE32(&bytes[4 * i], miniTable[i]);
  put(bytes.data(), bytes.size());
  put(dir.data(), dir.size());
  bytes.resize(table.size() * 4);
  for (size_t i = 0; i < table.size(); ++i) IEPutLE32(&bytes[4 * i], table[i]);
  put(bytes.data(), bytes.size());
  // The rest of the table sectors' numbers, 127 a sector and the next's.
  for (uint32_t d = 0; d < difat; ++d) {
    // Filling with 0xFF makes the slots beyond the last table sector read as kFree.
    std::vector<uint8_t> sector(kSectorSize, 0xFF);
    for (uint32_t k = 0; k < kSectorSize / 4 - 1; ++k) {
      // The header covers indexes 0 to 108, so the first extra sector starts at 109 and the second
      // at 236.
      const uint32_t index = kHeaderDifat + d * (kSectorSize / 4 - 1) + k;
      if (index < fat) IEPutLE32(&sector[4 * k], fatStart + index);
    }
    IEPutLE32(&sector[kSectorSize - 4], d + 1 < difat ? difatStart + d + 1 : kEnd);
    put(sector.data(), sector.size());
  }
  return ok;
}

// ---- reading

namespace {

// The header of a compound file at the stream's start, its sector shift (9
// or 12) and its count of whole or partial sectors after the header; false
// when the stream holds no compound file.
bool ReadCompoundHeader(TStream& stream, uint8_t header[512], uint32_t& shift, uint64_t& sectors) {
  const int64_t fileSize = stream.Size();
  stream.Position(0);
  if (fileSize < 512 || stream.Read(header, 512) != 512 || std::memcmp(header, kCompoundSignature, 8) != 0)
    return false;
  shift = IEGetLE16(header + 30);
  if ((shift != 9 && shift != 12) || IEGetLE16(header + 32) != 6 || IEGetLE16(header + 28) != 0xFFFE) return false;
  const uint64_t sectorSize = uint64_t(1) << shift;
  // The header takes up one whole sector, even where sectors are 4096 bytes and only 512 were
  // read. With 512-byte sectors a file of 1300 bytes has 788 after the header, which count as 2
  // sectors.
  sectors = uint64_t(fileSize) > sectorSize ? (uint64_t(fileSize) - sectorSize + sectorSize - 1) / sectorSize : 0;
  return true;
}

}  // namespace

// Reads only the header and the root entry, without loading any table, so it costs far less than
// Open. classId is left alone unless the result is true.
bool TCompoundFile::RootClassId(TStream& stream, TCompoundClassId& classId) {
  uint8_t header[512], root[128];
  uint32_t shift = 0;
  uint64_t sectors = 0;
  if (!ReadCompoundHeader(stream, header, shift, sectors)) return false;
  const uint32_t first = IEGetLE32(header + 48);  // the directory's first sector, whose first entry is the root
  if (first >= sectors) return false;
  // Sector 0 follows the header's sector, hence the + 1 in every seek to a sector.
  stream.Position(int64_t((uint64_t(first) + 1) << shift));
  if (stream.Read(root, 128) != 128 || root[66] != 5) return false;
  std::memcpy(classId.data(), root + 80, 16);
  return true;
}

// Loads in the order of dependence: header, list of table sectors, allocation table, directory,
// mini table, mini stream. The later parts are chains through the allocation table, and
// ReadSectors needs FStream, FShift and FSectorCount to be set. The stream is kept by pointer and
// must outlive this object's reads, as ReadStream goes back to it.
bool TCompoundFile::Open(TStream& stream) {
  FStream = &stream;
  FEntries.clear();
  FFat.clear();
  FMiniFat.clear();
  FMiniStream.clear();
  uint8_t header[512];
  if (!ReadCompoundHeader(stream, header, FShift, FSectorCount)) return false;
  const uint64_t sectorSize = uint64_t(1) << FShift;
  const uint32_t perSector = uint32_t(sectorSize / 4);
  const uint32_t fatCount = IEGetLE32(header + 44);
  // Bounds the count by the file's own size before memory is reserved for the table.
  if (fatCount > FSectorCount) return false;
  // The table sectors: 109 in the header, then chained sectors of numbers.
  std::vector<uint32_t> fatSectors;
  for (uint32_t i = 0; i < kHeaderDifat && fatSectors.size() < fatCount; ++i)
    fatSectors.push_back(IEGetLE32(header + 76 + 4 * i));
  uint32_t difat = IEGetLE32(header + 68);
  std::vector<uint8_t> sector(sectorSize);
  for (uint64_t hops = 0; fatSectors.size() < fatCount; ++hops) {
    // Going on needs a real sector number: a list that ends before fatCount numbers were found
    // leads to kEnd here, which fails this test.
    if (difat >= FSectorCount || hops > FSectorCount) return false;
    stream.Position(int64_t((uint64_t(difat) + 1) << FShift));
    if (stream.Read(sector.data(), int64_t(sectorSize)) != int64_t(sectorSize)) return false;
    // Stops one slot early, because the last one holds the number of the next list sector.
    for (uint32_t k = 0; k + 1 < perSector && fatSectors.size() < fatCount; ++k)
      fatSectors.push_back(IEGetLE32(&sector[4 * k]));
    difat = IEGetLE32(&sector[sectorSize - 4]);
  }
  FFat.reserve(size_t(fatCount) * perSector);
  for (const uint32_t s : fatSectors) {
    if (s >= FSectorCount) return false;
    stream.Position(int64_t((uint64_t(s) + 1) << FShift));
    if (stream.Read(sector.data(), int64_t(sectorSize)) != int64_t(sectorSize)) return false;
    // Appending in list order makes FFat[s] the successor of sector s. With 128 entries a sector,
    // the entry of sector 200 is slot 72 of the second table sector.
    for (uint32_t k = 0; k < perSector; ++k) FFat.push_back(IEGetLE32(&sector[4 * k]));
  }
  // The directory: a chain of whole sectors.
  std::vector<uint32_t> dirChain;
  // Count 0 follows the chain to its end, because the directory's length isn't taken from the
  // header. A start of kEnd gives an empty chain, which is refused as there would be no root.
  if (!Chain(FFat, IEGetLE32(header + 48), 0, dirChain) || dirChain.empty()) return false;
  std::vector<uint8_t> dir;
  if (!ReadSectors(dirChain, uint64_t(dirChain.size()) << FShift, dir)) return false;
  const uint64_t entries = std::min<uint64_t>(dir.size() / 128, kMostDirectoryEntries);
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* d = &dir[i * 128];
    TEntry e;
    const uint32_t nameBytes = std::min<uint32_t>(IEGetLE16(d + 64), 64);
    // The stored length includes the terminator: 22 bytes mean 10 characters, and the cap of 64
    // means 31. Lengths under 2 give an empty name.
    const uint32_t chars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
    for (uint32_t c = 0; c < chars; ++c) {
      const char16_t ch = char16_t(IEGetLE16(d + 2 * c));
      if (!ch) break;
      e.Name.push_back(ch);
    }
    e.Type = d[66];
    e.Left = IEGetLE32(d + 68);
    e.Right = IEGetLE32(d + 72);
    e.Child = IEGetLE32(d + 76);
    std::memcpy(e.ClassId.data(), d + 80, 16);
    e.Start = IEGetLE32(d + 116);
    // With 512-byte sectors only the low 32 bits count as the size and the upper half is ignored.
    e.Size = FShift == 9 ? IEGetLE32(d + 120) : (uint64_t(IEGetLE32(d + 124)) << 32 | IEGetLE32(d + 120));
    FEntries.push_back(std::move(e));
  }
  // FindPath starts at entry 0, and the mini stream is located by it, so it has to be the root.
  if (FEntries.empty() || FEntries[0].Type != 5) return false;
  // The mini stream and its table.
  const uint32_t miniFatCount = IEGetLE32(header + 64);
  if (miniFatCount) {
    std::vector<uint32_t> chain;
    // The count is compared with the file first, so Chain can't be asked for more sectors than
    // exist.
    if (miniFatCount > FSectorCount || !Chain(FFat, IEGetLE32(header + 60), miniFatCount, chain)) return false;
    std::vector<uint8_t> bytes;
    if (!ReadSectors(chain, uint64_t(miniFatCount) << FShift, bytes)) return false;
    FMiniFat.resize(bytes.size() / 4);
    for (size_t k = 0; k < FMiniFat.size(); ++k) FMiniFat[k] = IEGetLE32(&bytes[4 * k]);
  }
  const TEntry& root = FEntries[0];
  // The mini stream is held in memory whole, so its size is checked against the file before
  // anything is allocated. Size 0 leaves it empty.
  if (root.Size) {
    if (root.Size > uint64_t(stream.Size())) return false;
    std::vector<uint32_t> chain;
    if (!Chain(FFat, root.Start, Ceil(root.Size, sectorSize), chain) || !ReadSectors(chain, root.Size, FMiniStream))
      return false;
  }
  return true;
}

// The sectors of a chain from start: count of them (0: up to its end), each
// in the file, no sector twice.
bool TCompoundFile::Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t count,
                          std::vector<uint32_t>& out) const {
  out.clear();
  const uint64_t most = count ? count : table.size();
  std::vector<bool> seen(table.size(), false);
  for (uint32_t s = start; s != kEnd;) {
    // The range test also turns away kFree and the other markers met in mid-chain; the seen test
    // stops loops.
    if (s >= table.size() || seen[s] || out.size() >= most) return false;
    seen[s] = true;
    out.push_back(s);
    // A chain of known length ends here without a look at its last link, so it may be longer in
    // the table than count.
    if (count && out.size() == count) return true;
    s = table[s];
  }
  // Reaching kEnd early fails when a count was given: two sectors found of three wanted is false.
  return count == 0 || out.size() == count;
}

bool TCompoundFile::ReadSectors(const std::vector<uint32_t>& sectors, uint64_t size,
                                std::vector<uint8_t>& bytes) const {
  const uint64_t sectorSize = uint64_t(1) << FShift;
  // Comes before the allocation, so the buffer never exceeds what the listed sectors could hold.
  if (Ceil(size, sectorSize) > sectors.size()) return false;
  bytes.assign(size_t(size), 0);
  for (size_t i = 0; i < sectors.size() && uint64_t(i) * sectorSize < size; ++i) {
    // A table can have entries for more sectors than the file has, so passing Chain doesn't prove
    // that a number is in the file.
    if (sectors[i] >= FSectorCount) return false;
    // The last read takes only the bytes still wanted: 1300 bytes are read as 512, 512 and 276. A
    // file whose last sector is cut short can thus still be read if the data are complete.
    const uint64_t at = uint64_t(i) * sectorSize, n = std::min(sectorSize, size - at);
    FStream->Position(int64_t((uint64_t(sectors[i]) + 1) << FShift));
    if (FStream->Read(&bytes[size_t(at)], int64_t(n)) != int64_t(n)) return false;
  }
  return true;
}

// Searches the direct children of one storage, ignoring the case of a to z, and returns the
// entry's index or -1. Child links of the entries met are not followed, so the search stays on one
// level.
int TCompoundFile::Find(int storage, const std::string& name) const {
  if (storage < 0 || size_t(storage) >= FEntries.size() || FEntries[size_t(storage)].Type == 2) return -1;
  // The tree is walked whole (its order is not trusted), each entry once.
  std::vector<bool> seen(FEntries.size(), false);
  std::vector<uint32_t> todo{FEntries[size_t(storage)].Child};
  while (!todo.empty()) {
    const uint32_t i = todo.back();
    todo.pop_back();
    // Links come unchecked from the file. This drops kNoEntry and other numbers out of range, and
    // seen ends the walk if links form a loop.
    if (i >= FEntries.size() || seen[i]) continue;
    seen[i] = true;
    const TEntry& e = FEntries[i];
    if ((e.Type == 1 || e.Type == 2) && NameEquals(e.Name, name)) return int(i);
    todo.push_back(e.Left);
    todo.push_back(e.Right);
  }
  return -1;
}

// Each name is looked up in the entry found before it. No names give the root, and a stream in
// mid-path fails because Find refuses it as a storage.
int TCompoundFile::FindPath(const std::vector<std::string>& names) const {
  int entry = 0;
  for (const std::string& name : names)
    if ((entry = Find(entry, name)) < 0) return -1;
  return entry;
}

// Accepts any number, so the -1 of a failed Find can be passed straight in.
bool TCompoundFile::IsStream(int entry) const {
  return entry >= 0 && size_t(entry) < FEntries.size() && FEntries[size_t(entry)].Type == 2;
}

// The size alone decides where the data are: from kMiniCutoff up in sectors of the file, below it
// in the mini stream already in memory. A size over limit fails before any allocation.
bool TCompoundFile::ReadStream(int entry, std::vector<uint8_t>& bytes, uint64_t limit) const {
  if (!IsStream(entry)) return false;
  const TEntry& e = FEntries[size_t(entry)];
  if (e.Size > limit) return false;
  // An empty stream succeeds without a look at its start, which may be kEnd.
  if (e.Size == 0) {
    bytes.clear();
    return true;
  }
  std::vector<uint32_t> chain;
  if (e.Size >= kMiniCutoff) {
    // The shifted comparison must come first: it keeps a huge size from overflowing in Ceil.
    return (e.Size >> FShift) <= FSectorCount && Chain(FFat, e.Start, Ceil(e.Size, uint64_t(1) << FShift), chain) &&
           ReadSectors(chain, e.Size, bytes);
  }
  if (!Chain(FMiniFat, e.Start, Ceil(e.Size, kMiniSector), chain)) return false;
  bytes.assign(size_t(e.Size), 0);
  for (size_t i = 0; i < chain.size(); ++i) {
    // Chain entries are 64-byte units of FMiniStream: mini sector 5 begins at byte 320. A stream
    // of 100 bytes copies 64 and then 36.
    const uint64_t from = uint64_t(chain[i]) * kMiniSector, at = uint64_t(i) * kMiniSector;
    const uint64_t n = std::min<uint64_t>(kMiniSector, e.Size - at);
    // The mini table may number more mini sectors than the mini stream holds, so each copy is
    // checked against its real length.
    if (from + n > FMiniStream.size()) return false;
    std::memcpy(&bytes[size_t(at)], &FMiniStream[size_t(from)], size_t(n));
  }
  return true;
}
