// ICC profiles from files: the tag table and texts, the stream form, and a
// transform of one short row into sRGB with the layout the first byte picks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/meta/ieicc.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TIEICC icc;
  icc.LoadFromBuffer(data + 1, static_cast<int64_t>(size - 1));
  TMemoryStream s;
  icc.SaveToStream(s, false);
  s.Position(0);
  TIEICC back;
  back.LoadFromStream(s, false);
  if (back.GetRawLength() != icc.GetRawLength() || back.Description() != icc.Description() ||
      back.NoticeText() != icc.NoticeText() || back.IsValid() != icc.IsValid())
    std::abort();
  if (icc.IsValid()) {
    TIEICC srgb;
    srgb.LoadSRGB();
    uint8_t row[4 * 6];
    for (int i = 0; i < 24; ++i) row[i] = static_cast<uint8_t>(i * 11);
    uint8_t out[4 * 6];
    icc.TransformPixels(srgb, data[0] % 9, 1, 0, 0, row, out, 4);
  }
  return 0;
}
