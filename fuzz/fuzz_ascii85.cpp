// ASCII85: any text decodes without harm; any bytes encode within the stated
// size and decode back to themselves.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ieimage/core/ieencoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  IEASCII85Decode(std::string_view(reinterpret_cast<const char*>(data), size), out);
  std::vector<uint8_t> text(static_cast<size_t>(IEASCII85MaxSize(static_cast<int64_t>(size))));
  const uint8_t* src = data;
  uint8_t* dst = text.data();
  int64_t chars = 0;
  const int64_t n = IEASCII85Encode(src, static_cast<int64_t>(size), dst, chars);
  if (n > static_cast<int64_t>(text.size())) std::abort();
  std::vector<uint8_t> back;
  if (!IEASCII85Decode(std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(n)), back) ||
      back != std::vector<uint8_t>(data, data + size))
    std::abort();
  return 0;
}
