#pragma once
// Camera files identified and developed by LibRaw in a worker of the
// decoder host (platform/childdecoder.h): LibRaw never runs in this process,
// and a file that crashes it fails here with a reason. The job's three parts
// live here: the requests (the ...InChild forms), the check of what the
// worker reports, and the worker's side, which mvndecode runs.
//
//   TCameraRawIdentity identity;  bool known = false;
//   if (CameraRawIdentifyInChild(stream, identity, known, error) && known) ...
#include <cstdint>
#include <functional>
#include <string>

#include "ieimage/codecs/cameraraw/rawdecoder.h"
#include "platform/childdecoder.h"
#include "platform/childworker.h"

// How a camera job's fields carry what is asked and found, on both sides:
// the outcome's Format what the file is, a develop request's Format its
// options, a bit each.
namespace camerarawwire {
enum : int32_t { kRawKnown = 1, kRawMosaic = 2, kRawFujiRotated = 4 };
enum : int32_t { kOptionHalfSize = 1, kOptionFourColorRGB = 2, kOptionAutoWB = 4, kOptionCameraWB = 8 };
}  // namespace camerarawwire

// Identifies the camera file from the stream's position to its end. False
// with error when the worker failed (crashed, was killed at a limit); true
// otherwise, with known telling whether LibRaw knows a camera there. The
// position is restored.
bool CameraRawIdentifyInChild(TStream& stream, TCameraRawIdentity& identity, bool& known, std::string& error);

// A camera file that CameraRawDevelopInChild developed: the image as
// TCameraRawDecoder gives it, in memory shared with the worker.
struct TCameraRawPicture {
  bool Identified = false;  // LibRaw knew the camera (also when the development failed)
  TCameraRawIdentity Identity;
  int32_t Width = 0, Height = 0;
  TSharedBytes Pixels;  // 8 bytes per pixel
};

// Develops the camera file from the stream's position to its end (pictures
// of more than maxPixels sensor pixels are refused). progress gets the
// worker's percentages; the worker is killed when *stop becomes true. False
// with error when the file cannot be developed (the identity is given when
// LibRaw knew the camera), or the worker failed.
bool CameraRawDevelopInChild(TStream& stream, const TCameraRawOptions& options, int64_t maxPixels,
                             TCameraRawPicture& picture, std::string& error,
                             const std::function<void(int)>& progress = {}, const bool* stop = nullptr);

// What a worker may report for a camera job: LibRaw's 16-bit sizes, and for
// a development the developed picture within the request's pixels, 8 bytes
// a pixel in the result.
bool CheckCameraRawOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                           TChildResultSize& size, std::string& failure);

// The worker's side of both kinds: identified, and for RawDevelop developed
// once the sensor's size has set the limits.
TJobEnd RunCameraRawJob(const TWorkerJob& job, TJobLimits& limits);
