/*
 * Converts one pixel at a time in long double and comes down to bytes at the end. The way to Lab
 * makes the sRGB bytes linear, takes them through XYZ and then through a cube-root curve; the way
 * back runs the inverse stages in reverse order. YCbCr works directly on the gamma-coded bytes. No
 * state is shared.
 */
#include "ieimage/core/iecolorspace.h"

#include <algorithm>
#include <cmath>

namespace {

using real = long double;

// The straight piece near zero gives 16/116 = 0.13793 at t = 0, the same offset that LabInverse
// takes off in its own straight piece.
real LabF(real t) { return t > 0.008856L ? std::cbrt(t) : 7.787L * t + 16.0L / 116.0L; }

real LinearFromByte(uint8_t c) {
  const real v = c / 255.0L;
  return v <= 0.03928L ? v / 12.92L : IEPowerDouble(static_cast<double>((v + 0.055L) / 1.055L), 2.4);
}

real LabInverse(real f) {
  const real cube = IEPowerDouble(static_cast<double>(f), 3.0);
  return cube <= 0.008856L ? (f - 0.13793103448L) / 7.787L : cube;
}

uint8_t ByteFromLinear(real c) {
  // Colours outside sRGB can arrive here negative; they take the straight branch, so the power
  // never gets a negative base, and the clamp below makes them 0.
  c = c <= 0.0031308L ? 12.92L * c : 1.055L * IEPowerDouble(static_cast<double>(c), 1.0 / 2.4) - 0.055L;
  return static_cast<uint8_t>(std::clamp<real>(std::nearbyint(c * 255.0L), 0, 255));
}

uint8_t ClampByte(real v) {
  // Trunc toward zero, then held inside 0..255.
  const real t = std::trunc(v);
  return static_cast<uint8_t>(std::clamp<real>(t, 0, 255));
}

}  // namespace

TCIELab IERGBToCIELab(TRGB rgb) {
  const real R = LinearFromByte(rgb.r), G = LinearFromByte(rgb.g), B = LinearFromByte(rgb.b);
  // Dividing by the white point brings white to about 1 in X, Y and Z, so greys get nearly equal
  // LabF values and a and b near 0.
  const real X = (0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L;
  const real Y = 0.212671L * R + 0.71516L * G + 0.072169L * B;
  const real Z = (0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.08883L;
  const real fy = LabF(Y);
  const real L = Y > 0.008856L ? 116.0L * fy - 16.0L : 903.3L * Y;
  TCIELab lab;
  // Each value keeps its low 8 bits (a and b as signed bytes).
  lab.l = static_cast<uint8_t>(static_cast<int64_t>(std::trunc(L * 255.0L / 100.0L)));
  lab.a = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int64_t>(std::trunc(500.0L * (LabF(X) - fy)))));
  lab.b = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int64_t>(std::trunc(200.0L * (fy - LabF(Z))))));
  return lab;
}

TRGB IECIELabToRGB(TCIELab lab) {
  // The factor is 100/255: a stored l of 255 means L = 100, which makes fy 1 and Y 1.
  const real fy = (lab.l * 0.39215686275L + 16.0L) / 116.0L;
  const real fx = fy + lab.a / 500.0L;
  const real fz = fy - lab.b / 200.0L;
  const real X = LabInverse(fx) * 0.95047L, Y = LabInverse(fy), Z = LabInverse(fz) * 1.08883L;
  const real R = 3.2406L * X - 1.5372L * Y - 0.4986L * Z;
  const real G = -0.9689L * X + 1.8758L * Y + 0.0415L * Z;
  const real B = 0.0557L * X - 0.204L * Y + 1.057L * Z;
  return TRGB{ByteFromLinear(B), ByteFromLinear(G), ByteFromLinear(R)};
}

void IERGBToYCbCr(uint32_t packedRGB, int32_t& Y, int32_t& Cb, int32_t& Cr) {
  const real R = (packedRGB >> 16) & 0xFF, G = (packedRGB >> 8) & 0xFF, B = packedRGB & 0xFF;
  // ClampByte cuts the fraction instead of rounding: pure red gives Y 76.245, Cb 84.97 and Cr
  // 255.5, stored as 76, 84 and 255.
  Y = ClampByte(0.299L * R + 0.587L * G + 0.114L * B);
  Cb = ClampByte(-0.16874L * R - 0.33126L * G + 0.5L * B + 128);
  Cr = ClampByte(0.5L * R - 0.41869L * G - 0.08131L * B + 128);
}

TRGB IEYCbCrToRGB(int32_t Y, int32_t Cb, int32_t Cr) {
  const real r = Y + 1.402L * (Cr - 128);
  const real g = Y - 0.34414L * (Cb - 128) - 0.71414L * (Cr - 128);
  const real b = Y + 1.772L * (Cb - 128);
  return TRGB{ClampByte(b), ClampByte(g), ClampByte(r)};
}
