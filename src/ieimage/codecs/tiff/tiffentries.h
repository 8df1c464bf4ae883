#pragma once
// The directory a TIFF writer builds: entries are kept in memory while the
// data of values longer than 4 bytes goes to the stream at once, at an even
// position. Positions stored are absolute stream positions (little-endian
// files only). Every write is checked; a short write sets the abort flag.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/meta/exiffiletags.h"
#include "ieimage/meta/tifftags.h"
#include "platform/stream.h"

class TTIFFEntryList {
public:
  TTIFFEntryList(TStream& stream, bool& abortFlag) : Stream(stream), Abort(abortFlag) {}
  // A list for one of the EXIF directories, writing beside the parent and
  // sharing its kept tags.
  TTIFFEntryList(TTIFFEntryList& parent, TIEEXIFDirectory directory)
      : Stream(parent.Stream), Abort(parent.Abort), Kept(parent.Kept), Directory(directory), Recording(parent.Recording) {}

  void AddTIFFLong(uint16_t tag, uint32_t value);
  void AddTIFFLongs(uint16_t tag, const std::vector<uint32_t>& values);
  void AddTIFFShort(uint16_t tag, int32_t value);  // the low 16 bits
  void AddTIFFShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void AddTIFFByte(uint16_t tag, uint8_t value);
  void AddTIFFUndefinedByte(uint16_t tag, uint8_t value);
  // Up to the first 4 bytes of the text in the value field; nothing for an
  // empty text. An ASCII value (type 2) is the text up to its first NUL, or
  // its first 3 characters and a NUL; other types (UNDEFINED version fields)
  // hold the bytes alone.
  void AddTIFFInlineAscii(uint16_t tag, const std::string& text, uint16_t type = 2);
  void AddTIFFInlineBytes(uint16_t tag, const std::vector<uint8_t>& bytes);
  // The text and its closing NUL (counted), in the value field when the two
  // fit in 4 bytes; a text that ends in a NUL already gets no second one.
  // Nothing for an empty text.
  void AddTIFFAscii(uint16_t tag, const std::string& text);
  // RATIONAL (or SRATIONAL, type 10) values by a continued fraction.
  void AddTIFFRational(uint16_t tag, double value, uint16_t type = 5);
  void AddTIFFRationals(uint16_t tag, const std::vector<double>& values, uint16_t type = 5);
  // UTF-8 text as UTF-16LE bytes and a zero character (BYTE); nothing when empty.
  void AddTIFFWideString(uint16_t tag, const std::string& text);
  // count values of the type whose bytes are data (little-endian), inline
  // when they fit.
  void AddTIFFData(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t length);

  // Writes a zero byte when the stream position is odd; returns the position.
  int64_t TIFFWordAlign();
  // Writes bytes at the stream position (checked).
  void Write(const void* data, int64_t length);
  // Writes the directory (entry count, entries sorted by tag, next offset) at
  // the next even position; returns that position.
  int64_t WriteDirectory(uint32_t next);

  // The file's own form of the fields it held that the writer left out
  // while they stayed as read (a blank text, a width of 0); call once the
  // fields of the directory are added.
  void AddKeptFields();
  // A field of the file that this directory does not carry: AddKeptFields leaves it out.
  void LeaveOutKept(uint16_t tag) { FFieldsAdded.push_back(tag); }

  std::vector<TIFFDirEntry> Entries;
  TStream& Stream;
  bool& Abort;
  // The tags of the file the record came from (EXIF directories only): a
  // field the record holds unchanged goes out as the file had it. Recording
  // instead notes what the writer makes of each field (right after reading).
  TIEEXIFFileTags* Kept = nullptr;
  TIEEXIFDirectory Directory = edFirst;
  bool Recording = false;

private:
  std::vector<uint16_t> FFieldsAdded;
  void AddEntry(uint16_t tag, uint16_t type, uint32_t count, const void* data, int64_t length);
};

// A stream position as a 32-bit file offset; sets the abort flag when it does not fit.
uint32_t TIFFOffset(int64_t position, bool& abortFlag);
