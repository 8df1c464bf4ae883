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
                           // header follows; 2: a 4-byte offset to the directory follows;
                           // 3: 2 bytes (a version or byte-order mark) follow, then the directory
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
  // Reads a maker note of length bytes at the stream's position; positions
  // in the stream are those its offsets count from (the TIFF header's
  // origin). The note is kept as it came and, when its layout puts a
  // directory where one can be read, also laid out anew in the directory
  // stream (at most 256 entries that fit the block; a value whose data lies
  // outside the block is kept with count and value 0). A block of 0 or 1
  // byte leaves the handler cleared.
  void ReadFromStream(TStream& stream, int64_t length, bool fileLittleEndian);
  // Writes the note at the stream's position with offsets valid there;
  // returns its length (the entry's count; values that ran past the note's
  // end follow it), or 0 (writing nothing) when it would exceed
  // MaxWrittenSize. The note goes out byte for byte when that keeps every
  // offset valid: its offsets count from the note itself, or it is written
  // where it was read. Otherwise its directory is laid out anew; a note
  // without a readable directory is written byte for byte all the same.
  int64_t WriteToStream(TStream& stream);
  // The stream position the note was read from (-1: none): the one place
  // where a note whose offsets count from the file's start stays valid byte
  // for byte, and where any note keeps the file positions readers make of
  // its offsets (a preview's start).
  int64_t PreferredPosition() const;
  // While one lives, PreferredPosition gives the note's own place only when
  // keep is true (a writer short of room lays it out anew instead).
  class TKeepPlace {
  public:
    TKeepPlace(TIETagsHandler& handler, bool keep) : FHandler(handler), FOld(handler.FKeepPlace) { handler.FKeepPlace = keep; }
    ~TKeepPlace() { FHandler.FKeepPlace = FOld; }
    TKeepPlace(const TKeepPlace&) = delete;
    TKeepPlace& operator=(const TKeepPlace&) = delete;

  private:
    TIETagsHandler& FHandler;
    bool FOld;
  };
  // True when the note has no directory the handler could lay out anew.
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
  // The note as read, byte for byte.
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
  int64_t FPosition = -1;  // where the note was read from
  int64_t FLength = 0;     // its declared length (FRaw may hold values that run past it)
  bool FMovable = false;   // byte for byte, its offsets hold anywhere
  bool FKeepPlace = true;  // see TKeepPlace
  // Keeps the raw block as it came when it cannot be laid out anew.
  void KeepVerbatim();
  int64_t WriteLaidOut(TStream& stream);
};
