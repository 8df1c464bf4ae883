/*
 * Small routines that the rest of the library builds on: rounding and angles, colour lookup and
 * conversion, copying of 1-bit rows, red-blue swaps and whole-bitmap operations. Most work on
 * plain values or on buffers whose size the caller guarantees; the bitmap functions go row by row
 * through GetScanline. The one state kept here is the table of system colours, which
 * IESetSystemColor changes and IETColor2TRGB reads, so a change affects later conversions only.
 */
#include "ieimage/core/iehelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ierotate.h"

// ---- integers and reals

int IECeil(double x) {
  // trunc goes toward zero, so only a positive fraction needs the extra 1: 1.2 gives 2, while -1.5
  // gives -1.
  const double t = std::trunc(x);
  return static_cast<int>(t) + (x - t > 0 ? 1 : 0);
}

int IEFloor(double x) {
  const double t = std::trunc(x);
  return static_cast<int>(t) - (x - t < 0 ? 1 : 0);
}

void IEOrderCoords(int& x1, int& y1, int& x2, int& y2) {
  if (x2 < x1) IESwap(x1, x2);
  if (y2 < y1) IESwap(y1, y2);
}

double IEArcTan2(double y, double x) { return std::atan2(y, x); }
// Going through the arc tangent with the root held at 0 keeps an x that rounding pushed just past
// 1 or -1 from giving NaN.
double IEArcCos(double x) { return IEArcTan2(std::sqrt(std::max(0.0, 1 - x * x)), x); }
double IEArcSin(double x) { return IEArcTan2(x, std::sqrt(std::max(0.0, 1 - x * x))); }
double IETan(double x) { return std::tan(x); }

bool IEIsRightAngle(double angle) {
  // The range test must come before the cast, as a double outside int64_t has no defined
  // conversion. Zero and negative multiples of 90 pass as well.
  if (!std::isfinite(angle) || std::trunc(angle) != angle || std::fabs(angle) > 9.2e18) return false;
  return static_cast<int64_t>(angle) % 90 == 0;
}

// Expects an angle that IEIsRightAngle accepts. Adding 4 brings negative remainders into 0..3: -90
// gives -1, then 3; 450 gives 5, then 1.
int IERightAngleTurns(double angle) { return static_cast<int>((static_cast<int64_t>(angle) / 90 % 4 + 4) % 4); }

// ---- colours

int IEGrayLevel(TRGB p) {
  return (p.r * IEGrayWeightRed + p.g * IEGrayWeightGreen + p.b * IEGrayWeightBlue) / 100;
}

namespace {
// The classic desktop colours, red in the low byte, by system colour index.
TColor gSystemColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x544E43, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};
}  // namespace

void IESetSystemColor(int index, TColor color) {
  if (index >= 0 && index < 31) gSystemColors[index] = color & 0xFFFFFF;
}

TRGB IETColor2TRGB(TColor color) {
  // With the system flag set, the low byte is an index into the table and not a colour; an index
  // past the table gives black.
  if (color & clSystemColor) {
    const uint32_t index = color & 0xFF;
    color = index < 31 ? gSystemColors[index] : 0;
  }
  // TRGB is filled in the order blue, green, red, while a TColor has red lowest: 0xFF9933 becomes
  // red 0x33, green 0x99, blue 0xFF.
  return TRGB{static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
}

uint32_t IETColor2TRGBA(TColor color, uint8_t alpha) {
  const TRGB p = IETColor2TRGB(color);
  return IECreateRGBA(p.b, p.g, p.r, alpha);
}

int IEFindNearestColor(const TRGB* palette, int count, TRGB c) {
  // The largest possible distance is 3 * 255 = 765, so the first entry always beats 1000. Ties
  // keep the earlier entry, and an empty palette gives 0.
  int best = 1000, result = 0;
  for (int i = 0; i < count; ++i) {
    const int d = std::abs(c.r - palette[i].r) + std::abs(c.g - palette[i].g) + std::abs(c.b - palette[i].b);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return result;
}

void IERGB2HSL(TRGB pixel, double& h, double& s, double& l) {
  const double r = pixel.r / 255.0, g = pixel.g / 255.0, b = pixel.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2;
  if (mx == mn) {
    s = 0;
    h = 0;
    return;
  }
  const double d = mx - mn;
  s = l >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  // The strongest channel picks a third of the colour circle and the other two the place around
  // it, in sixths of a turn. Red with more blue than green comes out negative and is wrapped to
  // the top of 0..1 below.
  if (mx == r) h = (g - b) / d;
  else if (mx == g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h /= 6;
  if (h < 0) h += 1;
}

void IEHSL2RGB(TRGB& pixel, double h, double s, double l) {
  // Wraps by one turn only, so h is expected within -1..2.
  if (h < 0) h += 1;
  else if (h > 1) h -= 1;
  s = std::clamp(s, 0.0, 1.0);
  l = std::clamp(l, 0.0, 1.0);
  double r, g, b;
  if (s == 0) {
    r = g = b = l;
  } else {
    // q is the highest channel value and p the lowest; f places each channel between them by its
    // distance from the hue. With h = 0, s = 1 and l = 0.5, q is 1 and p is 0, which gives pure
    // red.
    const double q = l > 0.5 ? l + s - l * s : l * (1 + s);
    const double p = 2 * l - q;
    auto f = [&](double t) {
      if (t < 0) t += 1;
      else if (t > 1) t -= 1;
      if (6 * t < 1) return p + (q - p) * 6 * t;
      if (2 * t < 1) return q;
      if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
      return p;
    };
    r = f(h + 1.0 / 3);
    g = f(h);
    b = f(h - 1.0 / 3);
  }
  auto to8 = [](double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v * 255), 0.0, 255.0)); };
  pixel = TRGB{to8(b), to8(g), to8(r)};
}

// ---- 1-bit rows

void IECopyBits(uint8_t* dest, const uint8_t* source, int64_t destBit, int64_t sourceBit, int64_t count,
                int64_t sourceLength) {
  if (count < 1 || destBit < 0 || sourceBit < 0) return;
  // Bytes at or past sourceLength read as 0, so a copy that runs over the end of the source fills
  // with zero bits.
  auto byteAt = [&](int64_t i) -> unsigned { return i < sourceLength ? source[i] : 0u; };
  // Eight source bits starting at bit s, in the top of a byte.
  auto read8 = [&](int64_t s) -> unsigned {
    const int64_t i = s >> 3;
    const int sh = static_cast<int>(s & 7);
    // The second byte is fetched only when the eight bits straddle two bytes.
    const unsigned v = (byteAt(i) << 8) | (sh ? byteAt(i + 1) : 0u);
    return ((v << sh) >> 8) & 0xFF;
  };
  while (count > 0) {
    const int off = static_cast<int>(destBit & 7);
    // Each step fills at most the rest of one destination byte, so after the first step the writes
    // start on byte boundaries.
    const int take = static_cast<int>(std::min<int64_t>(8 - off, count));
    // Selects the bits to replace and leaves the neighbours alone: off = 3 and take = 2 give 0x1F
    // & 0xF8 = 0x18.
    const unsigned mask = (0xFFu >> off) & (0xFFu << (8 - off - take)) & 0xFF;
    uint8_t& d = dest[destBit >> 3];
    d = static_cast<uint8_t>((d & ~mask) | ((read8(sourceBit) >> off) & mask));
    destBit += take;
    sourceBit += take;
    count -= take;
  }
}

// Takes no source length, so the caller must make sure that sourceBit + count bits exist.
void IECopyBitsOneByOne(uint8_t* dest, const uint8_t* source, int64_t destBit, int64_t sourceBit, int64_t count) {
  if (count < 1 || destBit < 0 || sourceBit < 0) return;
  for (int64_t i = 0; i < count; ++i) IESetBitAt(dest, destBit + i, IEGetBitAt(source, sourceBit + i));
}

void IEInvertBytes(uint8_t* buffer, int64_t length) {
  for (int64_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

void IEExpand1To24Row(const uint8_t* source, uint8_t* dest, int64_t width) {
  const int64_t whole = width >> 3;
  for (int64_t i = 0; i < whole; ++i, dest += 24) std::memcpy(dest, IE1BitExpansion[source[i]].data(), 24);
  const int rest = static_cast<int>(width & 7);
  // Copies only the pixels left over, so dest needs no more than 3 * width bytes; source[whole] is
  // not read when the width is a multiple of 8.
  if (rest) std::memcpy(dest, IE1BitExpansion[source[whole]].data(), static_cast<size_t>(rest) * 3);
}

// ---- 3-byte pixel runs and palettes

void IESwapRB(uint8_t* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

// Four pixels a step, 16 bytes loaded and stored: the last four bytes go out
// as they came and are stored over by the next step (also when dest is source).
// Rows that overlap otherwise go pixel by pixel.
// (clang, which builds the fuzz targets, emits a clone's resolver only in a
// file that calls the function, and refuses the clones after a call in the
// same unity batch: it compiles the one default version.)
#if !defined(__clang__)
__attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif
void IECopySwapRB(uint8_t* dest, const uint8_t* source, int64_t count) {
  using TBytes16 = uint8_t __attribute__((vector_size(16)));
  int64_t i = 0;
  const bool apart = dest == source || dest + 3 * count <= source || source + 3 * count <= dest;
  // A step needs 16 readable bytes though it advances by 12. With count = 8 the first step fits in
  // the 24 bytes, the second would need 28, and the last four pixels go through the loop below.
  for (; apart && 3 * i + 16 <= 3 * count; i += 4, dest += 12, source += 12) {
    TBytes16 v;
    std::memcpy(&v, source, 16);
#if defined(__clang__)
    v = __builtin_shufflevector(v, v, 2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
#else
    v = __builtin_shuffle(v, TBytes16{2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15});
#endif
    std::memcpy(dest, &v, 16);
  }
  for (; i < count; ++i, dest += 3, source += 3) {
    // All three bytes are read before any is stored, which keeps the swap right when dest is
    // source.
    const uint8_t b = source[0], g = source[1], r = source[2];
    dest[0] = r;
    dest[1] = g;
    dest[2] = b;
  }
}

void IESwapRB48(uint16_t* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

void IESwapPaletteRB(TRGB* palette, int64_t count) {
  for (int64_t i = 0; i < count; ++i) std::swap(palette[i].r, palette[i].b);
}

// ---- whole bitmaps

void IEInvertRows(TIEBitmap& bitmap) {
  // Whole rows are inverted, so unused bits after the last pixel flip too; IESameBitmaps leaves
  // such bits out.
  for (int y = 0; y < bitmap.GetHeight(); ++y) IEInvertBytes(bitmap.GetScanline(y), bitmap.GetRowLen());
}

bool IESameBitmaps(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.HasAlphaChannel() != b.HasAlphaChannel())
    return false;
  // Rows compare over their pixel bits; the padding after them holds anything.
  auto sameRows = [](TIEBitmap& p, TIEBitmap& q) {
    const int64_t bits = static_cast<int64_t>(p.GetWidth()) * p.GetBitCount();
    const int64_t whole = bits / 8;
    const int rest = static_cast<int>(bits % 8);
    // Keeps the comparison from reading past the end of q's row when that row is shorter than p's
    // pixel bits need.
    if ((bits + 7) / 8 > q.GetRowLen()) return false;
    std::vector<uint8_t> row(static_cast<size_t>((bits + 7) / 8));
    for (int y = 0; y < p.GetHeight(); ++y) {
      // Copied aside: with file storage each bitmap keeps only one row mapped.
      std::memcpy(row.data(), p.GetScanline(y), row.size());
      const uint8_t* other = q.GetScanline(y);
      if (std::memcmp(row.data(), other, static_cast<size_t>(whole)) != 0) return false;
      // Keeps the leftmost rest bits of the last byte: 3 bits give 0xE0. With rest = 0 the mask is
      // 0, and the test below skips the byte, which lies past the pixels.
      const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
      if (rest && ((row[static_cast<size_t>(whole)] ^ other[whole]) & mask)) return false;
    }
    return true;
  };
  if (!sameRows(a, b)) return false;
  // The first test made sure that both bitmaps have an alpha channel or neither does, so b's
  // channel exists here.
  return !a.HasAlphaChannel() || sameRows(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

// A right turn is passed as 3 quarter turns and a left one as 1, so the count runs anticlockwise.
// The 24 and 8 variants make the same call.
void IERotate90Right24(TIEBitmap& s, TIEBitmap& t) { IETurnRightAngles(s, t, 3, nullptr, nullptr); }
void IERotate90Right8(TIEBitmap& s, TIEBitmap& t) { IETurnRightAngles(s, t, 3, nullptr, nullptr); }
void IERotate90Left24(TIEBitmap& s, TIEBitmap& t) { IETurnRightAngles(s, t, 1, nullptr, nullptr); }
void IERotate90Left8(TIEBitmap& s, TIEBitmap& t) { IETurnRightAngles(s, t, 1, nullptr, nullptr); }
