#include "ieimage/codecs/cameraraw/rawdecoder.h"

#include <libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"
#include "ieimage/codecs/cameraraw/rawtextstream.h"

namespace {

// Bytes the decoder fetches at once at least: few while it identifies the
// file (mostly its header), more once it reads the raw data.
constexpr int32_t kIdentifyReadAhead = 1 << 16;
constexpr int32_t kDevelopReadAhead = 1 << 20;

}  // namespace

// LibRaw's input over the reader.
class TCameraRawDecoder::TStreamOverReader : public TIERawBufferedStream {
public:
  using TIERawBufferedStream::TIERawBufferedStream;
};

TCameraRawDecoder::TCameraRawDecoder(int64_t size, TCameraRawReadAt readAt)
    : FStream(std::make_unique<TStreamOverReader>(size, std::move(readAt), kIdentifyReadAhead)),
      FRaw(std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK)) {}

TCameraRawDecoder::~TCameraRawDecoder() = default;

bool TCameraRawDecoder::Identify(TCameraRawIdentity& identity) {
  identity = TCameraRawIdentity();
  FOpen = FRaw->open_datastream(FStream.get()) == LIBRAW_SUCCESS;
  if (!FOpen) return false;
  const libraw_data_t& d = FRaw->imgdata;
  identity.Make = d.idata.make;
  identity.Model = d.idata.model;
  identity.Model2 = d.color.model2;
  identity.Width = d.sizes.width;
  identity.Height = d.sizes.height;
  identity.PixelAspect = d.sizes.pixel_aspect;
  identity.Mosaic = d.idata.filters != 0;
  identity.FujiRotated = FRaw->is_fuji_rotated() != 0;
  return true;
}

int64_t TCameraRawDecoder::SensorPixels() const {
  const libraw_data_t& d = FRaw->imgdata;
  return std::max(int64_t(d.sizes.raw_width) * d.sizes.raw_height, int64_t(d.sizes.width) * d.sizes.height);
}

bool TCameraRawDecoder::Develop(const TCameraRawOptions& options, const std::function<void(int)>& progress) {
  if (!FOpen) return false;
  libraw_output_params_t& o = FRaw->imgdata.params;
  o.output_bps = 16;
  o.gamm[0] = o.gamm[1] = 1;
  o.no_auto_bright = 1;
  o.user_qual = 0;  // linear interpolation
  o.half_size = options.HalfSize;
  o.four_color_rgb = options.FourColorRGB;
  o.use_auto_wb = options.AutoWB;
  o.use_camera_wb = options.CameraWB;
  o.use_fuji_rotate = 0;  // the reader turns and stretches
  FStream->ReadAhead(kDevelopReadAhead);
  if (!IERawDataCanFill(*FRaw, FStream->size()) || FRaw->unpack() != LIBRAW_SUCCESS) return false;
  if (progress) progress(70);
  return FRaw->dcraw_process() == LIBRAW_SUCCESS && FRaw->imgdata.image && Width() > 0 && Height() > 0;
}

const uint16_t* TCameraRawDecoder::Pixels() const { return FRaw->imgdata.image ? FRaw->imgdata.image[0] : nullptr; }
int32_t TCameraRawDecoder::Width() const { return FRaw->imgdata.sizes.iwidth; }
int32_t TCameraRawDecoder::Height() const { return FRaw->imgdata.sizes.iheight; }
