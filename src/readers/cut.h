#pragma once
// Dr. Halo CUT images (palette in a ".pal" file beside the image, a regular
// file of which the first four blocks are read; gray ramp without one) and Autodesk PIC/CEL images: 8-bit palette images, top row
// first, low byte first.
#include <string>

#include "readers/graphickit.h"

class TCUTGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TCUTGraphic";
  // The palette file is the file name with the extension ".pal".
  void LoadFromFile(const std::string& fileName) override;
  bool CanLoadStream(TStream&) const override { return false; }
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  TPalette LoadPalette() const;
  std::string FPaletteFile;
};

class TAutodeskGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TAutodeskGraphic";
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;
};
