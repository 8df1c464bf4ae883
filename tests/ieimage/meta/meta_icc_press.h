#pragma once
// The CMYK press profile as the tests find it on the system.
#include "ieimage/meta/ieicc.h"
#include "platform/stream.h"

inline const char* kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Loads the press profile; false when it is missing or not usable.
inline bool LoadPress(TIEICC& icc) {
  try {
    const auto bytes = ReadFileBytes(kPressProfile);
    icc.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } catch (const Exception&) {
    return false;
  }
  return icc.IsValid();
}
