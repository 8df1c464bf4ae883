// PackBits: any input decodes without harm; any input encodes within the
// stated worst-case size and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/core/ieencoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  IEPackBitsDecompress(data, static_cast<int64_t>(size), out, 1 << 20);
  std::vector<uint8_t> packed(static_cast<size_t>(IEPackBitsMaxSize(static_cast<int64_t>(size))));
  const int64_t n = IEPackBitsCompress(data, static_cast<int64_t>(size), packed.data());
  if (n > static_cast<int64_t>(packed.size())) std::abort();
  std::vector<uint8_t> back;
  if (!IEPackBitsDecompress(packed.data(), n, back, static_cast<int64_t>(size)) ||
      back != std::vector<uint8_t>(data, data + size))
    std::abort();
  return 0;
}
