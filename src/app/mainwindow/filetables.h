#pragma once
// The main window's file tables: the open dialog's filter list, the save
// dialog's output types (by position) and the extensions that folder
// browsing lists.
#include <string>
#include <vector>

struct TOpenFilter {
  const char* Label;
  const char* Masks;  // "*.bmp;*.rle"
};
constexpr int OpenFilterCount = 55;
extern const TOpenFilter OpenFilters[OpenFilterCount];

// The 44 output types of the save dialog, position 1 to 44.
constexpr int SaveTypeCount = 44;
struct TSaveType {
  const char* Extension;  // with its dot
  std::string Label;
  bool HasOptions;  // the options page of the type exists ("Options..." enabled)
  bool MultiPage;   // can receive every page of a multi-page source
};
// Position 1 to 44; anything else gives position 1.
const TSaveType& SaveTypeAt(int position);

// True when the lower-case extension (with its dot) is one folder browsing lists.
bool IsBrowsingExtension(const std::string& lowerExtension);
// A Qt name filter of a filter entry: "Label (*.a *.b)".
std::string QtNameFilter(const TOpenFilter& filter);
