// The worker's side of an HD Photo job (hdphotojob.h), which mvndecode runs
// from its codec module: apart from the program's side, so that the module
// holds nothing but what a worker runs.
#include <cstring>

#include "ieimage/codecs/hdphoto/hdphotojob.h"

TJobEnd RunHDPhotoJob(const TWorkerJob& job, TJobLimits& limits) {
  const childproto::TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  std::vector<uint8_t> bytes;
  THDPhotoImage image;
  if (!ReadWholeInput(r, bytes) || !HDPhotoDecode(bytes.data(), bytes.size(), true, r.MaxPixels, image, outcome.Text))
    return end;
  limits.Declare(int64_t(image.Width) * image.Height);
  if (!r.ParametersOnly && !HDPhotoDecode(bytes.data(), bytes.size(), false, r.MaxPixels, image, outcome.Text))
    return end;
  outcome.Status = 0;
  outcome.Width = image.Width;
  outcome.Height = image.Height;
  outcome.Format = int32_t(image.Layout);
  outcome.DpiX = image.DpiX;
  outcome.DpiY = image.DpiY;
  if (!image.Pixels.empty())
    HandOver(end, image.Pixels.size(), [&](uint8_t* to) {
      std::memcpy(to, image.Pixels.data(), image.Pixels.size());
      return true;
    });
  return end;
}
