#include "decodehost/pluginjobs.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "ieimage/io/iexplugin_abi.h"
#include "platform/plugin.h"

using childproto::TJobKind;
using childproto::TJobRequest;

namespace {

constexpr int64_t kContentTestBytes = 1 << 12;  // bytes content tests fetch at once

// A plug-in library the server has loaded, with its exports.
struct THostedLibrary {
  TPluginLibrary Library;
  IEX_InitializeProc Initialize = nullptr;
  IEX_FinalizeProc Finalize = nullptr;
  IEX_GetInfoProc GetInfo = nullptr;
  IEX_SetInfoProc SetInfo = nullptr;
  IEX_SetCallBacksProc SetCallBacks = nullptr;
  IEX_ExecuteReadProc ExecuteRead = nullptr;
  IEX_ExecuteWriteProc ExecuteWrite = nullptr;
  IEX_ExecuteTryProc ExecuteTry = nullptr;
  std::vector<childproto::TChildFormat> Formats;
  bool Warm = false;  // set up for reads and writes

  bool Load(const std::string& path, std::string& error);
  void WarmUp();
};

// The libraries the server has loaded (a worker has those of its fork).
std::map<std::string, std::unique_ptr<THostedLibrary>>& Libraries() {
  static std::map<std::string, std::unique_ptr<THostedLibrary>> libraries;
  return libraries;
}

THostedLibrary* LoadedLibrary(const std::string& path, bool& loaded, std::string& error) {
  auto& libraries = Libraries();
  if (const auto it = libraries.find(path); it != libraries.end()) return it->second.get();
  auto library = std::make_unique<THostedLibrary>();
  if (!library->Load(path, error)) return nullptr;
  loaded = true;
  return libraries.emplace(path, std::move(library)).first->second.get();
}

const THostedLibrary* LibraryOf(const TJobRequest& r) {
  const auto it = Libraries().find(r.Library);
  return it == Libraries().end() ? nullptr : it->second.get();
}

// ---- the program's stream and parameters as the plug-in sees them

// The stream: reads go to the program (the last block is kept: a trial read
// and the read after it, or every format's content test, read the same
// bytes). So are the parameters the job asked for, until the plug-in sets one.
struct TPluginStream {
  TPluginStream() = default;
  explicit TPluginStream(const TJobRequest& r) : Input(r) {}
  TJobInput Input;
  bool Quiet = false;    // a trial read: its parameters and progress are not passed on
  bool Offline = false;  // the server's own call, with no program to ask
  std::map<std::string, std::string> Parameters;  // by upper-case name
  std::vector<uint8_t> Written;  // what a plug-in wrote
  int64_t WorkPixels = 0;        // the work the plug-in announced (IEX_WORK_PIXELS)
  std::string Failure;           // why its read failed, as it said (IEX_FAILURE)
};

TPluginStream& Fw(void* context) { return *static_cast<TPluginStream*>(context); }

void FwProgress(int32_t percent, void* context) {
  if (!Fw(context).Quiet) JobProgress(percent);
}

int32_t FwRead(void* buffer, int32_t count, void* context) {
  return buffer && count > 0 ? Fw(context).Input.Read(static_cast<uint8_t*>(buffer), count) : 0;
}

// What a plug-in writes is kept until it has written all of it: a write that
// fails on the way leaves the program's stream untouched.
int32_t FwWrite(const void* buffer, int32_t count, void* context) {
  if (!buffer || count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  Fw(context).Written.insert(Fw(context).Written.end(), p, p + count);
  return count;
}

void FwSetPosition(int64_t position, void* context) {
  TJobInput& input = Fw(context).Input;
  input.Position = std::clamp<int64_t>(position, 0, input.Length);
}
int64_t FwGetPosition(void* context) { return Fw(context).Input.Position; }
int64_t FwLength(void* context) { return Fw(context).Input.Length; }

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
  if (it == known.end() && Fw(context).Offline) it = known.emplace(key, std::string()).first;
  if (it == known.end()) it = known.emplace(key, JobParameter(std::string(name, strnlen(name, childproto::MaxText)))).first;
  const size_t n = std::min<size_t>(it->second.size(), IEX_PARAMETER_MAX - 1);
  std::memcpy(destination, it->second.data(), n);
  destination[n] = 0;
}

void FwSetParameter(const char* name, const char* value, void* context) {
  if (!name || !value) return;
  const std::string key = UpperCase(name);
  if (key == IEX_FATAL) AbandonWorkerJob(value);
  if (key == IEX_FAILURE) {
    Fw(context).Failure.assign(value, strnlen(value, childproto::MaxText));
    return;
  }
  if (key == IEX_WORK_PIXELS) Fw(context).WorkPixels = std::max<int64_t>(0, std::strtoll(value, nullptr, 10));
  Fw(context).Parameters.erase(key);  // asked for again, as the program keeps it
  if (Fw(context).Quiet) return;
  JobSetParameter(std::string(name, strnlen(name, childproto::MaxText)),
                  std::string(value, strnlen(value, childproto::MaxText)));
}

// One cycle of the plug-in on a format: its handle with our callbacks,
// finalised whatever happens.
class TCycle {
public:
  TCycle(const THostedLibrary& library, int32_t format, TPluginStream& stream) : L(library) {
    H = L.Initialize(format);
    L.SetCallBacks(H, FwProgress, FwRead, FwWrite, FwSetPosition, FwGetPosition, FwLength, FwGetParameter,
                   FwSetParameter, &stream);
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

TJobEnd NoLibrary() {
  TJobEnd end;
  end.Outcome.Text = "the plug-in library is not loaded";
  return end;
}

// The plug-in's rows, sent to the program as they are made (IEX_RowSink).
struct TRowSender {
  int32_t Width = 0, Height = 0, Format = 0;
  int64_t RowBytes = 0, Sent = 0;
  bool Began = false;
  IEX_RowSink Sink{Begin, Rows, this};

  int64_t Total() const { return RowBytes * Height; }
  static int32_t Begin(int32_t width, int32_t height, int32_t format, void* context) {
    TRowSender& s = *static_cast<TRowSender*>(context);
    const int64_t rowBytes = IEX_RowBytes(width, format);
    if (s.Began || width <= 0 || height <= 0 || rowBytes <= 0) return 1;
    s.Width = width, s.Height = height, s.Format = format, s.RowBytes = rowBytes, s.Began = true;
    childproto::TChildOutcome picture;
    picture.Status = 0;
    picture.Width = width;
    picture.Height = height;
    picture.Format = format;
    picture.BufferBytes = s.Total();
    AnnounceResult(picture);
    return 0;
  }
  static int32_t Rows(const void* rows, int32_t count, void* context) {
    TRowSender& s = *static_cast<TRowSender*>(context);
    if (!s.Began || !rows || count <= 0 || s.RowBytes * count > s.Total() - s.Sent) return 1;
    SendResultBand(static_cast<const uint8_t*>(rows), size_t(s.RowBytes * count));
    s.Sent += s.RowBytes * count;
    return 0;
  }
};

TJobEnd PluginRead(const TWorkerJob& job, TJobLimits& limits) {
  const TJobRequest& r = job.Request;
  const THostedLibrary* hosted = LibraryOf(r);
  if (!hosted || size_t(r.Format) >= hosted->Formats.size()) return NoLibrary();
  const THostedLibrary& library = *hosted;
  TPluginStream stream(r);
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  if (!r.ParametersOnly) {  // the declared size first, which sets the limits
    stream.Quiet = true;
    TCycle ping(library, r.Format, stream);
    if (library.ExecuteRead(ping.H, -1) == 0)
      limits.Declare(std::max(int64_t(ping.Int(IEX_INFO_WIDTH)) * std::max(0, ping.Int(IEX_INFO_HEIGHT)),
                              stream.WorkPixels));
    stream.Quiet = false;
    stream.Input.Position = r.Position;
  }
  TCycle cycle(library, r.Format, stream);
  stream.Failure.clear();
  TRowSender rows;
  if (!r.ParametersOnly) library.SetInfo(cycle.H, IEX_INFO_ROWSINK, &rows.Sink);
  outcome.Status = library.ExecuteRead(cycle.H, r.ParametersOnly ? -1 : 0) == 0 ? 0 : 1;
  if (outcome.Status != 0) outcome.Text = stream.Failure;
  if (library.GetInfo(cycle.H, IEX_INFO_ORIGINALWIDTH)) {
    outcome.HasOriginal = true;
    outcome.OriginalWidth = std::max(0, cycle.Int(IEX_INFO_ORIGINALWIDTH));
    outcome.OriginalHeight = std::max(0, cycle.Int(IEX_INFO_ORIGINALHEIGHT));
  }
  if (rows.Began) {  // the picture went out as it was made: the outcome repeats it
    outcome.Width = rows.Width;
    outcome.Height = rows.Height;
    outcome.Format = rows.Format;
    outcome.Position = stream.Input.Position;
    if (outcome.Status == 0 && rows.Sent != rows.Total()) outcome.Status = 1;
    outcome.BufferBytes = outcome.Status == 0 ? rows.Total() : 0;
    return end;
  }
  outcome.Width = std::max(0, cycle.Int(IEX_INFO_WIDTH));
  outcome.Height = std::max(0, cycle.Int(IEX_INFO_HEIGHT));
  outcome.Format = std::clamp(cycle.Int(IEX_INFO_PIXELFORMAT), 0, 255);
  outcome.Position = stream.Input.Position;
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

TJobEnd PluginTry(const TWorkerJob& job, TJobLimits&) {
  const TJobRequest& r = job.Request;
  const THostedLibrary* library = LibraryOf(r);
  if (!library) return NoLibrary();
  TPluginStream stream(r);
  stream.Quiet = true;
  stream.Input.ReadAhead = kContentTestBytes;  // the program compares what the tests read with the next file's
  TJobEnd end;
  end.Outcome.Flags.assign(size_t(r.Format), char(0));
  for (int32_t i = 0; i < r.Format && size_t(i) < library->Formats.size(); ++i) {
    if (!(library->Formats[size_t(i)].Capabilities & IEX_CAN_READ)) continue;
    stream.Input.Position = r.Position;
    TCycle cycle(*library, i, stream);
    end.Outcome.Flags[size_t(i)] = library->ExecuteTry(cycle.H) != 0;
  }
  end.Outcome.Status = 0;
  return end;
}

TJobEnd PluginWrite(const TWorkerJob& job, TJobLimits& limits) {
  const TJobRequest& r = job.Request;
  const THostedLibrary* hosted = LibraryOf(r);
  if (!hosted || size_t(r.Format) >= hosted->Formats.size()) return NoLibrary();
  const THostedLibrary& library = *hosted;
  TJobEnd end;
  const int64_t size = IEX_RowBytes(r.Width, r.PixelFormat) * r.Height;
  struct stat st;
  if (size <= 0 || job.Pixels < 0 || ::fstat(job.Pixels, &st) != 0 || st.st_size < size) return end;
  // The picture's size sets the limits before its rows are mapped: they
  // alone pass the address space a job has before (above 512 MB).
  limits.Declare(r.Width * r.Height);
  void* pixels = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, job.Pixels, 0);
  if (pixels == MAP_FAILED) {  // the address space ran out: the write's reason, as a plug-in gives one
    JobSetParameter(IEX_WRITE_FAILURE, kJobNoMemory);
    return end;
  }
  TPluginStream stream(r);
  // Room for a file as large as the rows (most formats write them plainly,
  // and what is reserved but never written costs no memory): a file of
  // hundreds of megabytes grows without being copied on the way.
  stream.Written.reserve(size_t(size) + (1 << 16));
  {
    TCycle cycle(library, r.Format, stream);
    int32_t width = int32_t(r.Width), height = int32_t(r.Height), format = r.PixelFormat;
    library.SetInfo(cycle.H, IEX_INFO_WIDTH, &width);
    library.SetInfo(cycle.H, IEX_INFO_HEIGHT, &height);
    library.SetInfo(cycle.H, IEX_INFO_PIXELFORMAT, &format);
    library.SetInfo(cycle.H, IEX_INFO_BUFFER, pixels);
    end.Outcome.Status = library.ExecuteWrite(cycle.H) == 0 ? 0 : 1;
  }
  ::munmap(pixels, size_t(size));
  if (end.Outcome.Status == 0) JobWrite(stream.Written.data(), stream.Written.size());
  return end;
}

// ---- in the server

bool IsPluginJob(TJobKind kind) {
  return kind == TJobKind::PluginRead || kind == TJobKind::PluginTry || kind == TJobKind::PluginWrite;
}

// Loads the job's library before a fork, so that no worker loads it again;
// reads and writes find it set up (content tests need no set-up).
bool Prepare(const TJobRequest& r, bool& loaded, std::string& error) {
  THostedLibrary* library = LoadedLibrary(r.Library, loaded, error);
  if (!library) return false;
  // The program may know the library's formats without having asked it: a
  // library of other formats (another build in its place) is not used.
  if (r.Kind == TJobKind::PluginTry ? size_t(r.Format) != library->Formats.size()
                                    : size_t(r.Format) >= library->Formats.size()) {
    error = "the plug-in library is not the one the program knows";
    return false;
  }
  if (r.Kind != TJobKind::PluginTry && !library->Warm) {
    library->WarmUp();
    loaded = true;
  }
  return true;
}

void Describe(const TJobRequest& r, int socket, bool& loaded) {
  std::string error;
  const THostedLibrary* library = LoadedLibrary(r.Library, loaded, error);
  childproto::TWriter w;
  if (library) {
    childproto::WriteFormats(w, library->Formats);
    childproto::SendMessage(socket, childproto::Formats, w);
  } else {
    w.Text(error);
    childproto::SendMessage(socket, childproto::Failed, w);
  }
}

template <class T> bool Export(const TPluginLibrary& library, const char* name, T& proc) {
  proc = reinterpret_cast<T>(library.Symbol(name));
  return proc != nullptr;
}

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

// A size-only read of no bytes with the first format that reads, which sets
// the library up (MagickCore's policy and fonts) before the workers' forks.
void THostedLibrary::WarmUp() {
  Warm = true;
  for (size_t i = 0; i < Formats.size(); ++i) {
    if (!(Formats[i].Capabilities & IEX_CAN_READ)) continue;
    TPluginStream nothing;
    nothing.Quiet = nothing.Offline = true;
    TCycle cycle(*this, int32_t(i), nothing);
    ExecuteRead(cycle.H, -1);
    return;
  }
}

}  // namespace

THostJobKind PluginJobKind(TJobKind kind) {
  THostJobKind k;
  switch (kind) {
    case TJobKind::Describe: k.Answer = Describe; break;
    case TJobKind::PluginRead: k.Run = PluginRead; break;
    case TJobKind::PluginTry: k.Run = PluginTry; break;
    case TJobKind::PluginWrite: k.Run = PluginWrite; break;
    default: break;
  }
  if (IsPluginJob(kind)) k.Prepare = Prepare;
  return k;
}
