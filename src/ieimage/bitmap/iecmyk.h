#pragma once
// One colour, or a row of them, between the ieCMYK layout (c, m, y, k bytes,
// each 255 - ink) and blue, green, red.
//
// While IECMYKThroughICC is on and the built-in press profile can be had, the
// conversions go through it and the sRGB profile (perceptual intent);
// otherwise they use the plain formulas. The press profile is Ghostscript's
// default CMYK profile as the system holds it (Debian's libgs-common:
// /usr/share/color/icc/ghostscript/default_cmyk.icc), read at run time.
#include <cstdint>

#include "ieimage/core/ieutils.h"

struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

// Process-wide switch; on from start-up.
extern bool IECMYKThroughICC;

// Loads the press profile and makes both transforms on the first call (safe
// from any thread); the outcome of that call stands until IEFreeCMYKProfiles.
bool IEInitCMYKProfiles();
// Releases the profiles (library teardown); the next conversion loads them again.
void IEFreeCMYKProfiles();

TRGB IECMYKToRGB(TCMYK cmyk);
TCMYK IERGBToCMYK(TRGB rgb);
// Rows of count pixels: one transform call per row on the profile path.
void IECMYKToRGBRow(const TCMYK* cmyk, TRGB* rgb, int64_t count);
void IERGBToCMYKRow(const TRGB* rgb, TCMYK* cmyk, int64_t count);

// The plain formulas.
// R = c k / 255, G = m k / 255, B = y k / 255 (integer division).
TRGB IECMYKToRGBPlain(TCMYK cmyk);
// k = max(R, G, B) (1 when 0); c = R 255 / k, m = G 255 / k, y = B 255 / k.
TCMYK IERGBToCMYKPlain(TRGB rgb);
