// Small requests and outcomes of the decoder host's jobs, as tests build them.
#pragma once

#include <cstdint>

#include "platform/childprotocol.h"

namespace childtest {

// A job of the given kind for a 100-byte file of 4 × 2 pixels.
inline childproto::TJobRequest Request(childproto::TJobKind kind) {
  childproto::TJobRequest r;
  r.Kind = kind;
  r.Format = 3;
  r.Length = 100;
  r.Width = 4;
  r.Height = 2;
  r.MaxPixels = 1000;
  return r;
}

// A worker's outcome of a job that ended well.
inline childproto::TChildOutcome Done(int64_t width, int64_t height, int32_t format, int64_t bytes) {
  childproto::TChildOutcome o;
  o.Status = 0;
  o.Width = width;
  o.Height = height;
  o.Format = format;
  o.BufferBytes = bytes;
  return o;
}

}  // namespace childtest
