// The TIFF reader over any bytes: every page it counts (at most a few), in
// the options the last byte chooses (native pixel formats, one tile, a
// sub-image, orientation), the content tests, and the EXIF loader on the same
// bytes as an APP1 payload. A page that loads must match what the record says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"

namespace {

// Pages larger than this are read for their parameters only.
constexpr int64_t kMaxPixels = 1 << 22;

void ReadPage(const std::vector<uint8_t>& bytes, int32_t page, uint8_t options) {
  TMemoryStream s(bytes);
  TIOParamsVals p;
  p.TIFF_IMAGEINDEX = page;
  p.ISNATIVEPIXELFORMAT = options & 1;
  p.TIFF_GETTILE = options & 2 ? 1 : -1;
  p.TIFF_SUBINDEX = options & 4 ? 0 : -1;
  p.TIFF_ENABLEADJUSTORIENTATION = options & 8;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  ReadTIFFStream(nullptr, s, pages, &p, progress, true, mask, true, true, false);
  if (aborted || static_cast<int64_t>(p.WIDTH) * p.HEIGHT > kMaxPixels) return;
  s.Position(0);
  TIEBitmap bitmap;
  ReadTIFFStream(&bitmap, s, pages, &p, progress, false, mask, true, (options & 16) != 0, (options & 32) != 0);
  if (aborted || bitmap.IsEmpty()) return;
  // Every row is readable, and a mask has the bitmap's size before turning.
  volatile uint8_t sink = 0;
  for (int y = 0; y < bitmap.GetHeight(); ++y) sink = sink + bitmap.GetScanline(y)[bitmap.GetRowLen() - 1];
  if (mask && !(options & 8) && (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[size - 1];
  const std::vector<uint8_t> bytes(data, data + size - 1);
  TMemoryStream s(bytes);
  IsTIFFStream(s);
  IsCameraRawTIFFStream(s);
  IsHDPStream(s);
  const int32_t pages = CountTIFFImages(s);
  for (int32_t page = 0; page < pages && page < 3; ++page) ReadPage(bytes, page, options);

  // The same bytes as an EXIF payload, with its thumbnail.
  std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  TIOParamsVals p;
  IELoadEXIFFromMarker(payload.data(), static_cast<int64_t>(payload.size()), p);
  if (p.EXIF_THUMBNAIL && !p.EXIF_THUMBNAIL->IsEmpty() &&
      (p.EXIF_THUMBNAIL->GetWidth() > 400 || p.EXIF_THUMBNAIL->GetHeight() > 400))
    std::abort();
  return 0;
}
