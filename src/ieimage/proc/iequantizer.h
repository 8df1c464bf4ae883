#pragma once
// TIEQuantizer: a palette of at most N colours for one bitmap, and the palette
// index of any colour. An image with no more than N colours keeps exactly its
// colours, a gray image gets a gray ramp, an ie8p image its own palette, and
// any other ie24RGB image a median-cut or NeuQuant palette.
#include <cstdint>
#include <memory>
#include <vector>

#include "ieimage/core/ieutils.h"

class TIEBitmap;
class TIENeuQuant;
class TIEMedianCut;

// Process-wide settings. Method: -1 automatic (median cut below 128 colours,
// NeuQuant from 128 up), 0 NeuQuant, 1 median cut, any other value NeuQuant.
// Sampling: the NeuQuant quality, -1 automatic or 0..100.
extern int IEQuantizerMethod;
extern int IEQuantizerSampling;

class TIEQuantizer {
public:
  // Fills palette[0..N-1] (entries beyond the colours found are left as they
  // were). The bitmap must stay unchanged while the quantizer is used.
  TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int N);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index for a colour: always a valid index 0..N-1 (a colour not
  // in an exact or own palette gets its nearest entry).
  int RGBIndex(TRGB color);
  // The bitmap counted as gray (the ramp palette).
  bool GetGray() const { return FGray; }
  // 0 NeuQuant, 1 median cut, -1 no quantizer state (exact, gray, own palette).
  int GetMethod() const { return FMethod; }
  // Colours written to the palette.
  int GetPaletteCount() const { return FPaletteCount; }

private:
  int ExactIndex(TRGB color);
  int CachedNeuQuantIndex(TRGB color);

  int FColorCount;
  bool FGray = false;
  bool FOwnPalette = false;
  int FMethod = -1;
  int FPaletteCount = 0;
  std::unique_ptr<TIENeuQuant> FNeuQuant;
  std::unique_ptr<TIEMedianCut> FMedianCut;
  // The colours written (the exact list in order of first appearance, or the
  // image's own palette), for lookups and nearest entries.
  std::vector<TRGB> FPalette;
  // With an exact list: an open-addressing table (colour + 1, index).
  std::vector<uint32_t> FExactKeys;
  std::vector<int32_t> FExactIndex;
  // Direct-mapped cache of NeuQuant answers (colour + 1, index).
  std::vector<uint32_t> FCacheKeys;
  std::vector<int32_t> FCacheIndex;
};
