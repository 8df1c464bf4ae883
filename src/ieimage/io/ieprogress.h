#pragma once
// The record a load or save hands to a codec: progress out, abort in and out.
// A codec reports only when Callback is set and the whole percentage changed;
// it polls *AbortFlag in its row loop and sets it to true on data it cannot
// decode or encode.
#include <cstdint>

#include "platform/object.h"

struct TIEProgressRecord {
  TIEProgressEvent Callback;     // empty: report nothing
  TObject* Sender = nullptr;     // first argument of Callback
  int32_t Counter = 0;           // units done so far
  double PercentPerUnit = 0;     // 100 / number of units
  double PercentPerStrip = 0;    // 100 / strips or tiles of a TIFF page
  bool* AbortFlag = nullptr;     // the owner's Aborting

  bool Aborted() const { return AbortFlag && *AbortFlag; }
  void Abort() { if (AbortFlag) *AbortFlag = true; }
};
