// The worker's side of a camera job (rawjob.h), which mvndecode runs from
// its codec module: apart from the program's side, so that the module holds
// nothing but what a worker runs.
#include <algorithm>
#include <cstring>

#include "ieimage/codecs/cameraraw/rawjob.h"

using childproto::TJobKind;

namespace {

// An identity into the outcome of a camera job.
void DescribeCamera(const TCameraRawIdentity& identity, childproto::TChildOutcome& o) {
  o.Text = identity.Make + '\0' + identity.Model + '\0' + identity.Model2;
  if (o.Text.size() > childproto::MaxText) o.Text.resize(childproto::MaxText);
  o.Width = std::max(0, identity.Width);
  o.Height = std::max(0, identity.Height);
  o.DpiX = identity.PixelAspect;
  o.Format = camerarawwire::kRawKnown | (identity.Mosaic ? camerarawwire::kRawMosaic : 0) | (identity.FujiRotated ? camerarawwire::kRawFujiRotated : 0);
}

// The options a develop job carries in its Format.
TCameraRawOptions OptionsOf(int32_t bits) {
  TCameraRawOptions o;
  o.HalfSize = bits & camerarawwire::kOptionHalfSize;
  o.FourColorRGB = bits & camerarawwire::kOptionFourColorRGB;
  o.AutoWB = bits & camerarawwire::kOptionAutoWB;
  o.CameraWB = bits & camerarawwire::kOptionCameraWB;
  return o;
}

}  // namespace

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
