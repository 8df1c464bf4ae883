#pragma once
// TTIFFGraphic: the first image of a TIFF file organised in strips, read
// with our own walk of the file structure (every offset and count checked
// against the file, the directory chain bounded and free of cycles). Strips
// may be uncompressed, PackBits, deflate, JPEG, ThunderScan or one of the
// one-dimensional fax codings; horizontal differencing is undone per sample
// at 8 and 16 bits; separate planes are interleaved; subsampled YCbCr is
// upsampled. LZW, two-dimensional fax and old-style JPEG are refused with
// the compression message, tiled images with a message of their own.
//
// TEPSGraphic: the TIFF preview inside an EPS file with a binary header.
#include <vector>

#include "readers/graphickit.h"

class TTIFFGraphic : public TGraphicKitGraphic {
public:
  static constexpr const char* ClassName = "TTIFFGraphic";

  bool CanLoadStream(TStream& stream) const override;
  // Reads the header at the stream's position (which becomes FStreamStart)
  // and directory imageIndex; false when it is not a TIFF image we can name.
  bool ReadImageProperties(TStream& stream, uint32_t imageIndex) override;
  void LoadFromStream(TStream& stream) override;
  // A TIFF picture writes nothing.
  void SaveToStream(TStream& stream) override {}

protected:
  // Loads the TIFF data that start at the stream's position.
  void LoadTIFF(TStream& stream, const char* formatName);

private:
  struct TEntry {
    uint16_t Tag = 0, Type = 0;
    uint32_t Count = 0;
    uint8_t Field[4] = {};  // as stored in the file
  };
  struct TLayout;

  bool BigEndian() const { return (FProperties.Flags & ifBigEndian) != 0; }
  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;
  bool ReadDirectory(TStream& stream, uint32_t offset);
  const TEntry* FindTag(uint16_t tag) const;
  uint32_t GetValue(uint16_t tag, uint32_t defaultValue) const;
  double GetFloatValue(TStream& stream, uint16_t tag, double defaultValue) const;
  // The tag's values (empty when absent); raises when they lie outside the file.
  std::vector<double> GetValues(TStream& stream, uint16_t tag) const;
  TCardinalArray GetCardinalList(TStream& stream, uint16_t tag) const;
  TByteArray GetByteList(TStream& stream, uint16_t tag) const;
  TFloatArray GetFloatList(TStream& stream, uint16_t tag) const;
  void SetupColors(TStream& stream, const TLayout& layout);

  std::vector<TEntry> FEntries;
  TFloatArray FYCbCrCoefficients;
  uint32_t FYCbCrPositioning = 1;
};

class TEPSGraphic : public TTIFFGraphic {
public:
  static constexpr const char* ClassName = "TEPSGraphic";

  bool CanLoadStream(TStream& stream) const override;
  void LoadFromStream(TStream& stream) override;
};
