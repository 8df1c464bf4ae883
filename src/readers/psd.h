#pragma once
// TPSDGraphic: the merged image of a Photoshop file (raw or PackBits) in
// bitmap, gray, duotone, indexed, RGB(A), multichannel, CMYK and Lab modes
// at 8 and 16 bits (bitmap mode: 1 bit). Layers, resources and masks are
// skipped.
#include "readers/graphickit.h"

class TPSDGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPSDGraphic";
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  uint16_t FMode = 0;
};
