#pragma once
// Kodak Photo CD: TPCDDecoder adds the Huffman-coded residuals of the 4Base
// and 16Base layers to upsampled planes; TPCDGraphic reads one resolution of
// an image pack (Base/16 to 64Base) or the picture of an overview file.
#include <array>
#include <vector>

#include "readers/decoders.h"
#include "readers/graphickit.h"

class TPCDDecoder : public TDecoder {
public:
  explicit TPCDDecoder(TStream& stream) : FStream(stream) {}
  // The residuals come from the stream, not from a packed block: see DecodePlanes.
  void Decode(const uint8_t*&, uint8_t*&, int64_t, int64_t) override {}

  // Reads one residual section from the stream's position (sector by sector)
  // and adds it to the planes: luma rows are stride bytes apart, chroma rows
  // (of the half-height planes) too; a row holds layerWidth luma bytes or
  // layerWidth / 2 chroma bytes, the layer layerHeight luma rows. Decoding
  // stops at the marker of stopRow. tableCount is 1 (luma only) or 3. Rows
  // outside the layer and planes without a table are passed over.
  void DecodePlanes(const std::array<uint8_t*, 3>& planes, int64_t stride, int64_t layerWidth, int64_t layerHeight,
                    int stopRow, int tableCount);

private:
  TStream& FStream;
};

class TPCDGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPCDGraphic";
  // 0 Base/16 (192 x 128) ... 5 64Base (6144 x 4096); 4 by default.
  uint32_t PCDSize = 4;
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
