#pragma once
// TPSPGraphic: the first raster layer of a Paint Shop Pro image (versions 3
// and 4 on): image attributes, an optional palette, the layer's channels
// uncompressed, run-length coded or deflated.
#include "readers/graphickit.h"

class TPSPGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TPSPGraphic";
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  struct TBlockHeader {
    bool Valid = false;
    uint16_t Id = 0;
    int64_t DataStart = 0, End = 0;
  };
  TBlockHeader ReadBlockHeader(TStream& stream) const;
  // Searches the layer start block's sub-blocks for the first raster layer
  // and loads its channels into the planes; false when there is none.
  bool LoadFirstRasterLayer(TStream& stream, int64_t blockEnd, std::vector<std::vector<uint8_t>>& planes);
  void ReadChannel(TStream& stream, std::vector<std::vector<uint8_t>>& planes);
  int64_t FPlaneRowBytes = 0;
};
