#pragma once
// The jobs of mvndecode whose libraries are large (LibRaw for camera RAW,
// jxrlib for HD Photo): they live in a module beside the host,
// "mvndecodecodecs.so", which the server opens the first time such a job
// comes, so that every other start of the host maps none of those
// libraries. The module exports the worker's side of each kind.
//
//   kinds[TJobKind::HDPhotoDecode] = CodecJobKind("MvnRunHDPhotoJob");
#include "platform/childhost.h"

// The kind whose worker runs the module's export of that name.
THostJobKind CodecJobKind(const char* runner);

// The exports of the module (C names, C++ types: one build of both).
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" {
TJobEnd MvnRunHDPhotoJob(const TWorkerJob& job, TJobLimits& limits);
TJobEnd MvnRunCameraRawJob(const TWorkerJob& job, TJobLimits& limits);
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
