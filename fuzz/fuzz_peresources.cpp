// PE and NE modules: any bytes give some list of resources whose data, group
// entries and frames all lie inside the input.
#include <cstdint>
#include <cstdlib>

#include "platform/peresources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEResourceExtractor module(data, size);
  unsigned sum = 0;
  const auto touch = [&](const uint8_t* p, int n) {
    if (!p) return;
    if (p < data || p + n > data + size) std::abort();
    for (int i = 0; i < n; ++i) sum += p[i];
  };
  for (int t = 0; t < module.TypeCount(); ++t) {
    module.GetFriendlyTypeName(t);
    for (int n = 0; n < module.NameCount(t); ++n) {
      int bytes = 0;
      const uint8_t* whole = module.GetBuffer(t, n, bytes);
      touch(whole, bytes);
      for (int f = 0; f < module.GetFrameCount(t, n) && f < 16; ++f) {
        module.GetFrameWidth(t, n, f);
        module.GetFrameHeight(t, n, f);
        const uint8_t* frame = module.GetFrameBuffer(t, n, f, bytes);
        touch(frame, bytes);
      }
    }
  }
  return static_cast<int>(sum & 0);
}
