#pragma once
// One colour between the ieCMYK layout (c, m, y, k bytes, each 255 - ink) and
// blue, green, red. These are the plain formulas; the path through a press
// colour profile joins them with colour management.
#include <cstdint>

#include "ieimage/core/ieutils.h"

struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

// R = c k / 255, G = m k / 255, B = y k / 255 (integer division).
TRGB IECMYKToRGB(TCMYK cmyk);
// k = max(R, G, B) (1 when 0); c = R 255 / k, m = G 255 / k, y = B 255 / k.
TCMYK IERGBToCMYK(TRGB rgb);
