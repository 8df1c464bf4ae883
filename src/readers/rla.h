#pragma once
// TRLAGraphic: Alias/Wavefront RLA and RPF images: a row offset table, each
// channel of a row run-length coded on its own, a matte channel as alpha.
#include "readers/graphickit.h"

class TRLAGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TRLAGraphic";
  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;

private:
  bool FXYZ = false;  // the last header named the "xyz" channel space
};

// The gamma text of an RLA header as a number, whatever the locale; 1.0 when
// the text is not a number.
float ParseRLAGamma(const char* text, size_t length);
