/*
 * Holds DICOM data elements in the order they were added and streams them in a fixed binary
 * layout. AddTag and LoadFromStream both append, so replacing the content takes a Clear first.
 * SaveToStream and LoadFromStream must agree on the 16-byte tag header.
 */
#include "dicomtags.h"

#include <climits>
#include <cstring>

#include "ieimage/core/iestreams.h"

const TIEDICOMTag& TIEDICOMTags::GetTag(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FTags[static_cast<size_t>(index)];
}

int32_t TIEDICOMTags::AddTag(uint16_t group, uint16_t element, const std::string& vr, std::string data) {
  // SaveToStream stores the length as a signed 32-bit number, so a longer value is refused here.
  if (data.size() > static_cast<size_t>(INT32_MAX)) throw EListError("DICOM value too long");
  TIEDICOMTag t;
  t.Group = group;
  t.Element = element;
  if (vr.size() == 2) {
    t.VR[0] = vr[0];
    t.VR[1] = vr[1];
  }
  t.Data = std::move(data);
  FTags.push_back(std::move(t));
  return Count() - 1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags* source) {
  if (source && source != this) FTags = source->FTags;
}

void TIEDICOMTags::SaveToStream(TStream& stream) const {
  stream.WriteValue<uint8_t>(1);
  stream.WriteValue<int32_t>(Count());
  for (const auto& t : FTags) {
    stream.WriteValue<uint16_t>(t.Group);
    stream.WriteValue<uint16_t>(t.Element);
    stream.WriteBuffer(t.VR, 2);
    // Six zero bytes put the length at offset 12 (2 + 2 + 2 + 2 + 4), where LoadFromStream picks
    // it up.
    stream.WriteValue<uint16_t>(0);
    stream.WriteValue<int32_t>(0);
    stream.WriteValue<int32_t>(static_cast<int32_t>(t.Data.size()));
    IEWriteStr(stream, t.Data);
  }
}

void TIEDICOMTags::LoadFromStream(TStream& stream) {
  if (stream.ReadValue<uint8_t>() == 0) return;
  const auto count = stream.ReadValue<int32_t>();
  std::vector<TIEDICOMTag> read;  // grows with what the stream really holds
  for (int32_t i = 0; i < count; ++i) {
    uint8_t header[16];
    stream.ReadBuffer(header, 16);
    TIEDICOMTag t;
    std::memcpy(&t.Group, header, 2);
    std::memcpy(&t.Element, header + 2, 2);
    std::memcpy(t.VR, header + 4, 2);
    int32_t length;
    std::memcpy(&length, header + 12, 4);
    // A zero or negative length leaves the value empty and takes no bytes from the stream.
    if (length > 0) t.Data = IEReadCharsChecked(stream, length);
    read.push_back(std::move(t));
  }
  // Reached only after the whole loop has succeeded, so an exception while reading leaves the list
  // as it was.
  FTags.insert(FTags.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}
