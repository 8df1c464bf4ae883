#include "platform/childworker.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/childworkerloop.h"
#include "platform/sanitizer.h"

using childproto::TJobRequest;

namespace {

// Pixels a job may declare at most, for the address-space limit.
constexpr int64_t kMostPixels = int64_t(1) << 28;

int gJob = -1;  // the socket of the job at hand
std::vector<uint8_t> gNoMemoryOutcome;  // the outcome of kJobNoMemory, written out beforehand
std::atomic<uint64_t> gMemoryFailures{0};  // allocations, mappings and thread starts refused for want of memory
uint64_t gMemoryFailuresBefore = 0;        // of them, those before the job at hand
std::atomic<bool> gOutcomeOwed{false};     // the job at hand has not sent its outcome

bool MemoryRanOut() { return gMemoryFailures.load() != gMemoryFailuresBefore; }

// The job's outcome goes out once: true for the one caller that sends it.
bool TakeOutcome() { return gOutcomeOwed.exchange(false); }

// The outcome of kJobNoMemory, when the job at hand owes one and memory ran
// out during it (async-signal-safe).
void SendNoMemoryIfRanOut() {
  if (gJob >= 0 && MemoryRanOut() && TakeOutcome())
    (void)childproto::SendMessage(gJob, childproto::Outcome, gNoMemoryOutcome.data(), gNoMemoryOutcome.size());
}

// Where the worker's stack may grow (down from its top, as far as its size
// limit allows): a fault there that found nothing mapped is a stack the
// system could not grow, for want of address space.
uintptr_t gStackFloor = 0, gStackTop = 0;

void EndedBySignal(int signal, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (signal == SIGSEGV && info->si_code == SEGV_MAPERR && at >= gStackFloor && at < gStackTop)
    NoteWorkerMemoryFailure();
  SendNoMemoryIfRanOut();
  ::raise(signal);  // its default action now ends us
}

[[noreturn]] void Gone() { ::_exit(1); }  // the program went away: nothing to report to

void Send(uint8_t kind, const childproto::TWriter& w, const int* fds = nullptr, int count = 0) {
  if (!childproto::SendMessage(gJob, kind, w, fds, count)) Gone();
}

// A question whose answer is a message of kind answer.
childproto::TMessage Ask(uint8_t kind, const childproto::TWriter& w, uint8_t answer) {
  Send(kind, w);
  childproto::TMessage reply;
  if (!childproto::ReceiveMessage(gJob, reply) || reply.Kind != answer) Gone();
  return reply;
}

void SoftLimit(int resource, int64_t soft) {
  rlimit limit{};
  ::getrlimit(resource, &limit);
  limit.rlim_cur = std::min<rlim_t>(rlim_t(std::max<int64_t>(soft, 0)), limit.rlim_max);
  ::setrlimit(resource, &limit);
}

double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Kills the worker when its processor time (all its threads') reaches
// seconds. The system's limit (in whole seconds) stays behind it.
void KillAtProcessorTime(double seconds) {
  static timer_t timer;
  static bool made = [] {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    return ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) == 0;
  }();
  if (!made) return;
  itimerspec at{};
  at.it_value.tv_sec = time_t(seconds);
  at.it_value.tv_nsec = long((seconds - double(at.it_value.tv_sec)) * 1e9);
  if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
  ::timer_settime(timer, TIMER_ABSTIME, &at, nullptr);
}

// A memory file holding size bytes (written by fill), sealed for the
// program; -1 when it cannot be made.
int SealedMemory(size_t size, const std::function<bool(uint8_t*)>& fill, bool& filled) {
  filled = true;
  const int fd = ::memfd_create("morvane-result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, off_t(size)) == 0;
  if (ok) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    ok = p != MAP_FAILED;
    if (ok) {
      ok = filled = fill(static_cast<uint8_t*>(p));
      ::munmap(p, size);
    }
  }
  ok = ok && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---- limits

TMemoryInUse MemoryInUse() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long long pages = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%lld %lld", &pages, &resident) != 2) return {};
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  return {pages * page, resident * page};
}

TJobLimits::TJobLimits(const TJobRequest& r)
    : FRequest(r), FBase(MemoryInUse().Address), FCpuStart(ProcessorSeconds()) {
  Declare(0);
}

void TJobLimits::Declare(int64_t pixels) {
  pixels = std::clamp<int64_t>(pixels, 0, kMostPixels);
  const TJobRequest& r = FRequest;
  if (r.CpuSeconds > 0) {
    const double seconds =
        std::min(double(r.CpuSeconds), double(r.CpuBaseMillis) / 1000 + double(r.CpuNanosPerPixel) * 1e-9 * double(pixels));
    KillAtProcessorTime(FCpuStart + seconds);
    SoftLimit(RLIMIT_CPU, int64_t(std::ceil(FCpuStart + seconds)) + 1);  // then SIGXCPU ends us
    // So that the program can tell an end at this limit from another kill.
    childproto::TWriter w;
    w.Int(int64_t(std::ceil((FCpuStart + seconds) * 1000)));
    w.Int(int64_t(seconds * 1000 + 0.5));
    Send(childproto::Budget, w);
  }
#if !MORVANE_ADDRESS_SANITIZER  // the sanitizer's shadow memory takes terabytes of address space
  if (r.AddressAllowance > 0) SoftLimit(RLIMIT_AS, FBase + r.AddressAllowance + r.BytesPerPixel * pixels);
#endif
  // A library's pixel cache may go to a file: 8 bytes a pixel, 10 for CMYK.
  if (r.FileSizeLimit > 0) SoftLimit(RLIMIT_FSIZE, r.FileSizeLimit + 12 * pixels);
}

// ---- the input

int32_t TJobInput::Read(uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count && Position < Length) {
    if (Position >= BlockStart && Position < BlockStart + int64_t(Block.size())) {
      const int64_t n = std::min<int64_t>(count - done, BlockStart + int64_t(Block.size()) - Position);
      std::memcpy(out + done, Block.data() + (Position - BlockStart), size_t(n));
      done += int32_t(n);
      Position += n;
      continue;
    }
    // A megabyte at a time (or the read-ahead): the program holds what it sends once more.
    const int64_t most = std::clamp<int64_t>(ReadAhead, 1 << 20, childproto::MaxChunk);
    const int64_t want = std::min<int64_t>(std::max<int64_t>(count - done, ReadAhead), most);
    childproto::TWriter w;
    w.Int(Position);
    w.Int(want);
    childproto::TMessage data = Ask(childproto::ReadAt, w, childproto::Data);
    const int64_t got = std::min<int64_t>(int64_t(data.Payload.size()), want);
    if (got <= 0) break;
    data.Payload.resize(size_t(got));
    Block = std::move(data.Payload);
    BlockStart = Position;
  }
  return done;
}

bool ReadWholeInput(const TJobRequest& r, std::vector<uint8_t>& bytes, int64_t most) {
  if (r.Length - r.Position > most) return false;
  TJobInput input(r);
  bytes.resize(size_t(r.Length - r.Position));
  for (size_t done = 0; done < bytes.size();) {
    const int32_t n = input.Read(bytes.data() + done, int32_t(std::min<size_t>(bytes.size() - done, childproto::MaxChunk)));
    if (n <= 0) {
      bytes.resize(done);
      break;
    }
    done += size_t(n);
  }
  return true;
}

// ---- talking to the program

void JobProgress(int percent) {
  childproto::TWriter w;
  w.Int(percent);
  Send(childproto::Progress, w);
}

std::string JobParameter(const std::string& name) {
  childproto::TWriter w;
  w.Text(name.substr(0, childproto::MaxText));
  const childproto::TMessage value = Ask(childproto::GetParameter, w, childproto::Value);
  return std::string(value.Payload.begin(), value.Payload.end());
}

void JobSetParameter(const std::string& name, const std::string& value) {
  childproto::TWriter w;
  w.Text(name.substr(0, childproto::MaxText));
  w.Text(value.substr(0, childproto::MaxText));
  Send(childproto::SetParameter, w);
}

void JobWrite(const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(size - done, childproto::MaxChunk);
    if (!childproto::SendMessage(gJob, childproto::Write, data + done, n)) Gone();
    done += n;
  }
}

void AnnounceResult(const childproto::TChildOutcome& picture) {
  childproto::TWriter w;
  picture.Write(w);
  Send(childproto::Picture, w);
}

void SendResultBand(const uint8_t* data, size_t size) {
  constexpr size_t kPiece = 1 << 20;  // the program holds one message at a time
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(size - done, kPiece);
    if (!childproto::SendMessage(gJob, childproto::Result, data + done, n)) Gone();
    done += n;
  }
}

bool HandOver(TJobEnd& end, size_t size, const std::function<bool(uint8_t*)>& fill) {
  end.Outcome.BufferBytes = int64_t(size);
  bool filled = true;
  end.Memory = SealedMemory(size, fill, filled);
  if (end.Memory >= 0 || !filled) return filled;
  std::vector<uint8_t> bytes(size);
  if (!fill(bytes.data())) return false;
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(size - done, childproto::MaxChunk);
    if (!childproto::SendMessage(gJob, childproto::Result, bytes.data() + done, n)) Gone();
    done += n;
  }
  return true;
}

// ---- the job's frame (childworkerloop.h)

void NoteWorkerMemoryFailure() { gMemoryFailures.fetch_add(1); }

[[noreturn]] void AbandonWorkerJob(const char* reason) {
  if (gJob >= 0 && TakeOutcome()) {
    if (std::strcmp(reason, kJobNoMemory) == 0) {
      (void)childproto::SendMessage(gJob, childproto::Outcome, gNoMemoryOutcome.data(), gNoMemoryOutcome.size());
    } else {
      childproto::TChildOutcome outcome;
      outcome.Text = reason;
      childproto::TWriter w;
      outcome.Write(w);
      (void)childproto::SendMessage(gJob, childproto::Outcome, w);
    }
  }
  ::_exit(1);
}

void BeginWorkerJob(int socket, int served, int pidfd) {
  if (gNoMemoryOutcome.empty()) {
    childproto::TChildOutcome outcome;
    outcome.Text = kJobNoMemory;
    childproto::TWriter w;
    outcome.Write(w);
    gNoMemoryOutcome = std::move(w.Bytes);
  }
  gJob = socket;
  gMemoryFailuresBefore = gMemoryFailures.load();
  gOutcomeOwed = true;
  childproto::TWriter hello;
  hello.Int(::getpid());
  hello.Int(served);
  Send(childproto::Hello, hello, &pidfd, pidfd >= 0 ? 1 : 0);
}

void FinishWorkerJob(TJobEnd& end) {
  // A failure the decoder gave no reason for, after memory ran out, is that.
  if (end.Outcome.Status != 0 && end.Outcome.Text.empty() && MemoryRanOut()) end.Outcome.Text = kJobNoMemory;
  if (TakeOutcome()) {
    childproto::TWriter w;
    end.Outcome.Write(w);
    Send(childproto::Outcome, w, &end.Memory, end.Memory >= 0 ? 1 : 0);
  }
  if (end.Memory >= 0) ::close(end.Memory);
  end.Memory = -1;
}

void EndWorkerJob() { gJob = -1; }

void WatchWorkerEnd() {
  // The address sanitizer's allocator is its own, and its handlers report a crash.
  if (MORVANE_ADDRESS_SANITIZER) return;
  std::atexit(SendNoMemoryIfRanOut);
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
    void* floor = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &floor, &size) == 0) {
      gStackFloor = reinterpret_cast<uintptr_t>(floor);
      gStackTop = gStackFloor + size;
    }
    ::pthread_attr_destroy(&attributes);
  }
  // The handlers run on a stack of their own: the one that could not grow has no room.
  constexpr size_t kHandlerStack = 64 << 10;
  stack_t own{};
  own.ss_sp = ::mmap(nullptr, kHandlerStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  own.ss_size = kHandlerStack;
  if (own.ss_sp != MAP_FAILED) ::sigaltstack(&own, nullptr);
  struct sigaction action {};
  action.sa_sigaction = EndedBySignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
}
