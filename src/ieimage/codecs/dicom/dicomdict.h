#pragma once
// The DICOM data dictionary as the DICOM reader needs it: the value
// representation of each element. The table is generated from dcmtk's
// dictionary by scripts/gen-dicom-dictionary (dicomdict_table.cpp).
//
// Besides the standard representations it holds two of the reader's own:
// "xs" for elements that are US or SS, and "!!" for the item and delimiter
// elements (FFFE,E000), (FFFE,E00D), (FFFE,E0DD), which carry none.
#include <cstddef>
#include <cstdint>

struct TDICOMDictEntry {
  uint32_t Tag;  // group << 16 | element
  char VR[3];
};

// Elements of a range of groups and elements (repeating groups, private
// creators, group lengths). Parity: 0 even numbers only, 1 odd only, 2 any.
struct TDICOMDictRange {
  uint16_t FirstGroup, LastGroup;
  uint8_t GroupParity;
  uint16_t FirstElement, LastElement;
  uint8_t ElementParity;
  char VR[3];
};

extern const TDICOMDictEntry IEDICOMDictionary[];  // sorted by Tag
extern const size_t IEDICOMDictionaryCount;
extern const TDICOMDictRange IEDICOMDictionaryRanges[];  // searched in order
extern const size_t IEDICOMDictionaryRangeCount;

// The value representation of an element: the exact entry, else the first
// range that holds it, else "xs".
const char* IEDICOMLookupVR(uint16_t group, uint16_t element);
