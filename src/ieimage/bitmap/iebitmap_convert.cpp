// TIEBitmap: pixel-format conversion between the ten formats.
//
// Pairs without a formula of their own go through blue, green, red: the source
// row is read as ie24RGB pixels (GetRowAsRGB) and the ie24RGB formula of the
// target applies. The source itself is never changed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/ieresample_workers.h"
#include "ieimage/proc/iethreshold.h"

namespace {

// Float gray to an integer range: trunc(v max), held inside 0..max.
// Float gray levels are held to 0..1 before they are scaled: a value outside
// (left by a filter or read from a file) would otherwise wrap round to an
// unrelated level (1.5 to 126), and NaN gives black.
inline uint8_t FloatTo8(float v) {
  // NaN fails the > comparison too, so the negated test sends it here together with zero and
  // negatives.
  if (!(v > 0)) return 0;
  const float t = std::trunc(v * 255.0f);
  // The limit is tested before the cast, since casting a float beyond the range of uint8_t is
  // undefined; 0.5 gives trunc(127.5) = 127, and infinity gives 255.
  return t >= 255.0f ? 255 : static_cast<uint8_t>(t);
}
inline uint16_t FloatTo16(float v) {
  if (!(v > 0)) return 0;
  // Worked in double because a float's 24-bit significand times a 16-bit factor needs up to 40
  // bits; a float product could round up to the next level before trunc.
  const double t = std::trunc(static_cast<double>(v) * 65535.0);
  return t >= 65535.0 ? 65535 : static_cast<uint16_t>(t);
}
// Assembled from bytes, low byte first, so the row needs no alignment and the result does not
// depend on the host's byte order.
inline uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline float Float(const uint8_t* p) {
  float v;
  // memcpy instead of a pointer cast: it holds for unaligned rows and does not break the aliasing
  // rules.
  std::memcpy(&v, p, 4);
  return v;
}
inline void PutFloat(uint8_t* p, double v) {
  const float f = static_cast<float>(v);
  std::memcpy(p, &f, 4);
}
// gray16 of 16-bit components.
inline uint32_t Gray16(uint32_t r, uint32_t g, uint32_t b) { return (r * 212 + g * 713 + b * 75) / 1000; }
// Takes 8-bit components; the weights add up to 1, so the result runs from 0 for black to 1 for
// white.
inline double GrayF(int r, int g, int b) { return (r * 0.2126 + g * 0.7152 + b * 0.0722) / 255.0; }

// An ie16g value through the window lo..hi: the part above lo scaled to 0..255.
struct TValueWindow {
  // While off, RowToRGB takes the high byte of each ie16g word and never calls Apply.
  // ConvertPixelsFrom turns it on when the bounds differ, which keeps the divisor in Apply from
  // being zero.
  bool on = false;
  double min = 0, max = 0;
  uint8_t Apply(uint16_t v) const {
    // The value is first held between the bounds. With min 1000 and max 3000, a value of 2000
    // gives u = 1000 and trunc(1000 / 2000 * 255) = 127, while 500 gives 0 and 4000 gives 255.
    const int lo = static_cast<int>(std::trunc(min)), hi = static_cast<int>(std::trunc(max));
    const int u = std::min(std::max(static_cast<int>(v), lo), hi) - lo;
    const double t = std::trunc(u / (max - min) * 255.0);
    return t <= 0 ? 0 : (t >= 255 ? 255 : static_cast<uint8_t>(t));
  }
};

// One row of any format as blue, green, red.
void RowToRGB(TIEBitmap& bitmap, const uint8_t* row, TRGB* out, const TValueWindow& window) {
  const int width = bitmap.GetWidth();
  auto gray = [](uint8_t v) { return TRGB{v, v, v}; };
  switch (bitmap.GetPixelFormat()) {
    case ie1g:
      for (int x = 0; x < width; ++x) out[x] = gray(IEGetBitAt(row, x) ? 255 : 0);
      break;
    case ie8p: {
      const TRGB* palette = bitmap.GetPaletteBuffer();
      const int len = bitmap.GetPaletteLen();
      // The length is tested per pixel because a row may hold indexes at or past the palette's
      // length; those get the default TRGB instead of a read outside the used entries.
      for (int x = 0; x < width; ++x) out[x] = row[x] < len ? palette[row[x]] : TRGB{};
      break;
    }
    case ie8g:
      for (int x = 0; x < width; ++x) out[x] = gray(row[x]);
      break;
    case ie16g:
      // Without a window the high byte alone is the level, so 0x1234 becomes 0x12.
      if (window.on)
        for (int x = 0; x < width; ++x) out[x] = gray(window.Apply(Word16(row + 2 * x)));
      else
        for (int x = 0; x < width; ++x) out[x] = gray(row[2 * x + 1]);
      break;
    case ie24RGB: std::memcpy(out, row, static_cast<size_t>(width) * 3); break;
    case ie32f:
      for (int x = 0; x < width; ++x) out[x] = gray(FloatTo8(Float(row + 4 * x)));
      break;
    case ieCMYK: IECMYKToRGBRow(reinterpret_cast<const TCMYK*>(row), out, width); break;
    case ieRGB48:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + 6 * x;
        out[x] = TRGB{p[5], p[3], p[1]};  // high bytes; words are red, green, blue
      }
      break;
    case ieCIELab:
      for (int x = 0; x < width; ++x) {
        TCIELab lab;
        std::memcpy(&lab, row + 3 * x, 3);
        out[x] = IECIELabToRGB(lab);
      }
      break;
    case ie32RGB:
      // The fourth byte of the pixel is dropped.
      for (int x = 0; x < width; ++x) out[x] = TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
      break;
    default: std::fill(out, out + width, TRGB{}); break;
  }
}

// The ordered-dither level of an 8-bit gray: 0..63, and 64 (white whatever the
// matrix) from 251 up, so that white stays white.
inline int DitherLevel(int gray) { return gray >= 251 ? 64 : gray >> 2; }

}  // namespace

// Passes an empty window, so ie16g rows come out as their high bytes even when FRangeMin and
// FRangeMax are set. The caller provides room for a full row of width pixels.
void TIEBitmap::GetRowAsRGB(int y, TRGB* dest) { RowToRGB(*this, GetScanline(y), dest, TValueWindow{}); }

// Asking for the present format succeeds without touching the pixels; the rest depends on the
// conversion.
bool TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  return format == FPixelFormat || ConvertPixelFormat(format);
}

bool TIEBitmap::ConvertPixelFormat(TIEPixelFormat format) {
  if (format == ieNull || format >= IEPixelFormatCount) return false;
  // Pixels held by a TBitmap cannot be swapped for other storage here, so they have a path of
  // their own that handles fewer pairs.
  if (FLocation == ieTBitmap) return ConvertVclPixelFormat(format);
  // With no pixels to convert, recording the new format in the geometry is enough.
  if (IsEmpty()) {
    SetGeometry(FWidth, FHeight, format);
    FReallocate = true;
    return true;
  }
  // The new pixels are made beside the old ones, so a failure loses nothing.
  TIEBitmap target;
  // These settings must be in place before the work starts: ConvertPixelsFrom runs on target and
  // reads the black-and-white method, the colour count and the value range from there, not from
  // this bitmap.
  target.FMinFileSize = FMinFileSize;
  target.FLocation = FLocation;
  target.FRowAlign = FRowAlign;
  target.FIsAlpha = FIsAlpha;
  target.FBWConversion = FBWConversion;
  target.FQuantizeColors = FQuantizeColors;
  target.FRangeMin = FRangeMin;
  target.FRangeMax = FRangeMax;
  // On failure target is simply destroyed and this bitmap keeps its pixels and format.
  if (!target.Allocate(FWidth, FHeight, format)) return false;
  target.ConvertPixelsFrom(*this);
  target.ReleaseFileRows();
  // From here on the old pixels are gone; it comes last, once the converted rows are complete.
  TakeStorageFrom(target);
  // The flag described the old pixels, so it is dropped; ComputeFull can establish it again by a
  // scan.
  FFull = false;
  FReallocate = true;
  return true;
}

void TIEBitmap::ConvertFrom(TIEBitmap& source) {
  // This bitmap must already have its format and the source's size, because the row loops run over
  // this bitmap's dimensions and do not check the source's.
  if (&source == this || source.FWidth != FWidth || source.FHeight != FHeight || FLocation == ieTBitmap) return;
  ConvertPixelsFrom(source);
  // GetAlphaChannel makes the channel here if there is none yet, so it can receive the source's.
  if (source.FAlphaChannel && !FIsAlpha) GetAlphaChannel()->Assign(source.FAlphaChannel.get());
  UpdateVclPalette();
}

void TIEBitmap::ConvertPixelsFrom(TIEBitmap& source) {
  // The target format decides the path: equal formats are copied, ie1g and ie8p have methods of
  // their own, and the rest go row by row through convertRow. Both bitmaps must have the same
  // size; this is not tested here.
  const TIEPixelFormat from = source.FPixelFormat, to = FPixelFormat;
  if (from == ieNull || to == ieNull || IsEmpty()) return;
  if (from == to) {
    CopyRows(source);
    // The copied rows hold indexes, which mean nothing without the source's palette.
    if (to == ie8p) source.CopyPaletteTo(this);
    return;
  }
  if (to == ie1g) return ConvertPixelsTo1g(source);
  if (to == ie8p) return ConvertPixelsTo8p(source);

  const int width = FWidth;
  // ie16g shown through a value window: this bitmap's window for ie24RGB, the
  // source's own when its pixels go through ie24RGB on the way.
  TValueWindow ownWindow{FRangeMin != FRangeMax, FRangeMin, FRangeMax};
  TValueWindow sourceWindow{source.FRangeMin != source.FRangeMax, source.FRangeMin, source.FRangeMax};
  // Both scopes last until the method ends, so they cover the banded run below, whose workers call
  // GetScanline on the two bitmaps.
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeThis(*this, iedWrite);
  // Row y, with rgb a row of width pixels to work in.
  auto convertRow = [&](int y, TRGB* rgb) {
    // The rgb row is scratch space: viaRGB fills it, and the target's formula then reads from it.
    // Pairs with a direct formula leave it unused.
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = GetScanline(y);
    // Pixels as blue, green, red where the pair has no formula of its own.
    auto viaRGB = [&](const TValueWindow& w) { RowToRGB(source, s, rgb, w); };
    switch (to) {
      case ie8g:
        viaRGB(TValueWindow{});
        for (int x = 0; x < width; ++x) d[x] = static_cast<uint8_t>(IEGrayLevel(rgb[x]));
        break;
      case ie16g:
        // Float and 48-bit sources are handled directly, because a detour through ie24RGB would
        // leave 8 bits of each value.
        if (from == ie32f) {
          for (int x = 0; x < width; ++x) PutWord(d + 2 * x, FloatTo16(Float(s + 4 * x)));
        } else if (from == ieRGB48) {
          for (int x = 0; x < width; ++x) {
            const uint8_t* p = s + 6 * x;
            // The weights add up to 1000, so white stays 65535, and the largest sum, 65,535,000,
            // fits in 32 bits.
            PutWord(d + 2 * x, Gray16(Word16(p), Word16(p + 2), Word16(p + 4)));
          }
        } else {
          // Multiplying by 257 spreads 0..255 over the whole 16-bit range: 255 * 257 = 65535. A
          // gray level v ends up as v * 257.
          viaRGB(TValueWindow{});
          for (int x = 0; x < width; ++x)
            PutWord(d + 2 * x, Gray16(rgb[x].r * 257u, rgb[x].g * 257u, rgb[x].b * 257u));
        }
        break;
      // An ie24RGB row has the layout of a TRGB array, so the pixels are written straight into the
      // destination without the scratch row.
      case ie24RGB: RowToRGB(source, s, reinterpret_cast<TRGB*>(d), from == ie16g ? ownWindow : TValueWindow{}); break;
      case ie32f:
        // The gray formats and ieRGB48 are divided from their own depth, so a 16-bit level keeps
        // its precision; the others are weighted from 8-bit components.
        switch (from) {
          case ie1g:
            for (int x = 0; x < width; ++x) PutFloat(d + 4 * x, IEGetBitAt(s, x) ? 1.0 : 0.0);
            break;
          case ie8g:
            for (int x = 0; x < width; ++x) PutFloat(d + 4 * x, s[x] / 255.0);
            break;
          case ie16g:
            for (int x = 0; x < width; ++x) PutFloat(d + 4 * x, Word16(s + 2 * x) / 65535.0);
            break;
          case ieRGB48:
            for (int x = 0; x < width; ++x) {
              const uint8_t* p = s + 6 * x;
              PutFloat(d + 4 * x,
                       (Word16(p) * 0.2126 / 256 + Word16(p + 2) * 0.7152 / 256 + Word16(p + 4) * 0.0722 / 256) / 255);
            }
            break;
          default:
            viaRGB(sourceWindow);
            for (int x = 0; x < width; ++x) PutFloat(d + 4 * x, GrayF(rgb[x].r, rgb[x].g, rgb[x].b));
            break;
        }
        break;
      case ieCMYK:
        viaRGB(sourceWindow);
        for (int x = 0; x < width; ++x) {
          const TCMYK c = IERGBToCMYK(rgb[x]);
          std::memcpy(d + 4 * x, &c, 4);
        }
        break;
      case ieRGB48:
        if (from == ie16g) {
          // The same word goes into red, green and blue, which keeps all 16 bits of the gray
          // level.
          for (int x = 0; x < width; ++x) {
            const uint16_t v = Word16(s + 2 * x);
            for (int c = 0; c < 3; ++c) PutWord(d + 6 * x + 2 * c, v);
          }
        } else if (from == ie32f) {
          for (int x = 0; x < width; ++x) {
            const uint16_t v = FloatTo16(Float(s + 4 * x));
            for (int c = 0; c < 3; ++c) PutWord(d + 6 * x + 2 * c, v);
          }
        } else {
          viaRGB(sourceWindow);
          for (int x = 0; x < width; ++x) {
            // The words are stored red, green, blue, while TRGB has blue first, so the components
            // are named one by one instead of being copied as a block.
            PutWord(d + 6 * x, rgb[x].r * 257u);
            PutWord(d + 6 * x + 2, rgb[x].g * 257u);
            PutWord(d + 6 * x + 4, rgb[x].b * 257u);
          }
        }
        break;
      case ieCIELab:
        viaRGB(sourceWindow);
        for (int x = 0; x < width; ++x) {
          const TCIELab lab = IERGBToCIELab(rgb[x]);
          std::memcpy(d + 3 * x, &lab, 3);
        }
        break;
      case ie32RGB:
        // No window here: an ie16g source gives its high bytes.
        viaRGB(TValueWindow{});
        for (int x = 0; x < width; ++x) {
          uint8_t* p = d + 4 * x;
          p[0] = rgb[x].b;
          p[1] = rgb[x].g;
          p[2] = rgb[x].r;
          // These sources supply no fourth component through TRGB, so the byte is set to 255 for
          // all pixels.
          p[3] = 255;
        }
        break;
      default: break;
    }
  };
  // Rows are independent: bands of them over the workers.
  IERunBands(FHeight, IEResampleWorkersFor(source, this), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    // Each band has a scratch row of its own; one shared by bands running at the same time would
    // be overwritten between viaRGB and the formula.
    std::vector<TRGB> rgbRow(static_cast<size_t>(width));
    for (int y = first; y < first + count; ++y) convertRow(y, rgbRow.data());
  });
}

void TIEBitmap::ConvertPixelsTo1g(TIEBitmap& source) {
  const TIEPixelFormat from = source.FPixelFormat;
  // The method is chosen by FBWConversion: 1 is the automatic threshold, 0 the ordered dither, and
  // with any other value no pixels are written.
  if (FBWConversion == 1) {
    // Automatic threshold, on an ie24RGB copy for the formats the threshold
    // would average differently.
    if (from == ie8p || from == ie8g || from == ie16g || from == ie24RGB || from == ie32f) {
      IEThresholdTo1Bit(source, *this, ieThresholdAuto);
    } else {
      TIEBitmap rgb;
      rgb.FMinFileSize = FMinFileSize;
      if (!rgb.Allocate(FWidth, FHeight, ie24RGB)) return;
      // This nested call cannot come back to this method, since its target is ie24RGB.
      rgb.ConvertPixelsFrom(source);
      IEThresholdTo1Bit(rgb, *this, ieThresholdAuto);
    }
    return;
  }
  if (FBWConversion != 0) return;
  // Ordered dither on the 8-bit gray level, rows in bands over the workers.
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeThis(*this, iedWrite);
  IERunBands(FHeight, IEResampleWorkersFor(source, this), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    std::vector<TRGB> rgb(static_cast<size_t>(FWidth));
    for (int y = first; y < first + count; ++y) {
      // Any source format is reduced to TRGB first, so one dither loop serves them all.
      RowToRGB(source, source.GetScanline(y), rgb.data(), TValueWindow{});
      uint8_t* d = GetScanline(y);
      // The matrix repeats every 8 rows and 8 columns, and it is indexed by absolute y, so the
      // pattern joins without a seam where bands meet.
      const uint8_t* matrix = IEDitherMatrix[y & 7];
      // The row is cleared first because the loop below only sets bits.
      std::memset(d, 0, static_cast<size_t>((FWidth + 7) / 8));
      // A pixel turns white when its matrix entry is below its level: gray 128 has level 32, so
      // entries 0..31 light up. Pixel x = 10 is bit 0x20 of byte 1, as the leftmost pixel is the
      // highest bit.
      for (int x = 0; x < FWidth; ++x)
        if (matrix[x & 7] < DitherLevel(IEGrayLevel(rgb[static_cast<size_t>(x)]))) d[x >> 3] |= 0x80 >> (x & 7);
    }
  });
}

void TIEBitmap::ConvertPixelsTo8p(TIEBitmap& source) {
  const TIEPixelFormat from = source.FPixelFormat;
  // Colour sources need a palette chosen for them, and the quantizer reads ie24RGB; the other
  // formats get a fixed palette below.
  if (from == ie24RGB || from == ieCMYK || from == ieRGB48 || from == ieCIELab || from == ie32RGB) {
    // Declared outside the if, because the pointer rgb may refer to it until the last row is done.
    TIEBitmap rgbCopy;
    TIEBitmap* rgb = &source;
    if (from != ie24RGB) {
      rgbCopy.FMinFileSize = FMinFileSize;
      if (!rgbCopy.Allocate(FWidth, FHeight, ie24RGB)) return;
      rgbCopy.ConvertPixelsFrom(source);
      rgb = &rgbCopy;
    }
    TRGB palette[256];
    // The quantizer works on a local array of 256 entries. FPalette must hold 256 entries as well,
    // since the whole array is copied back into it.
    std::copy(FPalette.begin(), FPalette.end(), palette);
    TIEQuantizer quantizer(*rgb, palette, std::clamp(FQuantizeColors, 1, 256));
    std::copy(palette, palette + 256, FPalette.begin());
    TIEAccessScope readSource(*rgb, iedRead);
    TIEAccessScope writeThis(*this, iedWrite);
    for (int y = 0; y < FHeight; ++y) {
      const TRGB* s = reinterpret_cast<const TRGB*>(rgb->GetScanline(y));
      uint8_t* d = GetScanline(y);
      // The quantizer limits itself to at most 256 colours, so an index fits in a byte.
      for (int x = 0; x < FWidth; ++x) d[x] = static_cast<uint8_t>(quantizer.RGBIndex(s[x]));
    }
    return;
  }
  if (from == ie1g) {
    // Entries 0 and 1 match the values written for clear and set bits below.
    FPalette[0] = TRGB{0, 0, 0};
    FPalette[1] = TRGB{255, 255, 255};
  } else {
    // In this ramp each index equals its gray level, so gray rows can be stored as indexes without
    // a lookup.
    for (int i = 0; i < 256; ++i) FPalette[static_cast<size_t>(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeThis(*this, iedWrite);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = GetScanline(y);
    switch (from) {
      case ie1g:
        for (int x = 0; x < FWidth; ++x) d[x] = IEGetBitAt(s, x) ? 1 : 0;
        break;
      case ie8g: std::memcpy(d, s, static_cast<size_t>(FWidth)); break;
      case ie16g:
        for (int x = 0; x < FWidth; ++x) d[x] = s[2 * x + 1];
        break;
      case ie32f:
        for (int x = 0; x < FWidth; ++x) d[x] = FloatTo8(Float(s + 4 * x));
        break;
      default: break;
    }
  }
}

// Changes the TBitmap itself and handles three pairs when it has pixels: 1 bit to ie24RGB, and 24
// bits to ie1g or ie8g. For other pairs the format stays and the result is false.
bool TIEBitmap::ConvertVclPixelFormat(TIEPixelFormat format) {
  if (format == FPixelFormat) return true;
  if (FVclBitmap && !FVclBitmap->Empty()) {
    const TPixelFormat pf = FVclBitmap->PixelFormat();
    if (pf == pf1bit && format == ie24RGB) {
      // The clone keeps the 1-bit rows available as the source while FVclBitmap takes the 24-bit
      // ones.
      const auto copy = IECloneVclBitmap(*FVclBitmap);
      IEConvertVclBitmap1To24(*copy, *FVclBitmap);
    } else if (pf == pf24bit && format == ie1g) {
      TIEBitmap wrap;
      // The wrapper works on the same TBitmap, so the black-and-white routines change FVclBitmap
      // through it.
      wrap.EncapsulateVclBitmap(FVclBitmap, false);
      if (FBWConversion == 0) IEConvertToBWOrdered(wrap);
      else if (FBWConversion == 1) IEConvertToBWThreshold(wrap, ieThresholdAuto);
    } else if (pf == pf24bit && format == ie8g) {
      TIEBitmap gray;
      // The gray version is made in a separate bitmap and assigned back only if its conversion
      // succeeded.
      gray.AssignImage(*this);
      if (gray.SetPixelFormat(ie8g)) AssignImage(gray);
    }
  } else if (FVclBitmap) {
    // A TBitmap without pixels just has its format set.
    if (format == ie1g) FVclBitmap->SetPixelFormat(pf1bit);
    else if (format == ie24RGB) FVclBitmap->SetPixelFormat(pf24bit);
  }
  // The format is read back from the TBitmap: a pair that was not converted
  // keeps the old one.
  FVclPixelFormat = pfDevice;
  SyncFromVclBitmap();
  // Success is judged by the format found after the sync, not by which branch ran.
  return FPixelFormat == format;
}
