/*
 * Identifies and develops camera raw files with LibRaw, either directly or as a job for a worker.
 * Within one process TCameraRawDecoder is opened by Identify, developed by Develop, and then read
 * through Pixels, Width and Height. The functions ending in InChild pack the same requests into a
 * TChildJob, run it, and unpack the outcome. CameraRawDescribe and CameraRawOptionsOf are the
 * opposite ends of that packing, so the flag values and text layout must agree on both sides.
 */
#include "platform/camerarawdecode.h"

#include <libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"
#include "ieimage/codecs/cameraraw/rawtextstream.h"

using childproto::TJobKind;

namespace {

// Bytes the decoder fetches at once at least: few while it identifies the
// file (mostly its header), more once it reads the raw data.
constexpr int32_t kIdentifyReadAhead = 1 << 16;
constexpr int32_t kDevelopReadAhead = 1 << 20;

// The outcome's Format of a camera job: what the file is.
enum : int32_t { kRawKnown = 1, kRawMosaic = 2, kRawFujiRotated = 4 };

// The request's Format of a develop job: the options, a bit each.
enum : int32_t { kOptionHalfSize = 1, kOptionFourColorRGB = 2, kOptionAutoWB = 4, kOptionCameraWB = 8 };

}  // namespace

// LibRaw's input over the reader.
class TCameraRawDecoder::TStreamOverReader : public TIERawBufferedStream {
public:
  using TIERawBufferedStream::TIERawBufferedStream;
};

// The two options switch off LibRaw's default error callbacks, which print to stderr; failures are
// read from the return codes instead. The stream starts with the small read-ahead, as only
// Identify may follow.
TCameraRawDecoder::TCameraRawDecoder(int64_t size, TCameraRawReadAt readAt)
    : FStream(std::make_unique<TStreamOverReader>(size, std::move(readAt), kIdentifyReadAhead)),
      FRaw(std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK)) {}

// Defaulted here and not in the class, because a unique_ptr can only delete a complete type and
// TStreamOverReader is defined in this source.
TCameraRawDecoder::~TCameraRawDecoder() = default;

// Clears identity first, so a file LibRaw refuses leaves a default one. FOpen keeps the result for
// Develop. LibRaw gets a plain pointer to the stream, which therefore has to outlive its use.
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
  // LibRaw sets filters to 0 for data that is already full colour at each pixel.
  identity.Mosaic = d.idata.filters != 0;
  identity.FujiRotated = FRaw->is_fuji_rotated() != 0;
  return true;
}

int64_t TCameraRawDecoder::SensorPixels() const {
  const libraw_data_t& d = FRaw->imgdata;
  // The larger of the whole sensor and the visible area; each product is formed in 64 bits.
  return std::max(int64_t(d.sizes.raw_width) * d.sizes.raw_height, int64_t(d.sizes.width) * d.sizes.height);
}

// Runs LibRaw's unpacking and processing, and fails unless Identify succeeded before. The
// parameters must be set before dcraw_process reads them. Progress is reported once, as 70 after
// unpacking.
bool TCameraRawDecoder::Develop(const TCameraRawOptions& options, const std::function<void(int)>& progress) {
  if (!FOpen) return false;
  libraw_output_params_t& o = FRaw->imgdata.params;
  o.output_bps = 16;
  // Equal gamma entries of 1 ask for a linear curve, and automatic brightening is off as well, so
  // that brightness is not fitted to each picture.
  o.gamm[0] = o.gamm[1] = 1;
  o.no_auto_bright = 1;
  o.user_qual = 0;  // linear interpolation
  o.half_size = options.HalfSize;
  o.four_color_rgb = options.FourColorRGB;
  o.use_auto_wb = options.AutoWB;
  o.use_camera_wb = options.CameraWB;
  o.use_fuji_rotate = 0;  // the reader turns and stretches
  FStream->ReadAhead(kDevelopReadAhead);
  // The check against the stream's size comes first, so a file it refuses is never unpacked.
  if (!IERawDataCanFill(*FRaw, FStream->size()) || FRaw->unpack() != LIBRAW_SUCCESS) return false;
  if (progress) progress(70);
  return FRaw->dcraw_process() == LIBRAW_SUCCESS && FRaw->imgdata.image && Width() > 0 && Height() > 0;
}

// LibRaw holds four 16-bit samples per pixel, and image[0] is the first of them. The memory
// belongs to FRaw, so the pointer must not be used after the decoder is gone.
const uint16_t* TCameraRawDecoder::Pixels() const { return FRaw->imgdata.image ? FRaw->imgdata.image[0] : nullptr; }
int32_t TCameraRawDecoder::Width() const { return FRaw->imgdata.sizes.iwidth; }
int32_t TCameraRawDecoder::Height() const { return FRaw->imgdata.sizes.iheight; }

// ---- through the decoder host

namespace {

// The identity a worker reported: texts make, model and model2 apart by
// zeros; Format: kRaw* flags; DpiX: the pixel aspect.
void TakeIdentity(const childproto::TChildOutcome& o, TCameraRawIdentity& identity) {
  std::string* parts[] = {&identity.Make, &identity.Model, &identity.Model2};
  size_t at = 0;
  for (std::string* part : parts) {
    // A missing zero makes find return npos, which min turns into the end of the text. The next
    // start then lies beyond it and the remaining parts come out empty: a text of 4 characters
    // without zeros gives a make only.
    const size_t end = std::min(o.Text.find('\0', at), o.Text.size());
    *part = at < o.Text.size() ? o.Text.substr(at, end - at) : std::string();
    at = end + 1;
  }
  identity.Width = int32_t(o.Width);
  identity.Height = int32_t(o.Height);
  // An infinite or not-a-number aspect from the worker would spoil later size arithmetic, so it
  // becomes 1.
  identity.PixelAspect = std::isfinite(o.DpiX) ? o.DpiX : 1;
  identity.Mosaic = (o.Format & kRawMosaic) != 0;
  identity.FujiRotated = (o.Format & kRawFujiRotated) != 0;
}

// The stream's input, with the worker's progress passed on.
class TCameraRawInput : public TChildStreamInput {
public:
  // Keeps a reference to the callback and no copy, so the caller's function must live as long as
  // this input.
  TCameraRawInput(TStream& stream, const bool* stop, const std::function<void(int)>& progress)
      : TChildStreamInput(stream, stop), FProgress(progress) {}
  void Progress(int percent) override {
    if (FProgress) FProgress(percent);
  }

private:
  const std::function<void(int)>& FProgress;
};

}  // namespace

// The counterpart of TakeIdentity. The zeros are added as characters, since a string literal would
// end at them. Text over the limit is cut at its end, which shortens the model2 part first.
void CameraRawDescribe(const TCameraRawIdentity& identity, childproto::TChildOutcome& o) {
  o.Text = identity.Make + '\0' + identity.Model + '\0' + identity.Model2;
  if (o.Text.size() > childproto::MaxText) o.Text.resize(childproto::MaxText);
  o.Width = std::max(0, identity.Width);
  o.Height = std::max(0, identity.Height);
  o.DpiX = identity.PixelAspect;
  o.Format = kRawKnown | (identity.Mosaic ? kRawMosaic : 0) | (identity.FujiRotated ? kRawFujiRotated : 0);
}

// The return value tells whether the job was done; whether the file is a camera file is told by
// known. A file that is not recognised can thus give true with known false. The stream is put back
// to its position in either case.
bool CameraRawIdentifyInChild(TStream& stream, TCameraRawIdentity& identity, bool& known, std::string& error) {
  identity = TCameraRawIdentity();
  known = false;
  const int64_t position = stream.Position();
  TChildJob job;
  job.Request.Kind = TJobKind::RawIdentify;
  job.Request.Position = position;
  job.Request.Length = stream.Size();
  TChildStreamInput input(stream);
  const TChildResult result = RunChildJob(job, input);
  stream.Position(position);
  if (!result.Done()) {
    // A worker that ran explains itself in the outcome's text; otherwise the reason is why the job
    // could not be run.
    error = result.Ran ? result.Outcome.Text : result.Failure;
    return false;
  }
  known = (result.Outcome.Format & kRawKnown) != 0;
  if (known) TakeIdentity(result.Outcome, identity);
  return true;
}

// Packs the options into bits, runs the job and takes over the picture. The identity is filled in
// before success is tested, so a file that was recognised but could not be developed still reports
// what it is.
bool CameraRawDevelopInChild(TStream& stream, const TCameraRawOptions& options, int64_t maxPixels,
                             TCameraRawPicture& picture, std::string& error, const std::function<void(int)>& progress,
                             const bool* stop) {
  picture = TCameraRawPicture();
  TChildJob job;
  job.Request.Kind = TJobKind::RawDevelop;
  job.Request.Format = (options.HalfSize ? kOptionHalfSize : 0) | (options.FourColorRGB ? kOptionFourColorRGB : 0) |
                       (options.AutoWB ? kOptionAutoWB : 0) | (options.CameraWB ? kOptionCameraWB : 0);
  job.Request.MaxPixels = maxPixels;
  job.Request.Position = stream.Position();
  job.Request.Length = stream.Size();
  TCameraRawInput input(stream, stop, progress);
  TChildResult result = RunChildJob(job, input);
  picture.Identified = result.Ran && (result.Outcome.Format & kRawKnown) != 0;
  if (picture.Identified) TakeIdentity(result.Outcome, picture.Identity);
  if (!result.Done()) {
    error = result.Ran ? result.Outcome.Text : result.Failure;
    if (error.empty()) error = "the camera file cannot be developed";
    return false;
  }
  // The developed size travels in the Original fields, because Width and Height already carry the
  // identity's size, which can differ, for example at half size.
  picture.Width = int32_t(result.Outcome.OriginalWidth);
  picture.Height = int32_t(result.Outcome.OriginalHeight);
  // The buffer is moved and not copied, which is why result is not const here.
  picture.Pixels = std::move(result.Buffer);
  return true;
}

// Reverses the packing in CameraRawDevelopInChild: 5 means half size with automatic white balance.
// Other bits are ignored.
TCameraRawOptions CameraRawOptionsOf(int32_t bits) {
  TCameraRawOptions o;
  o.HalfSize = bits & kOptionHalfSize;
  o.FourColorRGB = bits & kOptionFourColorRGB;
  o.AutoWB = bits & kOptionAutoWB;
  o.CameraWB = bits & kOptionCameraWB;
  return o;
}
