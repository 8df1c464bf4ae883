#include "app/common/shrinkload.h"

#include <algorithm>

#include "app/common/imageplugins.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/io/ieimageio.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

constexpr int32_t kJPEG = 3, kJP2 = 13, kJ2K = 14, kRAW = 20;
// More levels than any code stream holds: the reader stops at what it has.
constexpr int kMostJ2000Levels = 32;

// Camera files: the built-in type, or the camera-raw library's.
bool IsCameraRaw(int32_t fileType) { return fileType == kRAW || IsCameraRawPluginType(fileType); }

}  // namespace

bool CanShrinkOnLoad(int32_t fileType) {
  return fileType == kJPEG || fileType == kJP2 || fileType == kJ2K || IsCameraRaw(fileType);
}

bool ReadFullSize(const std::string& fileName, int32_t fileType, int& width, int& height) {
  if (!CanShrinkOnLoad(fileType)) return false;
  try {
    if (IsCameraRaw(fileType)) {
      TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
      return RAWHalvesEvenly(file, width, height) && width > 0 && height > 0;
    }
    TIEImageIO probe;
    probe.ReadParamsFromFileFormat(fileName, fileType);
    if (probe.Aborting) return false;
    width = probe.Params.ORIGINALWIDTH;
    height = probe.Params.ORIGINALHEIGHT;
    return width > 0 && height > 0;
  } catch (const std::exception&) {
    return false;
  }
}

void RequestShrinkOnLoad(TIEImageIO& io, const std::string& fileName, int32_t fileType, int width, int height,
                         int fullWidth, int fullHeight) {
  if (!CanShrinkOnLoad(fileType) || width < 1 || height < 1) return;
  if (fileType == kJPEG) {  // the reader finds the largest DCT scale that holds the size
    io.Params.JPEG_SCALE = 0;
    io.Params.WIDTH = width;
    io.Params.HEIGHT = height;
    return;
  }
  if ((fullWidth < 1 || fullHeight < 1) && !ReadFullSize(fileName, fileType, fullWidth, fullHeight)) return;
  if (IsCameraRaw(fileType)) io.Params.RAW_HALFSIZE = HalvingsAbove(fullWidth, fullHeight, width, height, 1) == 1;
  else io.Params.J2000_REDUCE = HalvingsAbove(fullWidth, fullHeight, width, height, kMostJ2000Levels);
}

bool DecodedFromFullSize(const TIOParamsVals& params, int& width, int& height) {
  const bool smaller = (params.FILETYPE == kJPEG && params.JPEG_SCALE_USED > 1) ||
                       ((params.FILETYPE == kJP2 || params.FILETYPE == kJ2K) && params.J2000_REDUCE > 0) ||
                       (IsCameraRaw(params.FILETYPE) && params.RAW_HALFSIZE);
  if (!smaller || params.ORIGINALWIDTH < 1 || params.ORIGINALHEIGHT < 1) return false;
  width = params.ORIGINALWIDTH;
  height = params.ORIGINALHEIGHT;
  return true;
}

int HalvingsAbove(int width, int height, int targetWidth, int targetHeight, int maxHalvings) {
  for (int n = std::min(maxHalvings, 30); n > 0; --n)
    if ((width >> n) >= targetWidth && (height >> n) >= targetHeight) return n;
  return 0;
}
