#include "platform/decodehost/worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/camerarawdecode.h"
#include "platform/hdphoto.h"
#include "platform/medialoader.h"

using childproto::TJobKind;
using childproto::TJobRequest;

namespace {

constexpr int64_t kReadAhead = 1 << 16;         // bytes fetched at once at least
constexpr int64_t kContentTestBytes = 1 << 12;  // the same in content tests
constexpr int64_t kMaxInputBytes = int64_t(1) << 30;  // whole inputs read at most (HD Photo, metafiles)
// Pixels a job may declare at most, for the address-space limit.
constexpr int64_t kMostPixels = int64_t(1) << 28;
// A worker serves this many jobs at most, and none after a failed one, or
// once its resident memory has grown past kMostResident.
constexpr int kMostJobs = 64;
constexpr int64_t kMostResident = int64_t(1) << 30;

// ---- talking to the program

// A job as the server hands it over.
struct TJob {
  TJobRequest Request;
  int Socket = -1;  // to the program
  int Pixels = -1;  // PluginWrite: the pixels' memory
  const THostedLibrary* Library = nullptr;  // plug-in jobs
};

int gJob = -1;  // the socket of the job at hand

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

// ---- limits

// Bytes of our address space and of it resident now.
struct TMemoryInUse {
  int64_t Address = 0, Resident = 0;
};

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

// The limits of one job. Processor time counts from the job's start; the
// address space and the size of files follow the picture once it declares
// its size (0: not yet known). Only the soft limits are set: a worker serves
// several jobs, and a hard limit could not be raised for the next.
class TLimits {
public:
  explicit TLimits(const TJobRequest& r) : FRequest(r), FBase(MemoryInUse().Address) {
    if (r.CpuSeconds <= 0) return;
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    SoftLimit(RLIMIT_CPU, used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1 + r.CpuSeconds);  // then SIGXCPU ends us
  }
  void Declare(int64_t pixels) {
    pixels = std::clamp<int64_t>(pixels, 0, kMostPixels);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory takes terabytes of address space
    if (FRequest.AddressAllowance > 0)
      SoftLimit(RLIMIT_AS, FBase + FRequest.AddressAllowance + FRequest.BytesPerPixel * pixels);
#endif
    if (FRequest.FileSizeLimit > 0) SoftLimit(RLIMIT_FSIZE, FRequest.FileSizeLimit + 8 * pixels);
  }

private:
  static void SoftLimit(int resource, int64_t soft) {
    rlimit limit{};
    ::getrlimit(resource, &limit);
    limit.rlim_cur = std::min<rlim_t>(rlim_t(soft), limit.rlim_max);
    ::setrlimit(resource, &limit);
  }
  const TJobRequest& FRequest;
  const int64_t FBase;
};

// ---- the result in sealed memory

// A memory file holding size bytes (written by fill), sealed for the
// program; -1 when it cannot be made.
template <class Fill> int SealedMemory(size_t size, Fill fill) {
  const int fd = ::memfd_create("morvane-result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool ok = ::ftruncate(fd, off_t(size)) == 0;
  if (ok) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    ok = p != MAP_FAILED;
    if (ok) {
      ok = fill(static_cast<uint8_t*>(p));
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

// A job's last word: its outcome, with the result's memory.
struct TJobEnd {
  childproto::TChildOutcome Outcome;
  int Memory = -1;
};

// The result of size bytes (written by fill) for the program: in sealed
// memory, or, where the system refuses that memory (a file-size limit
// smaller than the result counts for it too), over the socket before the
// outcome. False when fill fails.
template <class Fill> bool HandOver(TJobEnd& end, size_t size, Fill fill) {
  end.Outcome.BufferBytes = int64_t(size);
  bool filled = true;
  end.Memory = SealedMemory(size, [&](uint8_t* to) { return filled = fill(to); });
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

void Finish(TJobEnd& end) {
  childproto::TChildOutcome& outcome = end.Outcome;
  childproto::TWriter w;
  outcome.Write(w);
  Send(childproto::Outcome, w, &end.Memory, end.Memory >= 0 ? 1 : 0);
  if (end.Memory >= 0) ::close(end.Memory);
}

// ---- the input and the callbacks of a plug-in

// The program's stream as the plug-in sees it: reads go to the program, the
// position is kept here, and the last block read (at least kReadAhead
// bytes) is kept too: a trial read and the read after it, or every format's
// content test, read the same bytes. So are the parameters the job asked
// for, until the plug-in sets one.
struct TForward {
  TForward() = default;
  explicit TForward(const TJobRequest& r) : Length(r.Length), Position(r.Position) {}
  int64_t Length = 0, Position = 0;
  bool Quiet = false;  // a trial read: its parameters and progress are not passed on
  int64_t ReadAhead = kReadAhead;  // bytes fetched at once at least
  std::vector<uint8_t> Block;
  int64_t BlockStart = 0;
  std::map<std::string, std::string> Parameters;  // by upper-case name
  std::vector<uint8_t> Written;  // what a plug-in wrote

  int32_t Read(uint8_t* out, int32_t count) {
    int32_t done = 0;
    while (done < count && Position < Length) {
      if (Position >= BlockStart && Position < BlockStart + int64_t(Block.size())) {
        const int64_t n = std::min<int64_t>(count - done, BlockStart + int64_t(Block.size()) - Position);
        std::memcpy(out + done, Block.data() + (Position - BlockStart), size_t(n));
        done += int32_t(n);
        Position += n;
        continue;
      }
      const int64_t want = std::min<int64_t>(std::max<int64_t>(count - done, ReadAhead), childproto::MaxChunk);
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
};

TForward& Fw(void* context) { return *static_cast<TForward*>(context); }

void FwProgress(int32_t percent, void* context) {
  if (Fw(context).Quiet) return;
  childproto::TWriter w;
  w.Int(percent);
  Send(childproto::Progress, w);
}

int32_t FwRead(void* buffer, int32_t count, void* context) {
  return buffer && count > 0 ? Fw(context).Read(static_cast<uint8_t*>(buffer), count) : 0;
}

// What a plug-in writes is kept until it has written all of it: a write that
// fails on the way leaves the program's stream untouched.
int32_t FwWrite(const void* buffer, int32_t count, void* context) {
  if (!buffer || count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  Fw(context).Written.insert(Fw(context).Written.end(), p, p + count);
  return count;
}

void FwSetPosition(int64_t position, void* context) { Fw(context).Position = std::clamp<int64_t>(position, 0, Fw(context).Length); }
int64_t FwGetPosition(void* context) { return Fw(context).Position; }
int64_t FwLength(void* context) { return Fw(context).Length; }

std::string UpperCase(const char* name) {
  std::string upper(name, strnlen(name, childproto::MaxText));
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

void FwGetParameter(const char* name, char* destination, void* context) {
  if (!destination) return;
  destination[0] = 0;
  if (!name) return;
  std::map<std::string, std::string>& known = Fw(context).Parameters;
  const std::string key = UpperCase(name);
  auto it = known.find(key);
  if (it == known.end()) {
    childproto::TWriter w;
    w.Text(std::string(name, strnlen(name, childproto::MaxText)));
    const childproto::TMessage value = Ask(childproto::GetParameter, w, childproto::Value);
    it = known.emplace(key, std::string(value.Payload.begin(), value.Payload.end())).first;
  }
  const size_t n = std::min<size_t>(it->second.size(), IEX_PARAMETER_MAX - 1);
  std::memcpy(destination, it->second.data(), n);
  destination[n] = 0;
}

void FwSetParameter(const char* name, const char* value, void* context) {
  if (!name || !value) return;
  Fw(context).Parameters.erase(UpperCase(name));  // asked for again, as the program keeps it
  if (Fw(context).Quiet) return;
  childproto::TWriter w;
  w.Text(std::string(name, strnlen(name, childproto::MaxText)));
  w.Text(std::string(value, strnlen(value, childproto::MaxText)));
  Send(childproto::SetParameter, w);
}

// One cycle of the plug-in on a format: its handle with our callbacks,
// finalised whatever happens.
class TCycle {
public:
  TCycle(const THostedLibrary& library, int32_t format, TForward& forward) : L(library) {
    H = L.Initialize(format);
    L.SetCallBacks(H, FwProgress, FwRead, FwWrite, FwSetPosition, FwGetPosition, FwLength, FwGetParameter,
                   FwSetParameter, &forward);
  }
  ~TCycle() { L.Finalize(H); }
  int32_t Int(int32_t code) const {
    const void* value = L.GetInfo(H, code);
    int32_t v = 0;
    if (value) std::memcpy(&v, value, sizeof v);
    return v;
  }
  const THostedLibrary& L;
  IEX_Handle H = nullptr;
};

// ---- the jobs

TJobEnd PluginRead(const TJob& job, TLimits& limits) {
  const TJobRequest& r = job.Request;
  const THostedLibrary& library = *job.Library;
  TForward forward(r);
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  if (!r.ParametersOnly) {  // the declared size first, which sets the limits
    forward.Quiet = true;
    TCycle ping(library, r.Format, forward);
    if (library.ExecuteRead(ping.H, -1) == 0)
      limits.Declare(int64_t(ping.Int(IEX_INFO_WIDTH)) * std::max(0, ping.Int(IEX_INFO_HEIGHT)));
    forward.Quiet = false;
    forward.Position = r.Position;
  }
  TCycle cycle(library, r.Format, forward);
  outcome.Status = library.ExecuteRead(cycle.H, r.ParametersOnly ? -1 : 0) == 0 ? 0 : 1;
  outcome.Width = std::max(0, cycle.Int(IEX_INFO_WIDTH));
  outcome.Height = std::max(0, cycle.Int(IEX_INFO_HEIGHT));
  outcome.Format = std::clamp(cycle.Int(IEX_INFO_PIXELFORMAT), 0, 255);
  if (library.GetInfo(cycle.H, IEX_INFO_ORIGINALWIDTH)) {
    outcome.HasOriginal = true;
    outcome.OriginalWidth = std::max(0, cycle.Int(IEX_INFO_ORIGINALWIDTH));
    outcome.OriginalHeight = std::max(0, cycle.Int(IEX_INFO_ORIGINALHEIGHT));
  }
  outcome.Position = forward.Position;
  const auto* buffer = static_cast<const uint8_t*>(library.GetInfo(cycle.H, IEX_INFO_BUFFER));
  if (outcome.Status == 0 && buffer) {
    const int64_t size = outcome.Format == IEX_PF_ENCODED ? std::max(0, cycle.Int(IEX_INFO_BUFFERSIZE))
                                                          : IEX_RowBytes(outcome.Width, outcome.Format) * outcome.Height;
    if (size > 0)
      HandOver(end, size_t(size), [&](uint8_t* to) {
        std::memcpy(to, buffer, size_t(size));
        return true;
      });
  }
  return end;
}

TJobEnd PluginTry(const TJob& job) {
  const TJobRequest& r = job.Request;
  const THostedLibrary& library = *job.Library;
  TForward forward(r);
  forward.Quiet = true;
  forward.ReadAhead = kContentTestBytes;  // the program compares what the tests read with the next file's
  TJobEnd end;
  end.Outcome.Flags.assign(size_t(r.Format), char(0));
  for (int32_t i = 0; i < r.Format && size_t(i) < library.Formats.size(); ++i) {
    if (!(library.Formats[size_t(i)].Capabilities & IEX_CAN_READ)) continue;
    forward.Position = r.Position;
    TCycle cycle(library, i, forward);
    end.Outcome.Flags[size_t(i)] = library.ExecuteTry(cycle.H) != 0;
  }
  end.Outcome.Status = 0;
  return end;
}

TJobEnd PluginWrite(const TJob& job, TLimits& limits) {
  const TJobRequest& r = job.Request;
  const THostedLibrary& library = *job.Library;
  TJobEnd end;
  const int64_t size = IEX_RowBytes(r.Width, r.PixelFormat) * r.Height;
  struct stat st;
  if (size <= 0 || job.Pixels < 0 || ::fstat(job.Pixels, &st) != 0 || st.st_size < size) return end;
  void* pixels = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, job.Pixels, 0);
  if (pixels == MAP_FAILED) return end;
  limits.Declare(r.Width * r.Height);
  TForward forward(r);
  {
    TCycle cycle(library, r.Format, forward);
    int32_t width = int32_t(r.Width), height = int32_t(r.Height), format = r.PixelFormat;
    library.SetInfo(cycle.H, IEX_INFO_WIDTH, &width);
    library.SetInfo(cycle.H, IEX_INFO_HEIGHT, &height);
    library.SetInfo(cycle.H, IEX_INFO_PIXELFORMAT, &format);
    library.SetInfo(cycle.H, IEX_INFO_BUFFER, pixels);
    end.Outcome.Status = library.ExecuteWrite(cycle.H) == 0 ? 0 : 1;
  }
  ::munmap(pixels, size_t(size));
  for (size_t done = 0; end.Outcome.Status == 0 && done < forward.Written.size();) {
    const size_t n = std::min<size_t>(forward.Written.size() - done, childproto::MaxChunk);
    if (!childproto::SendMessage(gJob, childproto::Write, forward.Written.data() + done, n)) Gone();
    done += n;
  }
  return end;
}

// The whole input, asked for in chunks; false when it is too long.
bool ReadInput(const TJobRequest& r, std::vector<uint8_t>& bytes) {
  if (r.Length - r.Position > kMaxInputBytes) return false;
  TForward forward(r);
  bytes.resize(size_t(r.Length - r.Position));
  for (size_t done = 0; done < bytes.size();) {
    const int32_t n = forward.Read(bytes.data() + done, int32_t(std::min<size_t>(bytes.size() - done, childproto::MaxChunk)));
    if (n <= 0) {
      bytes.resize(done);
      break;
    }
    done += size_t(n);
  }
  return true;
}

TJobEnd HDPhoto(const TJob& job, TLimits& limits) {
  const TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  std::vector<uint8_t> bytes;
  THDPhotoImage image;
  if (!ReadInput(r, bytes) || !HDPhotoDecode(bytes.data(), bytes.size(), true, r.MaxPixels, image, outcome.Text))
    return end;
  limits.Declare(int64_t(image.Width) * image.Height);
  if (!r.ParametersOnly && !HDPhotoDecode(bytes.data(), bytes.size(), false, r.MaxPixels, image, outcome.Text))
    return end;
  outcome.Status = 0;
  outcome.Width = image.Width;
  outcome.Height = image.Height;
  outcome.Format = int32_t(image.Layout);
  outcome.DpiX = image.DpiX;
  outcome.DpiY = image.DpiY;
  if (!image.Pixels.empty())
    HandOver(end, image.Pixels.size(), [&](uint8_t* to) {
      std::memcpy(to, image.Pixels.data(), image.Pixels.size());
      return true;
    });
  return end;
}

// The rows a metafile drawing hands over, into the result's memory.
struct TRows {
  uint8_t* To;
  int64_t Width, Height;
  bool Sound = true;
};

void TakeRow(void* context, int y, const uint8_t* row) {
  TRows& rows = *static_cast<TRows*>(context);
  if (y < 0 || y >= rows.Height || !row) {
    rows.Sound = false;
    return;
  }
  std::memcpy(rows.To + 3 * rows.Width * y, row, size_t(3 * rows.Width));
}

TJobEnd Metafile(const TJob& job, TLimits& limits) {
  const TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  std::vector<uint8_t> bytes;
  const TMediaModule* module = MediaModule(&outcome.Text);
  if (!module || !ReadInput(r, bytes)) return end;
  char reason[256] = "";
  int enhanced = 0;
  int64_t width = 0, height = 0;
  void* drawing = module->MetafileLoad(bytes.data(), bytes.size(), &enhanced, &width, &height, reason, sizeof reason);
  if (!drawing) {
    outcome.Text = reason;
    return end;
  }
  outcome.Format = enhanced != 0;
  outcome.Width = std::clamp<int64_t>(width, 0, INT32_MAX);
  outcome.Height = std::clamp<int64_t>(height, 0, INT32_MAX);
  if (r.Kind == TJobKind::MetafileLoad) {
    outcome.Status = 0;
  } else {
    limits.Declare(r.Width * r.Height);
    outcome.Width = r.Width;
    outcome.Height = r.Height;
    const bool drawn = HandOver(end, size_t(3 * r.Width * r.Height), [&](uint8_t* to) {
      TRows rows{to, r.Width, r.Height};
      return module->MetafileDraw(drawing, int(r.Width), int(r.Height), r.Background, TakeRow, &rows) != 0 &&
             rows.Sound;
    });
    outcome.Status = drawn ? 0 : 1;
    if (!drawn) outcome.BufferBytes = 0;
  }
  module->MetafileFree(drawing);
  return end;
}

// A camera file through LibRaw: identified, and for RawDevelop developed
// once the sensor's size has set the limits.
TJobEnd CameraRaw(const TJob& job, TLimits& limits) {
  const TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  TForward forward(r);
  TCameraRawDecoder decoder(r.Length - r.Position, [&](int64_t position, void* buffer, int32_t count) {
    forward.Position = r.Position + position;
    return forward.Read(static_cast<uint8_t*>(buffer), count);
  });
  TCameraRawIdentity identity;
  const bool known = decoder.Identify(identity);
  if (known) CameraRawDescribe(identity, outcome);
  if (r.Kind == TJobKind::RawIdentify) {
    outcome.Status = 0;
    return end;
  }
  if (!known) {
    outcome.Text = "no camera file";
    return end;
  }
  if (decoder.SensorPixels() > r.MaxPixels) {
    outcome.Text = "the picture is too large";
    return end;
  }
  limits.Declare(decoder.SensorPixels());
  auto progress = [](int percent) {
    childproto::TWriter w;
    w.Int(percent);
    Send(childproto::Progress, w);
  };
  if (!decoder.Develop(CameraRawOptionsOf(r.Format), progress) ||
      int64_t(decoder.Width()) * decoder.Height() > r.MaxPixels) {
    outcome.Text = "the camera data cannot be developed";
    return end;
  }
  outcome.OriginalWidth = decoder.Width();
  outcome.OriginalHeight = decoder.Height();
  const size_t size = size_t(8 * outcome.OriginalWidth * outcome.OriginalHeight);
  if (!HandOver(end, size, [&](uint8_t* to) {
        std::memcpy(to, decoder.Pixels(), size);
        return true;
      }))
    return end;
  outcome.Status = 0;
  return end;
}

TJobEnd RunJob(const TJob& job) {
  TLimits limits(job.Request);
  limits.Declare(0);
  switch (job.Request.Kind) {
    case TJobKind::PluginRead: return PluginRead(job, limits);
    case TJobKind::PluginTry: return PluginTry(job);
    case TJobKind::PluginWrite: return PluginWrite(job, limits);
    case TJobKind::HDPhotoDecode: return HDPhoto(job, limits);
    case TJobKind::MetafileLoad:
    case TJobKind::MetafileDraw: return Metafile(job, limits);
    case TJobKind::RawIdentify:
    case TJobKind::RawDevelop: return CameraRaw(job, limits);
    default: break;
  }
  TJobEnd none;
  none.Outcome.Text = "no such job";
  return none;
}

// The next job from the server: false when the server ends us.
bool NextJob(const TWorkerStart& start, TJob& job) {
  childproto::TMessage message;
  if (!childproto::ReceiveDatagram(start.Channel, message, 1 << 16) || message.Kind != childproto::Job) return false;
  job.Socket = message.TakeDescriptor(0);
  job.Pixels = message.TakeDescriptor(1);
  childproto::TReader r(message.Payload);
  if (job.Socket < 0 || !job.Request.Read(r)) return false;
  job.Library = nullptr;
  if (const auto it = start.Libraries->find(job.Request.Library); it != start.Libraries->end())
    job.Library = it->second.get();
  const TJobKind kind = job.Request.Kind;
  const bool plugin = kind == TJobKind::PluginRead || kind == TJobKind::PluginTry || kind == TJobKind::PluginWrite;
  return !plugin || job.Library;
}

}  // namespace

void RunWorker(const TWorkerStart& start) {
  if (::chdir(start.Folder.c_str()) != 0) Gone();
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) ::setenv(name, start.Folder.c_str(), 1);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // A file past the size limit is a failed write (EFBIG), not our end.
  ::signal(SIGXFSZ, SIG_IGN);
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  for (int served = 0;; ++served) {
    TJob job;
    if (!NextJob(start, job)) ::_exit(0);
    gJob = job.Socket;
    ::setenv("MORVANE_DECODE_CPU_SECONDS", std::to_string(job.Request.CpuSeconds).c_str(), 1);
    childproto::TWriter hello;
    hello.Int(::getpid());
    hello.Int(served);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    Send(childproto::Hello, hello, &pidfd, pidfd >= 0 ? 1 : 0);
    if (pidfd >= 0) ::close(pidfd);
    TJobEnd end = RunJob(job);
    Finish(end);
    // A failed job may have left the libraries in any state: no job after it.
    // The server learns that we are idle before the program learns that the
    // job has ended, so that its next job finds us waiting.
    const uint8_t idle = 1;
    if (end.Outcome.Status != 0 || served + 1 >= kMostJobs || MemoryInUse().Resident > kMostResident ||
        ::send(start.Channel, &idle, 1, MSG_NOSIGNAL) != 1)
      ::_exit(0);
    ::close(job.Socket);
    if (job.Pixels >= 0) ::close(job.Pixels);
    gJob = -1;
  }
}

// ---- the library

namespace {
template <class T> bool Export(const TPluginLibrary& library, const char* name, T& proc) {
  proc = reinterpret_cast<T>(library.Symbol(name));
  return proc != nullptr;
}
}  // namespace

bool THostedLibrary::Load(const std::string& path, std::string& error) {
  if (!Library.Open(path)) {
    error = Library.Error();
    return false;
  }
  IEX_AddParameterProc addParameter = nullptr;
  if (!Export(Library, "IEX_Initialize", Initialize) || !Export(Library, "IEX_Finalize", Finalize) ||
      !Export(Library, "IEX_GetInfo", GetInfo) || !Export(Library, "IEX_SetInfo", SetInfo) ||
      !Export(Library, "IEX_SetCallBacks", SetCallBacks) || !Export(Library, "IEX_ExecuteRead", ExecuteRead) ||
      !Export(Library, "IEX_ExecuteWrite", ExecuteWrite) || !Export(Library, "IEX_ExecuteTry", ExecuteTry) ||
      !Export(Library, "IEX_AddParameter", addParameter)) {
    error = path + " is no image plug-in";
    return false;
  }
  auto integer = [this](IEX_Handle h, int32_t code) {
    const void* v = GetInfo(h, code);
    int32_t i = 0;
    if (v) std::memcpy(&i, v, sizeof i);
    return i;
  };
  auto text = [this](IEX_Handle h, int32_t code) {
    const char* v = static_cast<const char*>(GetInfo(h, code));
    return v ? std::string(v, strnlen(v, childproto::MaxText)) : std::string();
  };
  Formats.clear();
  int32_t count = 1;
  for (int32_t i = 0; i < count && i < childproto::MaxFormats; ++i) {
    const IEX_Handle h = Initialize(i);
    if (i == 0) count = integer(h, IEX_INFO_FORMATCOUNT);
    Formats.push_back({text(h, IEX_INFO_NAME), text(h, IEX_INFO_EXTENSIONS), std::max(0, integer(h, IEX_INFO_CAPABILITIES)),
                       integer(h, IEX_INFO_TIFFEXIF) != 0});
    Finalize(h);
  }
  return true;
}

void THostedLibrary::WarmUpContentTests() {
  ContentTestsWarm = true;
  static const uint8_t kNothing[16] = {};
  TForward nothing;
  nothing.Length = sizeof kNothing;
  nothing.Block.assign(kNothing, kNothing + sizeof kNothing);
  for (size_t i = 0; i < Formats.size(); ++i) {
    if (!(Formats[i].Capabilities & IEX_CAN_READ)) continue;
    nothing.Position = 0;
    TCycle cycle(*this, int32_t(i), nothing);
    ExecuteTry(cycle.H);
  }
}

void THostedLibrary::WarmUp() {
  for (size_t i = 0; i < Formats.size(); ++i) {
    if (!(Formats[i].Capabilities & IEX_CAN_READ)) continue;
    TForward nothing;  // a stream of no bytes
    TCycle cycle(*this, int32_t(i), nothing);
    ExecuteTry(cycle.H);
    return;
  }
}
