#include "tifftags.h"

#include <algorithm>
#include <cstring>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"

int IETIFFFieldSize(uint16_t type) {
  static const int sizes[14] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? sizes[type] : 1;
}

// The known layouts, tried in this order after the default. The first eight
// are the classic table; the rest place the directory of other makers'
// notes (byte order: the enclosing file's unless the count read says the
// other, below).
static constexpr int kKnownLayouts = 26;
// Most bytes read behind a note's declared end for values that run past it.
static constexpr int64_t kMaxTail = 4096;
static const TIEEXIFMakerNoteDeviceInfo& KnownLayout(int i) {
  static const TIEEXIFMakerNoteDeviceInfo table[kKnownLayouts] = {
      {std::string("SONY CAM \0\0\0", 12), 0, 0, {}, 0},
      {std::string("SONY DSC \0\0\0", 12), 0, 0, {}, 0},
      {std::string("Nikon\0\x02\x10\0\0", 10), 1, 1, {}, 1},
      {std::string("QVC\0\0\0", 6), 0, 0, {}, 3},
      {std::string("EPSON\0\x01\0", 8), 0, 0, {}, 0},
      {std::string("Nikon\0\x01\0", 8), 0, 0, {}, 0},
      {std::string("Panasonic\0\0\0", 12), 0, 0, {}, 0},
      {std::string("FUJIFILM", 8), 1, 2, {}, 2},
      {std::string("Nikon\0\x02\0\0\0", 10), 1, 1, {}, 1},
      {std::string("HUAWEI\0\0", 8), 1, 1, {}, 1},
      {std::string("GENERALE", 8), 1, 2, {}, 2},
      {std::string("OLYMPUS\0II\x03\0", 12), 1, 0, {}, 2},
      {std::string("OLYMPUS\0MM\x03\0", 12), 1, 0, {}, 3},
      {std::string("OM SYSTEM\0\0\0II\x04\0", 16), 1, 0, {}, 2},
      {std::string("PENTAX \0II", 10), 1, 0, {}, 2},
      {std::string("PENTAX \0MM", 10), 1, 0, {}, 3},
      {std::string("Apple iOS\0\0\x01MM", 14), 1, 0, {}, 3},
      {std::string("OLYMP\0", 6), 0, 3, {}, 0},
      {std::string("SANYO\0", 6), 0, 3, {}, 0},
      {std::string("MINOL\0", 6), 0, 3, {}, 0},
      {std::string("AGFA \0", 6), 0, 3, {}, 0},
      {std::string("SIGMA\0\0\0", 8), 0, 3, {}, 0},
      {std::string("FOVEON\0\0", 8), 0, 3, {}, 0},
      {std::string("Ricoh\0\0\0", 8), 0, 0, {}, 0},
      {std::string("RICOH\0\0\0", 8), 0, 0, {}, 0},
      {std::string("AOC\0", 4), 0, 3, {}, 0},
  };
  return table[i];
}

void TIETagsHandler::Clear() {
  FRaw.clear();
  FLayout = TIEEXIFMakerNoteDeviceInfo();
  FDirectory.Clear();
  FEntries.clear();
  FVerbatim = false;
  FPosition = -1;
  FLength = 0;
  FMovable = false;
}

void TIETagsHandler::KeepVerbatim() {
  std::vector<uint8_t> raw = std::move(FRaw);
  const int64_t position = FPosition;
  Clear();
  FRaw = std::move(raw);
  FPosition = position;
  FLength = static_cast<int64_t>(FRaw.size());
  FVerbatim = true;
}

void TIETagsHandler::Assign(const TIETagsHandler& source) {
  if (&source == this) return;
  Clear();
  FDirectory.WriteBuffer(source.FDirectory.Bytes().data(), static_cast<int64_t>(source.FDirectory.Bytes().size()));
  ParseEntries();
  FRaw = source.FRaw;
  FLayout = source.FLayout;
  FVerbatim = source.FVerbatim;
  FPosition = source.FPosition;
  FLength = source.FLength;
  FMovable = source.FMovable;
}

void TIETagsHandler::DetectMakerNote() {
  FLayout = TIEEXIFMakerNoteDeviceInfo();
  for (int i = 0; i < kKnownLayouts; ++i) {
    const auto& layout = KnownLayout(i);
    const size_t n = std::min(FRaw.size(), layout.Signature.size());
    if (std::memcmp(FRaw.data(), layout.Signature.data(), n) == 0) {
      FLayout = layout;
      return;
    }
  }
}

uint16_t IETIFFGet16(const uint8_t* p, bool bigEndian) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<uint16_t>(IESwapWordIf(v, bigEndian));
}

uint32_t IETIFFGet32(const uint8_t* p, bool bigEndian) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return IESwapDWordIf(v, bigEndian);
}

void TIETagsHandler::ReadFromStream(TStream& stream, int64_t length, bool fileLittleEndian) {
  Clear();
  const int64_t P = stream.Position();
  FRaw = IEReadBytesUpTo(stream, length);
  FPosition = P;
  const auto len = static_cast<int64_t>(FRaw.size());
  FLength = len;
  if (len <= 1) return Clear();
  DetectMakerNote();
  const auto sigLen = static_cast<int64_t>(FLayout.Signature.size());
  int64_t D = sigLen, B = 0;
  if (FLayout.HeaderKind == 1) {
    if (D + 8 > len) return KeepVerbatim();
    B = sigLen;
    std::memcpy(FLayout.Header, FRaw.data() + D, 8);
    D += 8;
  } else if (FLayout.HeaderKind == 2) {
    if (D + 4 > len) return KeepVerbatim();
    D = sigLen + IETIFFGet32(FRaw.data() + D, false) - 8;
  } else if (FLayout.HeaderKind == 3) {
    D += 2;
  }
  bool bigEndian;
  switch (FLayout.ByteOrder) {
    case 1: bigEndian = FLayout.Header[0] != 'I'; break;
    case 2: bigEndian = false; break;
    case 3: bigEndian = true; break;
    default: bigEndian = !fileLittleEndian; break;
  }
  // Makers' notes that run past their declared end (a directory longer than
  // the count, values and sub-directories in what the camera wrote behind
  // it) come along as far as their directories reach, within what follows
  // the note in its block: a note written byte for byte takes them behind
  // it, so they read the same.
  const std::vector<uint8_t> behind = IEReadBytesUpTo(stream, kMaxTail);
  FRaw.insert(FRaw.end(), behind.begin(), behind.end());
  const auto avail = static_cast<int64_t>(FRaw.size());
  const auto verbatim = [&] {
    FRaw.resize(static_cast<size_t>(len));
    KeepVerbatim();
  };
  if (D < 0 || D + 2 > avail) return verbatim();
  auto fits = [&](bool big) {
    const uint16_t n = IETIFFGet16(FRaw.data() + D, big);
    return n > 0 && n <= 256 && D + 2 + 12 * int64_t(n) <= avail;
  };
  // Some makers write their note in an order of their own: a count that
  // makes no sense in the file's order but does in the other tells.
  if (FLayout.ByteOrder == 0 && !fits(bigEndian) && fits(!bigEndian)) bigEndian = !bigEndian;
  // From here on the order is fixed, so a note laid out anew keeps it.
  if (FLayout.ByteOrder == 0) FLayout.ByteOrder = bigEndian ? 3 : 2;

  const uint16_t n = IETIFFGet16(FRaw.data() + D, bigEndian);
  D += 2;
  if (n > 256 || D + 12 * int64_t(n) > avail) return verbatim();

  FMovable = FLayout.OffsetBase == 1;
  std::vector<TIFFDirEntry> entries(n);
  std::vector<int64_t> at(n, -1);  // where each value's data starts in the block
  int64_t end = len;
  auto reach = [&](int64_t from, int64_t bytes) {
    if (from >= 0 && from + bytes > end && from + bytes <= avail) end = from + bytes;
  };
  reach(D, 12 * int64_t(n));
  reach(D, 12 * int64_t(n) + 4);  // and the link behind the entries, where there is one
  // A sub-directory behind the note: its entries and their values.
  auto reachDirectory = [&](int64_t S) {
    if (S < 0 || S + 2 > avail) return;
    const int64_t count = IETIFFGet16(FRaw.data() + S, bigEndian);
    if (S + 2 + 12 * count > avail) return;
    reach(S, 2 + 12 * count + 4);
    for (int64_t k = 0; k < count; ++k) {
      const uint8_t* e = FRaw.data() + S + 2 + 12 * k;
      const int64_t bytes = int64_t(IETIFFGet32(e + 4, bigEndian)) * IETIFFFieldSize(IETIFFGet16(e + 2, bigEndian));
      const int64_t value = IETIFFGet32(e + 8, bigEndian);
      if (bytes > 4) reach(FLayout.OffsetBase == 0 ? value - P : value + B, bytes);
    }
  };
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = FRaw.data() + D + 12 * i;
    TIFFDirEntry& entry = entries[size_t(i)];
    entry = {IETIFFGet16(e, bigEndian), IETIFFGet16(e + 2, bigEndian), IETIFFGet32(e + 4, bigEndian),
             IETIFFGet32(e + 8, bigEndian)};
    const int64_t bytes = int64_t(entry.count) * IETIFFFieldSize(entry.type);
    const int64_t S = FLayout.OffsetBase == 0 ? int64_t(entry.value) - P : int64_t(entry.value) + B;
    if (bytes > 4) {
      at[size_t(i)] = S;
      reach(S, bytes);
    } else if (entry.count == 1 && (entry.type == 13 || (entry.type == 4 && S >= len))) {
      reachDirectory(S);  // a link that may lead to a sub-directory behind the note
    }
  }
  FRaw.resize(static_cast<size_t>(end));
  const auto held = static_cast<int64_t>(FRaw.size());

  FDirectory.WriteValue<uint16_t>(n);
  int64_t G = 2 + 12 * int64_t(n);
  for (int i = 0; i < n; ++i) {
    TIFFDirEntry& entry = entries[size_t(i)];
    const int64_t bytes = int64_t(entry.count) * IETIFFFieldSize(entry.type);
    if (bytes > 4) {
      const int64_t S = at[size_t(i)];
      if (S < 0 || S + bytes > held) {
        entry.count = entry.value = 0;
      } else {
        FDirectory.Position(G);
        FDirectory.WriteBuffer(FRaw.data() + S, bytes);
        entry.value = static_cast<uint32_t>(G);
        G += bytes;
      }
    }
    FDirectory.Position(2 + 12 * i);
    FDirectory.WriteBuffer(&entry, 12);
  }
  // A directory of inline values alone holds wherever it goes.
  if (G == 2 + 12 * int64_t(n)) FMovable = true;
  ParseEntries();
}

void TIETagsHandler::ParseEntries() {
  FEntries.clear();
  const auto& d = FDirectory.Bytes();
  if (d.size() < 2) return;
  const uint16_t n = IETIFFGet16(d.data(), false);
  for (size_t i = 0; i < n && 2 + 12 * (i + 1) <= d.size(); ++i) {
    TIFFDirEntry e;
    std::memcpy(&e, d.data() + 2 + 12 * i, 12);
    FEntries.push_back(e);
  }
}

int64_t TIETagsHandler::PreferredPosition() const {
  return FRaw.empty() || !FKeepPlace ? -1 : FPosition;
}

int64_t TIETagsHandler::WriteToStream(TStream& stream) {
  if (!FRaw.empty() && (FVerbatim || FMovable || stream.Position() == FPosition)) {
    const auto size = static_cast<int64_t>(FRaw.size());
    if (size > MaxWrittenSize) return 0;
    stream.WriteBuffer(FRaw.data(), size);
    return FLength;
  }
  return WriteLaidOut(stream);
}

// The directory stream laid out at the stream's position.
int64_t TIETagsHandler::WriteLaidOut(TStream& stream) {
  const auto& dir = FDirectory.Bytes();
  const auto dirSize = static_cast<int64_t>(dir.size());
  const bool bigEndian = FLayout.HeaderKind == 1 ? FLayout.Header[0] != 'I' : FLayout.ByteOrder == 3;
  const auto sigLen = static_cast<int64_t>(FLayout.Signature.size());
  const int64_t headerLen = FLayout.HeaderKind == 1 ? 8 : FLayout.HeaderKind == 2 ? 4 : FLayout.HeaderKind == 3 ? 2 : 0;
  const uint16_t n = dirSize >= 2 ? IETIFFGet16(dir.data(), false) : 0;
  const size_t entries = std::min<size_t>(n, dirSize >= 2 ? (dir.size() - 2) / 12 : 0);

  // Lay the note out first: the entries in output order and where their data goes.
  struct Placed {
    TIFFDirEntry entry;
    int64_t from = -1, bytes = 0;  // data in the directory stream
  };
  std::vector<Placed> placed(entries);
  const int64_t start = sigLen + headerLen + 2 + 12 * int64_t(entries) + 4;  // relative to T
  int64_t A = start;
  for (size_t i = 0; i < entries; ++i) {
    auto& p = placed[i];
    std::memcpy(&p.entry, dir.data() + 2 + 12 * i, 12);
    const int64_t bytes = int64_t(p.entry.count) * IETIFFFieldSize(p.entry.type);
    if (bytes <= 4) continue;
    if (int64_t(p.entry.value) + bytes > dirSize) {  // data not held: keep the entry without it
      p.entry.count = p.entry.value = 0;
      continue;
    }
    p.from = p.entry.value;
    p.bytes = bytes;
    p.entry.value = static_cast<uint32_t>(A);  // relative to T for now
    A += bytes + (bytes & 1);
  }
  if (A > MaxWrittenSize) return 0;

  const int64_t T = stream.Position();
  const int64_t origin = FLayout.OffsetBase == 0 ? 0 : FLayout.HeaderKind == 1 ? T + sigLen : T;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(A));
  auto put = [&out](const void* p, size_t len) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + len);
  };
  auto put16 = [&](uint16_t v) { v = static_cast<uint16_t>(IESwapWordIf(v, bigEndian)); put(&v, 2); };
  auto put32 = [&](uint32_t v) { v = IESwapDWordIf(v, bigEndian); put(&v, 4); };
  put(FLayout.Signature.data(), FLayout.Signature.size());
  if (FLayout.HeaderKind == 1) {
    uint8_t header[8];
    std::memcpy(header, FLayout.Header, 8);
    const uint32_t at8 = IESwapDWordIf(8, bigEndian);
    std::memcpy(header + 4, &at8, 4);
    put(header, 8);
  } else if (FLayout.HeaderKind == 2) {
    const uint32_t twelve = 12;  // brings the reader to signature + 4, little-endian
    put(&twelve, 4);
  } else if (FLayout.HeaderKind == 3) {
    const uint8_t none[2] = {};
    put(FRaw.size() >= size_t(sigLen + 2) ? FRaw.data() + sigLen : none, 2);
  }
  put16(static_cast<uint16_t>(entries));
  for (auto& p : placed) {
    if (p.from >= 0) p.entry.value = static_cast<uint32_t>(T + p.entry.value - origin);
    put16(p.entry.tag);
    put16(p.entry.type);
    put32(p.entry.count);
    put32(p.entry.value);
  }
  put32(0);
  for (const auto& p : placed) {
    if (p.from < 0) continue;
    put(dir.data() + p.from, static_cast<size_t>(p.bytes));
    if (p.bytes & 1) out.push_back(0);
  }
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  return A;
}
