#pragma once
// Decoders of outside libraries we cannot mend (MagickCore and the other
// image plug-ins, jxrlib, LibRaw, the metafile libraries) run in a child
// process: a crash, an abort, a kill at a limit or a stop there is that
// file's failure, never the program's.
//
// The child is mvndecode beside the program: a single-threaded server,
// started on first need (with its own process group and a private
// temporary folder, removed also when we are ended by SIGTERM, SIGINT or
// SIGHUP, and at the next start when we were killed), that loads the
// libraries a job needs once and forks one worker per job. The worker
// applies the limits below, serves the job through the services of the
// caller (its input, its parameters, its progress and its output, over a
// socket: childprotocol.h) and hands its result over in sealed shared
// memory, which is mapped here, never copied. Nothing a worker reports is
// trusted: every size is checked against the job (by the check of its kind,
// which lives beside its decoder) and the memory.
//
// What bounds a worker is its own processor time, sized from the picture it
// declares, never the time on the clock: a busy machine slows a decode but
// never fails it. A worker or server that stands still (stopped, or asleep
// without using the processor while a job waits on it) is killed, and the
// server started again. Of a worker that ends without its outcome the
// server tells how it ended and the processor time it had used (read before
// it is reaped), so that the reason is the true one: its limit, a kill by
// another, the kernel's kill for want of memory, a crash.
//
//   TChildJob job;  job.Request.Kind = childproto::TJobKind::HDPhotoDecode;  job.Check = CheckHDPhotoOutcome;
//   TChildResult result = RunChildJob(job, services);
//   if (result.Done()) ... result.Buffer.Data() ...
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/childprotocol.h"
#include "platform/sanitizer.h"
#include "platform/stream.h"

// A job's processor time is a budget: what a valid input of its size costs
// an idle machine (a cost per byte of the input and per declared pixel)
// times kChildCpuMargin, plus a floor. A machine crowded with twice as many
// busy processes as cores (shared caches, a lower clock) spends up to about
// three times an idle one's processor time on the same work.
constexpr double kChildCpuMargin = 4;
// The costliest valid inputs measured: MagickCore's PICT reader takes up to
// about 250 ns a pixel on an idle machine; its XPM reader scans the text a
// byte at a time, the whole file before it declares its picture, about 20 ns
// a byte (45 beside 28 busy processes on 8 cores), with the input's way to
// the worker.
constexpr double kChildIdleNanosPerPixel = 250;
constexpr double kChildIdleNanosPerByte = 25;
// Under the address sanitizer a worker's own code and its start run two to
// three times slower, so the floor (a library's set-up) is that much longer.
constexpr double kChildBuildSlowdown = MORVANE_ADDRESS_SANITIZER ? 3 : 1;

// The limits of one worker: they bound what a hostile file can make the
// decoder do.
struct TChildLimits {
  int64_t CpuSeconds = 900;      // seconds of processor time at most, whatever the picture (RLIMIT_CPU, then the worker ends; the largest picture's budget is below it); MORVANE_DECODE_CPU_SECONDS may lower it (1 at least)
  double CpuBaseSeconds = 1.5 * kChildBuildSlowdown;   // seconds of processor time whatever the input (the floor: a library's set-up, a small file)
  double CpuNanosPerByte = kChildCpuMargin * kChildIdleNanosPerByte;     // nanoseconds of it per byte of the input, from the start (before the picture declares its size)
  double CpuNanosPerPixel = kChildCpuMargin * kChildIdleNanosPerPixel;   // nanoseconds of it per declared pixel, added once the picture declares its size
  double StallSeconds = 10;      // seconds a worker may sleep without using the processor before it is taken as hung (a stopped one goes after 1)
  int64_t AddressAllowance = int64_t(512) << 20;  // bytes of address space (RLIMIT_AS) beyond what the declared picture and twice the input need (a copy of the worker's and one of its library's); not in sanitized builds
  int64_t BytesPerPixel = 40;      // bytes of address space per declared pixel (the library's copies and ours)
  int64_t FileSizeLimit = int64_t(256) << 20;  // bytes any file the worker writes may reach beyond its result (RLIMIT_FSIZE)
  int64_t MaxResultBytes = int64_t(3) << 30;   // bytes of a result we map at most; a larger one is a failure
};

// The bytes of a worker's result: a read-only view of the sealed memory
// file it wrote (unmapped when this goes), or, where the system gave it no
// such memory, the bytes it sent.
class TSharedBytes {
public:
  TSharedBytes() = default;
  ~TSharedBytes();
  TSharedBytes(TSharedBytes&& other) noexcept;
  TSharedBytes& operator=(TSharedBytes&& other) noexcept;
  TSharedBytes(const TSharedBytes&) = delete;
  TSharedBytes& operator=(const TSharedBytes&) = delete;

  // Maps size bytes of fd (which stays the caller's) when the file is a
  // memory file sealed against shrinking, growing and writing and holds at
  // least that many bytes; false otherwise.
  bool Map(int fd, uint64_t size);
  // Holds bytes that came otherwise.
  void Take(std::vector<uint8_t> bytes);
  const uint8_t* Data() const { return FCopy.empty() ? static_cast<const uint8_t*>(FData) : FCopy.data(); }
  size_t Size() const { return FCopy.empty() ? FSize : FCopy.size(); }

private:
  void Release();
  void* FData = nullptr;
  size_t FSize = 0;
  std::vector<uint8_t> FCopy;
};

// Writable shared memory of ours that a worker reads (the pixels of a write).
class TSharedBuffer {
public:
  TSharedBuffer() = default;
  ~TSharedBuffer();
  TSharedBuffer(const TSharedBuffer&) = delete;
  TSharedBuffer& operator=(const TSharedBuffer&) = delete;
  // A zeroed buffer of size bytes; false when it cannot be had.
  bool Allocate(size_t size);
  uint8_t* Data() { return static_cast<uint8_t*>(FData); }
  size_t Size() const { return FSize; }
  // The memory file, sealed against resizing (the caller does not own it).
  int Descriptor() const { return FFd; }

private:
  int FFd = -1;
  void* FData = nullptr;
  size_t FSize = 0;
};

// What a job may use of the caller while it runs. Called on the thread that
// runs the job.
class TChildServices {
public:
  virtual ~TChildServices() = default;
  // Up to count bytes of the input at position; fewer at its end.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t count) { return 0; }
  // Bytes the job writes out (a plug-in's file), in order.
  virtual void Write(const void* data, size_t size) {}
  virtual std::string Parameter(const std::string& name) { return {}; }
  virtual void SetParameter(const std::string& name, const std::string& value) {}
  virtual void Progress(int percent) {}
  // True when the owner wants the job stopped (looked at a few times a second).
  virtual bool Stopped() { return false; }
  // A result the worker sends as it makes it: BeginBands is told its
  // picture (checked against the job; BufferBytes its length) and takes it
  // (true), or leaves it to be kept whole in the result's Buffer (false);
  // Band then gets its bytes in order, in pieces of any length (false: they
  // cannot be taken, and the job fails).
  virtual bool BeginBands(const childproto::TChildOutcome& picture) { return false; }
  virtual bool Band(const uint8_t* data, size_t size) { return false; }
};

// The services of a job that only reads, from a stream (where the job asks;
// a stream that raises ends the input there) or from bytes in memory; it
// stops when *stop becomes true.
class TChildStreamInput : public TChildServices {
public:
  explicit TChildStreamInput(TStream& stream, const bool* stop = nullptr) : FStream(stream), FStop(stop) {}
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override;
  bool Stopped() override { return FStop && *FStop; }

private:
  TStream& FStream;
  const bool* FStop;
};

class TChildBytesInput : public TChildServices {
public:
  TChildBytesInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override;

private:
  const uint8_t* FData;
  size_t FSize;
};

// The bytes a sound outcome of a job brings: exactly Bytes, or, when not
// Sized (an encoded file), up to INT32_MAX.
struct TChildResultSize {
  bool Sized = true;
  int64_t Bytes = 0;
};

// The check of one kind of job, beside its decoder: false with failure (what
// "the decoder reported" then) when the outcome does not fit the request;
// else the size of its result.
using TChildOutcomeCheck = bool (*)(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                                    TChildResultSize& size, std::string& failure);

struct TChildJob {
  childproto::TJobRequest Request;  // the limits are filled in from Limits
  TChildLimits Limits;
  TChildOutcomeCheck Check = nullptr;     // the job kind's; without one no outcome is taken
  const TSharedBuffer* Pixels = nullptr;  // PluginWrite
};

// The processor-time limit a worker said it runs under: the moment of its
// own clock at which it ends (milliseconds since it started), and the job's
// share of it.
struct TChildBudget {
  int64_t EndMillis = 0;
  int64_t Millis = 0;
};

// How a worker ended, as its server saw it when it reaped it.
struct TChildWorkerEnd {
  int Status = 0;             // the wait status
  int64_t CpuMillis = 0;      // the processor time it had used, all its threads
  bool MemoryKill = false;    // the kernel killed a process of the host's cgroup for want of memory meanwhile
};

// Why a job failed whose worker ended without its outcome: at its
// processor-time limit (its own clock reached the budget it said, or the
// system's SIGXCPU), killed by the kernel for want of memory, killed by
// another (the signal), or crashed. Without an account of its end
// (told false), the old reason that cannot tell them apart.
std::string ChildWorkerEndReason(bool told, const TChildWorkerEnd& end, const TChildBudget& budget);

struct TChildResult {
  bool Ran = false;                 // the worker reported its outcome, and it is sound for the job
  childproto::TChildOutcome Outcome;
  TSharedBytes Buffer;              // the result's bytes (Outcome.BufferBytes of them), when the job gives any
  std::string Failure;              // why the job failed, when it did not run to its end
  bool Reused = false;              // the worker had served other jobs before this one
  bool Banded = false;              // the result went to the services' Band, not into Buffer
  bool HostLost = false;            // the server ended (was killed) while the job ran: the job was not at fault
  bool Done() const { return Ran && Outcome.Status == 0; }
};

// Runs a job in a worker and waits for its end. Whatever happens there, this
// returns; a worker that stands still, or whose owner asks it to stop
// (services.Stopped()), is killed. A worker that served jobs before and ends
// without its outcome is not trusted with the blame, nor is a server that
// did not take the job: the job runs once more, in a new worker or a new
// server (every job may run twice: a write reaches the services only once
// the plug-in has written all of it). A job whose server ended while it
// ran (killed from outside, its workers with it) runs once more in a new
// server. A worker ended by its processor-time limit spent this job's own
// budget: that job does not run again.
TChildResult RunChildJob(TChildJob& job, TChildServices& services);

// The formats of a plug-in library, which the server loads (and keeps) for
// later jobs; false with error when it cannot.
bool DescribeChildPlugin(const std::string& library, std::vector<childproto::TChildFormat>& formats,
                         std::string& error);

// Checks a worker's outcome against its job with the kind's check, then the
// result's length against the limits (false with failure when they do not
// fit). Used by RunChildJob before the memory is mapped.
bool CheckChildOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                       const TChildLimits& limits, TChildOutcomeCheck check, std::string& failure);

// Why the jobs run on this thread while the note lives failed: without an
// outcome of the decoder (no private temporary folder, the host missing or
// stopped, a crash or a kill at a limit), or with the reason the decoder gave
// for a plug-in's read ("not enough memory", a refusal): the first such
// reason, or empty.
// Notes nest: a job tells the innermost one. The loads of one input open
// one, so that the user reads the true reason of a failed file.
//
//   TChildFailureNote note;  ... load ...  if (failed && !note.Reason().empty()) error = note.Reason();
class TChildFailureNote {
public:
  TChildFailureNote();
  ~TChildFailureNote();
  TChildFailureNote(const TChildFailureNote&) = delete;
  TChildFailureNote& operator=(const TChildFailureNote&) = delete;
  const std::string& Reason() const { return FReason; }

private:
  friend void NoteChildFailure(const std::string& reason);
  TChildFailureNote* FOuter;
  std::string FReason;
};

// Tells the innermost note of this thread a reason (the first one stays).
void NoteChildFailure(const std::string& reason);

// While it lives, the jobs run on this thread stop once stop becomes true,
// as when their services say Stopped: their workers are killed, whichever
// reader runs them. A load whose owner drops it (the window stepped on)
// then ends within a look at the worker, and the worker's memory goes back.
// Scopes nest: the innermost one counts.
//
//   TChildStopScope scope(cancel);  ... load ...  // cancel = true from another thread
class TChildStopScope {
public:
  explicit TChildStopScope(const std::atomic<bool>& stop);
  ~TChildStopScope();
  TChildStopScope(const TChildStopScope&) = delete;
  TChildStopScope& operator=(const TChildStopScope&) = delete;

private:
  const std::atomic<bool>* FOuter;
};

// The path of the decoder host, beside the program; empty when it is missing.
std::string ChildHostPath();

// Jobs started in this process so far (for tests that see what goes to a child).
int64_t ChildJobCount();

// The process id of the running server, 0 when none runs (for tests).
int ChildHostProcess();

// Ends the server, if one runs, and waits for it (it starts again on need).
void StopChildHost();
