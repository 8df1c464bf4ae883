#include "ieimage/bitmap/iecmyk.h"

#include <algorithm>

TRGB IECMYKToRGB(TCMYK v) {
  return TRGB{static_cast<uint8_t>(v.y * v.k / 255), static_cast<uint8_t>(v.m * v.k / 255),
              static_cast<uint8_t>(v.c * v.k / 255)};
}

TCMYK IERGBToCMYK(TRGB rgb) {
  const int k = std::max({static_cast<int>(rgb.r), static_cast<int>(rgb.g), static_cast<int>(rgb.b), 1});
  return TCMYK{static_cast<uint8_t>(rgb.r * 255 / k), static_cast<uint8_t>(rgb.g * 255 / k),
               static_cast<uint8_t>(rgb.b * 255 / k), static_cast<uint8_t>(k)};
}
