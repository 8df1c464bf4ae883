#include "app/common/shrinkload.h"

#include <algorithm>
#include <cmath>

#include "app/common/imageplugins.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

// Where the last sample of a JPEG decoded at 1/k lies in a picture of size
// pixels: its block holds the picture's last pixels, the encoder having
// repeated the last one to fill it, and the scaled decode gives the block's
// mean.
double LastBlockCentre(int size, int k) {
  const int first = (size - 1) / k * k, real = size - first;
  double weighted = 0;
  for (int t = 0; t < real; ++t) weighted += t * (t < real - 1 ? 1 : k - real + 1);
  return first + weighted / k;
}

constexpr int32_t kJPEG = 3, kJP2 = 13, kJ2K = 14, kRAW = 20;
// More levels than any code stream holds: the reader stops at what it has.
constexpr int kMostJ2000Levels = 32;

// A target side a margin over: a side of 1 holds anything.
int WithMargin(int side, int margin) {
  return side == 1 ? 1 : static_cast<int>(std::min<int64_t>(int64_t{side} * margin, INT32_MAX));
}

// Camera files: the built-in type, or the camera-raw library's.
bool IsCameraRaw(int32_t fileType) { return fileType == kRAW || IsCameraRawPluginType(fileType); }

}  // namespace

bool CanShrinkFor(TResampleFilter filter) { return IEHasWeightFunction(filter); }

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

int JPEGHalvingsAbove(int width, int height, int targetWidth, int targetHeight) {
  return HalvingsAbove(width, height, WithMargin(targetWidth, kJPEGShrinkMargin),
                      WithMargin(targetHeight, kJPEGShrinkMargin), 3);
}

void RequestShrinkOnLoad(TIEImageIO& io, const std::string& fileName, int32_t fileType, int width, int height,
                         int fullWidth, int fullHeight) {
  if (!CanShrinkOnLoad(fileType) || width < 1 || height < 1) return;
  if ((fullWidth < 1 || fullHeight < 1) && !ReadFullSize(fileName, fileType, fullWidth, fullHeight)) return;
  if (fileType == kJPEG) {  // JPEG_SCALE 1 to 4: 1/1 to 1/8
    io.Params.JPEG_SCALE = 1 + JPEGHalvingsAbove(fullWidth, fullHeight, width, height);
    return;
  }
  width = WithMargin(width, kShrinkMargin);
  height = WithMargin(height, kShrinkMargin);
  if (IsCameraRaw(fileType)) io.Params.RAW_HALFSIZE = HalvingsAbove(fullWidth, fullHeight, width, height, 1) == 1;
  else io.Params.J2000_REDUCE = HalvingsAbove(fullWidth, fullHeight, width, height, kMostJ2000Levels);
}

bool DecodedFromFullSize(const TIOParamsVals& params, TReducedDecode& decode) {
  if (params.ORIGINALWIDTH < 1 || params.ORIGINALHEIGHT < 1) return false;
  if (params.FILETYPE == kJPEG && params.JPEG_SCALE_USED > 1) {
    // The scaled inverse transform gives each block of k x k pixels one sample, at its centre.
    const int k = params.JPEG_SCALE_USED;
    decode.Spacing = k;
    decode.Origin = (k - 1) / 2.0;
    decode.LastX = LastBlockCentre(params.ORIGINALWIDTH, k);
    decode.LastY = LastBlockCentre(params.ORIGINALHEIGHT, k);
  } else if ((params.FILETYPE == kJP2 || params.FILETYPE == kJ2K) && params.J2000_REDUCE > 0) {
    // Each level drops the odd samples: the low band keeps the even ones.
    decode.Spacing = double(1 << std::min(params.J2000_REDUCE, 30));
    decode.Origin = 0;
  } else if (IsCameraRaw(params.FILETYPE) && params.RAW_HALFSIZE) {
    // Each 2 x 2 cell of the sensor gives one pixel, at its centre; the full
    // development loses its outer pixel.
    decode.Spacing = 2;
    decode.Origin = -0.5;
  } else {
    return false;
  }
  decode.FullWidth = params.ORIGINALWIDTH;
  decode.FullHeight = params.ORIGINALHEIGHT;
  return true;
}

void ResampleReducedDecode(TIEImageProc& proc, const TReducedDecode& decode, int width, int height,
                           TResampleFilter filter) {
  TIEBitmap& image = *proc.GetBitmap();
  if (!CanShrinkFor(filter) || image.IsEmpty()) return proc.Resample(width, height, filter);
  // The full size comes from the file's header: a decode whose samples do not
  // span it is resampled as it stands.
  const auto spans = [&](int decoded, int full) { return std::abs(decoded * decode.Spacing - full) <= 2 * decode.Spacing; };
  if (!spans(image.GetWidth(), decode.FullWidth) || !spans(image.GetHeight(), decode.FullHeight))
    return proc.Resample(width, height, filter);
  TIEBitmap scaled;
  if (!scaled.Allocate(std::max(width, 1), std::max(height, 1), image.GetPixelFormat()))
    throw EOutOfMemory("Out of memory");
  IEResampleReduced(image, scaled, filter, {decode.FullWidth, decode.Origin, decode.Spacing, decode.LastX},
                    {decode.FullHeight, decode.Origin, decode.Spacing, decode.LastY}, nullptr, {});
  scaled.MoveContentTo(image);
  proc.Update();
}

int HalvingsAbove(int width, int height, int targetWidth, int targetHeight, int maxHalvings) {
  for (int n = std::min(maxHalvings, 30); n > 0; --n)
    if ((width >> n) >= targetWidth && (height >> n) >= targetHeight) return n;
  return 0;
}
