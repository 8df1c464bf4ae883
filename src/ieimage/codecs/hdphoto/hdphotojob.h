#pragma once
// HD Photo decoded in a worker of the decoder host (platform/childdecoder.h):
// jxrlib never runs in this process, and a file that crashes it, or runs
// past a limit, fails here with a reason. The job's three parts live here:
// the request (HDPhotoDecodeInChild), the check of what the worker reports,
// and the worker's side, which mvndecode runs.
//
//   THDPhotoPicture picture;  std::string error;
//   if (HDPhotoDecodeInChild(stream, false, maxPixels, picture, error)) ... picture.Pixels.Data() ...
#include <cstdint>
#include <string>

#include "ieimage/codecs/hdphoto/jxrlib.h"
#include "platform/childdecoder.h"
#include "platform/childworker.h"

// A picture that HDPhotoDecodeInChild decoded; its rows (as in
// THDPhotoImage) lie in memory shared with the decoder.
struct THDPhotoPicture {
  int32_t Width = 0, Height = 0;
  THDPhotoLayout Layout = THDPhotoLayout::RGB24;
  double DpiX = 0, DpiY = 0;
  TSharedBytes Pixels;  // empty with infoOnly
};

// As HDPhotoDecode, the file read from the stream's position to its end.
// The decode is stopped when *stop becomes true.
bool HDPhotoDecodeInChild(TStream& stream, bool infoOnly, int64_t maxPixels, THDPhotoPicture& picture,
                          std::string& error, const bool* stop = nullptr);

// What a worker may report for an HD Photo job: a known layout, and when
// done a picture within the request's pixels, its rows in the result.
bool CheckHDPhotoOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                         TChildResultSize& size, std::string& failure);

// The worker's side: jxrlib over the whole input, the limits sized from the
// picture it declares.
TJobEnd RunHDPhotoJob(const TWorkerJob& job, TJobLimits& limits);
