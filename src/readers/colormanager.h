#pragma once
// TColorManager: turns one row of decoded image samples into one row of a
// plain bitmap. A reader describes the file's samples (scheme, bits per
// sample, samples per pixel, byte order and a few flags) and the bitmap it
// wants; the manager picks one row converter for that pair and applies it row
// by row. It also builds palettes (from file data or as a gray ramp) and the
// gamma table.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/exception.h"

MORVANE_EXCEPTION(EColorConversionError, Exception);

enum TColorScheme : uint8_t {
  csUnknown = 0,
  csIndexed = 1,
  csGray = 2,
  csGrayAlpha = 3,
  csRGB = 4,
  csRGBA = 5,
  csBGR = 6,
  csBGRA = 7,
  csCMY = 8,
  csCMYK = 9,
  csCIELab = 10,
  csYCbCr = 11,
  csPhotoYCC = 12,
};

// TConversionFlags: a set of these bits.
enum : uint8_t {
  cfAlpha = 1 << 0,            // the side carries an alpha sample
  cfApplyGamma = 1 << 1,       // target: 8-bit results pass through the gamma table
  cfSwapBytes = 1 << 2,        // source: 16-bit samples are stored high byte first
  cfLabByteRange = 1 << 3,     // source: L* stored as 0..255
  cfLabChromaOffset = 1 << 4,  // source: a* and b* stored with an offset of 128
};
using TConversionFlags = uint8_t;

enum TPaletteDataFormat : uint8_t {
  pdInterleaved8Triple,
  pdInterleaved8Quad,
  pdPlanar8Triple,
  pdPlanar8Quad,
  pdInterleaved16Triple,
  pdInterleaved16Quad,
  pdPlanar16Triple,
  pdPlanar16Quad,
};

using TPalette = std::vector<TRGBQuad>;

// Below 0 gives 0, above 255 gives 255.
inline uint8_t ClampToByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// a * b / c on 16-bit values, truncated to 16 bits (c = 0 gives 0).
inline uint16_t MulDivWord(uint32_t a, uint32_t b, uint32_t c) {
  return c == 0 ? 0 : static_cast<uint16_t>((uint64_t{a & 0xFFFF} * (b & 0xFFFF)) / (c & 0xFFFF));
}

class TColorManager {
public:
  TColorManager();

  uint8_t SourceBitsPerSample() const { return FSourceBPS; }
  uint8_t TargetBitsPerSample() const { return FTargetBPS; }
  uint8_t SourceSamplesPerPixel() const { return FSourceSPP; }
  uint8_t TargetSamplesPerPixel() const { return FTargetSPP; }
  TColorScheme SourceColorScheme() const { return FSourceScheme; }
  TColorScheme TargetColorScheme() const { return FTargetScheme; }
  // 1..16 (else EColorConversionError, the old value kept).
  void SourceBitsPerSample(unsigned bits);
  void TargetBitsPerSample(unsigned bits);
  // 1..4 (else EColorConversionError).
  void SourceSamplesPerPixel(unsigned samples);
  void TargetSamplesPerPixel(unsigned samples);
  void SourceColorScheme(TColorScheme scheme);
  void TargetColorScheme(TColorScheme scheme);
  // Plain fields: writing them does not ask for a new preparation.
  TConversionFlags SourceFlags = 0;
  TConversionFlags TargetFlags = 0;

  float MainGamma() const { return FMainGamma; }
  float DisplayGamma() const { return FDisplayGamma; }
  // Values not above 0 become 1.0 (main) and 2.2 (display); rebuilds the
  // gamma table for the current bit depths.
  void SetGamma(float mainGamma, float displayGamma = 2.2f);
  const std::array<uint8_t, 256>& GammaTable() const { return FGammaTable; }
  // Luma weights (the first one to three values are taken) and subsampling
  // (1, 2 or 4; vertical not above horizontal).
  void SetYCbCrParameters(std::initializer_list<float> values, uint8_t hSubsampling, uint8_t vSubsampling);
  void SetYCbCrParameters(const std::vector<float>& values, uint8_t hSubsampling, uint8_t vSubsampling);
  uint8_t HorizontalSubsampling() const { return FHSubsampling; }
  uint8_t VerticalSubsampling() const { return FVSubsampling; }

  // The bitmap pixel format of the source side (index 0) or the target side.
  TPixelFormat GetPixelFormat(int index) const;

  // Converts count pixels: one source pointer for interleaved samples, more
  // for one plane per sample in the scheme's order (alpha last). Pixels whose
  // bit of mask (128 first, rotating right) is clear are skipped: the source
  // stays, the target pixel keeps its contents.
  void ConvertRow(std::initializer_list<const void*> source, void* target, uint32_t count, uint8_t mask = 0xFF);
  void ConvertRow(const void* const* source, int sourceCount, void* target, uint32_t count, uint8_t mask = 0xFF);

  // A palette from file data: colorCount entries (at most 256) read from
  // data (one pointer for interleaved forms, three planes for the planar
  // forms), then adapted to the target depth (entries missing are black).
  TPalette CreateColorPalette(std::initializer_list<const void*> data, TPaletteDataFormat format, unsigned colorCount,
                              bool blueFirst);
  // A gray ramp for the target depth (entry 0 white with minimumIsWhite).
  TPalette CreateGrayscalePalette(bool minimumIsWhite) const;

  [[noreturn]] static void Error(const char* message);

private:
  enum class TConverter : uint8_t {
    None, Indexed8, IndexedSource16, IndexedTarget16, IndexedBoth16, Gray, RGBFamily, CMYK, CIELab, YCbCr
  };
  void SetChecked(uint8_t& field, unsigned value, unsigned max, const char* message);
  void PrepareConversion();
  void BuildGammaTable();
  void CreateYCbCrLookup();
  void ConvertIndexed(const uint8_t* s, uint8_t* t, uint32_t count, uint8_t mask) const;
  void ConvertGray(const uint8_t* s, uint8_t* t, uint32_t count, uint8_t mask) const;
  void ConvertRGB(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const;
  void ConvertCMYK(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const;
  void ConvertCIELab(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const;
  void ConvertYCbCr(const void* const* source, int n, uint8_t* t, uint32_t count, uint8_t mask) const;
  uint8_t Palette16(uint16_t v) const;

  bool FChanged = true;
  uint8_t FSourceBPS = 8, FTargetBPS = 8, FSourceSPP = 3, FTargetSPP = 3;
  float FMainGamma = 1.0f, FDisplayGamma = 2.2f;
  std::array<uint8_t, 256> FGammaTable{};
  float FYCbCrCoefficients[3] = {0.299f, 0.587f, 0.114f};
  uint8_t FHSubsampling = 1, FVSubsampling = 1;
  std::vector<int32_t> FCrToRed, FCbToBlue, FCrToGreen, FCbToGreen;
  TColorScheme FSourceScheme = csRGB, FTargetScheme = csBGR;
  TConverter FConverter = TConverter::None;
  bool FTargetRGBOrder = false;  // target of the RGB family (else BGR family)
};
