// "mvndecodecodecs.so": the jobs of mvndecode over LibRaw and jxrlib
// (codecjobs.h), beside their codecs in the imaging library's folders.
#include "decodehost/codecjobs.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "ieimage/codecs/hdphoto/hdphotojob.h"

extern "C" __attribute__((visibility("default"))) TJobEnd MvnRunHDPhotoJob(const TWorkerJob& job, TJobLimits& limits) {
  return RunHDPhotoJob(job, limits);
}

extern "C" __attribute__((visibility("default"))) TJobEnd MvnRunCameraRawJob(const TWorkerJob& job,
                                                                             TJobLimits& limits) {
  return RunCameraRawJob(job, limits);
}
