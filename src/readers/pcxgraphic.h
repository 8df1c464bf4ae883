#pragma once
// TPCXGraphic: ZSoft Paintbrush images and Word screen captures: 1, 2, 4 and
// 8 bits in one plane, 4 planes of 1 bit and 3 planes of 8 bits, run-length
// coded or not, with the header's 16 colours or the 256-colour trailer.
#include "readers/graphickit.h"

class TPCXGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPCXGraphic";

  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
