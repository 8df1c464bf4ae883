#pragma once
// Small numeric, colour, bit and row helpers shared by the codecs, the image
// model and the processing routines.
#include <array>
#include <cstdint>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

// ---- integers and reals
int IECeil(double x);   // smallest integer not below x
int IEFloor(double x);  // largest integer not above x
inline double IEDMin(double a, double b) { return b >= a ? a : b; }
inline double IEDMax(double a, double b) { return b > a ? b : a; }
inline int IEMax(int a, int b) { return a < b ? b : a; }
inline int IEMin(int a, int b) { return b < a ? b : a; }
// low when low >= v; else v when v < high; else high (the low bound wins).
inline int IELimit(int v, int low, int high) { return low >= v ? low : (v < high ? v : high); }
inline int IEByteLimit(int v) { return v < 0 ? 0 : (v < 256 ? v : 255); }
template <class T> inline void IESwap(T& a, T& b) { T t = a; a = b; b = t; }
inline void IESwapInt(int& a, int& b) { IESwap(a, b); }
inline void IESwapByte(uint8_t& a, uint8_t& b) { IESwap(a, b); }
void IEOrderCoords(int& x1, int& y1, int& x2, int& y2);
double IEArcTan2(double y, double x);
double IEArcCos(double x);
double IEArcSin(double x);
double IETan(double x);
// A whole number of degrees that is a multiple of 90.
bool IEIsRightAngle(double angle);
// The quarter turns counter-clockwise, 0 to 3, of a right angle (IEIsRightAngle).
int IERightAngleTurns(double angle);

// ---- colours
inline uint32_t IECreateRGBA(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return b0 | (b1 << 8) | (b2 << 16) | (static_cast<uint32_t>(b3) << 24);
}
inline TRGB IECreateRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
// (red x wR + green x wG + blue x wB) div 100 with the library's gray weights.
int IEGrayLevel(TRGB pixel);
inline TColor IERGB2TColor(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (static_cast<TColor>(b) << 16); }
inline TColor IETRGB2TColor(TRGB p) { return IERGB2TColor(p.r, p.g, p.b); }
// System colours (0x80000000 | index) are resolved through a table of the
// classic desktop colours, which the display may update (IESetSystemColor).
TRGB IETColor2TRGB(TColor color);
uint32_t IETColor2TRGBA(TColor color, uint8_t alpha);  // packed, blue lowest, alpha on top
void IESetSystemColor(int index, TColor color);
constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clNone = 0x1FFFFFFFu;
inline bool IESameRGB(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFF) == 0; }
// Index of the entry with the smallest sum of channel differences (first of equals).
int IEFindNearestColor(const TRGB* palette, int count, TRGB color);
// Hue, saturation and luminosity in 0..1.
void IERGB2HSL(TRGB pixel, double& h, double& s, double& l);
void IEHSL2RGB(TRGB& pixel, double h, double s, double l);

// ---- 1-bit rows (bit 7 of byte 0 is the leftmost pixel)
inline bool IEGetBit(const uint8_t* row, int64_t x) { return IEGetBitAt(row, x); }
inline void IESetBit(uint8_t* row, int64_t x, bool value) { IESetBitAt(row, x, value); }
// Copies count bits from source (from bit sourceBit) to dest (from bit destBit),
// keeping the destination bits around them. Reads at most sourceLength bytes of
// source. Nothing for count < 1 or a negative offset.
void IECopyBits(uint8_t* dest, const uint8_t* source, int64_t destBit, int64_t sourceBit, int64_t count,
                int64_t sourceLength);
void IECopyBitsOneByOne(uint8_t* dest, const uint8_t* source, int64_t destBit, int64_t sourceBit, int64_t count);
void IEInvertBytes(uint8_t* buffer, int64_t length);
// Entry b: the eight pixels of byte b as three bytes each (255 set, 0 clear).
constexpr std::array<std::array<uint8_t, 24>, 256> IEMake1BitExpansion() {
  std::array<std::array<uint8_t, 24>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int bit = 0; bit < 24; ++bit) t[v][bit] = (v & (0x80 >> (bit / 3))) ? 255 : 0;
  return t;
}
inline constexpr auto IE1BitExpansion = IEMake1BitExpansion();
void IEExpand1To24Row(const uint8_t* source, uint8_t* dest, int64_t width);
// 8 x 8 ordered-dither thresholds 0..63; the threshold of column x, row y is
// IEDitherMatrix[y mod 8][x mod 8] (row 0: 0, 48, 12, 60, 3, 51, 15, 63).
inline constexpr uint8_t IEDitherMatrix[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63},  {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61},  {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},   {42, 26, 38, 22, 41, 25, 37, 21},
};

// ---- 3-byte pixel runs and palettes
void IESwapRB(uint8_t* pixels, int64_t count);
void IECopySwapRB(uint8_t* dest, const uint8_t* source, int64_t count);
void IESwapRB48(uint16_t* pixels, int64_t count);
void IESwapPaletteRB(TRGB* palette, int64_t count);

// ---- whole bitmaps
// Complements every row over its row length.
void IEInvertRows(TIEBitmap& bitmap);
// Same size, same alpha presence, equal pixels (and alpha values); the
// padding at the end of rows is not compared.
bool IESameBitmaps(TIEBitmap& a, TIEBitmap& b);
// Quarter turns of an ie24RGB (24) or 8-bit (8) source into target (allocated
// here at height x width): Right is clockwise, Left counter-clockwise.
void IERotate90Right24(TIEBitmap& source, TIEBitmap& target);
void IERotate90Right8(TIEBitmap& source, TIEBitmap& target);
void IERotate90Left24(TIEBitmap& source, TIEBitmap& target);
void IERotate90Left8(TIEBitmap& source, TIEBitmap& target);
