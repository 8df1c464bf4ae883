#pragma once
// TSGIGraphic: SGI images, uncompressed or run-length coded, 1 to 4 channels
// of 8 or 16 bits in separate planes, bottom row first, big-endian.
#include "ieimage/codecs/codeccommon.h"
#include "readers/graphickit.h"

class TSGIGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TSGIGraphic";
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  // File row r of channel k into plane (width samples).
  // Row r of channel k into plane, and how much of it the file held.
  TIECodecRowRead ReadRow(int64_t r, int k, uint8_t* plane, int64_t rowBytes);
  TCardinalArray FRowStart, FRowSize;
  int64_t FDataLeft = 0;
};
