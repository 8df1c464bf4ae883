// Filter files: any bytes either give a whole filter record or leave the
// filter untouched; a record read back is written out as the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieimage/proc/ieconvolve.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TIEFilter3x3 filter;
  filter.Divisor = 12345;
  const TIEFilter3x3 before = filter;
  if (!IEReadFilter(stream, filter)) {
    if (!(filter == before)) std::abort();
    return 0;
  }
  const std::vector<uint8_t> bytes = IEFilterFileBytes(filter);
  if (size < bytes.size() || std::memcmp(bytes.data(), data, bytes.size()) != 0) std::abort();
  return 0;
}
