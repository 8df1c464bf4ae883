#pragma once
// TTargaGraphic: Truevision Targa images (types 1 to 3, and 9 to 11 run-length
// coded) read into a plain bitmap without colour conversion (the file's
// pixel layouts are the bitmap's), and written run-length coded.
#include "readers/graphickit.h"

class TTargaGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TTargaGraphic";

  bool CanLoadStream(TStream& stream) const override;
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;
  // WriteTarga with run-length coding.
  void SaveToStream(TStream& stream) override;
  // Types 9/10 (compressed) or 1/2: one byte per pixel with a 256-entry
  // colour map for 1, 4 and 8-bit bitmaps (the first two widened to 8 bits),
  // else the bitmap's 2, 3 or 4 bytes; rows top first. An empty bitmap writes
  // nothing.
  void WriteTarga(TStream& stream, bool compressed);

  // Replaces the bitmap (for writing).
  using TGraphicKitGraphic::Assign;
  void Assign(const TBitmap& bitmap);
};
