// "imagemagick.so": the formats of magickformats.cpp over MagickCore.
//
// A hostile file costs no more than the program's own readers allow:
// MagickCore is set up once with tight resource limits (memory, disk, map,
// area, width, height, frames) and a security policy that runs no outside
// program (no delegates), opens no address or script (url:, http:, ftp:,
// ephemeral:, msl:, text:, "@file" and the like) and reaches no file but
// its own temporary ones in a private folder. Each read also stops when it
// takes longer than kReadSeconds. Input always arrives as bytes with the
// format named, so no file name or prefix chooses a coder.
#include <magick/MagickCore.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>

#include "plugins/imagemagick/magickformats.h"
#include "plugins/kit/pluginkit.h"

namespace {

constexpr int64_t kMaxFileBytes = int64_t(1) << 29;
constexpr MagickSizeType kMiB = 1 << 20;
constexpr MagickSizeType kMaxSide = 32768;
constexpr MagickSizeType kMaxPixels = MagickSizeType(1) << 27;  // 128 megapixels
constexpr MagickSizeType kMaxFrames = 256;
constexpr double kReadSeconds = 60;
constexpr size_t kHeaderBytes = 4096;

// Coders that reach outside the bytes they are given, or run a script.
constexpr const char* kDeniedCoders =
    "{EPHEMERAL,MSL,URL,HTTP,HTTPS,FTP,FILE,TEXT,TXT,LABEL,CAPTION,PANGO,X,SCREENSHOT,VID,MPC,CACHE,SHOW,WIN,"
    "INFO,PS,PS2,PS3,EPS,EPI,EPSF,EPSI,EPT,EPT2,EPT3,EPDF,PDF,PDFA,AI,XPS,PCL,POCKETMOD,DNG,VIDEO,MPEG,MP4,AVI,"
    "MOV,MKV,WEBM,WMV,M2V,M4V,3G2,3GP,APNG}";

// The private folder of MagickCore's temporary files, removed at unload.
struct TTempFolder {
  std::string Path;
  TTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && std::filesystem::is_directory(base) ? base : "/tmp") + "/morvane-magick-XXXXXX";
    if (mkdtemp(pattern.data())) Path = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
};

TTempFolder& TempFolder() {
  static TTempFolder folder;
  return folder;
}

std::string Policy(const std::string& temp) {
  std::ostringstream p;
  p << "<policymap>"
    << "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"
    << "<policy domain=\"coder\" rights=\"none\" pattern=\"" << kDeniedCoders << "\"/>"
    << "<policy domain=\"filter\" rights=\"none\" pattern=\"*\"/>"
    << "<policy domain=\"path\" rights=\"none\" pattern=\"*\"/>"
    << "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>";
  if (!temp.empty())
    p << "<policy domain=\"resource\" name=\"temporary-path\" value=\"" << temp << "\"/>"
      << "<policy domain=\"path\" rights=\"read|write\" pattern=\"" << temp << "/*\"/>";
  p << "</policymap>";
  return p.str();
}

// MagickCore, set up once; false when it could not be made safe.
bool MagickReady() {
  static bool ready = false;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string temp = TempFolder().Path;
    if (temp.empty()) return;
    MagickCoreGenesis(nullptr, MagickFalse);
    ExceptionInfo* e = AcquireExceptionInfo();
    const bool policy = SetMagickSecurityPolicy(Policy(temp).c_str(), e) != MagickFalse;
    DestroyExceptionInfo(e);
    SetMagickResourceLimit(MemoryResource, 512 * kMiB);
    SetMagickResourceLimit(MapResource, 512 * kMiB);
    SetMagickResourceLimit(DiskResource, 1024 * kMiB);
    SetMagickResourceLimit(AreaResource, kMaxPixels);
    SetMagickResourceLimit(WidthResource, kMaxSide);
    SetMagickResourceLimit(HeightResource, kMaxSide);
    SetMagickResourceLimit(ListLengthResource, kMaxFrames);
    // Refuse to work when the policy did not take, or did not keep what it must.
    ready = policy && !IsRightsAuthorized(DelegatePolicyDomain, ExecutePolicyRights, "any") &&
            !IsRightsAuthorized(CoderPolicyDomain, ReadPolicyRights, "MSL") &&
            !IsRightsAuthorized(PathPolicyDomain, ReadPolicyRights, "/etc/passwd");
  });
  return ready;
}

const TMagickFormat& FormatOf(const TPluginCall& call) {
  return MagickFormats()[static_cast<size_t>(call.FormatIndex)];
}

std::string FirstName(const TMagickFormat& f) {
  const char* comma = std::strchr(f.Names, ',');
  return comma ? std::string(f.Names, comma) : std::string(f.Names);
}

bool HasName(const TMagickFormat& f, const std::string& name) {
  std::istringstream names(f.Names);
  std::string n;
  while (std::getline(names, n, ','))
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

struct TException {
  ExceptionInfo* E = AcquireExceptionInfo();
  ~TException() { DestroyExceptionInfo(E); }
  bool Failed() const { return E->severity >= ErrorException; }
};

struct TImageInfo {
  ImageInfo* I = AcquireImageInfo();
  ~TImageInfo() { DestroyImageInfo(I); }
};

struct TImageList {
  Image* P = nullptr;
  ~TImageList() {
    if (P) DestroyImageList(P);
  }
};

// The names MagickCore's content tests give the bytes: its coders' own
// tests and its table of magic numbers (they may differ: the video coder
// claims every RIFF file). The last answer of each thread is kept:
// detection asks every format in turn about the same header.
const std::vector<std::string>& DetectedNames(const std::vector<uint8_t>& header) {
  thread_local std::vector<uint8_t> lastHeader;
  thread_local std::vector<std::string> lastNames;
  if (header == lastHeader && !lastHeader.empty()) return lastNames;
  lastNames.clear();
  char name[MaxTextExtent] = {};
  if (GetImageMagick(header.data(), header.size(), name) && name[0]) lastNames.push_back(name);
  TException e;
  const MagicInfo* magic = GetMagicInfo(header.data(), header.size(), e.E);
  if (magic && GetMagicName(magic)) lastNames.push_back(GetMagicName(magic));
  lastHeader = header;
  return lastNames;
}

struct TReadWatch {
  TPluginCall* Call;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  int LastPercent = -1;
};

// Progress of a read, which stops it when it runs too long.
MagickBooleanType WatchRead(const char*, const MagickOffsetType offset, const MagickSizeType extent, void* client) {
  TReadWatch& w = *static_cast<TReadWatch*>(client);
  if (std::chrono::duration<double>(std::chrono::steady_clock::now() - w.Start).count() > kReadSeconds)
    return MagickFalse;
  const int percent = extent ? static_cast<int>(std::min<MagickSizeType>(100, offset * 100 / extent)) : 0;
  if (percent != w.LastPercent) {
    w.LastPercent = percent;
    w.Call->Progress(percent);
  }
  return MagickTrue;
}

void SetResolution(TPluginCall& call, const Image& image) {
  if (image.x_resolution <= 0 || image.y_resolution <= 0 || image.units == UndefinedResolution) return;
  const double f = image.units == PixelsPerCentimeterResolution ? 2.54 : 1;
  call.SetParameter("DPIX", std::to_string(static_cast<int>(image.x_resolution * f + 0.5)));
  call.SetParameter("DPIY", std::to_string(static_cast<int>(image.y_resolution * f + 0.5)));
}

// The image's pixels in the interface's layout: black and white, gray or
// colour, with 16-bit samples (big-endian) when the program asks for its
// native format and the file has them. Transparent parts lie on white.
bool DeliverPixels(TPluginCall& call, Image& image, ExceptionInfo* e) {
  if (image.colorspace != sRGBColorspace && image.colorspace != RGBColorspace &&
      image.colorspace != GRAYColorspace && !TransformImageColorspace(&image, sRGBColorspace))
    return false;
  const size_t width = image.columns, height = image.rows;
  const bool sixteen = image.depth > 8 && call.SwitchParameter("ISNATIVEPIXELFORMAT");
  const bool alpha = image.matte != MagickFalse;
  const bool gray = !alpha && IsGrayImage(&image, e);
  const bool bilevel = gray && !sixteen && IsMonochromeImage(&image, e);
  const size_t channels = gray ? 1 : alpha ? 4 : 3;
  const size_t sampleBytes = sixteen ? 2 : 1;
  std::vector<uint8_t> samples(width * height * channels * sampleBytes);
  if (!ExportImagePixels(&image, 0, 0, width, height, gray ? "I" : alpha ? "RGBA" : "RGB",
                         sixteen ? ShortPixel : CharPixel, samples.data(), e))
    return false;
  const size_t outChannels = gray ? 1 : 3;
  const size_t count = width * height;
  std::vector<uint8_t> pixels;
  if (bilevel) {
    const size_t rowBytes = (width + 7) / 8;
    pixels.assign(rowBytes * height, 0);
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x)
        if (samples[y * width + x] >= 128) pixels[y * rowBytes + x / 8] |= uint8_t(0x80 >> (x & 7));
  } else {
    pixels.resize(count * outChannels * sampleBytes);
    const uint32_t top = sixteen ? 65535 : 255;
    for (size_t i = 0; i < count; ++i) {
      uint32_t a = top;
      auto sample = [&](size_t c) -> uint32_t {
        const size_t k = i * channels + c;
        return sixteen ? reinterpret_cast<const uint16_t*>(samples.data())[k] : samples[k];
      };
      if (alpha) a = sample(3);
      for (size_t c = 0; c < outChannels; ++c) {
        const uint32_t v = (sample(c) * a + top * (top - a) + top / 2) / top;  // over white
        if (sixteen) {
          pixels[2 * (i * outChannels + c)] = static_cast<uint8_t>(v >> 8);
          pixels[2 * (i * outChannels + c) + 1] = static_cast<uint8_t>(v);
        } else {
          pixels[i * outChannels + c] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  const int32_t format = bilevel ? IEX_PF_1BIT
                         : gray  ? (sixteen ? IEX_PF_16GRAY : IEX_PF_8GRAY)
                                 : (sixteen ? IEX_PF_48RGB : IEX_PF_24RGB);
  if (format == IEX_PF_16GRAY)  // the interface gives 16-bit gray as the image stores it: low byte first
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) std::swap(pixels[i], pixels[i + 1]);
  call.Deliver(static_cast<int32_t>(width), static_cast<int32_t>(height), format, std::move(pixels));
  return true;
}

class TMagickServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = [] {
      std::vector<TPluginFormat> list;
      for (const TMagickFormat& f : MagickFormats())
        list.push_back({f.Description, f.Extensions, (f.Read ? IEX_CAN_READ : 0) | (f.Write ? IEX_CAN_WRITE : 0) |
                                                        IEX_REENTRANT});
      return list;
    }();
    return formats;
  }

  bool Try(TPluginCall& call) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Read || !MagickReady()) return false;
    std::vector<uint8_t> header(kHeaderBytes);
    header.resize(static_cast<size_t>(call.Read(header.data(), kHeaderBytes)));
    if (header.empty()) return false;
    for (const std::string& name : DetectedNames(header))
      if (HasName(f, name)) return true;
    return false;
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Read || !MagickReady()) return false;
    const std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    if (data.empty()) return false;
    const std::string coder = FirstName(f);
    TImageInfo info;
    std::snprintf(info.I->magick, MaxTextExtent, "%s", coder.c_str());
    std::snprintf(info.I->filename, MaxTextExtent, "image");
    info.I->affirm = MagickTrue;
    if (!f.Flatten) {
      info.I->number_scenes = 1;
      info.I->scene = 0;
    }
    TReadWatch watch{&call};
    SetImageInfoProgressMonitor(info.I, WatchRead, &watch);
    TException e;
    TImageList images;
    images.P = parametersOnly ? PingBlob(info.I, data.data(), data.size(), e.E)
                              : BlobToImage(info.I, data.data(), data.size(), e.E);
    if (!images.P || e.Failed() || images.P->columns == 0 || images.P->rows == 0 ||
        images.P->columns > kMaxSide || images.P->rows > kMaxSide)
      return false;
    SetResolution(call, *images.P);
    if (parametersOnly) {
      const bool sixteen = images.P->depth > 8 && call.SwitchParameter("ISNATIVEPIXELFORMAT");
      call.SetSize(static_cast<int32_t>(images.P->columns), static_cast<int32_t>(images.P->rows),
                   sixteen ? IEX_PF_48RGB : IEX_PF_24RGB);
      return true;
    }
    Image* image = images.P;
    TImageList merged;
    if (f.Flatten && GetNextImageInList(images.P)) {
      (void)QueryColorDatabase("white", &images.P->background_color, e.E);
      merged.P = MergeImageLayers(images.P, FlattenLayer, e.E);
      if (!merged.P || e.Failed()) return false;
      image = merged.P;
    }
    return DeliverPixels(call, *image, e.E);
  }

  bool Write(TPluginCall& call) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Write || !MagickReady()) return false;
    const int32_t width = call.GivenWidth(), height = call.GivenHeight();
    const std::vector<uint8_t> rgb = call.GivenRGB();
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
    TException e;
    TImageList image;
    image.P = ConstituteImage(size_t(width), size_t(height), "RGB", CharPixel, rgb.data(), e.E);
    if (!image.P || e.Failed()) return false;
    // sRGB samples, as the coders' files say (a DPX file would say linear).
    (void)SetImageColorspace(image.P, sRGBColorspace);
    image.P->gamma = 1 / 2.2;
    if (call.GivenFormat() == IEX_PF_1BIT) (void)SetImageType(image.P, BilevelType);
    const double dpiX = call.NumberParameter("DPIX", 0), dpiY = call.NumberParameter("DPIY", 0);
    if (dpiX > 0 && dpiY > 0) {
      image.P->x_resolution = dpiX;
      image.P->y_resolution = dpiY;
      image.P->units = PixelsPerInchResolution;
    }
    TImageInfo info;
    const std::string coder = FirstName(f);
    std::snprintf(info.I->filename, MaxTextExtent, "%s:image", coder.c_str());
    std::snprintf(info.I->magick, MaxTextExtent, "%s", coder.c_str());
    std::snprintf(image.P->filename, MaxTextExtent, "%s:image", coder.c_str());
    size_t length = 0;
    void* blob = ImageToBlob(info.I, image.P, &length, e.E);
    const bool ok = blob && length > 0 && !e.Failed() && call.Write(blob, static_cast<int64_t>(length));
    if (blob) RelinquishMagickMemory(blob);
    return ok;
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static TMagickServer server;
  return server;
}
