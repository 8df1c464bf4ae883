#pragma once
// TJPEGImage: a JPEG stream as a picture. It keeps the compressed bytes
// (shared between copies) and a decoded plain bitmap, encodes a bitmap given
// to it, and decodes on demand to 24 bits (blue, green, red) or, with
// GrayOutput, to 8-bit gray. The JNG writer uses it to make the colour data.
#include <cstdint>
#include <memory>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"

// Failures of the JPEG library: "JPEG error #%d" with its message code.
MORVANE_EXCEPTION(EJPEG, EInvalidGraphic);

// The compressed stream and what its header says; shared by copies.
struct TJPEGData {
  std::vector<uint8_t> Data;
  int32_t Width = 0, Height = 0;
  bool Grayscale = false;  // the stream holds one component
};

class TJPEGImage {
public:
  TJPEGImage();

  // Settings (defaults as the module's).
  bool BlockSmoothing = true;
  bool GrayOutput = false;
  int32_t EncodeQuality = 90;  // 1 to 100
  bool WriteProgressive = false;
  bool FastDecode = false;
  int32_t ScaleShift = 0;  // decode at 1/1, 1/2, 1/4 or 1/8 (0 to 3)
  bool ProgressiveDisplay = false;  // the stream has several scans (set by LoadFromStream)

  // From another image: shares its data and copies its decoded bitmap.
  void Assign(const TJPEGImage& source);
  // From a plain bitmap: new empty data, the bitmap becomes the one to encode.
  void Assign(const TBitmap& source);
  // Into a plain bitmap: the decoded bitmap.
  void AssignTo(TBitmap& dest);

  // Encodes the current bitmap into new data (quality EncodeQuality, baseline
  // tables, RGB input). An empty bitmap gives empty data. Raises EJPEG.
  void EncodeBitmap();
  // The decoded bitmap, decoding the data first when there is none.
  TBitmap& DecodedBitmap();

  // The bytes from the stream's position to its end become the data; the
  // header gives size, gray flag and ProgressiveDisplay.
  void LoadFromStream(TStream& stream);
  // Encodes first when there is no data, then writes the compressed bytes.
  void SaveToStream(TStream& stream);

  const std::vector<uint8_t>& CompressedData() const { return FData->Data; }
  bool SharesDataWith(const TJPEGImage& other) const { return FData == other.FData; }
  bool GetEmpty() const;
  int GetWidth();
  int GetHeight();
  // A JPEG picture's size follows its data: both raise EInvalidGraphicOperation.
  void SetWidth(int width);
  void SetHeight(int height);

private:
  void NewData();
  void ReadHeader();
  std::shared_ptr<TJPEGData> FData;
  std::unique_ptr<TBitmap> FBitmap;
  int FScaledWidth = -1, FScaledHeight = -1;  // size at ScaleShift, once calculated
};
