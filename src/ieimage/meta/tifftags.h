#pragma once
// TIFF directory structures below the TIFF codec: the maker-note handler,
// which carries an EXIF maker note (tag 37500) from reading to writing with
// its offsets made valid at the new place, and (tifftags_file.h) the editor of
// whole TIFF files.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

// One 12-byte TIFF directory entry; a value of at most 4 bytes sits in value.
struct TIFFDirEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
};

// Bytes per value of a TIFF field type (1 BYTE .. 12 DOUBLE, 13 IFD); 1 for
// any other type.
int IETIFFFieldSize(uint16_t type);

// A 16- or 32-bit number at p in a file's byte order, in host order.
uint16_t IETIFFGet16(const uint8_t* p, bool bigEndian);
uint32_t IETIFFGet32(const uint8_t* p, bool bigEndian);

// The description of one maker-note layout.
struct TIEEXIFMakerNoteDeviceInfo {
  std::string Signature;   // bytes that begin the maker note (may hold zeros)
  uint8_t OffsetBase = 0;  // 0: offsets count from the start of the enclosing stream;
                           // 1: from the embedded TIFF header, else from the note's first byte
  uint8_t HeaderKind = 0;  // 0: directory behind the signature; 1: an 8-byte TIFF
                           // header follows; 2: a 4-byte offset to the directory follows
  uint8_t Header[8] = {};  // the embedded TIFF header as read (kind 1)
  uint8_t ByteOrder = 0;   // 0: the enclosing file's; 1: the embedded header's; 2: little; 3: big
};

class TIETagsHandler {
public:
  // Anything past this many bytes is not written back.
  static constexpr int64_t MaxWrittenSize = 65000;

  void Clear();
  void Assign(const TIETagsHandler& source);
  // Chooses the layout from the raw block's signature.
  void DetectMakerNote();
  // Reads a maker note of length bytes at the stream's position. A note of a
  // layout the handler cannot lay out anew (no directory where its layout
  // puts one, more than 256 entries, entries that do not fit) is kept
  // verbatim, to be written back byte for byte (most such notes count their
  // offsets from their own start); a block of 0 or 1 byte leaves the handler
  // cleared. A value whose data lies outside the block is kept with count and
  // value 0. A note of the enclosing file's byte order keeps that order when
  // written back.
  void ReadFromStream(TStream& stream, int64_t length, bool fileLittleEndian);
  // Writes the note at the stream's position with offsets valid there (a
  // verbatim note as it came); returns the bytes written, or 0 (writing
  // nothing) when they would exceed MaxWrittenSize.
  int64_t WriteToStream(TStream& stream);
  // True when the note is kept verbatim (RawData) rather than laid out anew.
  bool IsVerbatim() const { return FVerbatim; }
  // True when there is a note to write back.
  bool HasNote() const { return FVerbatim || FDirectory.Bytes().size() >= 13; }
  // Refills the entry table from the directory stream.
  void ParseEntries();
  void SetRawData(std::vector<uint8_t> block) { FRaw = std::move(block); }

  // The self-contained directory (little-endian): a 16-bit entry count, the
  // entries, then their out-of-line data; value fields of such entries hold
  // positions in this stream.
  TMemoryStream& DirectoryStream() { return FDirectory; }
  const std::vector<uint8_t>& RawData() const { return FRaw; }
  const TIEEXIFMakerNoteDeviceInfo& Layout() const { return FLayout; }
  int32_t EntryCount() const { return static_cast<int32_t>(FEntries.size()); }
  const TIFFDirEntry& GetEntry(int32_t index) const { return FEntries.at(static_cast<size_t>(index)); }

private:
  std::vector<uint8_t> FRaw;
  TIEEXIFMakerNoteDeviceInfo FLayout;
  TMemoryStream FDirectory;
  std::vector<TIFFDirEntry> FEntries;
  bool FVerbatim = false;
  // Keeps the raw block as it came when it cannot be laid out anew.
  void KeepVerbatim();
};
