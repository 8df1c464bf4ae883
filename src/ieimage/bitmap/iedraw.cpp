// Drawing of pixel containers into 24-bit bitmaps and onto canvases.
#include "ieimage/bitmap/iedraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ielog.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieresample_workers.h"

// ---- render operations

namespace {

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One channel of the operations that treat the channels alike.
uint8_t BlendChannel(int s, int d, uint8_t op) {
  // s is the source channel and d the target's, both 0..255; the result becomes the new target
  // value. An op without a case of its own leaves d unchanged.
  switch (op) {
    case roCopy: return static_cast<uint8_t>(s);
    case roAdd: return Clamp255(d + s);
    case roDifference: return static_cast<uint8_t>(std::abs(d - s));
    // A source of 0 divides by 1, so d is kept.
    case roDivide: return Clamp255(d / std::max(s, 1));
    // The shift divides by 256, not 255, so white times white gives 65025 >> 8 = 254.
    case roMultiply: return static_cast<uint8_t>((s * d) >> 8);
    case roOr: return static_cast<uint8_t>(d | s);
    case roAnd: return static_cast<uint8_t>(d & s);
    case roXor: return static_cast<uint8_t>(d ^ s);
    case roLighten: return static_cast<uint8_t>(std::max(d, s));
    case roDarken: return static_cast<uint8_t>(std::min(d, s));
    case roAverage: return static_cast<uint8_t>((d + s) >> 1);
    // Source 200 over target 100 gives 255 - 155 * 55 / 255 = 221.57, cut to 221.
    case roScreen: return static_cast<uint8_t>(std::trunc(255 - (255 - d) * (255 - s) / 255.0));
    case roNegation: return static_cast<uint8_t>(255 - std::abs(255 - s - d));
    // Two whites give 510 - 508 = 2, while either one at 0 leaves the other unchanged.
    case roExclusion: return static_cast<uint8_t>(d + s - (s * d) / 128);
    // Overlay chooses its half by the target, hard light below by the source, with the same
    // arithmetic. Source 200 on target 100 gives 20000 >> 7 = 156; on target 200 it gives 255 -
    // (3025 >> 7) = 232.
    case roOverlay: return Clamp255(d >= 128 ? 255 - (((255 - d) * (255 - s)) >> 7) : (s * d) >> 7);
    case roHardLight: return Clamp255(s >= 128 ? 255 - (((255 - s) * (255 - d)) >> 7) : (s * d) >> 7);
    case roSoftLight: {
      const double a = s / 255.0, b = d / 255.0;
      // The two halves of the curve meet at a = 0.5, where both give b, so a mid-gray source
      // hardly changes the target.
      const double v = a >= 0.5 ? std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a) : b * b * (1 - 2 * a) + 2 * a * b;
      return Clamp255(static_cast<int>(std::trunc(v * 255)));
    }
    case roSoftLightAlt: {
      // m is the multiply result and c the distance from it to the screen result; the target
      // decides how much of c is added. Source 100 on target 200: m = 78, c = 255 - 33 - 78 = 144,
      // result 78 + 112 = 190.
      const int m = (s * d) >> 8;
      const int c = 255 - (((255 - d) * (255 - s)) >> 8) - m;
      return Clamp255(m + ((d * c) >> 8));
    }
    // From here to roHeat, the tests for 255 or 0 take out the inputs that would make a divisor 0.
    // Source 127 on target 100 gives 25600 / 128 = 200.
    case roColorDodge: return s == 255 ? 255 : static_cast<uint8_t>(std::min(255, (d * 256) / (255 - s)));
    case roColorBurn: return s == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - ((255 - d) * 256) / s));
    case roInverseDodge: return d == 255 ? 255 : static_cast<uint8_t>(std::min(255, (s * 256) / (255 - d)));
    case roInverseBurn: return d == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - ((255 - s) * 256) / d));
    case roSoftDodge:
      if (s + d < 256) return s == 255 ? 255 : static_cast<uint8_t>(std::min(255, (d * 128) / (255 - s)));
      // A sum of at least 256 with s at most 255 means d is at least 1, so this division needs no
      // test; the same holds for s in roSoftBurn.
      return static_cast<uint8_t>(std::max(0, 255 - ((255 - s) * 128) / d));
    case roSoftBurn:
      if (s + d < 256) return d == 255 ? 255 : static_cast<uint8_t>(std::min(255, (s * 128) / (255 - d)));
      return static_cast<uint8_t>(std::max(0, 255 - ((255 - d) * 128) / s));
    case roReflect: return s == 255 ? 255 : static_cast<uint8_t>(std::min(255, d * d / (255 - s)));
    case roGlow: return d == 255 ? 255 : static_cast<uint8_t>(std::min(255, s * s / (255 - d)));
    case roFreeze: return s == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - (255 - d) * (255 - d) / s));
    case roHeat: return d == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - (255 - s) * (255 - s) / d));
    case roSubtractive: return Clamp255(d + s - 256);
    case roInterpolation: return static_cast<uint8_t>(std::min(255, IECosineTable[s] + IECosineTable[d]));
    // A source of 128 keeps the target; lighter ones raise it and darker ones lower it by twice
    // the difference.
    case roStamp: return Clamp255(d + 2 * s - 256);
    default: return static_cast<uint8_t>(d);
  }
}

// The value is held to -1..256 before the cast, so the conversion to int can't overflow, and
// Clamp255 does the rest.
uint8_t RoundClamp(double v) { return Clamp255(static_cast<int>(std::nearbyint(std::clamp(v, -1.0, 256.0)))); }

}  // namespace

// Blends source into target in place. Ops that need the whole pixel or the row number are worked
// out in this switch, the others go channel by channel to BlendChannel. The copies s and d keep
// the inputs steady while target is being written.
void IEBlendPixel(const TRGB& source, TRGB& target, uint8_t renderOp, int row) {
  const TRGB s = source, d = target;
  double sh, ss, sl, dh, ds, dl;
  switch (renderOp) {
    case roRedChannel: target.r = s.r; return;
    case roGreenChannel: target.g = s.g; return;
    case roBlueChannel: target.b = s.b; return;
    case roHue:
    case roSaturation:
    case roColor:
    case roLuminosity:
      // These ops recombine hue, saturation and lightness, which depend on all three channels at
      // once, so BlendChannel can't do them.
      IERGB2HSL(s, sh, ss, sl);
      IERGB2HSL(d, dh, ds, dl);
      if (renderOp == roHue) IEHSL2RGB(target, sh, ds, dl);
      else if (renderOp == roSaturation) IEHSL2RGB(target, dh, ss, dl);
      else if (renderOp == roColor) IEHSL2RGB(target, sh, ss, dl);
      else IEHSL2RGB(target, sh, ds, sl);
      return;
    case roGrayAnaglyph:
      // In the anaglyph ops the target is the picture for the red filter and the source the one
      // for green and blue. Gray levels come from the copies, as target.r is overwritten first.
      target.r = static_cast<uint8_t>(IEGrayLevel(d));
      target.g = target.b = static_cast<uint8_t>(IEGrayLevel(s));
      return;
    case roColorAnaglyph:
      target.g = s.g;
      target.b = s.b;
      return;
    case roOptimizedAnaglyph:
      // The weights mix both pictures and can leave 0..255: a white target under a black source
      // gives red 1.132965 * 255 = 288.9, which RoundClamp holds to 255.
      target.r = RoundClamp(0.4561 * d.r + 0.500484 * d.g + 0.176381 * d.b - 0.0434706 * s.r - 0.0879388 * s.g -
                            0.00155529 * s.b);
      target.g = RoundClamp(-0.0400822 * d.r - 0.0378246 * d.g - 0.0157589 * d.b + 0.378476 * s.r + 0.73364 * s.g -
                            0.0184503 * s.b);
      target.b = RoundClamp(-0.0152161 * d.r - 0.0205971 * d.g - 0.00546856 * d.b - 0.0721527 * s.r -
                            0.112961 * s.g + 1.2264 * s.b);
      return;
    case roEvenRows:
    case roOddRows:
      // Both sides are truth values, so one test serves both ops: row 3 with roOddRows compares
      // false with false and takes the source. Rows of the other parity keep the target.
      if ((row % 2 == 0) == (renderOp == roEvenRows)) target = s;
      return;
    default:
      // A code outside the known range leaves the target as it is.
      if (renderOp >= IERenderOperationCount) return;
      target.b = BlendChannel(s.b, d.b, renderOp);
      target.g = BlendChannel(s.g, d.g, renderOp);
      target.r = BlendChannel(s.r, d.r, renderOp);
  }
}

// ---- row renderers

namespace {

// d + (c - d) l / 256 per channel; l = 255 copies c exactly, l = 0 keeps d.
inline void BlendInto(TRGB& d, const TRGB& c, int l) {
  // Full opacity is handled apart because the divisor is 256: going from 0 to 255 at l = 255 would
  // otherwise stop at 65025 / 256 = 254.
  if (l >= 255) {
    d = c;
  } else if (l > 0) {
    // The difference may be negative, and the division cuts towards 0, so the result stays between
    // d and c: from 200 to 100 at l = 64 it is 200 - 25 = 175.
    d.b = static_cast<uint8_t>(d.b + (c.b - d.b) * l / 256);
    d.g = static_cast<uint8_t>(d.g + (c.g - d.g) * l / 256);
    d.r = static_cast<uint8_t>(d.r + (c.r - d.r) * l / 256);
  }
}

struct TArea {
  int c1, c2, r1, r2;  // inclusive target columns and rows
};

// What a renderer needs to draw one area. Bands running at once get their own copy with other rows
// but share the bitmaps and maps behind the pointers, so the maps must not change meanwhile.
// RenderArea doesn't check the maps: over the area they must hold positions inside the source.
struct TRenderJob {
  TIEBitmap* source;
  TIEBitmap* target;
  uint8_t* const* rows;  // by absolute target row, or nullptr: GetScanline
  const int* xMap;       // by absolute target column
  const int* yMap;       // by absolute target row
  TArea area;
  TIEBitmap* alpha;  // the alpha channel when used
  int transparency;
  // When false, transparency and alpha are not read and the colour is stored as it is.
  bool blended;
  bool repeatRows;
  uint8_t op;  // colour formats only
};

// The rows of the area: fetch(row, x) gives the colour of source pixel x.
template <class Fetch> void RenderArea(const TRenderJob& j, const Fetch& fetch, bool canRepeat) {
  const TArea& a = j.area;
  // Copying the row above needs its address to be valid still, which holds with the row table but
  // not with storage that maps one row at a time.
  const bool repeat = canRepeat && j.repeatRows && j.rows;
  for (int r = a.r1; r <= a.r2; ++r) {
    const int y = j.yMap[r];
    TRGB* d = reinterpret_cast<TRGB*>(j.rows ? j.rows[r] : j.target->GetScanline(r));
    // The first row of an area is drawn in full, as the row above may belong to another band. With
    // yMap 0, 0, 0, 1 the second and third rows are copies and the fourth is fetched again.
    if (repeat && r > a.r1 && j.yMap[r - 1] == y) {
      std::memcpy(d + a.c1, reinterpret_cast<TRGB*>(j.rows[r - 1]) + a.c1, static_cast<size_t>(a.c2 - a.c1 + 1) * 3);
      continue;
    }
    const uint8_t* s = j.source->GetScanline(y);
    const uint8_t* al = j.alpha ? j.alpha->GetScanline(y) : nullptr;
    for (int c = a.c1; c <= a.c2; ++c) {
      const int x = j.xMap[c];
      TRGB p = fetch(s, x);
      // The render op comes first and its result is then mixed in by opacity. It works on a copy,
      // because BlendInto still needs the old target colour in d[c].
      if (j.op) {
        TRGB t = d[c];
        IEBlendPixel(p, t, j.op, r);
        p = t;
      }
      // The lower opacity wins: transparency 200 with an alpha value of 90 mixes at 90. Alpha is
      // read at the source column x, like the colour.
      if (j.blended) BlendInto(d[c], p, al ? std::min<int>(j.transparency, al[x]) : j.transparency);
      else d[c] = p;
    }
  }
}

// Pixel x of a row of T pixels.
template <class T> T At(const uint8_t* row, int x) {
  // Bytes are copied out, so the row needs no alignment for T.
  T v;
  std::memcpy(&v, row + sizeof(T) * x, sizeof(T));
  return v;
}

// A value window over gray levels lo..hi of a 0..maxValue range, as a table.
std::vector<uint8_t> WindowTable(double rangeMin, double rangeMax, int maxValue) {
  // With a range of 50..150, level 100 gives 50 / 100 * 255 = 127, levels up to 50 give 0 and from
  // 150 on 255. The two bounds must differ, or the division has a divisor of 0; RenderFormat
  // builds a table under that condition alone.
  std::vector<uint8_t> t(static_cast<size_t>(maxValue) + 1);
  const int lo = static_cast<int>(rangeMin), hi = static_cast<int>(rangeMax);
  for (int v = 0; v <= maxValue; ++v)
    t[v] = Clamp255(static_cast<int>((std::min(std::max(v, lo), hi) - lo) / (rangeMax - rangeMin) * 255));
  return t;
}

// Offsets and contrast of the colour formats, per channel (blue, green, red),
// as tables over 0..255, with the value window after them when given.
struct TAdjust {
  uint8_t t[3][256];
  TAdjust(const TIEBitmap& b, const std::vector<uint8_t>* window) {
    const int contrast = b.GetContrast();
    // k is the slope in 65536ths: contrast 0 gives 1, 10 gives 2, -25 gives 1 - 5 / 10 = 0.5 and
    // -100 gives 0, a flat gray.
    const int k = contrast < 0 ? static_cast<int>((1 - std::sqrt(-contrast) / 10) * 65536)
                               : static_cast<int>((contrast / 10.0 + 1) * 65536);
    const int32_t* offsets = b.GetChannelOffset();  // red, green, blue
    for (int c = 0; c < 3; ++c) {
      // Offsets are stored red first and the tables blue first, hence 2 - c.
      const int offset = b.GetChannelOffsetOn() ? offsets[2 - c] : 0;
      for (int v = 0; v < 256; ++v) {
        // The slope turns about 128, which stays put at any contrast when the offset is 0. Level
        // 200 at slope 2 becomes 72 * 2 + 128 = 272 and ends as 255. The 64-bit product and the
        // clamp before the cast keep large settings from overflowing.
        const int64_t a = static_cast<int64_t>(k) * (v + offset - 128) / 65536 + 128;
        t[c][v] = Clamp255(static_cast<int>(std::clamp<int64_t>(a, -1, 256)));
        if (window) t[c][v] = (*window)[t[c][v]];
      }
    }
  }
  TRGB operator()(uint8_t b, uint8_t g, uint8_t r) const { return TRGB{t[0][b], t[1][g], t[2][r]}; }
};

// Chooses how to read a source pixel once per call, outside the pixel loop, and lets RenderArea do
// the drawing. plain is true when nothing is blended. The last argument to RenderArea says whether
// the format may copy repeated rows.
void RenderFormat(const TRenderJob& j, bool plain) {
  TIEBitmap& b = *j.source;
  const bool window = b.GetRangeMin() != b.GetRangeMax();
  // A render op also takes the table path; with no offsets and contrast 0 the tables map each
  // value to itself, so the colours stay the same.
  const bool adjusted = b.GetChannelOffsetOn() || b.GetContrast() != 0 || j.op != 0;
  auto gray = [](uint8_t v) { return TRGB{v, v, v}; };
  switch (b.GetPixelFormat()) {
    case ie1g:
      return RenderArea(j, [&](const uint8_t* s, int x) { return gray(IEGetBitAt(s, x) ? 255 : 0); }, true);
    case ie8p: {
      if (b.GetPaletteLen() == 0) return;  // nothing to show
      const TRGB* pal = b.GetPaletteBuffer();
      const int n = b.GetPaletteLen();
      // An index at or past the palette length gives the default colour instead of reading beyond
      // the palette.
      return RenderArea(j, [&](const uint8_t* s, int x) { return s[x] < n ? pal[s[x]] : TRGB{}; }, false);
    }
    case ie8g: {
      if (!window) return RenderArea(j, [&](const uint8_t* s, int x) { return gray(s[x]); }, false);
      const auto t = WindowTable(b.GetRangeMin(), b.GetRangeMax(), 255);
      return RenderArea(j, [&](const uint8_t* s, int x) { return gray(t[s[x]]); }, false);
    }
    case ie16g: {
      auto word = [](const uint8_t* s, int x) { return static_cast<int>(s[2 * x] | (s[2 * x + 1] << 8)); };
      // Without a window the high byte is shown: the word 0x80FF appears as 128.
      if (!window) return RenderArea(j, [&](const uint8_t* s, int x) { return gray(s[2 * x + 1]); }, false);
      const auto t = WindowTable(b.GetRangeMin(), b.GetRangeMax(), 65535);
      return RenderArea(j, [&](const uint8_t* s, int x) { return gray(t[word(s, x)]); }, false);
    }
    case ie32f: {
      const double lo = b.GetRangeMin(), hi = b.GetRangeMax();
      return RenderArea(
          j,
          [&](const uint8_t* s, int x) {
            double v = At<float>(s, x);
            // The bounds may stand in either order: with lo 20 and hi 10, a value of 20 shows
            // black, 10 white and 15 gives 0.5, level 127.
            if (window) v = (std::clamp(v, std::min(lo, hi), std::max(lo, hi)) - lo) / (hi - lo);
            // Held to 0..1 like every float conversion: outside it would wrap;
            // not a number is black.
            if (std::isnan(v)) return gray(0);
            return gray(Clamp255(static_cast<int>(std::trunc(std::clamp(v, 0.0, 1.0) * 255))));
          },
          false);
    }
    // Bands on several threads may convert at the same time, which relies on the profiles being
    // loaded under a lock.
    case ieCMYK: return RenderArea(j, [&](const uint8_t* s, int x) { return IECMYKToRGB(At<TCMYK>(s, x)); }, false);
    case ieCIELab:
      return RenderArea(j, [&](const uint8_t* s, int x) { return IECIELabToRGB(At<TCIELab>(s, x)); }, false);
    case ie24RGB: {
      // For this format the value window counts in unblended drawing only; the offsets and
      // contrast count in both.
      const bool useWindow = plain && window;
      if (!adjusted && !useWindow)
        return RenderArea(j, [&](const uint8_t* s, int x) { return reinterpret_cast<const TRGB*>(s)[x]; }, true);
      const std::vector<uint8_t> wt = useWindow ? WindowTable(b.GetRangeMin(), b.GetRangeMax(), 255) : std::vector<uint8_t>();
      const TAdjust adjust(b, useWindow ? &wt : nullptr);
      return RenderArea(j, [&](const uint8_t* s, int x) { return adjust(s[3 * x], s[3 * x + 1], s[3 * x + 2]); },
                        !useWindow);
    }
    case ie32RGB: {
      if (!adjusted)
        return RenderArea(j, [&](const uint8_t* s, int x) { return TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]}; }, true);
      const TAdjust adjust(b, nullptr);
      return RenderArea(j, [&](const uint8_t* s, int x) { return adjust(s[4 * x], s[4 * x + 1], s[4 * x + 2]); }, true);
    }
    case ieRGB48: {
      // The words are red, green, blue with the low byte first, so the high bytes lie at 1, 3 and
      // 5 and are taken in reverse for blue, green, red.
      if (!adjusted)
        return RenderArea(j, [&](const uint8_t* s, int x) { return TRGB{s[6 * x + 5], s[6 * x + 3], s[6 * x + 1]}; },
                          false);
      const int contrast = b.GetContrast();
      const double k = contrast < 0 ? 1 - std::sqrt(-contrast) / 10 : 1 + contrast / 10.0;
      const int32_t* offsets = b.GetChannelOffset();
      const bool on = b.GetChannelOffsetOn();
      // Contrast turns about 32768, and the offset is in 16-bit units: at contrast 0, an offset of
      // 256 moves the shown level by 1. The clamp keeps the cast in range before the shift takes
      // the high byte.
      auto channel = [&](const uint8_t* p, int offset) {
        const int v = p[0] | (p[1] << 8);
        const double a = std::trunc((v + offset - 32768) * k + 32768);
        return Clamp255(static_cast<int>(std::clamp(a, -1.0, 65536.0 * 256)) >> 8);
      };
      return RenderArea(
          j,
          [&](const uint8_t* s, int x) {
            const uint8_t* p = s + 6 * x;  // red, green, blue words
            return TRGB{channel(p + 4, on ? offsets[2] : 0), channel(p + 2, on ? offsets[1] : 0),
                        channel(p, on ? offsets[0] : 0)};
          },
          false);
    }
    default: return;
  }
}

// The area's source rectangle copied into a new bitmap, with the alpha
// channel's rectangle (and its full flag) when withAlpha.
std::unique_ptr<TIEBitmap> CopyRect(TIEBitmap& b, int x, int y, int w, int h, bool withAlpha) {
  auto copy = std::make_unique<TIEBitmap>();
  // Both callers run this inside a try block that ends the drawing quietly, so a failed allocation
  // can simply throw. The same goes for Resampled.
  if (!copy->Allocate(w, h, b.GetPixelFormat())) throw EOutOfMemory("Out of memory");
  b.CopyRectTo(*copy, x, y, 0, 0, w, h);
  if (withAlpha) {
    TIEBitmap& a = *b.GetAlphaChannel();
    a.CopyRectTo(*copy->GetAlphaChannel(), x, y, 0, 0, w, h);
    copy->GetAlphaChannel()->SetFull(a.GetFull());
  }
  return copy;
}

// copy resampled to w x h: ie1g into ie1g for the projections, into ie24RGB
// otherwise; ie24RGB into ie24RGB; the alpha channel by the 8-bit path.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& copy, int w, int h, TResampleFilter filter) {
  auto out = std::make_unique<TIEBitmap>();
  const bool projection = filter == rfProjectBW || filter == rfProjectWB;
  const TIEPixelFormat f = copy.GetPixelFormat() == ie1g && projection ? ie1g : ie24RGB;
  if (!out->Allocate(w, h, f)) throw EOutOfMemory("Out of memory");
  if (copy.GetPixelFormat() == ie1g) _Resample1BitEx(copy, *out, filter);
  else _ResampleEx(copy, *out, filter, nullptr, {});
  // The alpha channel is scaled with the same filter, so that it still lines up with the picture
  // pixel for pixel.
  if (copy.HasAlphaChannel()) {
    TIEBitmap& a = *out->GetAlphaChannel();
    IEResampleGray8(*copy.GetAlphaChannel(), a, filter);
    a.SetFull(copy.GetAlphaChannel()->GetFull());
  }
  return out;
}

// Clips a destination rectangle against a target of tw x th (top and left by
// rounding, bottom and right by truncation of the scaled excess) and clamps
// everything; false when nothing is left.
bool ClipRects(int tw, int th, int W, int H, int& destX, int& destY, int& destWidth, int& destHeight, int& srcX,
               int& srcY, int& srcWidth, int& srcHeight, double sx, double sy) {
  // A negative start moves to 0 and the source start moves with it. With destY -10 and sy 2, the
  // destination loses 10 rows and the source skips 20.
  if (destY < 0) {
    const int u = static_cast<int>(std::nearbyint(-destY * sy));
    destHeight += destY;
    srcHeight -= u;
    srcY += u;
    destY = 0;
  }
  if (destX < 0) {
    const int u = static_cast<int>(std::nearbyint(-destX * sx));
    destWidth += destX;
    srcWidth -= u;
    srcX += u;
    destX = 0;
  }
  // destY has to be 0 or more by now, as th - destY is the room left. With th 100, destY 80,
  // destHeight 50 and sy 0.5, the excess of 30 rows takes 15 source rows away and leaves 20 to
  // draw.
  if (destY + destHeight > th) {
    srcHeight -= static_cast<int>((destY + destHeight - th) * sy);
    destHeight = th - destY;
  }
  if (destX + destWidth > tw) {
    srcWidth -= static_cast<int>((destX + destWidth - tw) * sx);
    destWidth = tw - destX;
  }
  destX = std::clamp(destX, 0, tw - 1);
  destY = std::clamp(destY, 0, th - 1);
  // A rectangle wholly beyond the left or top edge has a negative size by now; it becomes 0 and
  // the result is false.
  destWidth = std::clamp(destWidth, 0, tw);
  destHeight = std::clamp(destHeight, 0, th);
  srcX = std::clamp(srcX, 0, W - 1);
  srcY = std::clamp(srcY, 0, H - 1);
  srcWidth = std::clamp(srcWidth, 0, W);
  srcHeight = std::clamp(srcHeight, 0, H);
  return destWidth > 0 && destHeight > 0 && srcWidth > 0 && srcHeight > 0;
}

}  // namespace

// Draws by one of two ways. A filter with a change of size, on ie1g or ie24RGB, makes a copy at
// the destination size and draws that with rfNone. Otherwise each target column and row is mapped
// to one source position and the nearest pixel is taken. The target must be ie24RGB. Tables from
// the caller keep row addresses and maps between calls.
void TIEBitmap::DrawToTIEBitmap(TIEBitmap& target, TIEDrawTables* tables, const TIERect* clipRect, int destX,
                                int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                                int srcHeight, bool useAlpha, bool repeatRows, int transparency,
                                TResampleFilter filter, bool freeTables, uint8_t renderOp) {
  TIEAccessScope readOnly(*this, iedRead);
  const int tw = target.GetWidth(), th = target.GetHeight();
  if (destWidth == 0 || destHeight == 0 || srcWidth == 0 || srcHeight == 0) return;
  if (destY > th - 1 || destX > tw - 1 || IsEmpty() || target.GetPixelFormat() != ie24RGB) return;
  // Source pixels per target pixel, taken before clipping: the clipped sizes are rounded and would
  // give a slightly different scale.
  const double sy = static_cast<double>(srcHeight) / destHeight, sx = static_cast<double>(srcWidth) / destWidth;
  if (!ClipRects(tw, th, FWidth, FHeight, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, sx, sy))
    return;
  try {
    // A channel marked full is opaque throughout, so it is skipped.
    const bool alphaUsed = useAlpha && FAlphaChannel && !FAlphaChannel->GetFull();
    if (filter != rfNone && (destWidth != srcWidth || destHeight != srcHeight) &&
        (FPixelFormat == ie1g || FPixelFormat == ie24RGB)) {
      const bool projection = filter == rfProjectBW || filter == rfProjectWB;
      std::unique_ptr<TIEBitmap> scaled;
      if (destWidth > srcWidth || FPixelFormat == ie24RGB || alphaUsed || projection) {
        // The whole bitmap needs no copy when its alpha channel is to be used or absent.
        if (srcWidth == FWidth && srcHeight == FHeight && (alphaUsed || !FAlphaChannel)) {
          scaled = Resampled(*this, destWidth, destHeight, filter);
        } else {
          // Resampled takes its source whole and scales any alpha channel it finds, so a part of
          // the bitmap, or one whose alpha channel is not wanted, goes through a copy.
          const auto copy = CopyRect(*this, srcX, srcY, srcWidth, srcHeight, alphaUsed);
          scaled = Resampled(*copy, destWidth, destHeight, filter);
        }
      } else {
        scaled = std::make_unique<TIEBitmap>();
        if (!scaled->Allocate(destWidth, destHeight, ie24RGB)) return;
        // This way is left to ie1g that is not widened and has no alpha in use and no projection
        // filter. The corners are inclusive, hence the - 1.
        IEFastStretch(*this, srcX, srcY, srcX + srcWidth - 1, srcY + srcHeight - 1, *scaled);
      }
      // The draw below reads offsets and contrast from scaled, so they must be set on it first.
      for (int i = 0; i < 4; ++i) scaled->SetChannelOffset(i, FChannelOffset[i]);
      scaled->SetChannelOffsetOn(FChannelOffsetOn);
      scaled->SetContrast(FContrast);
      // Equal sizes and rfNone keep the inner call from resampling again.
      scaled->DrawToTIEBitmap(target, tables, clipRect, destX, destY, destWidth, destHeight, 0, 0, destWidth,
                              destHeight, useAlpha, repeatRows, transparency, rfNone, freeTables, renderOp);
      return;
    }

    TIEDrawTables own;
    TIEDrawTables& t = tables ? *tables : own;
    // Tables that arrive filled are used as they are; those filled in this call are the ones that
    // freeTables empties at the normal end.
    const bool madeRows = t.RowTable.empty(), madeX = t.XMap.empty(), madeY = t.YMap.empty();
    const bool rowsValid = target.GetLocation() == ieMemory;  // other storages map one row at a time
    if (madeRows && rowsValid) {
      t.RowTable.resize(static_cast<size_t>(th));
      for (int r = 0; r < th; ++r) t.RowTable[r] = target.GetScanline(r);
    }
    TArea a{destX, std::min(destX + destWidth - 1, tw - 1), destY, std::min(destY + destHeight - 1, th - 1)};
    // The clip rectangle excludes x2 and y2, while the area includes its last column and row: x1
    // 10 and x2 20 leave columns 10..19.
    if (clipRect) {
      a.c1 = std::max(a.c1, clipRect->x1);
      a.c2 = std::min(a.c2, clipRect->x2 - 1);
      a.r1 = std::max(a.r1, clipRect->y1);
      a.r2 = std::min(a.r2, clipRect->y2 - 1);
    }
    // The map is indexed by absolute target column: with destX 10, sx 0.5 and srcX 4, column 13
    // reads source column 5. Columns outside the area hold 0, so a caller that keeps the tables
    // must keep the same rectangles and clip, or clear them.
    if (madeX) {
      t.XMap.assign(static_cast<size_t>(tw), 0);
      for (int c = std::max(a.c1, 0); c <= a.c2; ++c)
        t.XMap[c] = std::clamp(static_cast<int>((c - destX) * sx + srcX), 0, FWidth - 1);
    }
    if (madeY) {
      t.YMap.assign(static_cast<size_t>(th), 0);
      for (int r = std::max(a.r1, 0); r <= a.r2; ++r)
        t.YMap[r] = std::clamp(static_cast<int>((r - destY) * sy + srcY), 0, FHeight - 1);
    }
    // A caller's maps may be shorter, or point outside this bitmap at the end.
    a.c2 = std::min(a.c2, static_cast<int>(t.XMap.size()) - 1);
    a.r2 = std::min(a.r2, static_cast<int>(t.YMap.size()) - 1);
    while (a.c2 >= a.c1 && (t.XMap[a.c2] < 0 || t.XMap[a.c2] >= FWidth)) --a.c2;
    while (a.r2 >= a.r1 && (t.YMap[a.r2] < 0 || t.YMap[a.r2] >= FHeight)) --a.r2;
    // The loops above trimmed bad entries at the end; others inside the area are clamped, in the
    // caller's own table when one was given.
    for (int c = a.c1; c <= a.c2; ++c) t.XMap[c] = std::clamp(t.XMap[c], 0, FWidth - 1);
    for (int r = a.r1; r <= a.r2; ++r) t.YMap[r] = std::clamp(t.YMap[r], 0, FHeight - 1);

    if (a.c1 <= a.c2 && a.r1 <= a.r2) {
      const bool colour = FPixelFormat == ie24RGB || FPixelFormat == ie32RGB || FPixelFormat == ieRGB48;
      // Wider than the test in RenderFormat: equal bounds other than 0 also miss the block move,
      // but RenderFormat then finds no window and draws the same pixels.
      const bool window = FRangeMin != 0 || FRangeMax != 0;
      // Each condition rules out something that would change a pixel's colour or position, so that
      // whole rows can be moved as bytes.
      if (destWidth == srcWidth && destHeight == srcHeight && FPixelFormat == ie24RGB && transparency > 254 && !alphaUsed &&
          !FChannelOffsetOn && FContrast == 0 && renderOp == 0 && !window) {
        // One to one: a block move per row.
        for (int r = a.r1; r <= a.r2; ++r) {
          // Clipping may have moved a.c1 past destX, and the source start follows: with destX 10,
          // srcX 0 and a.c1 15 the row is read from column 5.
          const uint8_t* s = GetScanline(srcY + (r - destY)) + 3 * static_cast<int64_t>(srcX + (a.c1 - destX));
          uint8_t* d = (rowsValid ? t.RowTable[r] : target.GetScanline(r)) + 3 * static_cast<int64_t>(a.c1);
          std::memcpy(d, s, static_cast<size_t>(a.c2 - a.c1 + 1) * 3);
        }
      } else {
        const TRenderJob job{this,
                             &target,
                             rowsValid ? t.RowTable.data() : nullptr,
                             t.XMap.data(),
                             t.YMap.data(),
                             a,
                             alphaUsed ? FAlphaChannel.get() : nullptr,
                             std::clamp(transparency, 0, 255),
                             transparency < 255 || alphaUsed,
                             repeatRows,
                             colour ? renderOp : uint8_t{0}};
        // A large area (a view's whole picture) is drawn in bands of rows on
        // the workers: each row is drawn apart, a repeated row within its band.
        const bool inMemory = rowsValid && FLocation == ieMemory && (!job.alpha || job.alpha->GetLocation() == ieMemory);
        const int rows = a.r2 - a.r1 + 1;
        // Several workers need all rows of source, target and alpha to stay addressable at once,
        // so other storage is drawn by one.
        const int workers = inMemory ? IEWorkersForPixels(int64_t{a.c2 - a.c1 + 1} * rows) : 1;
        IERunBands(rows, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
          // first counts from the top of the area: with a.r1 20, first 8 and count 4, the band
          // covers rows 28..31.
          TRenderJob band = job;
          band.area.r1 = a.r1 + first;
          band.area.r2 = a.r1 + first + count - 1;
          RenderFormat(band, !band.blended);
        });
      }
    }
    if (tables && freeTables) {
      if (madeRows) t.RowTable.clear();
      if (madeX) t.XMap.clear();
      if (madeY) t.YMap.clear();
    }
  } catch (...) {
    // Drawing ends silently; the tables made here are dropped.
    if (tables && freeTables) tables->Clear();
  }
}

// Without caller tables the maps last for this one call, so the freeTables argument has no effect.
void TIEBitmap::DrawToTIEBitmapSimple(TIEBitmap& target, uint8_t renderOp, TResampleFilter filter, int transparency,
                                      int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                                      int srcWidth, int srcHeight) {
  DrawToTIEBitmap(target, nullptr, nullptr, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight,
                  true, false, transparency, filter, true, renderOp);
}

void TIEBitmap::DrawVclTarget(TBitmap& vclBitmap, TIEDrawTables* tables, const TIERect* clipRect, int destX,
                              int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth,
                              int srcHeight, bool useAlpha, bool repeatRows, int transparency,
                              TResampleFilter filter, bool freeTables, uint8_t renderOp) {
  // DrawToTIEBitmap accepts an ie24RGB target alone, so other pixel formats are left untouched.
  if (vclBitmap.PixelFormat() != pf24bit) return;
  TIEBitmap wrap;
  wrap.EncapsulateVclBitmap(&vclBitmap, false);
  DrawToTIEBitmap(wrap, tables, clipRect, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight,
                  useAlpha, repeatRows, transparency, filter, freeTables, renderOp);
}

void TIEBitmap::DrawToVclBitmap(TBitmap& vclBitmap, uint8_t renderOp, TResampleFilter filter, int transparency,
                                int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                                int srcWidth, int srcHeight) {
  DrawVclTarget(vclBitmap, nullptr, nullptr, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight,
                true, false, transparency, filter, true, renderOp);
}

// Unlike DrawToTIEBitmap, this replaces the target's pixels without mixing and records the opacity
// in the target's alpha channel, for a later draw to use. Sources other than ie1g and ie24RGB are
// ignored.
void TIEBitmap::StretchRectTo(TIEBitmap& target, int destX, int destY, int destWidth, int destHeight, int srcX,
                              int srcY, int srcWidth, int srcHeight, TResampleFilter filter, int transparency) {
  if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || IsEmpty() ||
      target.GetPixelFormat() != ie24RGB || (FPixelFormat != ie1g && FPixelFormat != ie24RGB))
    return;
  try {
    // The start is clamped first, because the size is then cut to what remains after it: srcX 90
    // and srcWidth 30 in a bitmap 100 wide leave 10.
    srcX = std::clamp(srcX, 0, FWidth - 1);
    srcY = std::clamp(srcY, 0, FHeight - 1);
    srcWidth = std::min(srcWidth, FWidth - srcX);
    srcHeight = std::min(srcHeight, FHeight - srcY);
    if (filter != rfNone && (destWidth != srcWidth || destHeight != srcHeight)) {
      std::unique_ptr<TIEBitmap> scaled;
      if (FPixelFormat == ie1g && !FAlphaChannel && destWidth <= srcWidth) {
        scaled = std::make_unique<TIEBitmap>();
        if (!scaled->Allocate(destWidth, destHeight, ie24RGB)) return;
        IEFastStretch(*this, srcX, srcY, srcX + srcWidth - 1, srcY + srcHeight - 1, *scaled);
      } else {
        const auto copy = CopyRect(*this, srcX, srcY, srcWidth, srcHeight, FAlphaChannel != nullptr);
        scaled = Resampled(*copy, destWidth, destHeight, filter);
      }
      // The scaled copy has exactly the destination size, so with rfNone this second call goes
      // straight to the copying below.
      scaled->StretchRectTo(target, destX, destY, destWidth, destHeight, 0, 0, destWidth, destHeight, rfNone,
                            transparency);
      return;
    }
    TIEAccessScope readOnly(*this, iedRead);
    // Steps are fixed-point with 16384 as 1.0. Stretching 50 columns to 100 gives 8192, and the
    // column 3 places after destX reads 24576 >> 14 = 1.
    const int fx = static_cast<int>(static_cast<double>(srcWidth) / destWidth * 16384);
    const int fy = static_cast<int>(static_cast<double>(srcHeight) / destHeight * 16384);
    const int c1 = std::max(destX, 0), c2 = std::min(destX + destWidth, target.GetWidth()) - 1;
    const int r1 = std::max(destY, 0), r2 = std::min(destY + destHeight, target.GetHeight()) - 1;
    if (c1 > c2 || r1 > r2) return;
    // This map starts at c1, not at target column 0, but distances are measured from destX, so a
    // part cut off at the left doesn't shift the picture.
    std::vector<int> xm(static_cast<size_t>(c2 - c1 + 1));
    for (int c = c1; c <= c2; ++c)
      xm[c - c1] = std::min(srcX + static_cast<int>((static_cast<int64_t>(c - destX) * fx) >> 14), FWidth - 1);
    auto ym = [&](int r) {
      return std::min(srcY + static_cast<int>((static_cast<int64_t>(fy) * (r - destY)) >> 14), FHeight - 1);
    };
    TIEBitmap& ta = *target.GetAlphaChannel();
    if (FAlphaChannel && !FAlphaChannel->GetFull()) {
      for (int r = r1; r <= r2; ++r) {
        const uint8_t* s = FAlphaChannel->GetScanline(ym(r));
        uint8_t* d = ta.GetScanline(r);
        for (int c = c1; c <= c2; ++c) d[c] = std::min<int>(s[xm[c - c1]], transparency);
      }
      // A channel still marked full would be ignored by DrawToTIEBitmap, and the values just
      // written would have no effect.
      ta.SetFull(false);
    } else {
      ta.FillRect(c1, r1, c2, r2, std::clamp(transparency, 0, 255));
      // At 255 the flag stays as it was: this area is now opaque, but pixels outside it need not
      // be.
      if (transparency < 255) ta.SetFull(false);
    }
    const bool unscaled = fx == 16384 && fy == 16384;
    for (int r = r1; r <= r2; ++r) {
      const uint8_t* s = GetScanline(ym(r));
      TRGB* d = reinterpret_cast<TRGB*>(target.GetScanline(r));
      if (FPixelFormat == ie24RGB && unscaled) {
        // At a step of exactly 1.0 the source columns follow one another from xm[0], so the row
        // moves in one piece.
        std::memcpy(d + c1, s + 3 * static_cast<int64_t>(xm[0]), static_cast<size_t>(c2 - c1 + 1) * 3);
      } else if (FPixelFormat == ie24RGB) {
        const TRGB* sp = reinterpret_cast<const TRGB*>(s);
        for (int c = c1; c <= c2; ++c) d[c] = sp[xm[c - c1]];
      } else {
        for (int c = c1; c <= c2; ++c) {
          const uint8_t v = IEGetBitAt(s, xm[c - c1]) ? 255 : 0;
          d[c] = TRGB{v, v, v};
        }
      }
    }
  } catch (...) {
    // Drawing ends silently.
  }
}

// ---- canvases

void PrintPict(TIECanvas& canvas, int destX, int destY, int stripHeight, int stripWidth, int srcY, int srcX,
               TIEBitmap& bitmap) {
  IELogWrite("PrintPict: calling _CopyBitmaptoDIBEx");
  IELogWrite("PrintPict: calling _DIBDrawTo");
  // Both sizes are the strip's, so nothing is scaled; srcY and srcX pick the strip from the whole
  // bitmap. In the parameter list, height comes before width and srcY before srcX.
  canvas.StretchDraw(destX, destY, stripWidth, stripHeight, bitmap, srcX, srcY, stripWidth, stripHeight);
  IELogWrite("PrintPict: calling GlobalFree");
}

namespace {
// The form a canvas takes: ie1g, ie8g, ie8p and ie24RGB as they are, other
// formats as an ie24RGB copy.
TIEBitmap& CanvasForm(TIEBitmap& b, TIEBitmap& copy) {
  // The result is either b itself or copy, so copy must live as long as the result is used, and
  // writing to the result may change b.
  const TIEPixelFormat f = b.GetPixelFormat();
  if (f == ie1g || f == ie8g || f == ie8p || f == ie24RGB) return b;
  IECopyAs24RGB(b, copy);
  return copy;
}

// Works on three bytes per pixel, so b must be ie24RGB, and gamma must not be 0. With gamma 2,
// level 128 becomes 181, while 0 and 255 stay. Padding at the row end is not touched.
void ApplyGamma(TIEBitmap& b, double gamma) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = Clamp255(static_cast<int>(std::nearbyint(IEPower(i / 255.0L, 1.0L / gamma) * 255)));
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* p = b.GetScanline(y);
    for (int64_t i = 0; i < static_cast<int64_t>(b.GetWidth()) * 3; ++i) p[i] = table[p[i]];
  }
}
}  // namespace

// With rfNone the canvas does the scaling from the whole bitmap. With a filter the picture is
// scaled into memory first and sent in strips of equal height, the last one shorter if need be.
void TIEBitmap::RenderToCanvas(TIECanvas& canvas, int x, int y, int width, int height, TResampleFilter filter,
                               double gamma) {
  if (IsEmpty() || width <= 0 || height <= 0) return;
  IELogWrite("TIEBitmap.RenderToCanvas: begin");
  if (filter == rfNone) {
    IELogWrite("TIEBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
    TIEBitmap copy;
    TIEBitmap& form = CanvasForm(*this, copy);
    TIEBitmap corrected;
    TIEBitmap* drawn = &form;
    if (gamma != 1 && gamma != 0 && form.GetPixelFormat() == ie24RGB) {
      // form may be this very bitmap, so gamma goes onto a copy and the picture itself stays
      // unchanged.
      corrected.Assign(&form);
      ApplyGamma(corrected, gamma);
      drawn = &corrected;
    }
    IELogWrite("TIEBitmap.RenderToCanvas: calling _DIBDrawTo");
    canvas.StretchDraw(x, y, width, height, *drawn, 0, 0, FWidth, FHeight);
  } else {
    const int64_t rowLen = IEBitmapRowLen(width, 24, FRowAlign);
    // A strip holds about a quarter of FMinFileSize in bytes, between one row and the full height:
    // 12000000 with rows of 3000 bytes gives 3000000 / 3000 = 1000 rows. The loop below then
    // lowers it until it fits 41943040 bytes or is down to one row.
    int64_t s = std::max<int64_t>(1, std::min<int64_t>(height, (FMinFileSize / 4) / std::max<int64_t>(rowLen, 1)));
    while (s > 1 && s * rowLen > 41943040) --s;
    IELogWrite("TIEBitmap.RenderToCanvas: stripHeight=" + std::to_string(s));
    IELogWrite("TIEBitmap.RenderToCanvas: allocating " + std::to_string(width) + "x" + std::to_string(height));
    TIEBitmap scaled;
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;
    if (FPixelFormat != ie1g && FPixelFormat != ie24RGB) {
      if (!scaled.Allocate(width, height, FPixelFormat)) return;
      IELogWrite("TIEBitmap.RenderToCanvas: _IEBmpStretchEx");
      // These formats are stretched in their own format and without the filter; CanvasForm
      // converts the result afterwards where the canvas needs it.
      _IEBmpStretchEx(*this, scaled, nullptr, {});
    } else if (FPixelFormat == ie1g) {
      if (!scaled.Allocate(width, height, projection ? ie1g : ie24RGB)) return;
      IELogWrite("TIEBitmap.RenderToCanvas: _Resample1BitEx");
      if (width == FWidth && height == FHeight) scaled.Assign(this);
      else _Resample1BitEx(*this, scaled, filter);
    } else {
      if (!scaled.Allocate(width, height, ie24RGB)) return;
      IELogWrite("TIEBitmap.RenderToCanvas: _ResampleEx");
      if (width == FWidth && height == FHeight) scaled.Assign(this);
      else _ResampleEx(*this, scaled, filter, nullptr, {});
    }
    TIEBitmap copy;
    TIEBitmap& form = CanvasForm(scaled, copy);
    if (form.GetPixelFormat() == ie24RGB && gamma != 1 && gamma > 0) {
      IELogWrite("TIEBitmap.RenderToCanvas: gamma");
      // form is scaled or copy, both local to this call, so it can be changed in place.
      ApplyGamma(form, gamma);
    }
    // r advances by the old strip before the next strip is worked out from it. A height of 250
    // with s 100 gives strips of 100, 100 and 50.
    for (int64_t r = 0, strip = s; r < height; r += strip, strip = std::min<int64_t>(height - r, s)) {
      IELogWrite("TIEBitmap.RenderToCanvas: PrintPict y=" + std::to_string(r));
      PrintPict(canvas, x, y + static_cast<int>(r), static_cast<int>(strip), form.GetWidth(), static_cast<int>(r), 0,
                form);
    }
  }
  IELogWrite("TIEBitmap.RenderToCanvas: end");
}
