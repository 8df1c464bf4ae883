#include "ieimage/codecs/cameraraw/cameraraw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/meta/exif.h"
#include "ieimage/proc/iewhitebalance.h"
#include "ieimage/codecs/cameraraw/rawjob.h"

namespace {

// Sensor pixels a camera file may have at most.
constexpr int64_t kMaxRawPixels = int64_t(1) << 28;

// True when the first bytes at the stream's position show a text file: no
// camera writes its data so, and most files that reach the last content
// test are such. Saves those the decoder host.
bool LooksLikeText(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t head[512];
  const int64_t n = stream.Read(head, sizeof head);
  stream.Position(pos);
  return n <= 0 || IELooksLikeText(head, size_t(n));  // nothing to identify, or text
}

void ReportRaw(TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// LibRaw's identification in the decoder host; false when it knows no
// camera there or fails on the file.
bool IdentifyRaw(TStream& stream, TCameraRawIdentity& identity) {
  if (LooksLikeText(stream)) return false;
  bool known = false;
  std::string error;
  return CameraRawIdentifyInChild(stream, identity, known, error) && known;
}

// Luminance of linear RGB (Rec. 601 weights).
inline uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  return std::min<uint32_t>((r * 299 + g * 587 + b * 114) / 1000, 65535);
}

// The developed image with the red and blue scales applied: red, green, blue.
struct TLinearImage {
  int Width = 0, Height = 0;
  const uint16_t* Pixels = nullptr;  // four words a pixel
  double RedScale = 1, BlueScale = 1;
  void Get(int x, int y, uint32_t& r, uint32_t& g, uint32_t& b) const {
    const uint16_t* p = Pixels + 4 * (int64_t(y) * Width + x);
    r = static_cast<uint32_t>(std::min(std::nearbyint(p[0] * RedScale), 65535.0));
    g = p[1];
    b = static_cast<uint32_t>(std::min(std::nearbyint(p[2] * BlueScale), 65535.0));
  }
};

// The white level: walking the luminance histogram (8192 bins) down from
// the top, the bin below the first that takes the count past perc, times 16.
int WhiteLevel(const TLinearImage& img, double share) {
  std::vector<int64_t> histogram(8192, 0);
  uint32_t r, g, b;
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      img.Get(x, y, r, g, b);
      ++histogram[Luminance(r, g, b) >> 3];
    }
  const int64_t perc = static_cast<int64_t>(std::nearbyint(double(img.Width) * img.Height * share));
  int64_t total = 0;
  int bin = 8191;
  for (; bin > 0; --bin)
    if ((total += histogram[size_t(bin)]) > perc) break;
  const int white = std::max(bin - 1, 0) * 16;
  return white == 0 ? 1 : white;
}

void WriteOutput(const TLinearImage& img, const std::vector<double>& lut, int trim, int xMag, int yMag, bool sixteen,
                 TIEBitmap& bitmap) {
  const int outWidth = (img.Width - 2 * trim) * xMag;
  const double top = sixteen ? 65535 : 255;
  std::vector<uint8_t> row(size_t(outWidth) * (sixteen ? 6 : 3));
  TIEAccessScope access(bitmap, iedWrite);
  for (int y = trim; y < img.Height - trim; ++y) {
    uint8_t* out = row.data();
    for (int x = trim; x < img.Width - trim; ++x) {
      uint32_t rgb[3];
      img.Get(x, y, rgb[0], rgb[1], rgb[2]);
      const double f = lut[Luminance(rgb[0], rgb[1], rgb[2])];
      uint16_t v[3];
      for (int c = 0; c < 3; ++c) v[c] = static_cast<uint16_t>(std::min(std::nearbyint(rgb[c] * f), top));
      for (int k = 0; k < xMag; ++k) {
        if (sixteen) {  // red, green, blue words
          std::memcpy(out, v, 6);
          out += 6;
        } else {  // blue, green, red bytes
          *out++ = uint8_t(v[2]);
          *out++ = uint8_t(v[1]);
          *out++ = uint8_t(v[0]);
        }
      }
    }
    for (int k = 0; k < yMag; ++k) std::memcpy(bitmap.GetScanline((y - trim) * yMag + k), row.data(), row.size());
  }
}

}  // namespace

bool IsRAWStream(TStream& stream) {
  TCameraRawIdentity identity;
  return IdentifyRaw(stream, identity);
}

bool RAWHalvesEvenly(TStream& stream, int& width, int& height) {
  TCameraRawIdentity identity;
  if (!IdentifyRaw(stream, identity)) return false;
  width = identity.Width - 2;
  height = identity.Height - 2;
  const double aspect = identity.PixelAspect;
  return identity.Mosaic && aspect > 0.999 && aspect < 1.001 && identity.Width > 3 && identity.Height > 3 &&
         !identity.FujiRotated;
}

void ReadRAWMetadata(TStream& stream, TIOParamsVals& params, bool truncate) {
  stream.Position(0);
  const int64_t tiff = IEFindTIFFHeader(stream);
  if (tiff < 0) {
    ReadRAWEmbeddedJPEG(stream, params);
  } else {
    stream.Position(tiff);
    if (IELoadRawEXIF(stream, params)) {
      const double f = params.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1;
      const double x = params.EXIF_XRESOLUTION * f, y = params.EXIF_YRESOLUTION * f;
      params.SetDpiX(static_cast<int32_t>(truncate ? std::trunc(x) : std::nearbyint(x)));
      params.SetDpiY(static_cast<int32_t>(truncate ? std::trunc(y) : std::nearbyint(y)));
    }
  }
  stream.Position(0);
}

void ReadRAWStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress) {
  const int64_t start = stream.Position();
  if (params.RAW_GETEXIFTHUMBNAIL) {
    if (params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL->FreeImage(true);
    params.SetRAW_GetExifThumbnail(false);
    ReadRAWStream(stream, bitmap, params, true, progress);
    params.SetRAW_GetExifThumbnail(true);
    if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
      bitmap.Assign(params.EXIF_THUMBNAIL.get());
      return;
    }
    stream.Position(start);
  }

  TIEBufferedReadStream buffered(stream, true, 8192);
  ReadRAWMetadata(buffered, params, false);

  TCameraRawIdentity identity;
  TCameraRawPicture picture;
  std::string error;
  bool developed = false;  // the record is filled also for a camera file that fails there
  if (parametersOnly) {
    if (!IdentifyRaw(buffered, identity)) return progress.Abort();
  } else {
    TCameraRawOptions options;
    options.HalfSize = params.RAW_HALFSIZE;  // RAW_QUICKINTERPOLATE changes nothing: always linear
    options.FourColorRGB = params.RAW_FOURCOLORRGB;
    options.AutoWB = params.RAW_USEAUTOWB;
    options.CameraWB = params.RAW_USECAMERAWB;
    developed = !LooksLikeText(buffered) &&
                CameraRawDevelopInChild(buffered, options, kMaxRawPixels, picture, error,
                                        [&](int percent) { ReportRaw(progress, percent); }, progress.AbortFlag);
    if (!picture.Identified) return progress.Abort();
    identity = picture.Identity;
  }
  const bool autoAdjust = params.RAW_AUTOADJUSTCOLORS && params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty();

  params.RAW_CAMERA = identity.Make + " " + identity.Model + " " + identity.Model2;
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.FreeColorMap();
  params.WIDTH = params.ORIGINALWIDTH = identity.Width - 2;
  params.HEIGHT = params.ORIGINALHEIGHT = identity.Height - 2;
  params.SAMPLESPERPIXEL = 3;
  const bool sixteen = params.ISNATIVEPIXELFORMAT;
  params.BITSPERSAMPLE = sixteen ? 16 : 8;
  if (parametersOnly) return;
  if (!developed) return progress.Abort();

  // Interpolated images lose their one-pixel border; half-size ones are not
  // interpolated.
  const int trim = identity.Mosaic && !params.RAW_HALFSIZE ? 1 : 0;
  // The aspect comes from the file: bounded so that the repeat counts stay ints.
  const double aspect = identity.PixelAspect > 0 ? std::clamp(identity.PixelAspect, 1.0 / 256, 256.0) : 1;
  const int xMag = aspect > 1 ? std::max(1, int(std::nearbyint(aspect))) : 1;
  const int yMag = aspect < 1 ? std::max(1, int(std::nearbyint(1 / aspect))) : 1;
  ReportRaw(progress, 85);
  params.SetImageCount(1);

  TLinearImage img{picture.Width, picture.Height, reinterpret_cast<const uint16_t*>(picture.Pixels.Data()),
                   params.RAW_REDSCALE, params.RAW_BLUESCALE};
  if (img.Width <= 2 * trim || img.Height <= 2 * trim ||
      int64_t(img.Width - 2 * trim) * xMag > INT32_MAX || int64_t(img.Height - 2 * trim) * yMag > INT32_MAX)
    return progress.Abort();
  const int white = WhiteLevel(img, identity.Make == "FUJIFILM" ? 0.005 : 0.01);
  const double bright = autoAdjust ? 0.5 : params.RAW_BRIGHT;
  std::vector<double> lut(65536, 0.0);
  for (int i = 1; i < 65536; ++i)
    lut[size_t(i)] = static_cast<double>(IEPower(2.0L * i / white, params.RAW_GAMMA - 1)) * bright * 442 / white *
                     (sixteen ? 65535.0 / 255 : 1);
  if (!bitmap.Allocate((img.Width - 2 * trim) * xMag, (img.Height - 2 * trim) * yMag, sixteen ? ieRGB48 : ie24RGB))
    return progress.Abort();
  WriteOutput(img, lut, trim, xMag, yMag, sixteen, bitmap);
  ReportRaw(progress, 90);
  picture.Pixels = TSharedBytes();

  if (identity.FujiRotated) sixteen ? IEFujiRotate48(bitmap) : IEFujiRotate24(bitmap);
  // Colours taken from the camera's own rendering: each channel follows the
  // thumbnail's distribution.
  if (autoAdjust) IEEqualizeChannels(*params.EXIF_THUMBNAIL, bitmap);
  ReportRaw(progress, 100);
}
