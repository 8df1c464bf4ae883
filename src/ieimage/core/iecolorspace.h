#pragma once
// Colour-space conversions of single pixels: sRGB (D65) to and from CIELab,
// and the JPEG YCbCr equations.
#include <cstdint>

#include "ieimage/core/ieutils.h"

TCIELab IERGBToCIELab(TRGB rgb);
TRGB IECIELabToRGB(TCIELab lab);
// packedRGB: red in bits 16-23, green 8-15, blue 0-7. Results clamped to 0..255.
void IERGBToYCbCr(uint32_t packedRGB, int32_t& Y, int32_t& Cb, int32_t& Cr);
TRGB IEYCbCrToRGB(int32_t Y, int32_t Cb, int32_t Cr);
