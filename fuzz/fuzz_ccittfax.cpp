// Drives the fax row decoders over arbitrary data, then checks that every
// encoder's output for the decoded rows decodes back to them.
// Input: 2 bytes width, 1 byte scheme and fill order, 1 byte encoder, then the data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ieimage/codecs/ccittfax.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum Scheme { kMH, kG3_1D, kG3_2D, kG4 };

// Decodes up to maxRows rows (decoders' convention) while data is left.
std::vector<Bytes> DecodeRows(int scheme, bool fill, const uint8_t* data, int64_t len, int64_t width, int fillOrder,
                              size_t maxRows) {
  const size_t rowBytes = size_t((width + 7) / 8);
  std::vector<Bytes> rows;
  Bytes ref(rowBytes, 0xFF);
  int64_t pos = 0;
  while (rows.size() < maxRows && pos < 8 * len) {
    Bytes out(rowBytes);  // exact size: any write past the row is caught
    int64_t next;
    if (scheme == kMH)
      next = pos + 8 * DecodeFaxG3Row1D(out.data(), data + pos / 8, len - pos / 8, fillOrder, width);
    else if (scheme == kG3_1D)
      next = DecodeFaxRow1D(out.data(), data, len, fillOrder, pos, width);
    else
      next = DecodeFaxRow2D(out.data(), data, len, fill, fillOrder, pos, ref.data(), width);
    if (next > 8 * len || next < pos) __builtin_trap();
    if (next == pos) break;
    pos = next;
    rows.push_back(std::move(out));
  }
  return rows;
}

Bytes Encode(int scheme, const std::vector<Bytes>& rows, int64_t width, int fillOrder) {
  TMemoryStream out;
  bool abortFlag = false;
  int carriedBits = 0;
  uint8_t carriedByte = 0;
  Bytes ref;
  auto code = [&](const uint8_t* row) {
    if (scheme == kMH) {
      if (row) EncodeFaxRLERow(row, width, out, fillOrder, abortFlag);
    } else if (scheme == kG3_1D) {
      WriteFaxG3Row1D(row, width, out, fillOrder, abortFlag, carriedBits, carriedByte);
    } else if (scheme == kG3_2D) {
      EncodeFaxG3Row2D(row, width, out, fillOrder, abortFlag, ref, carriedBits, carriedByte);
    } else {
      EncodeFaxG4Row(row, width, out, fillOrder, abortFlag, ref, carriedBits, carriedByte);
    }
  };
  for (const Bytes& r : rows) code(r.data());
  code(nullptr);
  if (abortFlag || carriedBits || !ref.empty()) __builtin_trap();
  return out.Bytes();
}

// Inverts a decoded row into an encoder row and clears the bits past the width.
Bytes ToEncoderRow(const Bytes& row, int64_t width) {
  Bytes r(row.size());
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(~row[i]);
  if (width % 8) r.back() &= uint8_t(0xFF00 >> (width % 8));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int64_t width = 1 + (data[0] | data[1] << 8) % 4000;
  const int scheme = data[2] & 3;
  const bool fill = data[2] & 4;
  const int fillOrder = data[2] & 8 ? 2 : 1;
  const int encoder = data[3] & 3;
  const uint8_t* body = data + 4;
  const int64_t len = int64_t(size - 4);

  std::vector<Bytes> decoded = DecodeRows(scheme, fill, body, len, width, fillOrder, 256);

  std::vector<Bytes> rows;
  for (size_t i = 0; i < decoded.size() && i < 32; ++i) rows.push_back(ToEncoderRow(decoded[i], width));
  if (rows.empty()) return 0;
  Bytes encoded = Encode(encoder, rows, width, fillOrder);
  std::vector<Bytes> back =
      DecodeRows(encoder, encoder == kG3_2D, encoded.data(), int64_t(encoded.size()), width, fillOrder, rows.size());
  if (back.size() != rows.size()) __builtin_trap();
  for (size_t i = 0; i < rows.size(); ++i)
    if (ToEncoderRow(back[i], width) != rows[i]) __builtin_trap();
  return 0;
}
