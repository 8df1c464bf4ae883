#pragma once
// What a file's EXIF data holds beyond the parameter record's EXIF fields,
// kept so that a save writes it back as it came: which GPS tags the file had
// (a GPS tag is written when the file had it or its field holds a value, so
// an altitude of 0 stays and none appears from nothing), and the tags no
// field holds (lens data, SubjectArea, ComponentsConfiguration, offset times,
// the interoperability directory, ...) as their raw values.
//
// The TIFF reader fills it with the EXIF group, the TIFF writer writes it
// back; IECopyEXIF and the record's copies take it along:
//   TIEEXIFFileTags& kept = params.EXIF_FILETAGS;
//   if (const TIEEXIFRawTag* lens = kept.Find(edExif, 42036)) ...
#include <cstdint>
#include <vector>

// The directory a kept tag belongs to.
enum TIEEXIFDirectory : uint8_t { edFirst, edExif, edGPS, edInterop };

struct TIEEXIFRawTag {
  TIEEXIFDirectory Directory = edExif;
  uint16_t Tag = 0;
  uint16_t Type = 0;          // TIFF field type, 1 to 12
  uint32_t Count = 0;         // values of the type
  std::vector<uint8_t> Data;  // the values, little-endian
  bool operator==(const TIEEXIFRawTag&) const = default;
};

struct TIEEXIFFileTags {
  std::vector<uint16_t> GPSTags;     // GPS tags the file held, in any order
  std::vector<TIEEXIFRawTag> Tags;   // tags no field of the record holds

  // Most bytes kept for one tag and for all of them: an EXIF block must fit
  // a JPEG marker of 64 KB.
  static constexpr uint32_t MaxTagBytes = 32768;
  static constexpr uint32_t MaxTotalBytes = 49152;

  void Clear() {
    GPSTags.clear();
    Tags.clear();
  }
  bool HasGPSTag(uint16_t tag) const {
    for (uint16_t t : GPSTags)
      if (t == tag) return true;
    return false;
  }
  const TIEEXIFRawTag* Find(TIEEXIFDirectory directory, uint16_t tag) const {
    for (const TIEEXIFRawTag& t : Tags)
      if (t.Directory == directory && t.Tag == tag) return &t;
    return nullptr;
  }
  bool Has(TIEEXIFDirectory directory) const {
    for (const TIEEXIFRawTag& t : Tags)
      if (t.Directory == directory) return true;
    return false;
  }
  bool operator==(const TIEEXIFFileTags&) const = default;
};

