#pragma once
// Compound files (structured storage): a small file system of storages and
// streams inside one file, in 512- or 4096-byte sectors chained through a
// file allocation table, streams under 4096 bytes in 64-byte mini sectors of
// the root's own stream. FlashPIX files are compound files; so are the
// documents of old office programs.
//
//   TCompoundWriter w;                       // writing: the whole tree, then the file
//   const int store = w.AddStorage(0, "Data Object Store 000001");
//   w.AddStream(store, "\x05Image Contents", bytes);
//   w.Write(stream);
//
//   TCompoundFile f;                         // reading: nothing in the file is trusted
//   if (f.Open(stream)) { const int e = f.Find(0, "Data Object Store 000001"); ... f.ReadStream(...); }
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

using TCompoundClassId = std::array<uint8_t, 16>;

// A class identifier from its text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
// (the first three groups stored little-endian, as the files keep them).
TCompoundClassId CompoundClassId(const char* text);

class TCompoundWriter {
public:
  // Entry 0 is the root storage.
  TCompoundWriter();
  // A storage or stream under the storage parent (an index AddStorage gave,
  // or 0); names of up to 31 characters (the bytes taken as Latin-1).
  int AddStorage(int parent, const std::string& name, const TCompoundClassId& classId = {});
  void AddStream(int parent, const std::string& name, std::vector<uint8_t> bytes);
  void SetClassId(int storage, const TCompoundClassId& classId);
  // Writes the file; false when a stream holds 2 GiB or more, or the stream
  // took fewer bytes.
  bool Write(TStream& stream) const;

private:
  struct TEntry {
    std::u16string Name;
    uint8_t Type;  // 1 storage, 2 stream, 5 root
    int Parent;
    TCompoundClassId ClassId{};
    std::vector<uint8_t> Bytes;
  };
  std::vector<TEntry> FEntries;
};

class TCompoundFile {
public:
  // Reads the header, the allocation tables and the directory; false when
  // the file is no compound file or they are damaged.
  bool Open(TStream& stream);
  // The class of the root storage from the header and the directory's first
  // sector alone, without the tables Open reads; false when the stream holds
  // no compound file or no root there.
  static bool RootClassId(TStream& stream, TCompoundClassId& classId);
  // The child of storage (0: the root) of that name (ASCII case ignored),
  // or -1.
  int Find(int storage, const std::string& name) const;
  // The entry reached through the names from the root, or -1.
  int FindPath(const std::vector<std::string>& names) const;
  bool IsStream(int entry) const;
  const TCompoundClassId& ClassId(int entry) const { return FEntries[size_t(entry)].ClassId; }
  uint64_t StreamSize(int entry) const { return FEntries[size_t(entry)].Size; }
  // The whole stream; false when it is larger than limit or its chain is
  // broken (too short, out of the file, or looping).
  bool ReadStream(int entry, std::vector<uint8_t>& bytes, uint64_t limit) const;

private:
  struct TEntry {
    std::u16string Name;
    uint8_t Type = 0;
    uint32_t Left = 0, Right = 0, Child = 0;
    TCompoundClassId ClassId{};
    uint32_t Start = 0;
    uint64_t Size = 0;
  };
  bool Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t count, std::vector<uint32_t>& out) const;
  bool ReadSectors(const std::vector<uint32_t>& sectors, uint64_t size, std::vector<uint8_t>& bytes) const;

  TStream* FStream = nullptr;
  uint32_t FShift = 9;
  uint64_t FSectorCount = 0;  // sectors the file holds
  std::vector<uint32_t> FFat, FMiniFat;
  std::vector<TEntry> FEntries;
  std::vector<uint8_t> FMiniStream;
};
