/*
 * Runs image formats that come from plug-in libraries, loaded into this process or worked by a
 * child decoder process. Registration puts a record per format into one static list and gives it a
 * number, by which the read, write and try procedures find it again. An in-process operation opens
 * a TCycle, and the library calls back for stream, parameters and progress through a TCallContext.
 * A hosted operation sends a job through RunChildJob, whose services forward to the same
 * callbacks, so both routes share error handling and the taking of pixels.
 */
#include "ieimage/io/ieplugins.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"
#include "platform/childdecoder.h"

namespace {

// RegisterFormat numbers formats from here in list order: the first gets 4096, the third 4098.
constexpr int32_t kFirstPluginType = 4096;
// A library claiming more formats than this is cut there.
constexpr int32_t kMaxFormatsPerLibrary = 256;
constexpr int32_t kReadBufferSize = 1 << 20;
// The base name of the camera-raw library, whose embedded preview serves thumbnails.
constexpr const char* kRawLibraryName = "dcrawlib.so";

// The list is built on first use, so it is there for whoever registers first. Its records are held
// by pointer, so a TIEIOPlugin* stays valid while the list grows and ends only when the list is
// cleared.
std::vector<std::unique_ptr<TIEIOPlugin>>& Plugins() {
  static std::vector<std::unique_ptr<TIEIOPlugin>> list;
  return list;
}

std::string BaseName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The cast cannot check anything, so T has to match the signature of the exported function. A
// missing symbol leaves proc null.
template <class T> bool LookUp(const TPluginLibrary& library, const char* name, T& proc) {
  proc = reinterpret_cast<T>(library.Symbol(name));
  return proc != nullptr;
}

// The chain stops at the first missing export and leaves the later pointers unset, so a record may
// be used only after true.
bool LookUpExports(TIEIOPlugin& p) {
  const TPluginLibrary& l = p.Library;
  return LookUp(l, "IEX_ExecuteRead", p.ExecuteRead) && LookUp(l, "IEX_ExecuteWrite", p.ExecuteWrite) &&
         LookUp(l, "IEX_ExecuteTry", p.ExecuteTry) && LookUp(l, "IEX_AddParameter", p.AddParameter) &&
         LookUp(l, "IEX_SetCallBacks", p.SetCallBacks) && LookUp(l, "IEX_Initialize", p.Initialize) &&
         LookUp(l, "IEX_Finalize", p.Finalize) && LookUp(l, "IEX_GetInfo", p.GetInfo) &&
         LookUp(l, "IEX_SetInfo", p.SetInfo);
}

// The library answers with a pointer to the value, or null when it has none. The bytes are copied
// out because the pointer need not be aligned for an int32_t.
int32_t InfoInt(const TIEIOPlugin& p, IEX_Handle handle, int32_t code, int32_t absent) {
  const void* value = p.GetInfo(handle, code);
  if (!value) return absent;
  int32_t result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

// The length is bounded, so a text without a terminator is cut at IEX_PARAMETER_MAX bytes.
std::string InfoText(const TIEIOPlugin& p, IEX_Handle handle, int32_t code) {
  const char* value = static_cast<const char*>(p.GetInfo(handle, code));
  return value ? std::string(value, strnlen(value, IEX_PARAMETER_MAX)) : std::string();
}

// What the callbacks work on. Exceptions never cross the library: a stream
// error is caught and remembered, and the operation then fails.
struct TCallContext {
  // The first three fields are filled by position where a context is made, so their order matters.
  // Content tests pass null for Progress and Params, which the callbacks must therefore check;
  // Stream is set in each case.
  TIEProgressRecord* Progress = nullptr;
  TStream* Stream = nullptr;
  TIOParamsVals* Params = nullptr;
  bool StreamFailed = false;
  std::string WriteFailure{};  // the plug-in's reason of a failed write (IEX_WRITE_FAILURE)
};

TCallContext& Ctx(void* context) { return *static_cast<TCallContext*>(context); }

// A progress handler that throws is ignored and does not fail the operation, unlike an error of
// the stream.
void CbProgress(int32_t percent, void* context) {
  TIEProgressRecord* progress = Ctx(context).Progress;
  if (!progress || !progress->Callback) return;
  try {
    progress->Callback(progress->Sender, percent);
  } catch (...) {
  }
}

// A short count is an ordinary answer at the end of the data. An exception also gives 0, which the
// library cannot tell from the end, so StreamFailed carries the difference to the code that judges
// the operation.
int32_t CbRead(void* buffer, int32_t count, void* context) {
  TCallContext& c = Ctx(context);
  if (!buffer || count <= 0) return 0;
  try {
    return static_cast<int32_t>(c.Stream->Read(buffer, count));
  } catch (...) {
    c.StreamFailed = true;
    return 0;
  }
}

int32_t CbWrite(const void* buffer, int32_t count, void* context) {
  TCallContext& c = Ctx(context);
  if (!buffer || count <= 0) return 0;
  try {
    const int64_t written = c.Stream->Write(buffer, count);
    // Unlike a short read, a short write is a failure.
    if (written != count) c.StreamFailed = true;
    return static_cast<int32_t>(written);
  } catch (...) {
    c.StreamFailed = true;
    return 0;
  }
}

void CbSetPosition(int64_t position, void* context) {
  TCallContext& c = Ctx(context);
  try {
    c.Stream->Position(position);
  } catch (...) {
    c.StreamFailed = true;
  }
}

int64_t CbGetPosition(void* context) {
  try {
    return Ctx(context).Stream->Position();
  } catch (...) {
    return 0;
  }
}

int64_t CbLength(void* context) {
  try {
    return Ctx(context).Stream->Size();
  } catch (...) {
    return 0;
  }
}

// The destination must have room for IEX_PARAMETER_MAX bytes. It is made an empty string first, so
// each early exit leaves valid text, and a longer value is cut to leave room for the terminator.
void CbGetParameter(const char* name, char* destination, void* context) {
  if (!destination) return;
  destination[0] = 0;
  TIOParamsVals* params = Ctx(context).Params;
  if (!params || !name) return;
  try {
    const std::string value = params->GetProperty(name);
    const size_t n = std::min<size_t>(value.size(), IEX_PARAMETER_MAX - 1);
    std::memcpy(destination, value.data(), n);
    destination[n] = 0;
  } catch (...) {
  }
}

// Two reserved names are taken out before the property table sees them: the reason of a failed
// write waits in the context for IEPluginWriteProc, and the load note goes straight into its
// field. A property that SetProperty refuses by throwing is skipped.
void CbSetParameter(const char* name, const char* value, void* context) {
  TIOParamsVals* params = Ctx(context).Params;
  if (!params || !name || !value) return;
  if (std::strcmp(name, IEX_WRITE_FAILURE) == 0) {
    Ctx(context).WriteFailure = value;
    return;
  }
  if (std::strcmp(name, IEX_LOAD_NOTE) == 0) {
    params->LOAD_NOTE = value;
    return;
  }
  try {
    params->SetProperty(name, value);
  } catch (...) {
  }
}

// One operation on a format: its lock (unless re-entrant), a handle with the
// callbacks installed, and IEX_Finalize and the unlock whatever happens.
class TCycle {
public:
  // The lock is taken before Initialize, so the whole life of the handle falls under it. It is
  // recursive, so a thread already inside this format can open another cycle. The context is kept
  // by address and must outlive the cycle.
  TCycle(TIEIOPlugin& plugin, TCallContext& context) : P(plugin) {
    if (P.Lock) FLock = std::unique_lock<std::recursive_mutex>(*P.Lock);
    H = P.Initialize(P.FormatIndex);
    P.SetCallBacks(H, CbProgress, CbRead, CbWrite, CbSetPosition, CbGetPosition, CbLength, CbGetParameter,
                   CbSetParameter, &context);
  }
  // The body runs before the members are destroyed, so Finalize still holds the lock.
  ~TCycle() { P.Finalize(H); }
  TCycle(const TCycle&) = delete;
  TCycle& operator=(const TCycle&) = delete;

  TIEIOPlugin& P;
  IEX_Handle H = nullptr;

private:
  std::unique_lock<std::recursive_mutex> FLock;
};

// Reverses each 16-bit sample in place, so 12 34 becomes 34 12; an odd last byte is left alone.
void SwapSampleBytes(uint8_t* row, int64_t bytes) {
  for (int64_t i = 0; i + 1 < bytes; i += 2) std::swap(row[i], row[i + 1]);
}

// The table is indexed by the format number, so its rows must follow the order of the IEX_PF
// constants. A number outside the range leaves both fields as they were.
void SetBitsOfFormat(TIOParamsVals& params, int32_t format) {
  struct TBits { int32_t Bits, Samples; };
  static const TBits kBits[] = {{0, 0}, {1, 1}, {8, 1}, {8, 1}, {16, 1}, {8, 3}, {32, 1}, {8, 4}, {16, 3}};
  if (format < IEX_PF_1BIT || format > IEX_PF_48RGB) return;
  params.BITSPERSAMPLE = kBits[format].Bits;
  params.SAMPLESPERPIXEL = kBits[format].Samples;
}

// The library's rows into bitmap as they come, in the library's format with
// ISNATIVEPIXELFORMAT, else as ie1g or ie24RGB (through a bitmap of the
// library's format, converted at the end).
class TPixelTaker {
public:
  // Chooses where the rows go and resets all state, so a taker can be used again. The cast needs
  // the library's format numbers to equal those of TIEPixelFormat.
  bool Begin(int32_t width, int32_t height, int32_t format, TIEBitmap& bitmap, const TIOParamsVals& params) {
    FBitmap = &bitmap;
    FWidth = width, FHeight = height, FFormat = format, FRow = 0;
    FRowBytes = IEX_RowBytes(width, format);
    FPartial.clear();
    FTemporary.reset();
    FTarget = &bitmap;
    if (FRowBytes <= 0 || width <= 0 || height <= 0) return false;
    const TIEPixelFormat libraryFormat = static_cast<TIEPixelFormat>(format);
    if (params.ISNATIVEPIXELFORMAT || format == IEX_PF_1BIT || format == IEX_PF_24RGB)
      return bitmap.Allocate(width, height, libraryFormat);
    // The final bitmap and the temporary one are both allocated before the first row, so a lack of
    // memory shows before any pixels are taken.
    if (!bitmap.Allocate(width, height, ie24RGB)) return false;
    FTemporary = std::make_unique<TIEBitmap>();
    FTarget = FTemporary.get();
    return FTemporary->Allocate(width, height, libraryFormat);
  }
  int64_t Bytes() const { return FRowBytes * FHeight; }
  // The rows' bytes in order, in pieces of any length; false past the last row.
  bool Take(const uint8_t* data, size_t size) {
    // Compares the piece with the room left. With 2 rows of 10 bytes, a first piece of 13 puts one
    // row and keeps 3 bytes, so 10 - 3 = 7 more are accepted; a piece of 8 is refused with nothing
    // changed.
    if (int64_t(size) > (FHeight - FRow) * FRowBytes - int64_t(FPartial.size())) return false;
    if (!FPartial.empty()) {
      // A row begun by an earlier piece is completed first, since the bytes after it belong to the
      // next row. If the piece is too short for that, it is all kept and the row waits.
      const size_t n = std::min(size, size_t(FRowBytes) - FPartial.size());
      FPartial.insert(FPartial.end(), data, data + n);
      data += n, size -= n;
      if (int64_t(FPartial.size()) < FRowBytes) return true;
      PutRow(FPartial.data());
      FPartial.clear();
    }
    // Whole rows go to the bitmap directly from the piece; only a cut tail passes through
    // FPartial.
    for (; int64_t(size) >= FRowBytes; data += FRowBytes, size -= size_t(FRowBytes)) PutRow(data);
    FPartial.assign(data, data + size);
    return true;
  }
  // Every row came: the bitmap holds them.
  bool Finish() {
    // A row still incomplete in FPartial was not counted, so it shows here as a missing one. The
    // conversion waits until this point because it works on the whole temporary bitmap.
    if (FRow != FHeight) return false;
    if (FTemporary) FBitmap->ConvertFrom(*FTemporary);
    FTemporary.reset();
    return true;
  }

private:
  // Rows arrive packed, FRowBytes each, while the place in the bitmap comes from GetScanline, so
  // the two need not have the same spacing. Callers must keep FRow below FHeight, which the check
  // in Take does.
  void PutRow(const uint8_t* in) {
    uint8_t* row = FTarget->GetScanline(FRow++);
    if (FFormat == IEX_PF_24RGB) {  // R, G, B to the bitmap's B, G, R
      IECopySwapRB(row, in, FWidth);
      return;
    }
    std::memcpy(row, in, static_cast<size_t>(FRowBytes));
    // Only the three-sample 16-bit format has its bytes swapped; a 16-bit single sample is copied
    // as it comes.
    if (FFormat == IEX_PF_48RGB) SwapSampleBytes(row, FRowBytes);
  }
  TIEBitmap* FBitmap = nullptr;
  TIEBitmap* FTarget = nullptr;
  std::unique_ptr<TIEBitmap> FTemporary;
  int32_t FWidth = 0, FHeight = 0, FFormat = 0, FRow = 0;
  int64_t FRowBytes = 0;
  std::vector<uint8_t> FPartial;  // the start of a row cut between pieces
};

// Takes a picture lying whole in memory as one piece. The length comes from the dimensions, so the
// buffer must hold at least that many bytes.
bool TakePixels(const uint8_t* buffer, int32_t width, int32_t height, int32_t format, TIEBitmap& bitmap,
                const TIOParamsVals& params) {
  TPixelTaker taker;
  return taker.Begin(width, height, format, bitmap, params) && taker.Take(buffer, size_t(taker.Bytes())) &&
         taker.Finish();
}

// An encoded file handed over by the library, read by content into bitmap
// with its parameters.
bool TakeEncoded(const uint8_t* buffer, int32_t size, TIEBitmap& bitmap, TIOParamsVals& params) {
  if (size <= 0) return false;
  TIEMemStream stream(buffer, size);
  // The inner object works on the caller's bitmap but has parameters of its own, which replace the
  // caller's only after a load that did not abort.
  const std::unique_ptr<TIEImageIO> io = TIEImageIO::CreateForBitmap(&bitmap);
  io->LoadFromStream(stream);
  if (io->Aborting) return false;
  params.Assign(io->Params);
  return true;
}

// A camera file with a TIFF structure: its EXIF data and preview, and the
// IPTC records of its TIFF directory. Leaves the stream at position 0.
void ReadCameraMetadata(TStream& stream, TIOParamsVals& params) {
  ReadRAWMetadata(stream, params, true);
  TIEImageIO tiff;
  // A separate object reads the directory as file type 1, the TIFF number, so that only the IPTC
  // records reach params and the rest stays as ReadRAWMetadata left it.
  tiff.ReadParamsFromStreamFormat(stream, 1);
  params.IPTC_RECORDS.Assign(&tiff.Params.IPTC_RECORDS);
  stream.Position(0);
}

// What a read of the library gave: the image's description and its bytes,
// valid while the operation that gave them lives.
struct TReadOutcome {
  bool Read = false;
  int32_t Width = 0, Height = 0, Format = 0;
  const uint8_t* Buffer = nullptr;
  int64_t BufferSize = 0;  // with IEX_PF_ENCODED
  bool HasOriginal = false;
  int32_t OriginalWidth = 0, OriginalHeight = 0;
};

// The outcome into the parameters and, unless only they are asked for, the
// bitmap; false when it gives no image.
bool TakeOutcome(const TReadOutcome& o, TIEBitmap& bitmap, TIOParamsVals& params, bool preview) {
  // Zero sizes pass here, because a parameters-only or encoded answer need not have dimensions;
  // raw pixels are held to positive ones further down.
  if (!o.Read || o.Width < 0 || o.Height < 0 || o.Format < IEX_PF_ENCODED || o.Format > IEX_PF_48RGB) return false;
  params.WIDTH = o.Width;
  params.HEIGHT = o.Height;
  params.ORIGINALWIDTH = o.HasOriginal ? o.OriginalWidth : o.Width;
  params.ORIGINALHEIGHT = o.HasOriginal ? o.OriginalHeight : o.Height;
  SetBitsOfFormat(params, o.Format);
  params.FreeColorMap();
  if (preview) return true;
  // An encoded file brings its own format and parameters, so it goes through a full load. Its size
  // is limited because that route counts in 32 bits.
  if (o.Buffer && o.Format == IEX_PF_ENCODED)
    return o.BufferSize <= INT32_MAX && TakeEncoded(o.Buffer, static_cast<int32_t>(o.BufferSize), bitmap, params);
  return o.Buffer && o.Width > 0 && o.Height > 0 && TakePixels(o.Buffer, o.Width, o.Height, o.Format, bitmap, params);
}

// The callbacks' context as the services of a job in the decoder host.
class THostedServices : public TChildServices {
public:
  explicit THostedServices(TCallContext& context) : C(context) {}
  // A failed seek does not stop the read, but it has set StreamFailed, so the operation fails
  // whatever bytes come back.
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override {
    CbSetPosition(position, &C);
    return CbRead(buffer, count, &C);
  }
  void Write(const void* data, size_t size) override {
    if (CbWrite(data, static_cast<int32_t>(size), &C) != static_cast<int32_t>(size)) C.StreamFailed = true;
  }
  std::string Parameter(const std::string& name) override {
    // CbGetParameter counts on a destination of this full size.
    std::vector<char> value(IEX_PARAMETER_MAX, 0);
    CbGetParameter(name.c_str(), value.data(), &C);
    return value.data();
  }
  void SetParameter(const std::string& name, const std::string& value) override {
    CbSetParameter(name.c_str(), value.c_str(), &C);
  }
  void Progress(int percent) override { CbProgress(percent, &C); }
  // A content test has no progress record and so cannot be stopped this way.
  bool Stopped() override { return C.Progress && C.Progress->Aborted(); }

protected:
  TCallContext& C;
};

// A read's services: the picture goes into the bitmap as the worker sends
// it, so that it is never held whole twice.
class THostedReadServices : public THostedServices {
public:
  THostedReadServices(TCallContext& context, TIEBitmap& bitmap) : THostedServices(context), FBitmap(bitmap) {}
  // The announced bytes are checked against the rows before the bitmap is had.
  bool BeginBands(const childproto::TChildOutcome& picture) override {
    if (picture.Width <= 0 || picture.Width > INT32_MAX || picture.Height <= 0 || picture.Height > INT32_MAX)
      return false;
    // Dividing the announced size avoids an overflowing product: rows of 300 bytes and a height of
    // 50 are accepted with exactly 15000 bytes. Begin allocates only after this holds.
    const int64_t rowBytes = IEX_RowBytes(picture.Width, picture.Format);
    return rowBytes > 0 && picture.BufferBytes % rowBytes == 0 && picture.BufferBytes / rowBytes == picture.Height &&
           Taker.Begin(int32_t(picture.Width), int32_t(picture.Height), picture.Format, FBitmap, *C.Params);
  }
  bool Band(const uint8_t* data, size_t size) override { return Taker.Take(data, size); }
  // Public because ReadImage calls Finish once the job is over.
  TPixelTaker Taker;

private:
  TIEBitmap& FBitmap;
};

// The position and length are taken from the stream now, so it must already stand at the start of
// the image. Callers then add what their kind of job needs.
TChildJob HostedJob(const TIEIOPlugin& p, childproto::TJobKind kind, TStream& stream) {
  TChildJob job;
  job.Request.Kind = kind;
  job.Request.Library = p.FileName;
  job.Request.Format = p.FormatIndex;
  job.Request.Position = stream.Position();
  job.Request.Length = stream.Size();
  job.Check = IECheckPluginOutcome;
  return job;
}

// Both routes read through one buffered view of the stream and report failure only by aborting
// progress. The hosted route gets an outcome from the worker, the other asks the library for each
// value.
void ReadImage(TIEIOPlugin& p, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
               TIEProgressRecord& progress, bool preview) {
  TIEBufferedReadStream buffered(stream, IERelativeStreamPositions, kReadBufferSize);
  TCallContext context{&progress, &buffered, &params};
  // A flag left from an earlier operation would make this one look aborted.
  if (progress.AbortFlag) *progress.AbortFlag = false;
  TReadOutcome o;
  if (p.Hosted) {
    // This moves the stream to position 0, so it has to come before HostedJob records the
    // position.
    if (p.TiffExif) ReadCameraMetadata(buffered, params);
    TChildJob job = HostedJob(p, childproto::TJobKind::PluginRead, buffered);
    job.Request.ParametersOnly = preview;
    THostedReadServices services(context, bitmap);
    const TChildResult result = RunChildJob(job, services);
    // The worker asks for bytes at positions of its own choosing, so the stream is set to where
    // the worker reports it ended.
    if (result.Ran) buffered.Position(result.Outcome.Position);
    // With bands the pixels are already in the bitmap, so after Finish only the parameters are
    // taken, hence the true. Otherwise the result's buffer still has to be turned into a picture,
    // unless preview is asked for.
    const bool taken = result.Banded ? result.Done() && services.Taker.Finish() &&
                                           IETakeHostedRead(result, bitmap, params, true)
                                     : IETakeHostedRead(result, bitmap, params, preview);
    if (context.StreamFailed || !taken) progress.Abort();
    return;
  }
  // The cycle must stay open to the end of the function: the buffer fetched below belongs to the
  // library, and TakeOutcome reads it before Finalize runs.
  TCycle cycle(p, context);
  if (InfoInt(p, cycle.H, IEX_INFO_TIFFEXIF, 0) != 0) ReadCameraMetadata(buffered, params);
  // An index of -1 asks the library for the parameters without the picture. A stream error spoils
  // the read even if the library reports success.
  o.Read = p.ExecuteRead(cycle.H, preview ? -1 : 0) == 0 && !context.StreamFailed;
  o.Width = InfoInt(p, cycle.H, IEX_INFO_WIDTH, 0);
  o.Height = InfoInt(p, cycle.H, IEX_INFO_HEIGHT, 0);
  o.Format = InfoInt(p, cycle.H, IEX_INFO_PIXELFORMAT, 0);
  o.Buffer = static_cast<const uint8_t*>(p.GetInfo(cycle.H, IEX_INFO_BUFFER));
  o.BufferSize = InfoInt(p, cycle.H, IEX_INFO_BUFFERSIZE, 0);
  // The pointer itself is tested, because InfoInt would hide an absent value behind its default.
  if (p.GetInfo(cycle.H, IEX_INFO_ORIGINALWIDTH)) {
    o.HasOriginal = true;
    o.OriginalWidth = InfoInt(p, cycle.H, IEX_INFO_ORIGINALWIDTH, o.Width);
    o.OriginalHeight = InfoInt(p, cycle.H, IEX_INFO_ORIGINALHEIGHT, o.Height);
  }
  if (!TakeOutcome(o, bitmap, params, preview)) progress.Abort();
}

// The content tests of a hosted library run as one job over all its formats;
// the answer is kept with the bytes the tests read, for the next format's
// turn on the same data (detection asks each format in turn).
}  // namespace

// Shared by all formats of one hosted library, with Mutex guarding the other fields. Start is -1
// until a first answer is stored, which no stream position equals. Flags holds one byte per format
// index, nonzero where that format takes the data.
struct THostedTryCache {
  std::mutex Mutex;
  int64_t Start = -1, Length = -1;
  std::vector<uint8_t> Seen;  // the bytes the tests read, from Start on
  std::string Flags;
};

namespace {

// The services of a content test: reads only, and what they read is recorded
// while it is a short run from the start.
class TTryServices : public THostedServices {
public:
  static constexpr size_t kMostSeen = 1 << 18;
  TTryServices(TCallContext& context, int64_t start) : THostedServices(context), FStart(start) {}
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override {
    const int32_t got = THostedServices::ReadAt(position, buffer, count);
    const int64_t at = position - FStart;
    // Seen has to stay one gapless run from the start. With 100 bytes held, a read at 60 of 80
    // bytes extends it to 140, but a read at 101 leaves a hole and ends the recording for good, as
    // does passing kMostSeen.
    if (Recorded && (at < 0 || at > int64_t(Seen.size()) || at + got > int64_t(kMostSeen))) Recorded = false;
    if (Recorded && got > 0) {
      if (Seen.size() < size_t(at + got)) Seen.resize(size_t(at + got));
      std::memcpy(Seen.data() + at, buffer, size_t(got));
    }
    return got;
  }
  std::vector<uint8_t> Seen;
  bool Recorded = true;

private:
  const int64_t FStart;
};

// Answers from the cheapest source that can decide: what is known of the format's first bytes,
// then the kept answer, then a job in the worker.
bool HostedTry(TIEIOPlugin& p, TStream& stream) {
  THostedTryCache& cache = *p.TryCache;
  const int64_t start = stream.Position(), length = stream.Size();
  if (p.Known && p.Known->MayTake) {
    std::vector<uint8_t> head(IEContentTestBytes);
    // A failed peek gives a negative count, which becomes an empty head.
    head.resize(size_t(std::max<int64_t>(0, IEPeekBytes(stream, head.data(), int64_t(head.size())))));
    // A no here is final and saves starting a worker; a yes is final only when the knowledge is
    // marked Exact.
    if (!p.Known->MayTake(p.FormatIndex, head.data(), head.size())) return false;
    if (p.Known->Exact) return true;
  }
  {
    std::lock_guard<std::mutex> lock(cache.Mutex);
    // Another stream can have the same start and length, so the kept bytes are read again and
    // compared before the old answer is used.
    if (cache.Start == start && cache.Length == length) {
      std::vector<uint8_t> now(cache.Seen.size());
      const bool same = int64_t(now.size()) == stream.Read(now.data(), int64_t(now.size())) && now == cache.Seen;
      // The comparison moved the stream, and the next step or the next format expects it at the
      // start.
      stream.Position(start);
      if (same) return size_t(p.FormatIndex) < cache.Flags.size() && cache.Flags[size_t(p.FormatIndex)] != 0;
    }
  }
  TCallContext context{nullptr, &stream, nullptr};
  TChildJob job = HostedJob(p, childproto::TJobKind::PluginTry, stream);
  // For this kind of job Format carries the number of formats, not an index, and
  // IECheckPluginOutcome expects that many flags back.
  job.Request.Format = p.FormatCount;
  TTryServices services(context, start);
  const TChildResult result = RunChildJob(job, services);
  std::string flags = result.Done() && !context.StreamFailed ? result.Outcome.Flags : std::string();
  flags.resize(size_t(p.FormatCount), 0);  // a test that failed or crashed took nothing
  stream.Position(start);
  // The lock was not held while the job ran, so other threads could test meanwhile; whoever
  // finishes last leaves the answer. A run that was not recorded leaves the earlier entry, which
  // still has to match byte for byte to be used.
  std::lock_guard<std::mutex> lock(cache.Mutex);
  if (services.Recorded) {
    cache.Start = start;
    cache.Length = length;
    cache.Seen = std::move(services.Seen);
    cache.Flags = flags;
  }
  return flags[size_t(p.FormatIndex)] != 0;
}

// A thumbnail request: the file's EXIF thumbnail, else the camera-raw
// library's embedded preview. True when the bitmap holds the thumbnail.
bool ReadThumbnail(TIEIOPlugin& p, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress) {
  // A thumbnail left from an earlier read would otherwise be taken for this file's.
  params.EXIF_THUMBNAIL.reset();
  // IEPluginReadProc sends thumbnail requests here, so the request is switched off around each
  // nested call, or the two would call each other without end.
  params.SetGetThumbnail(false);
  IEPluginReadProc(stream, bitmap, params, progress, true);
  params.SetGetThumbnail(true);
  if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
    bitmap.Assign(params.EXIF_THUMBNAIL.get());
    return true;
  }
  if (BaseName(p.FileName) == kRawLibraryName) {
    const std::string extra = params.RAW_EXTRAPARAMS;
    // The caller's own extra parameters are replaced for this one read and put back afterwards.
    params.RAW_EXTRAPARAMS = "-e";
    params.SetGetThumbnail(false);
    IEPluginReadProc(stream, bitmap, params, progress, false);
    params.SetGetThumbnail(true);
    params.RAW_EXTRAPARAMS = extra;
    if (!progress.Aborted()) return true;
  }
  // After false the caller goes on to read the image itself, which needs the stream at its start
  // again.
  stream.Position(0);
  return false;
}

}  // namespace

// Only the base name counts, so /a/x.so is taken as loaded once /b/x.so is.
bool IEIsExtIOPluginLoaded(const std::string& fileName) {
  const std::string name = BaseName(fileName);
  for (const auto& p : Plugins())
    if (BaseName(p->FileName) == name) return true;
  return false;
}

namespace {

// Enters the format of p (its number given here) into the registry.
int32_t RegisterFormat(std::unique_ptr<TIEIOPlugin> p, std::string name, std::string extensions) {
  auto& list = Plugins();
  p->FileType = kFirstPluginType + static_cast<int32_t>(list.size());
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = p->FileType;
  info->Description = std::move(name);
  info->ExtensionList = std::move(extensions);
  info->IsBuiltIn = false;
  // The capabilities decide which procedures the format gets; without the read bit it has no
  // content test either.
  if (p->Capabilities & IEX_CAN_READ) {
    info->ReadProc = IEPluginReadProc;
    info->TryProc = IEPluginTryProc;
  }
  if (p->Capabilities & IEX_CAN_WRITE) info->WriteProc = IEPluginWriteProc;
  // Hosted formats need no lock, as their library code runs in the worker and not in this process.
  if (!(p->Capabilities & IEX_REENTRANT) && !p->Hosted) p->Lock = std::make_unique<std::recursive_mutex>();
  // Copied because p is moved into the list on the next line.
  const int32_t fileType = p->FileType;
  list.push_back(std::move(p));
  // Comes after the record is in the list, so the procedures find their plug-in as soon as the
  // format is visible.
  IEAddFileFormat(std::move(info));
  return fileType;
}

}  // namespace

// Registers the formats one by one and gives the number of the last, or 0 if the library is
// already there or its first format cannot be had. A library with 3 formats, registered first,
// takes 4096 to 4098 and gives 4098.
int32_t IEAddExtIOPlugin(const std::string& fileName) {
  if (IEIsExtIOPluginLoaded(fileName)) return 0;
  int32_t result = 0;
  for (int32_t index = 0; index < kMaxFormatsPerLibrary; ++index) {
    auto p = std::make_unique<TIEIOPlugin>();
    // Each format opens the library for itself, so each record has its own TPluginLibrary and
    // function pointers.
    if (!p->Library.Open(fileName) || !LookUpExports(*p)) break;
    p->FileName = fileName;
    p->FormatIndex = index;
    const IEX_Handle handle = p->Initialize(index);
    const int32_t count = InfoInt(*p, handle, IEX_INFO_FORMATCOUNT, 0);
    // Copied into strings while the handle is open, because the texts belong to the library and
    // may go with Finalize.
    std::string name = InfoText(*p, handle, IEX_INFO_NAME), extensions = InfoText(*p, handle, IEX_INFO_EXTENSIONS);
    p->Capabilities = InfoInt(*p, handle, IEX_INFO_CAPABILITIES, 0);
    p->Finalize(handle);
    result = RegisterFormat(std::move(p), std::move(name), std::move(extensions));
    if (index + 1 >= count) break;  // format 0 is always registered
  }
  return result;
}

int32_t IEAddHostedIOPlugin(const std::string& fileName, TIEHostedKnowledge known) {
  if (fileName.empty() || fileName[0] != '/' || IEIsExtIOPluginLoaded(fileName)) return 0;
  // Copied before known is moved into the shared object below.
  std::vector<childproto::TChildFormat> formats = known.Formats;
  std::string error;
  // With formats known beforehand it is enough that the file can be read; otherwise a worker has
  // to describe the library, and a failure there registers nothing.
  if (formats.empty() ? !DescribeChildPlugin(fileName, formats, error) : ::access(fileName.c_str(), R_OK) != 0) return 0;
  // One cache serves all formats of the library, which is what lets a single job answer for the
  // others.
  auto cache = std::make_shared<THostedTryCache>();
  const auto knowledge = std::make_shared<const TIEHostedKnowledge>(std::move(known));
  int32_t result = 0;
  for (size_t index = 0; index < formats.size(); ++index) {
    auto p = std::make_unique<TIEIOPlugin>();
    p->FileName = fileName;
    p->FormatIndex = static_cast<int32_t>(index);
    p->FormatCount = static_cast<int32_t>(formats.size());
    p->Hosted = true;
    p->TiffExif = formats[index].TiffExif;
    p->Capabilities = formats[index].Capabilities;
    p->TryCache = cache;
    p->Known = knowledge;
    result = RegisterFormat(std::move(p), formats[index].Name, formats[index].Extensions);
  }
  return result;
}

int32_t IEAddOwnIOFormat(const std::string& name, const std::string& extensions, TIEReadProc read,
                         TIEWriteProc write, TIETryProc tryProc) {
  auto p = std::make_unique<TIEIOPlugin>();
  // Without the read and write bits RegisterFormat installs no plug-in procedures, and the
  // re-entrant bit spares the lock. The format's own procedures are then set on the entry just
  // made.
  p->Capabilities = IEX_REENTRANT;  // no library: the procedures are the format's own
  const int32_t fileType = RegisterFormat(std::move(p), name, extensions);
  TIEFileFormatInfo* info = IEFindFileFormatInfo(fileType);
  info->ReadProc = std::move(read);
  info->WriteProc = std::move(write);
  info->TryProc = std::move(tryProc);
  return fileType;
}

void IEFreeExtIOPlugins() {
  auto& list = Plugins();
  // The table entries go first, since each is found by the number stored in its record.
  for (const auto& p : list) IERemoveFileFormat(p->FileType);
  list.clear();
}

// Drops the records but leaves the format table alone. Plug-in procedures still entered there then
// find no record and return without doing anything.
void IEReleaseExtIOPlugins() { Plugins().clear(); }

// The pointer is borrowed from the list and holds until the plug-ins are freed or released; an
// unknown number gives null.
TIEIOPlugin* IEFindExtIOPlugin(int32_t fileType) {
  for (const auto& p : Plugins())
    if (p->FileType == fileType) return p.get();
  return nullptr;
}

void IEPluginReadProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                      bool preview) {
  TIEIOPlugin* p = IEFindExtIOPlugin(params.FILETYPE);
  if (!p) return;
  // When no thumbnail can be had, the read goes on as an ordinary one.
  if (params.GETTHUMBNAIL && ReadThumbnail(*p, stream, bitmap, params, progress)) return;
  ReadImage(*p, stream, bitmap, params, progress, preview);
}

// Gathers the bitmap's rows into one packed buffer, then gives it to a worker or to the library in
// this process. Failure shows only in progress.
void IEPluginWriteProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEIOPlugin* p = IEFindExtIOPlugin(params.FILETYPE);
  if (!p) return;
  TCallContext context{&progress, &stream, &params};
  if (progress.AbortFlag) *progress.AbortFlag = false;
  int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight(), format = bitmap.GetPixelFormat();
  const int64_t rowBytes = IEX_RowBytes(width, format);
  // A row size of 0 means the interface has no layout for this width and format.
  if (rowBytes == 0 || height <= 0) {
    progress.Abort();
    return;
  }
  // The rows as the interface lays them out: in memory a worker of the
  // decoder host maps, or here.
  TSharedBuffer shared;
  std::vector<uint8_t> local;
  uint8_t* buffer = nullptr;
  if (!p->Hosted) {
    local.resize(static_cast<size_t>(rowBytes * height));
    buffer = local.data();
  } else if (shared.Allocate(static_cast<size_t>(rowBytes * height))) {
    buffer = shared.Data();
  } else {
    progress.Abort();
    return;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer + rowBytes * y;
    // The same exchange of red and blue as in reading, in the other direction.
    if (format == IEX_PF_24RGB) IECopySwapRB(row, bitmap.GetScanline(y), width);
    else std::memcpy(row, bitmap.GetScanline(y), static_cast<size_t>(rowBytes));
  }
  if (p->Hosted) {
    TChildJob job = HostedJob(*p, childproto::TJobKind::PluginWrite, stream);
    // Our own picture is no hostile input: a slow coder (MagickCore's XBM
    // writer formats every byte as text) gets the processor time it needs.
    job.Limits.CpuNanosPerPixel = 5000;
    job.Limits.CpuSeconds = 900;
    job.Request.Width = width;
    job.Request.Height = height;
    job.Request.PixelFormat = format;
    job.Pixels = &shared;
    THostedServices services(context);
    if (!RunChildJob(job, services).Done() || context.StreamFailed) progress.Abort();
  } else {
    TCycle cycle(*p, context);
    // SetInfo receives addresses, so these variables and the buffer are declared before the cycle
    // and outlive its Finalize.
    p->SetInfo(cycle.H, IEX_INFO_WIDTH, &width);
    p->SetInfo(cycle.H, IEX_INFO_HEIGHT, &height);
    p->SetInfo(cycle.H, IEX_INFO_PIXELFORMAT, &format);
    p->SetInfo(cycle.H, IEX_INFO_BUFFER, buffer);
    if (p->ExecuteWrite(cycle.H) != 0 || context.StreamFailed) progress.Abort();
  }
  // A reason counts only if the write failed. It can come from either route, as both set it
  // through CbSetParameter.
  if (progress.Aborted() && !context.WriteFailure.empty()) NoteChildFailure(context.WriteFailure);
}

bool IEPluginTryProc(TStream& stream, int32_t fileType) {
  TIEIOPlugin* p = IEFindExtIOPlugin(fileType);
  if (!p) return false;
  if (p->Hosted) return HostedTry(*p, stream);
  TCallContext context{nullptr, &stream, nullptr};
  TCycle cycle(*p, context);
  // Any nonzero answer is a yes, unless the stream failed during the test and the library judged
  // incomplete data.
  return p->ExecuteTry(cycle.H) != 0 && !context.StreamFailed;
}

bool IETakeHostedRead(const TChildResult& result, TIEBitmap& bitmap, TIOParamsVals& params, bool preview) {
  const childproto::TChildOutcome& r = result.Outcome;
  // Filled by position, so this list must follow the order of the fields in TReadOutcome.
  const TReadOutcome o{result.Done(), int32_t(r.Width), int32_t(r.Height), r.Format, result.Buffer.Data(),
                       int64_t(result.Buffer.Size()), r.HasOriginal, int32_t(r.OriginalWidth),
                       int32_t(r.OriginalHeight)};
  return TakeOutcome(o, bitmap, params, preview);
}

// Judges a worker's answer against its request and tells in size how many picture bytes to expect.
// An encoded file has no size that follows from its dimensions, so it is marked as not sized.
bool IECheckPluginOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                          TChildResultSize& size, std::string& failure) {
  // A test that failed need not bring flags, so they are checked only for status 0.
  const bool done = outcome.Status == 0;
  switch (request.Kind) {
    case childproto::TJobKind::PluginRead:
      // A position behind the end of the data is refused here as well, because ReadImage moves the
      // stream there. For raw pixels the product of row size and height is computed with an
      // overflow check, so dimensions too large to multiply count as a failure.
      if (outcome.Format > IEX_PF_48RGB || outcome.Position > request.Length) failure = "an unknown pixel format";
      else if (outcome.Format == IEX_PF_ENCODED) size.Sized = false;
      else if (outcome.BufferBytes > 0 &&
               (outcome.Width <= 0 || outcome.Height <= 0 ||
                __builtin_mul_overflow(IEX_RowBytes(outcome.Width, outcome.Format), outcome.Height, &size.Bytes)))
        failure = "a picture without size";
      break;
    case childproto::TJobKind::PluginTry:
      if (done && (outcome.Flags.size() != size_t(request.Format) ||
                   std::any_of(outcome.Flags.begin(), outcome.Flags.end(), [](char c) { return c != 0 && c != 1; })))
        failure = "an answer for other formats";
      break;
    case childproto::TJobKind::PluginWrite: break;
    default: failure = "an answer to no job"; break;
  }
  // The text itself is the verdict, so failure must be empty on entry.
  return failure.empty();
}
