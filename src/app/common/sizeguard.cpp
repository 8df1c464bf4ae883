/*
 * Estimates what a resample or a rotation will allocate, before it runs. Both functions derive the
 * result's dimensions from the image, then pass them with the bits per pixel and the bytes needed
 * beside the main canvas to IERequireImageSize. An empty image is let through unweighed.
 */
#include "app/common/sizeguard.h"

#include <cmath>
#include <numbers>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

void RequireResampleFits(const TIEBitmap& image, int newWidth, int newHeight, TResampleFilter filter) {
  const int w = image.GetWidth(), h = image.GetHeight();
  if (w < 1 || h < 1) return;
  int width, height;
  IEResampledSize(w, h, newWidth, newHeight, width, height);
  if (width == w && height == h) return;
  const TIEPixelFormat format = IEResampledFormat(image.GetPixelFormat(), filter);
  const int64_t alpha = image.HasAlphaChannel() ? IEImageBytes(width, height, 8) : 0;
  IERequireImageSize(width, height, IEPixelFormatBits[format < IEPixelFormatCount ? format : 0], alpha);
}

void RequireRotateFits(const TIEBitmap& image, double angle) {
  const int64_t w = image.GetWidth(), h = image.GetHeight();
  if (w < 1 || h < 1 || !std::isfinite(angle)) return;
  const double radians = std::fmod(angle, 360.0) * std::numbers::pi / 180;
  // The absolute values make one formula serve all quadrants: 100 x 50 turned by 30 degrees needs
  // ceil(86.6 + 25) + 3 = 115 by ceil(50 + 43.3) + 3 = 97.
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  // The turned image's bounding box, with the rotators' rounding margins.
  const int64_t width = static_cast<int64_t>(std::ceil(w * c + h * s)) + 3;
  const int64_t height = static_cast<int64_t>(std::ceil(w * s + h * c)) + 3;
  const int bits = image.GetBitCount();
  int64_t alpha = image.HasAlphaChannel() ? IEImageBytes(width, height, 8) : 0;
  int64_t extra = alpha;
  if (!IEIsRightAngle(angle)) {
    const int64_t canvas = IEImageBytes(width, height, bits);
    // The second canvas brings its own alpha, hence twice alpha. A negative byte count becomes -1,
    // as a sum would hide it.
    extra = canvas < 0 || alpha < 0 ? -1 : canvas + 2 * alpha;
  }
  IERequireImageSize(width, height, bits, extra);
}
