#include "plugins/kit/pluginkit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// In the file's data whether or not anything reads it (see pluginkit.h).
extern "C" __attribute__((used, visibility("hidden"))) const char MorvaneOwnPluginMark[] = MORVANE_OWN_PLUGIN_MARK;

namespace {

constexpr int32_t kReadChunk = 1 << 24;
constexpr int32_t kWriteChunk = 1 << 24;

const TPluginFormat* FormatAt(int32_t index) {
  const std::vector<TPluginFormat>& formats = PluginServer().Formats();
  if (index < 0 || index >= static_cast<int32_t>(formats.size())) return nullptr;
  return &formats[static_cast<size_t>(index)];
}

TPluginCall* CallOf(IEX_Handle handle) { return static_cast<TPluginCall*>(handle); }

uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((r * 21 + g * 71 + b * 8) / 100); }

}  // namespace

// ---- stream and parameters

int64_t TPluginCall::Read(void* buffer, int64_t count) {
  if (!FRead) return 0;
  int64_t done = 0;
  while (done < count) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, kReadChunk));
    const int32_t got = FRead(static_cast<uint8_t*>(buffer) + done, want, FContext);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

std::vector<uint8_t> TPluginCall::ReadRest(int64_t limit) {
  const int64_t rest = Length() - Position();
  if (rest > limit) throw std::runtime_error("file too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(rest, 0)));
  bytes.resize(static_cast<size_t>(Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  return bytes;
}

bool TPluginCall::Write(const void* buffer, int64_t count) {
  if (!FWrite) return false;
  int64_t done = 0;
  while (done < count) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count - done, kWriteChunk));
    if (FWrite(static_cast<const uint8_t*>(buffer) + done, want, FContext) != want) return false;
    done += want;
  }
  return true;
}

void TPluginCall::Seek(int64_t position) {
  if (FSetPosition) FSetPosition(position, FContext);
}

int64_t TPluginCall::Position() { return FGetPosition ? FGetPosition(FContext) : 0; }

int64_t TPluginCall::Length() { return FLength ? FLength(FContext) : 0; }

std::string TPluginCall::Parameter(const char* name) {
  if (!FGetParameter) return {};
  std::vector<char> value(IEX_PARAMETER_MAX, 0);
  FGetParameter(name, value.data(), FContext);
  value.back() = 0;
  return value.data();
}

double TPluginCall::NumberParameter(const char* name, double absent) {
  const std::string text = Parameter(name);
  if (text.empty()) return absent;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end && *end == 0 ? value : absent;
}

bool TPluginCall::SwitchParameter(const char* name) {
  const std::string text = Parameter(name);
  return !text.empty() && text != "0";
}

void TPluginCall::SetParameter(const char* name, const std::string& value) {
  if (FSetParameter) FSetParameter(name, value.c_str(), FContext);
}

void TPluginCall::Progress(int32_t percent) {
  if (FProgress) FProgress(percent, FContext);
}

// ---- the image

void TPluginCall::Deliver(int32_t width, int32_t height, int32_t pixelFormat, std::vector<uint8_t> buffer) {
  if (pixelFormat == IEX_PF_ENCODED) {
    if (buffer.empty() || buffer.size() > INT32_MAX) throw std::runtime_error("encoded image out of range");
    BufferSize = static_cast<int32_t>(buffer.size());
  } else if (width <= 0 || height <= 0 ||
             static_cast<int64_t>(buffer.size()) < IEX_RowBytes(width, pixelFormat) * height) {
    throw std::runtime_error("pixel buffer too small");
  }
  Width = width;
  Height = height;
  PixelFormat = pixelFormat;
  Delivered = std::move(buffer);
}

bool TPluginCall::BeginRows(int32_t width, int32_t height, int32_t pixelFormat) {
  if (!Sink || width <= 0 || height <= 0 || IEX_RowBytes(width, pixelFormat) == 0 ||
      Sink->Begin(width, height, pixelFormat, Sink->Context) != 0)
    return false;
  Width = width;
  Height = height;
  PixelFormat = pixelFormat;
  RowsGiven = 0;
  return true;
}

bool TPluginCall::DeliverRows(const uint8_t* rows, int32_t count) {
  if (!Sink || count <= 0 || count > Height - RowsGiven || Sink->Rows(rows, count, Sink->Context) != 0) return false;
  RowsGiven += count;
  return true;
}

void TPluginCall::SetOriginalSize(int32_t width, int32_t height) {
  OriginalWidth = width;
  OriginalHeight = height;
  HasOriginal = true;
}

void TPluginCall::SetSize(int32_t width, int32_t height, int32_t pixelFormat) {
  Width = width;
  Height = height;
  PixelFormat = pixelFormat;
}

std::vector<uint8_t> TPluginCall::GivenRGB() const {
  const int64_t rowBytes = IEX_RowBytes(Width, PixelFormat);
  if (!Given || rowBytes == 0 || Height <= 0) return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(int64_t(Width) * Height * 3));
  uint8_t* out = rgb.data();
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* in = Given + rowBytes * y;
    for (int32_t x = 0; x < Width; ++x, out += 3) {
      switch (PixelFormat) {
        case IEX_PF_1BIT: out[0] = out[1] = out[2] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
        case IEX_PF_8PALETTE:  // no palette travels: the index as a gray level
        case IEX_PF_8GRAY: out[0] = out[1] = out[2] = in[x]; break;
        case IEX_PF_16GRAY: out[0] = out[1] = out[2] = in[2 * x + 1]; break;
        case IEX_PF_24RGB: std::memcpy(out, in + 3 * x, 3); break;
        case IEX_PF_32FLOATGRAY: {
          float v;
          std::memcpy(&v, in + 4 * x, 4);
          out[0] = out[1] = out[2] = static_cast<uint8_t>(v >= 1 ? 255 : v > 0 ? v * 255 + 0.5f : 0);
          break;
        }
        case IEX_PF_CMYK: {  // each stored as 255 - ink
          const uint8_t* p = in + 4 * x;
          for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(p[c] * p[3] / 255);
          break;
        }
        case IEX_PF_48RGB:  // words as the image stores them, low byte first
          for (int c = 0; c < 3; ++c) out[c] = in[6 * x + 2 * c + 1];
          break;
      }
    }
  }
  return rgb;
}

std::vector<uint8_t> TPluginCall::GivenBlack() const {
  if (PixelFormat == IEX_PF_1BIT && Given) {
    const int64_t rowBytes = IEX_RowBytes(Width, PixelFormat);
    std::vector<uint8_t> black(static_cast<size_t>(int64_t(Width) * Height));
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        black[size_t(int64_t(y) * Width + x)] = (Given[rowBytes * y + (x >> 3)] & (0x80 >> (x & 7))) ? 0 : 1;
    return black;
  }
  const std::vector<uint8_t> rgb = GivenRGB();
  std::vector<uint8_t> black(rgb.size() / 3);
  for (size_t i = 0; i < black.size(); ++i) black[i] = Luminance(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]) < 128;
  return black;
}

int64_t AddressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return std::max<int64_t>(0, int64_t(limit.rlim_cur) - pages * ::sysconf(_SC_PAGESIZE));
}

// ---- the information codes

void TPluginCall::SetCallBacks(IEX_ProgressFunc progress, IEX_ReadFunc read, IEX_WriteFunc write,
                               IEX_SetPositionFunc setPosition, IEX_GetPositionFunc getPosition, IEX_LengthFunc length,
                               IEX_GetParameterFunc getParameter, IEX_SetParameterFunc setParameter, void* context) {
  FProgress = progress;
  FRead = read;
  FWrite = write;
  FSetPosition = setPosition;
  FGetPosition = getPosition;
  FLength = length;
  FGetParameter = getParameter;
  FSetParameter = setParameter;
  FContext = context;
}

void* TPluginCall::Info(int32_t code) {
  const TPluginFormat* format = FormatAt(FormatIndex);
  switch (code) {
    case IEX_INFO_WIDTH: return &Width;
    case IEX_INFO_HEIGHT: return &Height;
    case IEX_INFO_PIXELFORMAT: return &PixelFormat;
    case IEX_INFO_BUFFER: return Delivered.empty() ? nullptr : Delivered.data();
    case IEX_INFO_BUFFERSIZE: return &BufferSize;
    case IEX_INFO_ORIGINALWIDTH: return HasOriginal ? &OriginalWidth : nullptr;
    case IEX_INFO_ORIGINALHEIGHT: return HasOriginal ? &OriginalHeight : nullptr;
    case IEX_INFO_CAPABILITIES: Scratch = format ? format->Capabilities : 0; return &Scratch;
    case IEX_INFO_NAME: Text = format ? format->Name : std::string(); return Text.data();
    case IEX_INFO_EXTENSIONS: Text = format ? format->Extensions : std::string(); return Text.data();
    case IEX_INFO_TIFFEXIF: Scratch = format && format->TiffExif; return &Scratch;
    case IEX_INFO_FORMATCOUNT: Scratch = static_cast<int32_t>(PluginServer().Formats().size()); return &Scratch;
    default: return nullptr;
  }
}

void TPluginCall::SetInfo(int32_t code, const void* value) {
  auto integer = [value](int32_t& field) {
    if (value) std::memcpy(&field, value, sizeof field);
  };
  switch (code) {
    case IEX_INFO_WIDTH: integer(Width); break;
    case IEX_INFO_HEIGHT: integer(Height); break;
    case IEX_INFO_PIXELFORMAT: integer(PixelFormat); break;
    case IEX_INFO_BUFFER: Given = static_cast<const uint8_t*>(value); break;
    case IEX_INFO_ROWSINK: Sink = static_cast<const IEX_RowSink*>(value); break;
    default: break;
  }
}

// ---- the exports

#define IEX_EXPORT extern "C" __attribute__((visibility("default")))

IEX_EXPORT void IEX_UseCDECL(void) {}

IEX_EXPORT void IEX_AddParameter(void) {}

IEX_EXPORT IEX_Handle IEX_Initialize(int32_t formatIndex) {
  try {
    return new TPluginCall(formatIndex);
  } catch (...) {
    return nullptr;
  }
}

IEX_EXPORT void IEX_Finalize(IEX_Handle handle) { delete CallOf(handle); }

IEX_EXPORT void* IEX_GetInfo(IEX_Handle handle, int32_t code) {
  try {
    return handle ? CallOf(handle)->Info(code) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

IEX_EXPORT void IEX_SetInfo(IEX_Handle handle, int32_t code, void* value) {
  if (handle) CallOf(handle)->SetInfo(code, value);
}

IEX_EXPORT void IEX_SetCallBacks(IEX_Handle handle, IEX_ProgressFunc progress, IEX_ReadFunc read, IEX_WriteFunc write,
                                 IEX_SetPositionFunc setPosition, IEX_GetPositionFunc getPosition,
                                 IEX_LengthFunc length, IEX_GetParameterFunc getParameter,
                                 IEX_SetParameterFunc setParameter, void* context) {
  if (handle)
    CallOf(handle)->SetCallBacks(progress, read, write, setPosition, getPosition, length, getParameter, setParameter,
                                 context);
}

IEX_EXPORT int32_t IEX_ExecuteRead(IEX_Handle handle, int32_t parametersOnly) {
  try {
    return handle && FormatAt(CallOf(handle)->FormatIndex) &&
                   PluginServer().Read(*CallOf(handle), parametersOnly != 0)
               ? 0
               : 1;
  } catch (...) {
    return 1;
  }
}

IEX_EXPORT int32_t IEX_ExecuteWrite(IEX_Handle handle) {
  try {
    return handle && FormatAt(CallOf(handle)->FormatIndex) && PluginServer().Write(*CallOf(handle)) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

IEX_EXPORT int32_t IEX_ExecuteTry(IEX_Handle handle) {
  try {
    return handle && FormatAt(CallOf(handle)->FormatIndex) && PluginServer().Try(*CallOf(handle)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
