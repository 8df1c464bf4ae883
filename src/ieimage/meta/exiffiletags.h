#pragma once
// What a file's EXIF data holds beyond the parameter record's EXIF fields,
// kept so that a save writes it back as it came: which GPS tags the file had
// (a GPS tag is written when the file had it or its field holds a value, so
// an altitude of 0 stays and none appears from nothing), the tags no field
// holds (lens data, SubjectArea, ComponentsConfiguration, offset times, the
// interoperability directory, ...) as their raw values, the raw values of
// the tags fields do hold (written back as they came while the field stays
// as read: a rational's own terms, a blank text, a width of 0), and the
// thumbnail directory with its JPEG bytes.
//
// The TIFF reader fills it with the EXIF group, the TIFF writer writes it
// back; IECopyEXIF and the record's copies take it along:
//   TIEEXIFFileTags& kept = params.EXIF_FILETAGS;
//   if (const TIEEXIFRawTag* lens = kept.Find(edExif, 42036)) ...
#include <cstdint>
#include <vector>

// The directory a kept tag belongs to.
enum TIEEXIFDirectory : uint8_t { edFirst, edExif, edGPS, edInterop, edThumbnail };

struct TIEEXIFRawTag {
  TIEEXIFDirectory Directory = edExif;
  uint16_t Tag = 0;
  uint16_t Type = 0;          // TIFF field type, 1 to 12
  uint32_t Count = 0;         // values of the type
  std::vector<uint8_t> Data;  // the values, little-endian
  // A tag a field of the record holds: what the writer made of the field
  // right after reading (Echoed false: nothing). While it makes the same, the
  // field is unchanged and the file's own form goes out instead.
  bool Field = false;
  bool Echoed = false;
  uint16_t EchoType = 0;
  uint32_t EchoCount = 0;
  std::vector<uint8_t> EchoData;
  bool operator==(const TIEEXIFRawTag&) const = default;
};

struct TIEEXIFFileTags {
  std::vector<uint16_t> GPSTags;     // GPS tags the file held, in any order
  std::vector<TIEEXIFRawTag> Tags;   // the file's tags as they came (Field: one the record holds)
  bool ExifDirectory = false;        // the file had an EXIF directory
  // The thumbnail's JPEG bytes as the file held them, and a print of the
  // upright picture they gave with the orientation then: while the record's
  // thumbnail still matches, these bytes go out again instead of a new encoding.
  std::vector<uint8_t> ThumbnailJPEG;
  uint64_t ThumbnailPrint = 0;
  int32_t ThumbnailOrientation = 0;

  // Most bytes kept for one tag and for all of them: an EXIF block must fit
  // a JPEG marker of 64 KB.
  static constexpr uint32_t MaxTagBytes = 32768;
  static constexpr uint32_t MaxTotalBytes = 49152;

  void Clear() { *this = TIEEXIFFileTags(); }
  bool HasGPSTag(uint16_t tag) const {
    for (uint16_t t : GPSTags)
      if (t == tag) return true;
    return false;
  }
  // A tag no field holds (Find), or one a field holds (FindField).
  const TIEEXIFRawTag* Find(TIEEXIFDirectory directory, uint16_t tag) const { return Lookup(directory, tag, false); }
  TIEEXIFRawTag* FindField(TIEEXIFDirectory directory, uint16_t tag) {
    return const_cast<TIEEXIFRawTag*>(Lookup(directory, tag, true));
  }
  bool Has(TIEEXIFDirectory directory) const {
    for (const TIEEXIFRawTag& t : Tags)
      if (t.Directory == directory && !t.Field) return true;
    return false;
  }
  bool operator==(const TIEEXIFFileTags&) const = default;

private:
  const TIEEXIFRawTag* Lookup(TIEEXIFDirectory directory, uint16_t tag, bool field) const {
    for (const TIEEXIFRawTag& t : Tags)
      if (t.Directory == directory && t.Tag == tag && t.Field == field) return &t;
    return nullptr;
  }
};

