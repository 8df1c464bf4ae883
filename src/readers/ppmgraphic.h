#pragma once
// TPPMGraphic: portable bitmaps, graymaps and pixmaps, text forms P1 to P3
// and binary forms P4 to P6. The header is read as the format defines it
// (numbers separated by white space and comments, on any lines); samples
// are scaled from the maximum value to 8 bits, two-byte samples (maximum
// value above 255) read high byte first.
#include "readers/graphickit.h"

class TPPMGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPPMGraphic";

  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  struct TReader;
  uint32_t FMaxValue = 255;
};
