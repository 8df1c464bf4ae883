#pragma once
// One-dimensional CCITT fax decoders of bilevel TIFF strips: Group 3 with
// end-of-line codes (TIFF compression 3) and modified Huffman without them
// (compression 2, and 32771 with rows on 16-bit boundaries). They walk code
// trees built from the T.4 tables one bit at a time. Output: one bit per
// pixel, most significant first, 1 black, each row from a byte boundary.
#include <cstdint>
#include <vector>

#include "readers/decoders.h"

class TCCITTDecoder : public TDecoder {
public:
  // options: the T4Options tag (no step depends on it); swapBits: the bytes
  // are filled from their least significant bit (FillOrder 2).
  TCCITTDecoder(int32_t options, bool swapBits, bool wordAligned, uint32_t width);
  virtual ~TCCITTDecoder() = default;

  // Decodes one strip of packedSize bytes into unpackedSize destination bytes
  // (cleared to white first); source and dest end past what was read and
  // written. Never reads or writes outside the two buffers.

  struct TState {
    int32_t Next[2] = {0, 0};  // 0: no transition
    int32_t Run = 0;           // run of the code that ends here; -1 end of line, -2 invalid
  };

protected:
  void Start(const uint8_t* source, int64_t packedSize, uint8_t* dest, int64_t unpackedSize);
  // Source and dest past what was read and written.
  void Finish(const uint8_t*& source, uint8_t*& dest, int64_t packedSize) const;
  bool BitsRemain() const { return FBitsLeft > 0 || FPackedSize > 0; }
  bool ReadBit();
  // A run of the colour: make-up codes add up until a terminating code;
  // -1 end of line, another negative value an invalid code.
  int32_t FindCode(bool white);
  // Fills r pixels of the colour (clipped to the row); true when the row is complete.
  bool FillRun(int32_t r, bool white);
  // Steps to the next row's first byte.
  void EndRow();
  bool TargetFull() const { return FTarget >= FTargetEnd; }

  int32_t FOptions;
  bool FSwapBits, FWordAligned;
  uint32_t FWidth;
  std::vector<TState> FWhiteStates, FBlackStates;
  uint8_t FBitsLeft = 0, FMask = 0, FBits = 0;
  int64_t FPackedSize = 0, FPackedStart = 0;
  int64_t FRestWidth = 0;
  const uint8_t* FSource = nullptr;
  std::vector<uint8_t> FSwapped;  // the strip with its bits reversed (FillOrder 2)
  uint8_t* FTarget = nullptr;
  uint8_t* FTargetEnd = nullptr;
  uint8_t FFreeTargetBits = 8;
};

class TCCITTFax3Decoder : public TCCITTDecoder {
public:
  using TCCITTDecoder::TCCITTDecoder;
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};

class TCCITTMHDecoder : public TCCITTDecoder {
public:
  using TCCITTDecoder::TCCITTDecoder;
  void Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) override;
};
