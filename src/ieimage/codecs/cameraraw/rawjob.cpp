#include "ieimage/codecs/cameraraw/rawjob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using childproto::TJobKind;

namespace {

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
  identity.Mosaic = (o.Format & camerarawwire::kRawMosaic) != 0;
  identity.FujiRotated = (o.Format & camerarawwire::kRawFujiRotated) != 0;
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
  known = (result.Outcome.Format & camerarawwire::kRawKnown) != 0;
  if (known) TakeIdentity(result.Outcome, identity);
  return true;
}

bool CameraRawDevelopInChild(TStream& stream, const TCameraRawOptions& options, int64_t maxPixels,
                             TCameraRawPicture& picture, std::string& error, const std::function<void(int)>& progress,
                             const bool* stop) {
  picture = TCameraRawPicture();
  TChildJob job;
  job.Request.Kind = TJobKind::RawDevelop;
  job.Request.Format = (options.HalfSize ? camerarawwire::kOptionHalfSize : 0) | (options.FourColorRGB ? camerarawwire::kOptionFourColorRGB : 0) |
                       (options.AutoWB ? camerarawwire::kOptionAutoWB : 0) | (options.CameraWB ? camerarawwire::kOptionCameraWB : 0);
  job.Request.MaxPixels = maxPixels;
  job.Request.Position = stream.Position();
  job.Request.Length = stream.Size();
  job.Check = CheckCameraRawOutcome;
  TCameraRawInput input(stream, stop, progress);
  TChildResult result = RunChildJob(job, input);
  picture.Identified = result.Ran && (result.Outcome.Format & camerarawwire::kRawKnown) != 0;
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
