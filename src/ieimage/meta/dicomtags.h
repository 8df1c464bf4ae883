#pragma once
// The data elements of the last DICOM file read, kept for display.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

struct TIEDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  char VR[2] = {0, 0};  // value representation, or two zero bytes when none was given
  std::string Data;     // the value's bytes; c_str() gives them zero-terminated
};

class TIEDICOMTags {
public:
  int32_t Count() const { return static_cast<int32_t>(FTags.size()); }
  // Raises EListError for an index outside the list.
  const TIEDICOMTag& GetTag(int32_t index) const;
  // Appends a tag; the value representation is kept only when it has exactly
  // two characters. Returns the new index.
  int32_t AddTag(uint16_t group, uint16_t element, const std::string& vr, std::string data);
  void Clear() { FTags.clear(); }
  void Assign(const TIEDICOMTags* source);

  // Stream form: version byte 1, signed 32-bit count, then per tag a 16-byte
  // header (group, element, VR, 0, 0, length) and the value's bytes. A version
  // byte of 0 holds nothing more. Reading appends to the list; on a damaged
  // stream it raises EReadError and appends nothing.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

private:
  std::vector<TIEDICOMTag> FTags;
};
