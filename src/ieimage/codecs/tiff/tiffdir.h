#pragma once
// One TIFF directory (IFD) read into memory, the walk of a directory chain,
// and typed access to the directory's entries. Every value read outside the
// entry itself is looked up in the stream, bounded by the stream's size: a
// value that lies outside the stream reads as absent.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/meta/tifftags.h"
#include "platform/stream.h"
#include "platform/utf16.h"

// Most directories a chain may hold before the walk stops.
constexpr int32_t IETIFFMaxDirectories = 65536;

struct TIFFDirectory {
  // Entries as in the file; for a big-endian file each entry's four fields are
  // byte-swapped, so a value held in the value field sits in its high-order
  // bytes (a BYTE in bits 24-31, the first SHORT in bits 16-31).
  TStream* Stream = nullptr;  // not owned
  bool LittleEndian = true;
  int64_t Origin = 0;          // stream position offsets count from
  std::vector<TIFFDirEntry> Entries;

  // Prepares an empty directory over a stream.
  void Init(TStream& stream, bool littleEndian, int64_t origin);

  // Walks the chain from the directory at offset (from the origin) and loads
  // the one whose index is pageIndex (-1: none). count receives the number of
  // directories in the chain. The walk stops at a link of 0, at a link that is
  // below 8, outside the stream or already visited, and after
  // IETIFFMaxDirectories directories. True when the directory was loaded.
  bool ReadTIFFIFD(int32_t pageIndex, uint32_t offset, int32_t& count);

  // Index of the first entry with the tag, -1 when absent.
  int FindTIFFTag(uint16_t tag) const;
  bool HasTag(uint16_t tag) const { return FindTIFFTag(tag) >= 0; }
  const TIFFDirEntry* Entry(uint16_t tag) const;

  // The first value from the value field: BYTE and SHORT from their place in
  // it, any other type the whole 32-bit field.
  int32_t GetTIFFTagInt(uint16_t tag, int32_t def) const;
  // The offset a pointer tag (EXIF, GPS, interoperability directory) holds:
  // one LONG, IFD, SHORT, SLONG or SSHORT value; 0 for a tag that holds none (a count of 0
  // points nowhere, whatever its value field says).
  uint32_t GetTIFFPointer(uint16_t tag) const;
  // Element i of a SHORT, LONG or IFD tag; def for another type or i past the count.
  int32_t GetTIFFTagIntAt(uint16_t tag, uint32_t i, int32_t def) const;
  // RATIONAL or SRATIONAL element i (a zero denominator counts as 1).
  double GetTIFFTagRational(uint16_t tag, double def) const { return GetTIFFTagRationalAt(tag, 0, def); }
  double GetTIFFTagRationalAt(uint16_t tag, uint32_t i, double def) const;
  // All elements of a SHORT, LONG or IFD tag (a BYTE tag by its bytes); empty when
  // absent or when the values do not lie in the stream.
  std::vector<uint32_t> GetTIFFTagIntArray(uint16_t tag) const;
  // The tag's count x size-of-type bytes; empty when absent or outside the stream.
  std::vector<uint8_t> GetTIFFTagData(uint16_t tag) const;
  // ASCII text (count up to 4: from the value field), cut before the first NUL
  // when asked; empty for a count over 1,048,575.
  std::string GetTIFFTagString(uint16_t tag, bool cutAtNul) const;
  // The first count (1 to 4) bytes of the value field as they are, a NUL kept.
  std::string GetTIFFTagInlineString(uint16_t tag) const;
  // UTF-16 (little-endian) text of a BYTE tag as UTF-8, without the
  // terminating zero character; count up to 4 gives one character.
  std::string GetTIFFTagWideString(uint16_t tag) const;

  // The bytes of the value field in file order.
  void ValueFieldBytes(const TIFFDirEntry& e, uint8_t out[4]) const;
  // count x size bytes of an entry's values (inline or out of line); false
  // when they do not lie in the stream or exceed maxBytes.
  bool ReadValues(const TIFFDirEntry& e, std::vector<uint8_t>& out, int64_t maxBytes) const;
  uint16_t Get16(const uint8_t* p) const { return IETIFFGet16(p, !LittleEndian); }
  uint32_t Get32(const uint8_t* p) const { return IETIFFGet32(p, !LittleEndian); }

private:
  // Reads length bytes at origin + offset; false when they are not all there.
  bool ReadAt(int64_t offset, void* buffer, int64_t length) const;
};

