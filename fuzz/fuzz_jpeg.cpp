// JPEG reader over arbitrary bytes (headers first; pixels only for small
// images; EXIF, XMP and IPTC from the markers), and the marker walkers: ICC chunks, length scan, EXIF injection.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegmarkers.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    TMemoryStream stream(bytes);
    if (IEGetJPEGLength(stream) > static_cast<int64_t>(size) || stream.Position() != 0) std::abort();

    TIOParamsVals params;
    ReadJPEGMarkers(stream, params);
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    TIEBitmap bitmap;
    ReadJPEGStream(stream, nullptr, bitmap, params, progress, true, false, true, false, true, false, -1, false);
    const int64_t pixels = static_cast<int64_t>(params.ORIGINALWIDTH) * params.ORIGINALHEIGHT;
    if (!aborted && pixels > 0 && pixels <= 1 << 20) {
      for (int scale = 1; scale <= 4; ++scale) {  // 1/2 to 1/8 by the reduced decoding where it fits
        const bool native = scale % 2 == 0;
        stream.Position(0);
        aborted = false;
        params.JPEG_SCALE = static_cast<uint8_t>(scale);
        params.JPEG_ENABLEADJUSTORIENTATION = native;  // turns by the EXIF orientation read
        const int rows =
            ReadJPEGStream(stream, nullptr, bitmap, params, progress, false, false, true, size % 2 == 1, true, true, -1, native);
        if (rows > bitmap.GetHeight()) std::abort();
      }
    }

    static const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    stream.Position(0);
    TMemoryStream out;
    if (InjectJPEGEXIFBlock(stream, out, exif, sizeof exif, progress) && out.Size() < static_cast<int64_t>(sizeof exif))
      std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
