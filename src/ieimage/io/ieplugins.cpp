#include "ieimage/io/ieplugins.h"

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

namespace {

constexpr int32_t kFirstPluginType = 4096;
// A library claiming more formats than this is cut there.
constexpr int32_t kMaxFormatsPerLibrary = 256;
constexpr int32_t kReadBufferSize = 1 << 20;
// The base name of the camera-raw library, whose embedded preview serves thumbnails.
constexpr const char* kRawLibraryName = "dcrawlib.so";

std::vector<std::unique_ptr<TIEIOPlugin>>& Plugins() {
  static std::vector<std::unique_ptr<TIEIOPlugin>> list;
  return list;
}

std::string BaseName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

template <class T> bool LookUp(const TPluginLibrary& library, const char* name, T& proc) {
  proc = reinterpret_cast<T>(library.Symbol(name));
  return proc != nullptr;
}

bool LookUpExports(TIEIOPlugin& p) {
  const TPluginLibrary& l = p.Library;
  return LookUp(l, "IEX_ExecuteRead", p.ExecuteRead) && LookUp(l, "IEX_ExecuteWrite", p.ExecuteWrite) &&
         LookUp(l, "IEX_ExecuteTry", p.ExecuteTry) && LookUp(l, "IEX_AddParameter", p.AddParameter) &&
         LookUp(l, "IEX_SetCallBacks", p.SetCallBacks) && LookUp(l, "IEX_Initialize", p.Initialize) &&
         LookUp(l, "IEX_Finalize", p.Finalize) && LookUp(l, "IEX_GetInfo", p.GetInfo) &&
         LookUp(l, "IEX_SetInfo", p.SetInfo);
}

int32_t InfoInt(const TIEIOPlugin& p, IEX_Handle handle, int32_t code, int32_t absent) {
  const void* value = p.GetInfo(handle, code);
  if (!value) return absent;
  int32_t result;
  std::memcpy(&result, value, sizeof result);
  return result;
}

std::string InfoText(const TIEIOPlugin& p, IEX_Handle handle, int32_t code) {
  const char* value = static_cast<const char*>(p.GetInfo(handle, code));
  return value ? std::string(value, strnlen(value, IEX_PARAMETER_MAX)) : std::string();
}

// What the callbacks work on. Exceptions never cross the library: a stream
// error is caught and remembered, and the operation then fails.
struct TCallContext {
  TIEProgressRecord* Progress = nullptr;
  TStream* Stream = nullptr;
  TIOParamsVals* Params = nullptr;
  bool StreamFailed = false;
};

TCallContext& Ctx(void* context) { return *static_cast<TCallContext*>(context); }

void CbProgress(int32_t percent, void* context) {
  TIEProgressRecord* progress = Ctx(context).Progress;
  if (!progress || !progress->Callback) return;
  try {
    progress->Callback(progress->Sender, percent);
  } catch (...) {
  }
}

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

void CbSetParameter(const char* name, const char* value, void* context) {
  TIOParamsVals* params = Ctx(context).Params;
  if (!params || !name || !value) return;
  try {
    params->SetProperty(name, value);
  } catch (...) {
  }
}

// One operation on a format: its lock (unless re-entrant), a handle with the
// callbacks installed, and IEX_Finalize and the unlock whatever happens.
class TCycle {
public:
  TCycle(TIEIOPlugin& plugin, TCallContext& context) : P(plugin) {
    if (P.Lock) FLock = std::unique_lock<std::recursive_mutex>(*P.Lock);
    H = P.Initialize(P.FormatIndex);
    P.SetCallBacks(H, CbProgress, CbRead, CbWrite, CbSetPosition, CbGetPosition, CbLength, CbGetParameter,
                   CbSetParameter, &context);
  }
  ~TCycle() { P.Finalize(H); }
  TCycle(const TCycle&) = delete;
  TCycle& operator=(const TCycle&) = delete;

  TIEIOPlugin& P;
  IEX_Handle H = nullptr;

private:
  std::unique_lock<std::recursive_mutex> FLock;
};

// Bytes of one row of the interface's pixel formats (1..8), or 0 for another code.
int64_t RowBytes(int64_t width, int32_t format) {
  if (format < IEX_PF_1BIT || format > IEX_PF_48RGB) return 0;
  return (width * IEPixelFormatBits[format] + 7) / 8;
}

void SwapSampleBytes(uint8_t* row, int64_t bytes) {
  for (int64_t i = 0; i + 1 < bytes; i += 2) std::swap(row[i], row[i + 1]);
}

void SetBitsOfFormat(TIOParamsVals& params, int32_t format) {
  struct TBits { int32_t Bits, Samples; };
  static const TBits kBits[] = {{0, 0}, {1, 1}, {8, 1}, {8, 1}, {16, 1}, {8, 3}, {32, 1}, {8, 4}, {16, 3}};
  if (format < IEX_PF_1BIT || format > IEX_PF_48RGB) return;
  params.BITSPERSAMPLE = kBits[format].Bits;
  params.SAMPLESPERPIXEL = kBits[format].Samples;
}

// The library's pixels into bitmap, in the library's format with
// ISNATIVEPIXELFORMAT, else as ie1g or ie24RGB.
bool TakePixels(const uint8_t* buffer, int32_t width, int32_t height, int32_t format, TIEBitmap& bitmap,
                const TIOParamsVals& params) {
  const TIEPixelFormat libraryFormat = static_cast<TIEPixelFormat>(format);
  const bool direct = params.ISNATIVEPIXELFORMAT || format == IEX_PF_1BIT || format == IEX_PF_24RGB;
  std::unique_ptr<TIEBitmap> temporary;
  TIEBitmap* target = &bitmap;
  if (direct) {
    if (!bitmap.Allocate(width, height, libraryFormat)) return false;
  } else {
    if (!bitmap.Allocate(width, height, ie24RGB)) return false;
    temporary = std::make_unique<TIEBitmap>();
    if (!temporary->Allocate(width, height, libraryFormat)) return false;
    target = temporary.get();
  }
  const int64_t rowBytes = RowBytes(width, format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = target->GetScanline(y);
    const uint8_t* in = buffer + rowBytes * y;
    if (format == IEX_PF_24RGB) {  // R, G, B to the bitmap's B, G, R
      IECopySwapRB(row, in, width);
      continue;
    }
    std::memcpy(row, in, static_cast<size_t>(rowBytes));
    if (format == IEX_PF_48RGB) SwapSampleBytes(row, rowBytes);
  }
  if (temporary) bitmap.ConvertFrom(*temporary);
  return true;
}

// An encoded file handed over by the library, read by content into bitmap
// with its parameters.
bool TakeEncoded(const uint8_t* buffer, int32_t size, TIEBitmap& bitmap, TIOParamsVals& params) {
  if (size <= 0) return false;
  TIEMemStream stream(buffer, size);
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
  tiff.ReadParamsFromStreamFormat(stream, 1);
  params.IPTC_RECORDS.Assign(&tiff.Params.IPTC_RECORDS);
  stream.Position(0);
}

void ReadImage(TIEIOPlugin& p, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
               TIEProgressRecord& progress, bool preview) {
  TIEBufferedReadStream buffered(stream, IERelativeStreamPositions, kReadBufferSize);
  TCallContext context{&progress, &buffered, &params};
  if (progress.AbortFlag) *progress.AbortFlag = false;
  TCycle cycle(p, context);
  if (InfoInt(p, cycle.H, IEX_INFO_TIFFEXIF, 0) != 0) ReadCameraMetadata(buffered, params);
  const int32_t status = p.ExecuteRead(cycle.H, preview ? -1 : 0);
  if (status != 0 || context.StreamFailed) {
    progress.Abort();
    return;
  }
  const int32_t width = InfoInt(p, cycle.H, IEX_INFO_WIDTH, 0);
  const int32_t height = InfoInt(p, cycle.H, IEX_INFO_HEIGHT, 0);
  const int32_t format = InfoInt(p, cycle.H, IEX_INFO_PIXELFORMAT, 0);
  const uint8_t* buffer = static_cast<const uint8_t*>(p.GetInfo(cycle.H, IEX_INFO_BUFFER));
  if (width < 0 || height < 0 || format < IEX_PF_ENCODED || format > IEX_PF_48RGB) {
    progress.Abort();
    return;
  }
  params.WIDTH = width;
  params.HEIGHT = height;
  if (p.GetInfo(cycle.H, IEX_INFO_ORIGINALWIDTH)) {
    params.ORIGINALWIDTH = InfoInt(p, cycle.H, IEX_INFO_ORIGINALWIDTH, width);
    params.ORIGINALHEIGHT = InfoInt(p, cycle.H, IEX_INFO_ORIGINALHEIGHT, height);
  } else {
    params.ORIGINALWIDTH = width;
    params.ORIGINALHEIGHT = height;
  }
  SetBitsOfFormat(params, format);
  params.FreeColorMap();
  if (preview) return;
  bool taken = false;
  if (buffer && format == IEX_PF_ENCODED)
    taken = TakeEncoded(buffer, InfoInt(p, cycle.H, IEX_INFO_BUFFERSIZE, 0), bitmap, params);
  else if (buffer && width > 0 && height > 0)
    taken = TakePixels(buffer, width, height, format, bitmap, params);
  if (!taken) progress.Abort();
}

// A thumbnail request: the file's EXIF thumbnail, else the camera-raw
// library's embedded preview. True when the bitmap holds the thumbnail.
bool ReadThumbnail(TIEIOPlugin& p, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress) {
  params.EXIF_THUMBNAIL.reset();
  params.SetGetThumbnail(false);
  IEPluginReadProc(stream, bitmap, params, progress, true);
  params.SetGetThumbnail(true);
  if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
    bitmap.Assign(params.EXIF_THUMBNAIL.get());
    return true;
  }
  if (BaseName(p.FileName) == kRawLibraryName) {
    const std::string extra = params.RAW_EXTRAPARAMS;
    params.RAW_EXTRAPARAMS = "-e";
    params.SetGetThumbnail(false);
    IEPluginReadProc(stream, bitmap, params, progress, false);
    params.SetGetThumbnail(true);
    params.RAW_EXTRAPARAMS = extra;
    if (!progress.Aborted()) return true;
  }
  stream.Position(0);
  return false;
}

}  // namespace

bool IEIsExtIOPluginLoaded(const std::string& fileName) {
  const std::string name = BaseName(fileName);
  for (const auto& p : Plugins())
    if (BaseName(p->FileName) == name) return true;
  return false;
}

int32_t IEAddExtIOPlugin(const std::string& fileName) {
  if (IEIsExtIOPluginLoaded(fileName)) return 0;
  auto& list = Plugins();
  int32_t result = 0;
  for (int32_t index = 0; index < kMaxFormatsPerLibrary; ++index) {
    auto p = std::make_unique<TIEIOPlugin>();
    if (!p->Library.Open(fileName) || !LookUpExports(*p)) break;
    p->FileName = fileName;
    p->FileType = kFirstPluginType + static_cast<int32_t>(list.size());
    p->FormatIndex = index;
    const IEX_Handle handle = p->Initialize(index);
    const int32_t count = InfoInt(*p, handle, IEX_INFO_FORMATCOUNT, 0);
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = p->FileType;
    info->Description = InfoText(*p, handle, IEX_INFO_NAME);
    info->ExtensionList = InfoText(*p, handle, IEX_INFO_EXTENSIONS);
    info->IsBuiltIn = false;
    p->Capabilities = InfoInt(*p, handle, IEX_INFO_CAPABILITIES, 0);
    if (p->Capabilities & IEX_CAN_READ) {
      info->ReadProc = IEPluginReadProc;
      info->TryProc = IEPluginTryProc;
    }
    if (p->Capabilities & IEX_CAN_WRITE) info->WriteProc = IEPluginWriteProc;
    if (!(p->Capabilities & IEX_REENTRANT)) p->Lock = std::make_unique<std::recursive_mutex>();
    p->Finalize(handle);
    result = p->FileType;
    list.push_back(std::move(p));
    IEAddFileFormat(std::move(info));
    if (index + 1 >= count) break;  // format 0 is always registered
  }
  return result;
}

void IEFreeExtIOPlugins() {
  auto& list = Plugins();
  for (const auto& p : list) IERemoveFileFormat(p->FileType);
  list.clear();
}

void IEReleaseExtIOPlugins() { Plugins().clear(); }

TIEIOPlugin* IEFindExtIOPlugin(int32_t fileType) {
  for (const auto& p : Plugins())
    if (p->FileType == fileType) return p.get();
  return nullptr;
}

void IEPluginReadProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                      bool preview) {
  TIEIOPlugin* p = IEFindExtIOPlugin(params.FILETYPE);
  if (!p) return;
  if (params.GETTHUMBNAIL && ReadThumbnail(*p, stream, bitmap, params, progress)) return;
  ReadImage(*p, stream, bitmap, params, progress, preview);
}

void IEPluginWriteProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEIOPlugin* p = IEFindExtIOPlugin(params.FILETYPE);
  if (!p) return;
  TCallContext context{&progress, &stream, &params};
  if (progress.AbortFlag) *progress.AbortFlag = false;
  int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight(), format = bitmap.GetPixelFormat();
  const int64_t rowBytes = RowBytes(width, format);
  if (rowBytes == 0 || height <= 0) {
    progress.Abort();
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes * height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer.data() + rowBytes * y;
    if (format == IEX_PF_24RGB) IECopySwapRB(row, bitmap.GetScanline(y), width);
    else std::memcpy(row, bitmap.GetScanline(y), static_cast<size_t>(rowBytes));
  }
  TCycle cycle(*p, context);
  p->SetInfo(cycle.H, IEX_INFO_WIDTH, &width);
  p->SetInfo(cycle.H, IEX_INFO_HEIGHT, &height);
  p->SetInfo(cycle.H, IEX_INFO_PIXELFORMAT, &format);
  p->SetInfo(cycle.H, IEX_INFO_BUFFER, buffer.data());
  if (p->ExecuteWrite(cycle.H) != 0 || context.StreamFailed) progress.Abort();
}

bool IEPluginTryProc(TStream& stream, int32_t fileType) {
  TIEIOPlugin* p = IEFindExtIOPlugin(fileType);
  if (!p) return false;
  TCallContext context{nullptr, &stream, nullptr};
  TCycle cycle(*p, context);
  return p->ExecuteTry(cycle.H) != 0 && !context.StreamFailed;
}
