// Drives the TIFF LZW decoder over arbitrary strips, then checks that the
// encoder's output for the same bytes decodes back to them.
// Input: 2 bytes row length, 1 byte fill order, then the strip.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ieimage/codecs/tiff/tifflzw.h"

namespace {

void DecodeAll(const uint8_t* strip, int64_t size, int64_t rowLen, int fillOrder, int64_t rows,
               std::vector<uint8_t>* out) {
  TIFFLZWDecoderState* state = nullptr;
  for (int64_t r = 0; r < rows; ++r) {
    const uint8_t* row = TIFFLZWDecompress(strip, size, rowLen, state, fillOrder);
    if (!row) break;
    if (out) out->insert(out->end(), row, row + rowLen);
    else {
      volatile uint8_t sink = 0;
      for (int64_t i = 0; i < rowLen; ++i) sink = sink + row[i];  // every byte must be readable
    }
  }
  if (state) TIFFLZWDecompress(nullptr, 0, 0, state, fillOrder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t rowLen = 1 + (data[0] | data[1] << 8) % 2048;
  const int fillOrder = data[2] & 1 ? 2 : 1;
  const uint8_t* strip = data + 3;
  const int64_t stripSize = int64_t(size - 3);
  DecodeAll(strip, stripSize, rowLen, fillOrder, 1 + (1 << 16) / rowLen, nullptr);

  // Round trip of the same bytes as rows.
  const int64_t rows = stripSize / rowLen;
  if (rows == 0) return 0;
  TMemoryStream encoded;
  TIFFLZWEncoderState* enc = nullptr;
  bool abortFlag = false;
  for (int64_t r = 0; r < rows; ++r) TIFFLZWCompress(strip + r * rowLen, rowLen, encoded, enc, abortFlag);
  TIFFLZWCompress(nullptr, 0, encoded, enc, abortFlag);
  std::vector<uint8_t> decoded;
  DecodeAll(encoded.Bytes().data(), int64_t(encoded.Bytes().size()), rowLen, 1, rows, &decoded);
  if (abortFlag || decoded.size() != size_t(rows * rowLen) || std::memcmp(decoded.data(), strip, decoded.size()))
    __builtin_trap();
  return 0;
}
