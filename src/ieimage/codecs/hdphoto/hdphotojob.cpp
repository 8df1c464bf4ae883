/*
 * Has a child process decode an HD Photo file and turns what it reports into a picture.
 * HDPhotoDecodeInChild builds the request from the stream's position and size and runs the job
 * with CheckHDPhotoOutcome as its check. That check judges the reported layout and size and works
 * out how many bytes of rows belong to the result. The picture is filled only when the job is
 * done; otherwise it stays empty and error holds the reason.
 */
#include "ieimage/codecs/hdphoto/hdphotojob.h"

bool HDPhotoDecodeInChild(TStream& stream, bool infoOnly, int64_t maxPixels, THDPhotoPicture& picture,
                          std::string& error, const bool* stop) {
  picture = THDPhotoPicture();
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::HDPhotoDecode;
  job.Request.ParametersOnly = infoOnly;
  job.Request.MaxPixels = maxPixels;
  job.Request.Position = stream.Position();
  job.Request.Length = stream.Size();
  job.Check = CheckHDPhotoOutcome;
  TChildStreamInput input(stream, stop);
  TChildResult result = RunChildJob(job, input);
  if (!result.Done()) {
    // A job that ran gives the worker's own text; one that did not gives the runner's reason.
    error = result.Ran ? result.Outcome.Text : result.Failure;
    return false;
  }
  const childproto::TChildOutcome& o = result.Outcome;
  picture.Width = int32_t(o.Width);
  picture.Height = int32_t(o.Height);
  picture.Layout = THDPhotoLayout(o.Format);
  picture.DpiX = o.DpiX;
  picture.DpiY = o.DpiY;
  picture.Pixels = std::move(result.Buffer);
  return true;
}

bool CheckHDPhotoOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                         TChildResultSize& size, std::string& failure) {
  const bool done = outcome.Status == 0;
  if (outcome.Format > int(THDPhotoLayout::RGB48)) failure = "an unknown pixel layout";
  else if (done && (outcome.Width <= 0 || outcome.Height <= 0 || outcome.Width * outcome.Height > request.MaxPixels))
    failure = "a picture of another size";
  else if (done && !request.ParametersOnly &&
           __builtin_mul_overflow(HDPhotoRowBytes(outcome.Width, THDPhotoLayout(outcome.Format)), outcome.Height,
                                  &size.Bytes))
    failure = "a picture past the limit";
  return failure.empty();
}
