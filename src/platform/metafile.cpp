// The program's side of metafiles: the work is the media module's, in a
// worker of the decoder host.
#include "platform/metafile.h"

#include "platform/childdecoder.h"

TMetafile::~TMetafile() = default;

bool TMetafile::LoadFromBytes(const uint8_t* data, size_t size, std::string* error) {
  FBytes.clear();
  FWidth = FHeight = 0;
  FEnhanced = false;
  if (!data) {
    if (error) *error = "not a metafile";
    return false;
  }
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileLoad;
  job.Request.Length = int64_t(size);
  TChildBytesInput input(data, size);
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) {
    if (error) *error = result.Ran ? result.Outcome.Text : result.Failure;
    return false;
  }
  FBytes.assign(data, data + size);
  FEnhanced = result.Outcome.Format != 0;
  FWidth = result.Outcome.Width;
  FHeight = result.Outcome.Height;
  return true;
}

bool TMetafile::Draw(int width, int height, uint32_t background, const TRowSink& sink) const {
  if (FBytes.empty() || width <= 0 || height <= 0) return false;
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileDraw;
  job.Request.Length = int64_t(FBytes.size());
  job.Request.Width = width;
  job.Request.Height = height;
  job.Request.Background = background;
  TChildBytesInput input(FBytes.data(), FBytes.size());
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) return false;
  const uint8_t* rows = result.Buffer.Data();
  for (int y = 0; y < height; ++y) sink(y, rows + int64_t(3) * width * y);
  return true;
}
