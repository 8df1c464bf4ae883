#include "ieimage/codecs/cameraraw/cameraraw.h"

#include <libraw.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"
#include "ieimage/codecs/cameraraw/rawtextstream.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/meta/exif.h"
#include "ieimage/proc/iewhitebalance.h"

namespace {

// LibRaw's input over a TStream (positions relative to where the raw data
// starts). No exception leaves these methods.
class TIERawDataStream : public TIERawTextStream {
public:
  explicit TIERawDataStream(TStream& stream) : FStream(stream), FSize(stream.Size()) {}
  int valid() override { return 1; }
  int read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    const int64_t n = FStream.Read(buffer, int64_t(size * count));
    return n > 0 ? int(n / int64_t(size)) : 0;
  }
  int seek(INT64 offset, int whence) override {
    int64_t to = offset;
    if (whence == SEEK_CUR) to += FStream.Position();
    else if (whence == SEEK_END) to += FSize;
    FStream.Position(std::clamp<int64_t>(to, 0, FSize));
    return 0;
  }
  INT64 tell() override { return FStream.Position(); }
  INT64 size() override { return FSize; }
  int get_char() override {
    uint8_t c;
    return FStream.Read(&c, 1) == 1 ? c : -1;
  }
  int eof() override { return FStream.Position() >= FSize; }

private:
  TStream& FStream;
  int64_t FSize;
};

int StopWhenAborted(void* data, LibRaw_progress, int, int) {
  return static_cast<TIEProgressRecord*>(data)->Aborted() ? 1 : 0;
}

void ReportRaw(TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// Identifies the data behind stream; nullptr when LibRaw knows no camera there.
std::unique_ptr<LibRaw> OpenRaw(TIERawDataStream& data) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (raw->open_datastream(&data) != LIBRAW_SUCCESS) return nullptr;
  return raw;
}

// Luminance of linear RGB (Rec. 601 weights).
inline uint32_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  return std::min<uint32_t>((r * 299 + g * 587 + b * 114) / 1000, 65535);
}

// The developed image with the red and blue scales applied: red, green, blue.
struct TLinearImage {
  int Width = 0, Height = 0;
  const ushort (*Pixels)[4] = nullptr;
  double RedScale = 1, BlueScale = 1;
  void Get(int x, int y, uint32_t& r, uint32_t& g, uint32_t& b) const {
    const ushort* p = Pixels[int64_t(y) * Width + x];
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
  const int64_t pos = stream.Position();
  bool known = false;
  {
    TIEBufferedReadStream buffered(stream, true, 8192);
    TIERawDataStream data(buffered);
    known = OpenRaw(data) != nullptr;
  }
  stream.Position(pos);
  return known;
}

bool RAWHalvesEvenly(TStream& stream, int& width, int& height) {
  const int64_t pos = stream.Position();
  bool even = false;
  {
    TIEBufferedReadStream buffered(stream, true, 8192);
    TIERawDataStream data(buffered);
    if (const std::unique_ptr<LibRaw> raw = OpenRaw(data)) {
      const libraw_data_t& d = raw->imgdata;
      width = d.sizes.width - 2;
      height = d.sizes.height - 2;
      const double aspect = d.sizes.pixel_aspect;
      even = d.idata.filters != 0 && aspect > 0.999 && aspect < 1.001 && d.sizes.width > 3 && d.sizes.height > 3 &&
             raw->is_fuji_rotated() == 0;
    }
  }
  stream.Position(pos);
  return even;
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

  TIERawDataStream data(buffered);
  std::unique_ptr<LibRaw> raw = OpenRaw(data);
  if (!raw) return progress.Abort();
  libraw_data_t& d = raw->imgdata;
  const bool autoAdjust = params.RAW_AUTOADJUSTCOLORS && params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty();
  libraw_output_params_t& o = d.params;
  o.output_bps = 16;
  o.gamm[0] = o.gamm[1] = 1;
  o.no_auto_bright = 1;
  o.user_qual = 0;  // linear interpolation, whatever RAW_QUICKINTERPOLATE says
  o.half_size = params.RAW_HALFSIZE;
  o.four_color_rgb = params.RAW_FOURCOLORRGB;
  o.use_auto_wb = params.RAW_USEAUTOWB;
  o.use_camera_wb = params.RAW_USECAMERAWB;
  o.use_fuji_rotate = 0;  // turned and stretched below
  raw->set_progress_handler(StopWhenAborted, &progress);

  params.RAW_CAMERA = std::string(d.idata.make) + " " + d.idata.model + " " + d.color.model2;
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.FreeColorMap();
  params.WIDTH = params.ORIGINALWIDTH = d.sizes.width - 2;
  params.HEIGHT = params.ORIGINALHEIGHT = d.sizes.height - 2;
  params.SAMPLESPERPIXEL = 3;
  const bool sixteen = params.ISNATIVEPIXELFORMAT;
  params.BITSPERSAMPLE = sixteen ? 16 : 8;
  if (parametersOnly) return;

  // Interpolated images lose their one-pixel border; half-size ones are not
  // interpolated.
  const int trim = d.idata.filters && !params.RAW_HALFSIZE ? 1 : 0;
  // The aspect comes from the file: bounded so that the repeat counts stay ints.
  const double aspect = d.sizes.pixel_aspect > 0 ? std::clamp(d.sizes.pixel_aspect, 1.0 / 256, 256.0) : 1;
  const int xMag = aspect > 1 ? std::max(1, int(std::nearbyint(aspect))) : 1;
  const int yMag = aspect < 1 ? std::max(1, int(std::nearbyint(1 / aspect))) : 1;
  if (!IERawDataCanFill(*raw, data.size()) || raw->unpack() != LIBRAW_SUCCESS) return progress.Abort();
  ReportRaw(progress, 70);
  if (raw->dcraw_process() != LIBRAW_SUCCESS || !d.image) return progress.Abort();
  ReportRaw(progress, 85);
  params.SetImageCount(1);

  TLinearImage img{d.sizes.iwidth, d.sizes.iheight, d.image, params.RAW_REDSCALE, params.RAW_BLUESCALE};
  if (img.Width <= 2 * trim || img.Height <= 2 * trim ||
      int64_t(img.Width - 2 * trim) * xMag > INT32_MAX || int64_t(img.Height - 2 * trim) * yMag > INT32_MAX)
    return progress.Abort();
  const int white = WhiteLevel(img, std::string(d.idata.make) == "FUJIFILM" ? 0.005 : 0.01);
  const double bright = autoAdjust ? 0.5 : params.RAW_BRIGHT;
  std::vector<double> lut(65536, 0.0);
  for (int i = 1; i < 65536; ++i)
    lut[size_t(i)] = static_cast<double>(IEPower(2.0L * i / white, params.RAW_GAMMA - 1)) * bright * 442 / white *
                     (sixteen ? 65535.0 / 255 : 1);
  if (!bitmap.Allocate((img.Width - 2 * trim) * xMag, (img.Height - 2 * trim) * yMag, sixteen ? ieRGB48 : ie24RGB))
    return progress.Abort();
  WriteOutput(img, lut, trim, xMag, yMag, sixteen, bitmap);
  ReportRaw(progress, 90);
  const bool superCCD = raw->is_fuji_rotated() != 0;
  raw.reset();

  if (superCCD) sixteen ? IEFujiRotate48(bitmap) : IEFujiRotate24(bitmap);
  // Colours taken from the camera's own rendering: each channel follows the
  // thumbnail's distribution.
  if (autoAdjust) IEEqualizeChannels(*params.EXIF_THUMBNAIL, bitmap);
  ReportRaw(progress, 100);
}
