/*
 * Finds the value representation of a DICOM element by binary search of the exact tags, then by a
 * linear scan of the ranges.
 */
#include "ieimage/codecs/dicom/dicomdict.h"

#include <algorithm>

namespace {

bool InRange(uint16_t v, uint16_t first, uint16_t last, uint8_t parity) {
  return v >= first && v <= last && (parity == 2 || (v & 1) == parity);
}

}  // namespace

const char* IEDICOMLookupVR(uint16_t group, uint16_t element) {
  const uint32_t tag = uint32_t(group) << 16 | element;
  const TDICOMDictEntry* end = IEDICOMDictionary + IEDICOMDictionaryCount;
  const TDICOMDictEntry* e =
      std::lower_bound(IEDICOMDictionary, end, tag, [](const TDICOMDictEntry& d, uint32_t t) { return d.Tag < t; });
  // lower_bound gives the first tag not below the wanted one, so a miss shows as end or a larger
  // tag.
  if (e != end && e->Tag == tag) return e->VR;
  for (size_t i = 0; i < IEDICOMDictionaryRangeCount; ++i) {
    const TDICOMDictRange& r = IEDICOMDictionaryRanges[i];
    if (InRange(group, r.FirstGroup, r.LastGroup, r.GroupParity) &&
        InRange(element, r.FirstElement, r.LastElement, r.ElementParity))
      return r.VR;
  }
  return "xs";
}
