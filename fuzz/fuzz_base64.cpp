// Base64: any text decodes without harm; any bytes encode and decode back.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ieimage/core/ieencoders.h"

// Takes the same input twice, first as text to decode, then as bytes to encode and recover.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  // Result ignored, since arbitrary text may be refused.
  IEBase64Decode(std::string_view(reinterpret_cast<const char*>(data), size), out);
  TMemoryStream source(std::vector<uint8_t>(data, data + size));
  TMemoryStream text;
  IEBase64EncodeStream(source, text, 76);
  std::vector<uint8_t> back;
  const auto& t = text.Bytes();
  // With empty input both vectors are empty, so only the return value can reveal a failure.
  if (!IEBase64Decode(std::string_view(reinterpret_cast<const char*>(t.data()), t.size()), back) ||
      back != std::vector<uint8_t>(data, data + size))
    std::abort();
  return 0;
}
