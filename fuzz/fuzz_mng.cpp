// MNG, JNG and PNG streams through libmng as the MNG picture gives them: the
// first byte picks the first frame alone, the animation with a few timer
// ticks, or the first frame handed over as a PNG of its own; the rest is the
// stream. Any bytes end in a frame or one of the library's exceptions, soon,
// and leave none of libmng's blocks behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/io/ieimageio.h"
#include "readers/mngimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const int64_t blocks = NGLiveBlocks();
  switch (data[0] % 3) {
    case 2: {
      const std::vector<uint8_t> png = NGFirstFrameAsPNG(bytes);
      if (png.empty()) return 0;
      TMemoryStream stream(png);
      TIEImageIO io;
      io.LoadFromStreamPNG(stream);
      return 0;
    }
    default: {
      {
        TNGBitmap bitmap;
        bitmap.FirstFrameOnly = data[0] % 3 == 0;
        TMemoryStream stream(bytes);
        try {
          bitmap.LoadFromStream(stream);
          for (int tick = 0; tick < 4 && bitmap.AnimationTimer().Enabled(); ++tick) bitmap.ProcessTimer();
        } catch (const Exception&) {
        }
      }
      if (NGLiveBlocks() != blocks) std::abort();
      return 0;
    }
  }
}
