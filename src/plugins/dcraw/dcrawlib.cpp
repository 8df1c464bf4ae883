// "dcrawlib.so": camera raw files over LibRaw, developed the way dcraw does
// (LibRaw's own interpolation, white balance and gamma curve). Every raw
// format LibRaw identifies is read, whatever its extension.
//
// Parameters of the image's record: RAW_HALFSIZE, RAW_QUICKINTERPOLATE,
// RAW_USEAUTOWB, RAW_USECAMERAWB, RAW_FOURCOLORRGB, RAW_GAMMA, RAW_BRIGHT,
// RAW_REDSCALE, RAW_BLUESCALE, ISNATIVEPIXELFORMAT (16 bits a sample) and
// RAW_EXTRAPARAMS, dcraw's options as words: "-e" delivers the camera's
// embedded preview as an encoded image instead of developing the raw data;
// "-h" half size, "-q N" interpolation quality, "-w" camera and "-a"
// automatic white balance, "-4" 16 bits. The image is not turned: the
// program turns it by the EXIF orientation when asked to.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"
#include "plugins/dcraw/rawextensions.h"
#include "ieimage/codecs/cameraraw/rawtextstream.h"
#include "plugins/kit/pluginkit.h"

namespace {

// LibRaw reads through the program's callbacks, from the stream's position
// at the call on.
class TCallDataStream : public TIERawBufferedStream {
public:
  explicit TCallDataStream(TPluginCall& call)
      : TIERawBufferedStream(std::max<int64_t>(call.Length() - call.Position(), 0),
                             [&call, start = call.Position()](int64_t position, void* buffer, int32_t count) {
                               call.Seek(start + position);
                               return int32_t(call.Read(buffer, count));
                             },
                             1 << 16) {}
};

struct TProcessedImage {
  libraw_processed_image_t* Image = nullptr;
  ~TProcessedImage() { LibRaw::dcraw_clear_mem(Image); }
};

// dcraw's options among the words of RAW_EXTRAPARAMS.
struct TExtraOptions {
  bool Preview = false, Half = false, CameraWB = false, AutoWB = false, Sixteen = false;
  int Quality = -1;
};

TExtraOptions ParseExtra(const std::string& text) {
  TExtraOptions o;
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    if (w == "-e") o.Preview = true;
    else if (w == "-h") o.Half = true;
    else if (w == "-w") o.CameraWB = true;
    else if (w == "-a") o.AutoWB = true;
    else if (w == "-4") o.Sixteen = true;
    else if (w == "-q" && (words >> w) && w.size() == 1 && w[0] >= '0' && w[0] <= '3') o.Quality = w[0] - '0';
  }
  return o;
}

int ReportStage(void* data, enum LibRaw_progress stage, int, int) {
  int percent = 10;
  for (int s = stage; s > 1; s >>= 1) percent += 6;
  static_cast<TPluginCall*>(data)->Progress(std::min(percent, 95));
  return 0;
}

std::unique_ptr<LibRaw> Open(TCallDataStream& data) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (raw->open_datastream(&data) != LIBRAW_SUCCESS) return nullptr;
  return raw;
}

// The embedded preview: a JPEG as it is, a bitmap as a portable pixmap.
bool DeliverPreview(LibRaw& raw, TPluginCall& call) {
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return false;
  int error = 0;
  TProcessedImage thumb{raw.dcraw_make_mem_thumb(&error)};
  const libraw_processed_image_t* t = thumb.Image;
  if (!t || error != LIBRAW_SUCCESS) return false;
  std::vector<uint8_t> file;
  if (t->type == LIBRAW_IMAGE_JPEG) {
    file.assign(t->data, t->data + t->data_size);
  } else if (t->type == LIBRAW_IMAGE_BITMAP && t->bits == 8 && (t->colors == 3 || t->colors == 1) &&
             uint64_t(t->width) * t->height * t->colors <= t->data_size) {
    const std::string header =
        (t->colors == 3 ? "P6\n" : "P5\n") + std::to_string(t->width) + " " + std::to_string(t->height) + "\n255\n";
    file.assign(header.begin(), header.end());
    file.insert(file.end(), t->data, t->data + size_t(t->width) * t->height * t->colors);
  } else {
    return false;
  }
  call.Deliver(0, 0, IEX_PF_ENCODED, std::move(file));
  return true;
}

class TRawServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = {
        {kCameraRawFormatName, kCameraRawExtensions, IEX_CAN_READ | IEX_REENTRANT, true}};
    return formats;
  }

  bool Try(TPluginCall& call) override {
    TCallDataStream data(call);
    return Open(data) != nullptr;
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    TCallDataStream data(call);
    std::unique_ptr<LibRaw> raw = Open(data);
    if (!raw) return false;
    libraw_data_t& d = raw->imgdata;
    const TExtraOptions extra = ParseExtra(call.Parameter("RAW_EXTRAPARAMS"));
    const int fullWidth = d.sizes.width, fullHeight = d.sizes.height;
    if (fullWidth <= 0 || fullHeight <= 0) return false;
    call.SetOriginalSize(fullWidth, fullHeight);
    call.SetParameter("RAW_CAMERA", std::string(d.idata.make) + " " + d.idata.model);

    libraw_output_params_t& o = d.params;
    o.user_flip = 0;
    o.half_size = call.SwitchParameter("RAW_HALFSIZE") || extra.Half;
    o.user_qual = extra.Quality >= 0 ? extra.Quality : call.SwitchParameter("RAW_QUICKINTERPOLATE") ? 0 : 3;
    o.use_auto_wb = call.SwitchParameter("RAW_USEAUTOWB") || extra.AutoWB;
    o.use_camera_wb = call.SwitchParameter("RAW_USECAMERAWB") || extra.CameraWB;
    o.four_color_rgb = call.SwitchParameter("RAW_FOURCOLORRGB");
    o.bright = static_cast<float>(std::clamp(call.NumberParameter("RAW_BRIGHT", 1), 0.01, 100.0));
    const double gamma = call.NumberParameter("RAW_GAMMA", 0.45);
    if (gamma > 0.01 && gamma <= 1) o.gamm[0] = gamma;
    const bool sixteen = call.SwitchParameter("ISNATIVEPIXELFORMAT") || extra.Sixteen;
    o.output_bps = sixteen ? 16 : 8;
    const int32_t format = sixteen ? IEX_PF_48RGB : IEX_PF_24RGB;

    if (extra.Preview) return DeliverPreview(*raw, call);
    const int shrink = o.half_size ? 2 : 1;
    if (parametersOnly) {
      call.SetSize((fullWidth + shrink - 1) / shrink, (fullHeight + shrink - 1) / shrink, format);
      return true;
    }
    if (!IERawDataCanFill(*raw, data.size())) return false;
    raw->set_progress_handler(ReportStage, &call);
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    TProcessedImage image{raw->dcraw_make_mem_image(&error)};
    const libraw_processed_image_t* m = image.Image;
    if (!m || error != LIBRAW_SUCCESS || m->type != LIBRAW_IMAGE_BITMAP || m->colors != 3 ||
        m->bits != (sixteen ? 16 : 8) || uint64_t(m->width) * m->height * 3 * (m->bits / 8) > m->data_size)
      return false;
    const size_t samples = size_t(m->width) * m->height * 3;
    std::vector<uint8_t> pixels(samples * (sixteen ? 2 : 1));
    const double red = call.NumberParameter("RAW_REDSCALE", 1), blue = call.NumberParameter("RAW_BLUESCALE", 1);
    const double scale[3] = {red > 0 ? red : 1, 1, blue > 0 ? blue : 1};
    const double top = sixteen ? 65535 : 255;
    for (size_t i = 0; i < samples; ++i) {
      double v = sixteen ? reinterpret_cast<const uint16_t*>(m->data)[i] : m->data[i];
      if (scale[i % 3] != 1) v = std::min(top, v * scale[i % 3] + 0.5);
      const unsigned s = static_cast<unsigned>(v);
      if (sixteen) {  // big-endian samples
        pixels[2 * i] = static_cast<uint8_t>(s >> 8);
        pixels[2 * i + 1] = static_cast<uint8_t>(s);
      } else {
        pixels[i] = static_cast<uint8_t>(s);
      }
    }
    call.Deliver(m->width, m->height, format, std::move(pixels));
    call.Progress(100);
    return true;
  }

  bool Write(TPluginCall&) override { return false; }
};

}  // namespace

TPluginServer& PluginServer() {
  static TRawServer server;
  return server;
}
