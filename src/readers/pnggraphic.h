#pragma once
// TPNGGraphic: PNG images through its own chunk parser (every chunk read is
// CRC-checked), filter reversal and Adam7 de-interlacing, the compressed data
// through the deflate decoder. gAMA is applied to the pixels; bKGD fills
// what the data do not reach; a gray or RGB tRNS gives the transparent
// colour; alpha of gray images is dropped, that of RGBA kept in 32 bits.
#include "readers/graphickit.h"

class TPNGGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPNGGraphic";

  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

  // The colour that tRNS makes transparent (TColor, red lowest); -1 none.
  int64_t TransparentColor() const { return FTransparentColor; }
  // The background of bKGD (TColor), white without one.
  uint32_t BackgroundColor() const { return FBackgroundColor; }

private:
  struct TChunk;
  void SetupColorDepth(int colorType, int depth);
  int64_t FTransparentColor = -1;
  uint32_t FBackgroundColor = 0xFFFFFF;
  int FFilterBytes = 1;
};
