#pragma once
// TTIFFJPEGDecoder: the JPEG-compressed strips of TIFF images (compression
// 7) through libjpeg, from memory. The JPEGTables stream is read once by
// DecodeInit; each strip is then its own JPEG stream that may lean on those
// tables. Every strip is checked against the image the reader found (size,
// component count, precision, sampling); three components come out as blue,
// green, red, one as gray, four as CMYK, whatever the file's colour space.
// A strip that ends early is completed with an end-of-image marker and a
// line in the log; library errors raise EInvalidGraphic "JPEG error #%d".
#include <memory>

#include "readers/decoders.h"
#include "readers/graphickit.h"

class TTIFFJPEGDecoder : public TDecoder {
public:
  // Keeps a reference to the reader's properties: RowCursor, LineBytes,
  // StripCursor and StripTotal are read at every Decode.
  explicit TTIFFJPEGDecoder(TImageProperties& properties);
  ~TTIFFJPEGDecoder() override;

  void DecodeInit() override;
  // One strip of packedSize bytes into unpackedSize bytes of whole rows of
  // LineBytes. Source and dest stay as they are.
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
  void DecodeEnd() override;

private:
  struct TState;
  void Release();
  TImageProperties& FProperties;
  std::unique_ptr<TState> FState;
  uint8_t FHSampling = 1, FVSampling = 1;
};
