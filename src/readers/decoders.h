#pragma once
// The decompressors the graphic-class readers apply to packed image data:
// run-length decoders of Targa (which also encodes), PackBits, PCX, SGI,
// Dr. Halo CUT, Paint Shop Pro and RLA, the ThunderScan 4-bit decoder and
// deflate over zlib.
//
// Every Decode is bounded on both sides: packedSize is the number of bytes
// readable at source and unpackedSize the number of bytes writable at dest
// (whatever unit the format counts in). A packet or run that would cross
// either end is cut there; what was not written keeps its contents. On
// return source and dest point past what was read and written.
#include <zlib.h>

#include <cstdint>

#include "platform/exception.h"

MORVANE_EXCEPTION(EGraphicCompression, Exception);

class TDecoder {
public:
  virtual ~TDecoder() = default;
  virtual void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) = 0;
  virtual void DecodeEnd() {}
  virtual void DecodeInit() {}
  // Only the Targa decoder encodes; the others store nothing.
  virtual void Encode(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) { bytesStored = 0; }
  virtual void EncodeInit() {}
  virtual void EncodeEnd() {}
};

// Targa: a header byte h, count (h and 127) + 1; h >= 128 repeats one pixel.
class TTargaRLEDecoder : public TDecoder {
public:
  explicit TTargaRLEDecoder(uint32_t colorDepth) : FColorDepth(colorDepth) {}
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
  // count pixels of a row into packets at dest (room for 2 x the row's bytes).
  void Encode(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) override;

private:
  uint32_t FColorDepth;
};

class TPackbitsRLEDecoder : public TDecoder {
public:
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

class TPCXRLEDecoder : public TDecoder {
public:
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

// SGI rows: 8-bit or 16-bit (high byte first) packets, a zero count ends.
class TSGIRLEDecoder : public TDecoder {
public:
  explicit TSGIRLEDecoder(uint8_t sampleSize) : FSampleSize(sampleSize) {}
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;

private:
  uint8_t FSampleSize;
};

// Dr. Halo CUT: a 2-byte line length, packets, a zero byte ends the line;
// source is left past that zero.
class TCUTRLEDecoder : public TDecoder {
public:
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

class TPSPRLEDecoder : public TDecoder {
public:
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

class TRLADecoder : public TDecoder {
public:
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

// ThunderScan 4-bit: one unit of width pixels (two a byte, high nibble
// first) per row of (width + 1) / 2 bytes.
class TThunderDecoder : public TDecoder {
public:
  explicit TThunderDecoder(int32_t width) : FWidth(width) {}
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;

private:
  int32_t FWidth;
};

// Deflate (zlib-wrapped) data. With autoReset every Decode is its own zlib
// stream. Decode stops for good after the end of the stream or an error;
// Failed() tells an error apart, and DecodeEnd raises "LZ77 decompression
// error." when inflate failed.
class TLZ77Decoder : public TDecoder {
public:
  TLZ77Decoder(int flushMode, bool autoReset);
  ~TLZ77Decoder() override;
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
  void DecodeInit() override;
  void DecodeEnd() override;
  // The result of the last zlib call (Z_OK, Z_STREAM_END or an error).
  int LastResult() const { return FZLibResult; }
  bool Failed() const { return FZLibResult < 0 && FZLibResult != Z_BUF_ERROR; }
  bool StreamEnded() const { return FZLibResult == Z_STREAM_END; }

private:
  z_stream FStream{};
  bool FInitialised = false;
  int FFlushMode;
  bool FAutoReset;
  int FZLibResult = Z_OK;
};
