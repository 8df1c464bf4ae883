/*
 * Converts rows of pixels between colour schemes and sample depths, and builds palettes to go with
 * them. The setters only record the description and mark it changed; the next ConvertRow runs
 * PrepareConversion, which chooses one converter or none, and then hands the row to it. Source
 * pixels are stored densely: a target pixel masked out is left untouched and uses up no source
 * pixel. SetGamma computes the gamma table from the depths in force at that moment, so the depths
 * have to be set before it.
 */
#include "readers/colormanager.h"

#include <cmath>
#include <cstring>

#include "readers/graphicstrings.h"

namespace {

// Copied bytewise because a row may start at an odd address. The value is in the machine's byte
// order; swapping is left to the caller.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
// In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
inline int Nearest(long double v) { return static_cast<int>(std::nearbyint(v)); }

// The pixel mask: bit 128 first, rotating right after every pixel.
class TMaskWalker {
public:
  explicit TMaskWalker(uint8_t mask) : FMask(mask) {}
  // To be called once for every target pixel, also those not written, or the pattern slips. Mask
  // 0xAA selects pixels 0, 2, 4 and 6 of each eight.
  bool Next() {
    const bool on = (FMask & FBit) != 0;
    // Bit 1 wraps round to bit 128, so the mask repeats after eight pixels.
    FBit = static_cast<uint8_t>((FBit >> 1) | ((FBit & 1) << 7));
    return on;
  }

private:
  uint8_t FMask, FBit = 128;
};

bool HasAlpha(TColorScheme s) { return s == csGrayAlpha || s == csRGBA || s == csBGRA; }
bool RGBOrder(TColorScheme s) { return s == csRGB || s == csRGBA; }
bool BGROrder(TColorScheme s) { return s == csBGR || s == csBGRA; }

// Reads sample k of the pixel at position pos: interleaved (one pointer, step
// samples a pixel) or planar (plane k).
struct TSampleSource {
  const uint8_t* planes[4] = {};
  bool planar = false;
  int step = 0;   // samples a pixel when interleaved
  int bytes = 1;  // bytes a sample
  TSampleSource(const void* const* source, int n, int interleavedStep, int sampleBytes)
      : planar(n > 1), step(interleavedStep), bytes(sampleBytes) {
    for (int i = 0; i < n && i < 4; ++i) planes[i] = static_cast<const uint8_t*>(source[i]);
  }
  // Interleaved with 3 samples of 2 bytes, sample 1 of pixel 2 lies at byte (2 * 3 + 1) * 2 = 14.
  // In planar data k chooses the plane and only the position counts.
  unsigned Get(uint32_t pos, int k) const {
    const uint8_t* p = planar ? planes[k] + static_cast<size_t>(pos) * bytes
                              : planes[0] + (static_cast<size_t>(pos) * step + k) * bytes;
    return bytes == 1 ? *p : Load16(p);
  }
};

// Writes sample k of target pixel i (bytes per sample 1 or 2).
inline void Put(uint8_t* t, uint32_t i, int step, int k, int bytes, unsigned v) {
  uint8_t* p = t + (static_cast<size_t>(i) * step + k) * bytes;
  if (bytes == 1)
    *p = static_cast<uint8_t>(v);
  else
    Store16(p, static_cast<uint16_t>(v));
}

}  // namespace

// Fills the gamma table at once, so it has content even if SetGamma is never called.
TColorManager::TColorManager() { SetGamma(1.0f, 2.2f); }

void TColorManager::Error(const char* message) { throw EColorConversionError(message); }

// Stores a value from 1 to max (else the error, the old value kept); a new
// value asks for a new preparation.
void TColorManager::SetChecked(uint8_t& field, unsigned value, unsigned max, const char* message) {
  if (value == 0 || value > max) Error(message);
  // Only a real change asks for a new preparation, so setting the same value before every row
  // costs nothing.
  if (value != field) field = static_cast<uint8_t>(value), FChanged = true;
}
void TColorManager::SourceBitsPerSample(unsigned bits) { SetChecked(FSourceBPS, bits, 16, gs::BadBitsPerSample); }
void TColorManager::TargetBitsPerSample(unsigned bits) { SetChecked(FTargetBPS, bits, 16, gs::BadBitsPerSample); }
void TColorManager::SourceSamplesPerPixel(unsigned samples) { SetChecked(FSourceSPP, samples, 4, gs::BadSampleCount); }
void TColorManager::TargetSamplesPerPixel(unsigned samples) { SetChecked(FTargetSPP, samples, 4, gs::BadSampleCount); }
void TColorManager::SourceColorScheme(TColorScheme scheme) {
  if (scheme != FSourceScheme) FSourceScheme = scheme, FChanged = true;
}
void TColorManager::TargetColorScheme(TColorScheme scheme) {
  if (scheme != FTargetScheme) FTargetScheme = scheme, FChanged = true;
}

void TColorManager::SetGamma(float mainGamma, float displayGamma) {
  // Zero, negative and NaN values all fail the comparison and fall back to the defaults.
  FMainGamma = mainGamma > 0 ? mainGamma : 1.0f;
  FDisplayGamma = displayGamma > 0 ? displayGamma : 2.2f;
  BuildGammaTable();
}

// The source bound follows the source depth (at most 255), so the table is
// never written beyond its 256 entries.
void TColorManager::BuildGammaTable() {
  // With gammas 1.0 and 2.2 the exponent is about 0.4545; at 8 bits on both sides entry 128
  // becomes 186, while 0 and 255 stay as they are.
  const long double g = 1.0L / (static_cast<long double>(FMainGamma) * FDisplayGamma);
  const int sourceBound = FSourceBPS >= 8 ? 255 : (1 << FSourceBPS) - 1;
  const int targetBound = FTargetBPS >= 8 ? 255 : (1 << FTargetBPS) - 1;
  for (int i = 0; i <= sourceBound; ++i)
    FGammaTable[i] = ClampToByte(Nearest(std::pow(static_cast<long double>(i) / sourceBound, g) * targetBound));
}

void TColorManager::SetYCbCrParameters(std::initializer_list<float> values, uint8_t h, uint8_t v) {
  SetYCbCrParameters(std::vector<float>(values), h, v);
}

void TColorManager::SetYCbCrParameters(const std::vector<float>& values, uint8_t h, uint8_t v) {
  // Fewer than three values replace only the leading coefficients; more than three are ignored.
  for (size_t i = 0; i < values.size() && i < 3; ++i) FYCbCrCoefficients[i] = values[i];
  const auto valid = [](uint8_t s) { return s == 1 || s == 2 || s == 4; };
  if (!valid(h) || !valid(v)) Error(gs::BadSubsampling);
  // Horizontal 2 with vertical 1 is accepted, 1 with 2 is refused.
  if (v > h) Error(gs::BadVerticalSubsampling);
  FHSubsampling = h;
  FVSubsampling = v;
}

// Index 0 describes the source, any other index the target.
TPixelFormat TColorManager::GetPixelFormat(int index) const {
  const unsigned bits = index == 0 ? FSourceBPS : FTargetBPS;
  switch (index == 0 ? FSourceSPP : FTargetSPP) {
    case 1:
      if (bits == 1) return pf1bit;
      // Depths 2 to 4 share the 4-bit format; 5 to 7 bits have no counterpart and end as pfCustom.
      if (bits >= 2 && bits <= 4) return pf4bit;
      if (bits >= 8 && bits <= 16) return pf8bit;
      return pfCustom;
    case 3: return bits <= 5 ? pf15bit : pf24bit;
    case 4: return bits >= 8 ? pf32bit : pfCustom;
    default: return pfCustom;
  }
}

void TColorManager::CreateYCbCrLookup() {
  const float kr = FYCbCrCoefficients[0], kg = FYCbCrCoefficients[1], kb = FYCbCrCoefficients[2];
  // Derives the inverse transform from the luma weights. For 0.299, 0.587 and 0.114 the factors
  // are about 1.402 and 1.772 for red and blue, and 0.714 and 0.344 for green.
  const float f1 = 2 - 2 * kr, f2 = 2 - 2 * kb;
  // A green weight of 0 would divide by zero; the green corrections are then 0.
  const float f3 = kg != 0 ? kr * f1 / kg : 0, f4 = kg != 0 ? kb * f2 / kg : 0;
  // The chroma value that stands for "no colour"; at this index the tables hold 0.
  const int crOffset = FSourceScheme == csPhotoYCC ? 137 : 128;
  const int cbOffset = FSourceScheme == csPhotoYCC ? 156 : 128;
  FCrToRed.resize(256);
  FCbToBlue.resize(256);
  FCrToGreen.resize(256);
  FCbToGreen.resize(256);
  for (int i = 0; i < 256; ++i) {
    FCrToRed[i] = Nearest(f1 * static_cast<float>(i - crOffset));
    FCbToBlue[i] = Nearest(f2 * static_cast<float>(i - cbOffset));
    // Stored negative, so that the converter only has to add. With the weights above, Cr 228 adds
    // 140 to red and takes 71 from green.
    FCrToGreen[i] = -Nearest(f3 * static_cast<float>(i - crOffset));
    FCbToGreen[i] = -Nearest(f4 * static_cast<float>(i - cbOffset));
  }
}

void TColorManager::PrepareConversion() {
  // None stays in place on every path that finds no match, and ConvertRow turns it into an error.
  FConverter = TConverter::None;
  const bool sourceIndexed = FSourceScheme == csIndexed || FSourceScheme == csGray || FSourceScheme == csGrayAlpha;
  const bool targetIndexed = FTargetScheme == csIndexed || FTargetScheme == csGray;
  // Palette and gray data cannot be converted to or from true colour here. The error leaves
  // FChanged set, so the next row checks again.
  if (sourceIndexed != targetIndexed) Error(gs::IndexedMismatch);
  // The alpha flags always follow the schemes, whatever the caller put there; the converters test
  // only the flags.
  SourceFlags = static_cast<TConversionFlags>(HasAlpha(FSourceScheme) ? SourceFlags | cfAlpha : SourceFlags & ~cfAlpha);
  TargetFlags = static_cast<TConversionFlags>(HasAlpha(FTargetScheme) ? TargetFlags | cfAlpha : TargetFlags & ~cfAlpha);
  const unsigned s = FSourceBPS, t = FTargetBPS;
  const bool familyTarget = RGBOrder(FTargetScheme) || BGROrder(FTargetScheme);
  FTargetRGBOrder = RGBOrder(FTargetScheme);
  // Each converter reads and writes a fixed number of samples a pixel: a
  // description that disagrees with it gets none.
  const unsigned familySamples = (TargetFlags & cfAlpha) ? 4 : 3;
  const bool familyFits = familyTarget && FTargetSPP == familySamples;
  // Gray with alpha brings two samples a pixel but writes one: the alpha is dropped.
  const bool oneSample = FTargetSPP == 1 && FSourceSPP == (FSourceScheme == csGrayAlpha ? 2 : 1);
  if (sourceIndexed ? !oneSample : !familyFits) {
    // The preparation counts as done although nothing was found. Further rows fail at once until a
    // setter changes the description.
    FChanged = false;
    return;
  }
  const unsigned sourceSamples = FSourceScheme == csCMYK || (SourceFlags & cfAlpha) ? 4 : 3;
  if (!sourceIndexed && FSourceSPP != sourceSamples) {
    FChanged = false;
    return;
  }
  switch (FSourceScheme) {
    case csIndexed:
      // Depths of 9 to 15 bits get no converter here: packed samples need at most 8 bits, and the
      // word routines need exactly 16.
      if (s == 16 && t == 16) FConverter = TConverter::IndexedBoth16;
      else if (s == 16) FConverter = t <= 8 ? TConverter::IndexedSource16 : TConverter::None;
      else if (t == 16) FConverter = s <= 8 ? TConverter::IndexedTarget16 : TConverter::None;
      else if (s <= 8 && t <= 8) FConverter = TConverter::Indexed8;
      break;
    case csGray:
      if (s != 16 && t != 16) {
        // Gray of up to 8 bits on both sides is packed like palette indices and uses that routine.
        // 8 to 16 bits goes to the gray converter, while 4 to 16 finds none.
        if (s <= 8 && t <= 8) FConverter = TConverter::Indexed8;
      } else if (s >= 8 && t >= 8) {
        FConverter = TConverter::Gray;
      }
      break;
    case csGrayAlpha:
      if ((s == 8 || s == 16) && (t == 8 || t == 16)) FConverter = TConverter::Gray;
      break;
    case csRGB: case csRGBA: case csBGR: case csBGRA:
      if (familyTarget && s >= 8 && t >= 8) FConverter = TConverter::RGBFamily;
      break;
    case csCMYK:
      if (familyTarget && s >= 8 && t >= 8) FConverter = TConverter::CMYK;
      break;
    case csCIELab:
      if (familyTarget && s >= 8 && t >= 8) FConverter = TConverter::CIELab;
      break;
    case csYCbCr: case csPhotoYCC:
      // The tables depend on the scheme's chroma centre, so they are rebuilt with each preparation
      // for these schemes.
      CreateYCbCrLookup();
      if (familyTarget && s >= 8 && t >= 8) FConverter = TConverter::YCbCr;
      break;
    default: break;
  }
  FChanged = false;
}

void TColorManager::ConvertRow(std::initializer_list<const void*> source, void* target, uint32_t count, uint8_t mask) {
  ConvertRow(source.begin(), static_cast<int>(source.size()), target, count, mask);
}

void TColorManager::ConvertRow(const void* const* source, int n, void* target, uint32_t count, uint8_t mask) {
  // Has to run first: the test below and the dispatch both rely on the converter it chooses.
  if (FChanged) PrepareConversion();
  if (FConverter == TConverter::None || n < 1 || !source[0]) Error(gs::NoConversion);
  // Every plane passed must exist, since the converters read the planes without testing them
  // again.
  for (int i = 1; i < n; ++i)
    if (!source[i]) Error(gs::NoConversion);
  auto* t = static_cast<uint8_t*>(target);
  const auto* s = static_cast<const uint8_t*>(source[0]);
  switch (FConverter) {
    case TConverter::Indexed8:
    case TConverter::IndexedSource16:
    case TConverter::IndexedTarget16:
    case TConverter::IndexedBoth16: ConvertIndexed(s, t, count, mask); break;
    case TConverter::Gray: ConvertGray(s, t, count, mask); break;
    case TConverter::RGBFamily: ConvertRGB(source, n, t, count, mask); break;
    case TConverter::CMYK: ConvertCMYK(source, n, t, count, mask); break;
    case TConverter::CIELab: ConvertCIELab(source, n, t, count, mask); break;
    case TConverter::YCbCr: ConvertYCbCr(source, n, t, count, mask); break;
    case TConverter::None: break;
  }
}

// Packed samples, most significant bits first, 8 / bits values a byte; the
// same routines serve gray images of up to 8 bits.
void TColorManager::ConvertIndexed(const uint8_t* s, uint8_t* t, uint32_t count, uint8_t mask) const {
  const unsigned sb = FSourceBPS, tb = FTargetBPS;
  const bool swap = SourceFlags & cfSwapBytes;
  if (FConverter == TConverter::IndexedBoth16) {
    // With all pixels wanted and no swap, the row is a plain copy of two bytes a pixel.
    if (mask == 0xFF && !swap) {
      std::memcpy(t, s, static_cast<size_t>(count) * 2);
      return;
    }
    TMaskWalker m(mask);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (m.Next()) {
        const uint16_t v = Load16(s + 2 * pos++);
        Store16(t + 2 * static_cast<size_t>(i), swap ? Swap16(v) : v);
      }
    return;
  }
  // Equal depths copy whole bytes, rounded up: 10 pixels of 1 bit take 2 bytes, 10 of 4 bits take
  // 5. Unused bits of the last byte come along.
  if (FConverter == TConverter::Indexed8 && sb == tb && mask == 0xFF) {
    std::memcpy(t, s, (static_cast<size_t>(count) * sb + 7) / 8);
    return;
  }
  const unsigned sMax = sb == 16 ? 65535 : (1u << sb) - 1, tMax = tb == 16 ? 65535 : (1u << tb) - 1;
  // Samples never cross a byte border: of 3-bit samples two fit in a byte and its lowest two bits
  // stay unused.
  const unsigned sPerByte = sb <= 8 ? 8 / sb : 1, tPerByte = tb <= 8 ? 8 / tb : 1;
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    unsigned v;
    if (sb == 16) {
      v = Load16(s + 2 * static_cast<size_t>(pos));
      if (swap) v = Swap16(static_cast<uint16_t>(v));
    } else {
      // For 4 bits the shift is 4 at even positions and 0 at odd ones, so the first pixel is in
      // the high half.
      const unsigned shift = 8 - sb * (pos % sPerByte + 1);
      v = (s[pos / sPerByte] >> shift) & sMax;
    }
    ++pos;
    // Stretches the range so that the largest value stays the largest: 5 of 15 becomes 85 of 255.
    // CreateColorPalette spreads its entries by the same rule, so indices and palette agree.
    unsigned out = MulDivWord(v, tMax, sMax);
    if (tb == 16) {
      Store16(t + 2 * static_cast<size_t>(i), swap ? Swap16(static_cast<uint16_t>(out)) : static_cast<uint16_t>(out));
    } else {
      // The target place follows i and not pos, so masked-out pixels keep their gap.
      const unsigned shift = 8 - tb * (i % tPerByte + 1);
      uint8_t& b = t[i / tPerByte];
      // Clears and sets only this pixel's bits; the neighbours in the byte, masked ones included,
      // keep their value.
      b = static_cast<uint8_t>((b & ~(tMax << shift)) | (out << shift));
    }
  }
}

void TColorManager::ConvertGray(const uint8_t* s, uint8_t* t, uint32_t count, uint8_t mask) const {
  const int step = FSourceScheme == csGrayAlpha ? 2 : 1;
  const int sBytes = FSourceBPS > 8 ? 2 : 1, tBytes = FTargetBPS > 8 ? 2 : 1;
  const bool swap = SourceFlags & cfSwapBytes;
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    // For gray with alpha the step of 2 passes over the alpha sample.
    const uint8_t* p = s + static_cast<size_t>(pos++) * step * sBytes;
    unsigned v = sBytes == 1 ? *p : Load16(p);
    if (sBytes == 2 && swap) v = Swap16(static_cast<uint16_t>(v));
    // 257 repeats the byte in both halves: 0xAB becomes 0xABAB, and 255 becomes exactly 65535.
    if (sBytes == 1 && tBytes == 2) v *= 257;
    if (sBytes == 2 && tBytes == 1) v = MulDivWord(v, 255, 65535);
    Put(t, i, 1, 0, tBytes, v);
  }
}

void TColorManager::ConvertRGB(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const {
  const bool sAlpha = SourceFlags & cfAlpha, tAlpha = TargetFlags & cfAlpha;
  const int sBytes = FSourceBPS > 8 ? 2 : 1, tBytes = FTargetBPS > 8 ? 2 : 1;
  const bool swap = SourceFlags & cfSwapBytes, gamma = TargetFlags & cfApplyGamma;
  // Several pointers mean one plane a sample; a single pointer means pixels of 3 or 4 samples,
  // according to the source's alpha.
  const TSampleSource src(source, n, sAlpha ? 4 : 3, sBytes);
  const int tStep = tAlpha ? 4 : 3;
  // Red, green, blue: their places in a source and a target pixel.
  const bool sRGB = RGBOrder(FSourceScheme);
  // Colours are handled as red, green, blue throughout. In a blue-first pixel red lies at place 2,
  // so only these two tables know the order.
  const int sIdx[3] = {sRGB ? 0 : 2, 1, sRGB ? 2 : 0};
  const int tIdx[3] = {FTargetRGBOrder ? 0 : 2, 1, FTargetRGBOrder ? 2 : 0};
  const auto& table = FGammaTable;
  // The gamma table has 256 entries, so it is applied to 8-bit values: before widening, or after
  // narrowing. From 16 to 16 bits no gamma is applied.
  const auto colour = [&](unsigned v) -> unsigned {
    if (sBytes == 1) {
      if (gamma) v = table[v];
      if (tBytes == 2) {
        v *= 257;
        if (swap) v = Swap16(static_cast<uint16_t>(v));
      }
      return v;
    }
    if (swap) v = Swap16(static_cast<uint16_t>(v));
    if (tBytes == 2) return v;
    v = MulDivWord(v, 255, 65535);
    return gamma ? table[v] : v;
  };
  // Takes the same steps between depths as the colours but never the gamma table, since opacity is
  // no brightness.
  const auto alpha = [&](unsigned v) -> unsigned {
    if (sBytes == 1) {
      if (tBytes == 1) return v;
      v *= 257;
      return swap ? Swap16(static_cast<uint16_t>(v)) : v;
    }
    if (swap) v = Swap16(static_cast<uint16_t>(v));
    return tBytes == 2 ? v : MulDivWord(v, 255, 65535);
  };
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    for (int c = 0; c < 3; ++c) Put(t, i, tStep, tIdx[c], tBytes, colour(src.Get(pos, sIdx[c])));
    // A target alpha without a source alpha is not written: its sample keeps what the caller's
    // buffer held.
    if (sAlpha && tAlpha) Put(t, i, tStep, 3, tBytes, alpha(src.Get(pos, 3)));
    ++pos;
  }
}

void TColorManager::ConvertCMYK(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const {
  const int sBytes = FSourceBPS > 8 ? 2 : 1, tBytes = FTargetBPS > 8 ? 2 : 1;
  // Exactly four pointers are read as planes; with any other number the first one is taken as
  // interleaved.
  const TSampleSource src(source, n == 4 ? 4 : 1, 4, sBytes);
  const int tStep = (TargetFlags & cfAlpha) ? 4 : 3;
  const int tIdx[3] = {FTargetRGBOrder ? 0 : 2, 1, FTargetRGBOrder ? 2 : 0};
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    const unsigned k = src.Get(pos, 3);
    for (int c = 0; c < 3; ++c) {
      const unsigned s = src.Get(pos, c);
      unsigned out;
      if (sBytes == 1) {
        // 255 - s - k + s * k / 255 equals (255 - s) * (255 - k) / 255. Ink 51 with black 50 gives
        // 255 - 51 - 50 + 10 = 164.
        out = ClampToByte(255 - static_cast<int>(s) - static_cast<int>(k) + MulDivWord(s, k, 255));
        if (tBytes == 2) out *= 257;
      } else if (tBytes == 1) {
        // The combined ink is computed and limited at 16 bits, and only then scaled down and
        // inverted, which keeps the precision until the last step.
        int64_t v = int64_t{s} + k - MulDivWord(s, k, 65535);
        v = v < 0 ? 0 : v > 65535 ? 65535 : v;
        out = ClampToByte(255 - MulDivWord(static_cast<uint32_t>(v), 255, 65535));
      } else {
        // 64-bit signed arithmetic lets the intermediate go below zero before it is clamped.
        const int64_t v = int64_t{65535} - s - k + MulDivWord(s, k, 65535);
        out = static_cast<unsigned>(v < 0 ? 0 : v > 65535 ? 65535 : v);
      }
      Put(t, i, tStep, tIdx[c], tBytes, out);
    }
    ++pos;
  }
}

void TColorManager::ConvertCIELab(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const {
  const int sBytes = FSourceBPS > 8 ? 2 : 1, tBytes = FTargetBPS > 8 ? 2 : 1;
  const TSampleSource src(source, n >= 3 ? 3 : 1, 3, sBytes);
  const int tStep = (TargetFlags & cfAlpha) ? 4 : 3;
  const int tIdx[3] = {FTargetRGBOrder ? 0 : 2, 1, FTargetRGBOrder ? 2 : 0};
  const bool byteRange = SourceFlags & cfLabByteRange, offset = SourceFlags & cfLabChromaOffset;
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    long double L = src.Get(pos, 0);
    // The formulas expect lightness from 0 to 100; a source using the full byte range has 255 for
    // 100.
    if (byteRange) L /= 2.55L;
    const unsigned as = src.Get(pos, 1), bs = src.Get(pos, 2);
    ++pos;
    // With the offset 128 is neutral and 0 means -128. Without it the byte is a signed number, so
    // 0xFF means -1.
    const long double a = offset ? static_cast<long double>(static_cast<int>(as) - 128)
                                 : static_cast<long double>(static_cast<int8_t>(as & 0xFF));
    const long double b = offset ? static_cast<long double>(static_cast<int>(bs) - 128)
                                 : static_cast<long double>(static_cast<int8_t>(bs & 0xFF));
    long double X, Y, Z;
    // Near black the cube law gives way to a straight line. Both give about 0.008856 at this
    // limit, so there is no visible jump.
    if (L < 7.9996L) {
      Y = L / 903.3L;
      X = Y + a / 3893.5L;
      Z = Y - b / 1557.4L;
    } else {
      const long double f = (L + 16) / 116;
      X = std::pow(f + a / 500, 3.0L);
      Y = f * f * f;
      Z = std::pow(f - b / 200, 3.0L);
    }
    // Linear mix of X, Y and Z scaled to 0..255. L 100 with a and b 0 makes all three 1, and the
    // rows sum to 0.999, 1 and 1: white.
    const long double rgb[3] = {255 * (2.998L * X - 1.458L * Y - 0.541L * Z),
                                255 * (-0.952L * X + 1.893L * Y + 0.059L * Z),
                                255 * (0.099L * X - 0.198L * Y + 1.099L * Z)};
    for (int c = 0; c < 3; ++c) {
      const long double r = std::nearbyint(rgb[c]);
      // Limited before the cast, because converting a negative or too large floating value to
      // unsigned is undefined.
      unsigned v = r < 0 ? 0 : r > 255 ? 255 : static_cast<unsigned>(r);
      if (tBytes == 2 && sBytes == 1) v *= 257;
      Put(t, i, tStep, tIdx[c], tBytes, v);
    }
  }
}

void TColorManager::ConvertYCbCr(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const {
  const int sBytes = FSourceBPS > 8 ? 2 : 1, tBytes = FTargetBPS > 8 ? 2 : 1;
  const TSampleSource src(source, n >= 3 ? 3 : 1, 3, sBytes);
  const int tStep = (TargetFlags & cfAlpha) ? 4 : 3;
  const int tIdx[3] = {FTargetRGBOrder ? 0 : 2, 1, FTargetRGBOrder ? 2 : 0};
  TMaskWalker m(mask);
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m.Next()) continue;
    unsigned y = src.Get(pos, 0), cb = src.Get(pos, 1), cr = src.Get(pos, 2);
    ++pos;
    unsigned out[3];  // red, green, blue
    if (sBytes == 2 && tBytes == 2) {
      // With 16 bits on both sides the result comes straight from constants, not from the tables.
      // The chroma centres 40092 and 35209 are 156 and 137 times 257.
      const float yy = 1.3584f * static_cast<float>(y), cbb = static_cast<float>(static_cast<int>(cb) - 40092),
                  crr = static_cast<float>(static_cast<int>(cr) - 35209);
      const float v[3] = {yy + 1.8215f * crr, yy - 0.4302726f * cbb - 0.9271435f * crr, yy + 2.2179f * cbb};
      for (int c = 0; c < 3; ++c) {
        const float r = std::nearbyint(v[c]);
        out[c] = r < 0 ? 0 : r > 65535 ? 65535 : static_cast<unsigned>(r);
      }
    } else {
      // The lookup tables have 256 entries, so 16-bit samples are scaled to 0..255 before they
      // serve as an index.
      if (sBytes == 2) y = MulDivWord(y, 255, 65535), cb = MulDivWord(cb, 255, 65535), cr = MulDivWord(cr, 255, 65535);
      const int Y = static_cast<int>(y);
      // Luma 100 with Cr 228 gives red 100 + 140 = 240 for the weight 0.299. Sums outside 0..255
      // are clamped, as strong chroma can exceed the range.
      out[0] = ClampToByte(Y + FCrToRed[cr]);
      out[1] = ClampToByte(Y + FCbToGreen[cb] + FCrToGreen[cr]);
      out[2] = ClampToByte(Y + FCbToBlue[cb]);
      if (tBytes == 2)
        for (unsigned& o : out) o *= 257;
    }
    for (int c = 0; c < 3; ++c) Put(t, i, tStep, tIdx[c], tBytes, out[c]);
  }
}

uint8_t TColorManager::Palette16(uint16_t v) const {
  // The swap has to come before the scaling, which needs the true value; the gamma table then
  // takes the resulting byte.
  if (SourceFlags & cfSwapBytes) v = Swap16(v);
  const uint8_t b = static_cast<uint8_t>(MulDivWord(v, 255, 65535));
  return (TargetFlags & cfApplyGamma) ? FGammaTable[b] : b;
}

TPalette TColorManager::CreateColorPalette(std::initializer_list<const void*> data, TPaletteDataFormat format,
                                           unsigned colorCount, bool blueFirst) {
  const unsigned count = colorCount > 256 ? 256 : colorCount;
  const auto* p = data.begin();
  const size_t n = data.size();
  const bool planar = format == pdPlanar8Triple || format == pdPlanar8Quad || format == pdPlanar16Triple ||
                      format == pdPlanar16Quad;
  // Planar data need a pointer for each of red, green and blue; a fourth one is accepted but not
  // read.
  if (n == 0 || (planar && n < 3)) Error(gs::NoConversion);
  // Relies on the order of the enumeration: the 16-bit formats must stand from
  // pdInterleaved16Triple onwards.
  const bool wide = format >= pdInterleaved16Triple;
  const bool gamma = TargetFlags & cfApplyGamma;
  const int step = (format == pdInterleaved8Quad || format == pdInterleaved16Quad) ? 4 : 3;
  TPalette entries(count);
  for (unsigned i = 0; i < count; ++i) {
    unsigned rgb[3];  // red, green, blue
    for (int c = 0; c < 3; ++c) {
      size_t index;
      const uint8_t* base;
      if (planar) {
        base = static_cast<const uint8_t*>(p[c]);
        index = i;
      } else {
        base = static_cast<const uint8_t*>(p[0]);
        // 8-bit entries read blue first when blueFirst; 16-bit ones the other way round.
        const bool reversed = wide ? !blueFirst : blueFirst;
        // In triples, red of entry 2 is at index 2 * 3 + 0 = 6, or at 8 when reversed. A fourth
        // sample is stepped over.
        index = static_cast<size_t>(i) * step + (reversed ? 2 - c : c);
      }
      if (wide) {
        rgb[c] = Palette16(Load16(base + 2 * index));
      } else {
        const uint8_t v = base[index];
        rgb[c] = gamma ? FGammaTable[v] : v;
      }
    }
    // The quad takes blue first, so the array is passed in reverse.
    entries[i] = TRGBQuad{static_cast<uint8_t>(rgb[2]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[0]), 0};
  }
  // Depth adaptation; an entry that the data do not hold is black.
  const unsigned maxIn = FSourceBPS >= 16 ? 65535 : (1u << FSourceBPS) - 1;
  const unsigned maxOut = FTargetBPS >= 16 ? 65535 : (1u << FTargetBPS) - 1;
  if (FTargetBPS <= 8 && maxIn != maxOut) {
    TPalette adapted(maxOut + 1);
    for (unsigned i = 0; i <= maxOut; ++i) {
      // Maps each target index back to a source entry. From 4 to 8 bits index 17 takes entry 1;
      // from 8 to 4 bits index 1 takes entry 17.
      const unsigned j = MulDivWord(i, maxIn, maxOut);
      adapted[i] = j < entries.size() ? entries[j] : TRGBQuad{};
    }
    return adapted;
  }
  return entries;
}

TPalette TColorManager::CreateGrayscalePalette(bool minimumIsWhite) const {
  unsigned bits = static_cast<unsigned>(FTargetBPS) * FTargetSPP;
  if (bits > 8) bits = 8;
  const unsigned count = 1u << bits;
  // Spreads the levels over 0..255: the step is 255, 85, 17 or 1 for 1, 2, 4 or 8 bits, so the
  // last entry is 255. At least one bit is guaranteed by the setters, so count - 1 is not 0.
  const unsigned step = 255 / (count - 1);
  const bool gamma = TargetFlags & cfApplyGamma;
  TPalette entries(count);
  for (unsigned i = 0; i < count; ++i) {
    uint8_t v = static_cast<uint8_t>(i * step);
    if (gamma) v = FGammaTable[v];
    // For minimum-is-white the order is reversed, so index 0 receives the brightest level and the
    // last index black.
    entries[minimumIsWhite ? count - 1 - i : i] = TRGBQuad{v, v, v, 0};
  }
  return entries;
}
