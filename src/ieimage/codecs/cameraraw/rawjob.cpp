#include "ieimage/codecs/cameraraw/rawjob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using childproto::TJobKind;

namespace {

// The outcome's Format of a camera job: what the file is.
enum : int32_t { kRawKnown = 1, kRawMosaic = 2, kRawFujiRotated = 4 };

// The request's Format of a develop job: the options, a bit each.
enum : int32_t { kOptionHalfSize = 1, kOptionFourColorRGB = 2, kOptionAutoWB = 4, kOptionCameraWB = 8 };

// The identity a worker reported: texts make, model and model2 apart by
// zeros; Format: kRaw* flags; DpiX: the pixel aspect.
void TakeIdentity(const childproto::TChildOutcome& o, TCameraRawIdentity& identity) {
  std::string* parts[] = {&identity.Make, &identity.Model, &identity.Model2};
  size_t at = 0;
  for (std::string* part : parts) {
    const size_t end = std::min(o.Text.find('\0', at), o.Text.size());
    *part = at < o.Text.size() ? o.Text.substr(at, end - at) : std::string();
    at = end + 1;
  }
  identity.Width = int32_t(o.Width);
  identity.Height = int32_t(o.Height);
  identity.PixelAspect = std::isfinite(o.DpiX) ? o.DpiX : 1;
  identity.Mosaic = (o.Format & kRawMosaic) != 0;
  identity.FujiRotated = (o.Format & kRawFujiRotated) != 0;
}

// The stream's input, with the worker's progress passed on.
class TCameraRawInput : public TChildStreamInput {
public:
  TCameraRawInput(TStream& stream, const bool* stop, const std::function<void(int)>& progress)
      : TChildStreamInput(stream, stop), FProgress(progress) {}
  void Progress(int percent) override {
    if (FProgress) FProgress(percent);
  }

private:
  const std::function<void(int)>& FProgress;
};

// An identity into the outcome of a camera job.
void DescribeCamera(const TCameraRawIdentity& identity, childproto::TChildOutcome& o) {
  o.Text = identity.Make + '\0' + identity.Model + '\0' + identity.Model2;
  if (o.Text.size() > childproto::MaxText) o.Text.resize(childproto::MaxText);
  o.Width = std::max(0, identity.Width);
  o.Height = std::max(0, identity.Height);
  o.DpiX = identity.PixelAspect;
  o.Format = kRawKnown | (identity.Mosaic ? kRawMosaic : 0) | (identity.FujiRotated ? kRawFujiRotated : 0);
}

// The options a develop job carries in its Format.
TCameraRawOptions OptionsOf(int32_t bits) {
  TCameraRawOptions o;
  o.HalfSize = bits & kOptionHalfSize;
  o.FourColorRGB = bits & kOptionFourColorRGB;
  o.AutoWB = bits & kOptionAutoWB;
  o.CameraWB = bits & kOptionCameraWB;
  return o;
}

}  // namespace

bool CameraRawIdentifyInChild(TStream& stream, TCameraRawIdentity& identity, bool& known, std::string& error) {
  identity = TCameraRawIdentity();
  known = false;
  const int64_t position = stream.Position();
  TChildJob job;
  job.Request.Kind = TJobKind::RawIdentify;
  job.Request.Position = position;
  job.Request.Length = stream.Size();
  TChildStreamInput input(stream);
  job.Check = CheckCameraRawOutcome;
  const TChildResult result = RunChildJob(job, input);
  stream.Position(position);
  if (!result.Done()) {
    error = result.Ran ? result.Outcome.Text : result.Failure;
    return false;
  }
  known = (result.Outcome.Format & kRawKnown) != 0;
  if (known) TakeIdentity(result.Outcome, identity);
  return true;
}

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
  job.Check = CheckCameraRawOutcome;
  TCameraRawInput input(stream, stop, progress);
  TChildResult result = RunChildJob(job, input);
  picture.Identified = result.Ran && (result.Outcome.Format & kRawKnown) != 0;
  if (picture.Identified) TakeIdentity(result.Outcome, picture.Identity);
  if (!result.Done()) {
    error = result.Ran ? result.Outcome.Text : result.Failure;
    if (error.empty()) error = "the camera file cannot be developed";
    return false;
  }
  picture.Width = int32_t(result.Outcome.OriginalWidth);
  picture.Height = int32_t(result.Outcome.OriginalHeight);
  picture.Pixels = std::move(result.Buffer);
  return true;
}

bool CheckCameraRawOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                           TChildResultSize& size, std::string& failure) {
  const bool done = outcome.Status == 0;
  // LibRaw's sizes are 16-bit; the developed image is at most the sensor's.
  if (outcome.Format > 7 || outcome.Width > 65535 || outcome.Height > 65535) failure = "an unknown camera file";
  else if (request.Kind == TJobKind::RawDevelop && done &&
           (outcome.OriginalWidth <= 0 || outcome.OriginalHeight <= 0 || outcome.OriginalWidth > 65535 ||
            outcome.OriginalHeight > 65535 || outcome.OriginalWidth * outcome.OriginalHeight > request.MaxPixels))
    failure = "a picture of another size";
  else if (request.Kind == TJobKind::RawDevelop && done)
    size.Bytes = 8 * outcome.OriginalWidth * outcome.OriginalHeight;
  return failure.empty();
}

TJobEnd RunCameraRawJob(const TWorkerJob& job, TJobLimits& limits) {
  const childproto::TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  TJobInput input(r);
  TCameraRawDecoder decoder(r.Length - r.Position, [&](int64_t position, void* buffer, int32_t count) {
    input.Position = r.Position + position;
    return input.Read(static_cast<uint8_t*>(buffer), count);
  });
  TCameraRawIdentity identity;
  const bool known = decoder.Identify(identity);
  if (known) DescribeCamera(identity, outcome);
  if (r.Kind == TJobKind::RawIdentify) {
    outcome.Status = 0;
    return end;
  }
  if (!known) {
    outcome.Text = "no camera file";
    return end;
  }
  if (decoder.SensorPixels() > r.MaxPixels) {
    outcome.Text = "the picture is too large";
    return end;
  }
  limits.Declare(decoder.SensorPixels());
  if (!decoder.Develop(OptionsOf(r.Format), JobProgress) || int64_t(decoder.Width()) * decoder.Height() > r.MaxPixels) {
    outcome.Text = "the camera data cannot be developed";
    return end;
  }
  outcome.OriginalWidth = decoder.Width();
  outcome.OriginalHeight = decoder.Height();
  const size_t size = size_t(8 * outcome.OriginalWidth * outcome.OriginalHeight);
  if (!HandOver(end, size, [&](uint8_t* to) {
        std::memcpy(to, decoder.Pixels(), size);
        return true;
      }))
    return end;
  outcome.Status = 0;
  return end;
}
