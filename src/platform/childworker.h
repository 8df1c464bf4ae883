#pragma once
// The worker's side of a job of the decoder host (childdecoder.h): what the
// code of a job kind in mvndecode uses to read its input from the program,
// to size its limits once the picture declares its size, to tell progress
// and parameters, and to hand its result over. The server of childhost.h
// forks the workers and runs the job kinds registered with it.
//
//   TJobEnd RunMyJob(const TWorkerJob& job, TJobLimits& limits) {
//     TJobEnd end;  std::vector<uint8_t> bytes;
//     if (!ReadWholeInput(job.Request, bytes)) return end;
//     limits.Declare(width * height);  ...
//     HandOver(end, size, [&](uint8_t* to) { ...; return true; });  end.Outcome.Status = 0;
//     return end;
//   }
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/childprotocol.h"

// A job as the server hands it over.
struct TWorkerJob {
  childproto::TJobRequest Request;
  int Pixels = -1;  // PluginWrite: the pixels' memory
};

// A job's last word: its outcome, with the result's memory.
struct TJobEnd {
  childproto::TChildOutcome Outcome;
  int Memory = -1;
};

// The limits of one job. Processor time counts from the job's start: the
// request's base until the picture declares its size, then the base and
// what the size allows besides (never more than the request's most).
// The address space and the size of files follow the picture as well (0:
// not yet known). Only the soft limits are set: a worker serves several
// jobs, and a hard limit could not be raised for the next.
class TJobLimits {
public:
  explicit TJobLimits(const childproto::TJobRequest& request);
  void Declare(int64_t pixels);

private:
  const childproto::TJobRequest& FRequest;
  const int64_t FBase;       // bytes of address space at the start
  const double FCpuStart;    // seconds of processor time used before the job
};

// The program's input as a job reads it: reads go to the program, the
// position is kept here, and the last block read (at least ReadAhead bytes)
// is kept too, so that reads of nearby bytes ask once.
struct TJobInput {
  TJobInput() = default;
  explicit TJobInput(const childproto::TJobRequest& r) : Length(r.Length), Position(r.Position) {}
  int64_t Length = 0, Position = 0;
  int64_t ReadAhead = 1 << 16;
  std::vector<uint8_t> Block;
  int64_t BlockStart = 0;
  // Up to count bytes at Position, which moves past them.
  int32_t Read(uint8_t* out, int32_t count);
};

// The whole input from the request's position; false when it holds more
// than most bytes.
bool ReadWholeInput(const childproto::TJobRequest& request, std::vector<uint8_t>& bytes,
                    int64_t most = int64_t(1) << 30);

// What the job tells the program while it runs (the worker ends when the
// program has gone).
void JobProgress(int percent);
std::string JobParameter(const std::string& name);
void JobSetParameter(const std::string& name, const std::string& value);
// Bytes the job writes out (a plug-in's file), sent before the outcome.
void JobWrite(const uint8_t* data, size_t size);

// The result of size bytes (written by fill) for the program: in sealed
// memory, or, where the system refuses that memory (a file-size limit
// smaller than the result counts for it too), sent before the outcome.
// Sets the outcome's BufferBytes; false when fill fails.
bool HandOver(TJobEnd& end, size_t size, const std::function<bool(uint8_t* to)>& fill);

// Why a job ended when an allocation failed.
inline constexpr const char* kJobNoMemory = "not enough memory";
// ... and when a file it writes in its temporary folder found no room.
inline constexpr const char* kJobNoTemporarySpace = "no space for the decoder's temporary files in TMPDIR";

// Ends the job at hand at once, failed with reason as its outcome, and the
// worker with it: for a library that cannot go on (an allocation failed
// deep inside it). The outcome of kJobNoMemory is made beforehand, so that
// it goes out with no memory to spare. Safe from a library's fatal-error
// handler and from operator new's handler, which the worker sets to it.
[[noreturn]] void AbandonWorkerJob(const char* reason);

// Tells the job at hand that memory ran out: an allocation, a mapping or a
// thread's start failed for want of it (mvndecode's allocator and thread
// start say so, whatever the code that asked makes of the failure). A job
// that then fails without a reason of its own, or whose worker a library
// then ends (exit, abort, a crash), failed for want of memory: its outcome
// says kJobNoMemory. Safe anywhere, also in a signal handler.
void NoteWorkerMemoryFailure();

// A result sent as it is made, so that the worker never holds it whole:
// AnnounceResult tells the program the picture (an outcome of status 0,
// BufferBytes its length), SendResultBand its bytes in order; the outcome at
// the end repeats the picture, without memory.
void AnnounceResult(const childproto::TChildOutcome& picture);
void SendResultBand(const uint8_t* data, size_t size);

// Bytes of the worker's address space, and of it resident now.
struct TMemoryInUse {
  int64_t Address = 0, Resident = 0;
};
TMemoryInUse MemoryInUse();

// How a worker runs one kind of job.
using TJobRunner = std::function<TJobEnd(const TWorkerJob& job, TJobLimits& limits)>;
