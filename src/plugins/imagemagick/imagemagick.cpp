// "imagemagick.so": the formats of magickformats.cpp over MagickCore. The
// program runs it in its decoder host (platform/childdecoder.h), one worker
// process per read, which bounds the process as a whole: the worker's
// processor time, sized from the picture the file declares, and its address
// space. Nothing here looks at the clock.
//
// A hostile file costs no more than the program's own readers allow:
// MagickCore is set up once with a security policy that runs no outside
// program (no delegates), opens no address or script (url:, http:, ftp:,
// ephemeral:, msl:, text:, "@file" and the like) and reaches no file but
// its own temporary ones in a private folder (the fonts it knows are listed
// before the policy holds). The machine's own policy file caps no resource
// below ours: each read sets MagickCore's resource limits from the picture
// the file declares (a large pixel cache goes to a file in the worker's
// private folder, within the worker's file-size limit; a write, of our own
// picture, gets what the picture needs), and an SVG
// document loses its links to other files (svglinks.h, said in a note) and
// is weighed before MagickCore parses it (svgweight.h). Input
// always arrives as bytes with the format named, so no file name or prefix
// chooses a coder; content tests are the signatures of magickformats.h,
// which need no coder loaded.
#include <magick/MagickCore.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "plugins/imagemagick/magickformats.h"
#include "plugins/imagemagick/svglinks.h"
#include "plugins/imagemagick/svgweight.h"
#include "plugins/imagemagick/webpbands.h"
#include "plugins/kit/pluginkit.h"

namespace {

// The reader's limits, which its writers keep as well: the file is held
// whole (the largest our writers make of the largest picture is 1 GB, a DPX
// file), and the picture is at most the program's largest.
constexpr int64_t kMaxFileBytes = int64_t(1) << 31;
constexpr MagickSizeType kMiB = 1 << 20;
constexpr MagickSizeType kMaxPixels = MagickSizeType(1) << 28;
constexpr MagickSizeType kMaxSide = kMaxPixels;
constexpr MagickSizeType kMaxFrames = 256;
constexpr MagickSizeType kPixelBytes = 8;  // a pixel of MagickCore's cache: four 16-bit samples
// Bytes of MagickCore's pixel caches a read may keep in memory; larger ones
// go to a file in the worker's private folder (bounded by the worker's
// file-size limit), so that the worker holds little beside the picture the
// program keeps.
constexpr MagickSizeType kCacheInMemory = 32 * kMiB;
constexpr size_t kBandBytes = 2 << 20;  // bytes of samples exported from the cache at once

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

// MagickCore takes the first policy file it finds, along its configure path,
// as the cap of every resource limit set later: the machine's (Debian's
// caps the pixel cache at 768 MB and pictures at 128 megapixels, below
// valid pictures the program's own readers take) must not come first. Ours,
// in the private folder, caps nothing below the limits set per read.
void PutResourcePolicyFirst(const std::string& temp) {
  const std::string file = temp + "/policy.xml";
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs("<policymap>"
               "<policy domain=\"resource\" name=\"memory\" value=\"64GiB\"/>"
               "<policy domain=\"resource\" name=\"map\" value=\"64GiB\"/>"
               "<policy domain=\"resource\" name=\"area\" value=\"4GP\"/>"
               "<policy domain=\"resource\" name=\"width\" value=\"4GP\"/>"
               "<policy domain=\"resource\" name=\"height\" value=\"4GP\"/>"
               "<policy domain=\"resource\" name=\"disk\" value=\"64GiB\"/>"
               "</policymap>",
               f);
    std::fclose(f);
    ::setenv("MAGICK_CONFIGURE_PATH", temp.c_str(), 1);
  }
}

// What MagickCore reads of its own on first use (its configuration, the
// fonts of its type lists and of fontconfig, the table of magic numbers),
// read before the policy holds, and, in the decoder host, once for every
// worker it forks. (The coders load on first use, each read its own.)
void PreloadMagick() {
  ExceptionInfo* e = AcquireExceptionInfo();
  size_t count = 0;
  RelinquishMagickMemory(GetTypeInfoList("*", &count, e));
  RelinquishMagickMemory(GetColorInfoList("*", &count, e));
  RelinquishMagickMemory(GetDelegateInfoList("*", &count, e));
  RelinquishMagickMemory(GetCoderInfoList("*", &count, e));
  RelinquishMagickMemory(GetLocaleInfoList("*", &count, e));
  DestroyExceptionInfo(e);
}

// Resource limits of the whole process, before a read sets its own.
void SetDefaultLimits() {
  SetMagickResourceLimit(MemoryResource, 512 * kMiB);
  SetMagickResourceLimit(MapResource, 512 * kMiB);
  SetMagickResourceLimit(DiskResource, 0);  // the pixel cache stays in memory
  SetMagickResourceLimit(AreaResource, kMaxPixels);
  SetMagickResourceLimit(WidthResource, kMaxSide);
  SetMagickResourceLimit(HeightResource, kMaxSide);
  SetMagickResourceLimit(ListLengthResource, kMaxFrames);
}

// The call whose read runs, for MagickCore's fatal errors (which may come
// from any of its threads; a worker reads one file at a time).
std::atomic<TPluginCall*> gReading{nullptr};

constexpr const char* kNoMemory = "not enough memory";
constexpr const char* kNoTemporarySpace = "no space for the decoder's temporary files in TMPDIR";

std::string FileTooLarge() {
  return "the file is larger than the " + std::to_string(kMaxFileBytes >> 20) + " MB this reader takes";
}

std::string PictureTooLarge(MagickSizeType columns, MagickSizeType rows) {
  return "a picture of " + std::to_string(columns) + " x " + std::to_string(rows) +
         " pixels is larger than this reader takes";
}

bool Mentions(const char* text, const char* what) { return text && strcasestr(text, what) != nullptr; }

// The reason the user reads for MagickCore's error, where it is not the
// file's fault: memory or the temporary folder ran out. Empty otherwise.
std::string ReasonOf(ExceptionType severity, const char* reason, const char* description) {
  if (severity < ErrorException) return {};
  for (const char* text : {reason, description}) {
    if (Mentions(text, "MemoryAllocationFailed") || Mentions(text, "memory allocation failed") ||
        Mentions(text, "CacheResourcesExhausted") || Mentions(text, "cache resources exhausted") ||
        Mentions(text, "Cannot allocate memory"))
      return kNoMemory;
    if (Mentions(text, "No space left on device") || Mentions(text, "Disk quota exceeded") ||
        Mentions(text, "UnableToCreateTemporaryFile") || Mentions(text, "unable to create temporary file"))
      return kNoTemporarySpace;
  }
  return {};
}

// MagickCore's fatal errors (an allocation it cannot do without failed)
// would end the process through its own clean-up: the read ends at once
// instead, for its reason.
void FatalMagickError(const ExceptionType severity, const char* reason, const char* description) {
  std::string why = ReasonOf(severity, reason, description);
  if (why.empty()) why = std::string("the image library stopped: ") + (reason ? reason : "");
  if (TPluginCall* call = gReading.load()) call->SetParameter(IEX_FATAL, why);
  ::_exit(1);  // where the host did not end the read
}

// MagickCore, set up once; false when it could not be made safe.
bool MagickReady() {
  static bool ready = false;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string temp = TempFolder().Path;
    if (temp.empty()) return;
    PutResourcePolicyFirst(temp);
    MagickCoreGenesis(nullptr, MagickFalse);
    SetFatalErrorHandler(FatalMagickError);
    PreloadMagick();
    ExceptionInfo* e = AcquireExceptionInfo();
    const bool policy = SetMagickSecurityPolicy(Policy(temp).c_str(), e) != MagickFalse;
    DestroyExceptionInfo(e);
    SetDefaultLimits();
    // Refuse to work when the policy did not take, or did not keep what it must.
    ready = policy && !IsRightsAuthorized(DelegatePolicyDomain, ExecutePolicyRights, "any") &&
            !IsRightsAuthorized(CoderPolicyDomain, ReadPolicyRights, "MSL") &&
            !IsRightsAuthorized(PathPolicyDomain, ReadPolicyRights, "/etc/passwd");
  });
  return ready;
}

// A worker of the decoder host gets a private temporary folder of its own
// ($TMPDIR, changed since the set-up): MagickCore's temporary files go there,
// and the policy lets it use that folder as well.
void UseWorkerTemporaryFolder() {
  static std::string used;
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !std::filesystem::is_directory(folder) || used == folder) return;
  const std::string own = TempFolder().Path;
  if (own.compare(0, own.rfind('/'), folder) == 0) return;  // the folder of the set-up
  used = folder;
  ExceptionInfo* e = AcquireExceptionInfo();
  const std::string rule = "<policymap><policy domain=\"path\" rights=\"read|write\" pattern=\"" + used +
                           "/*\"/></policymap>";
  if (SetMagickSecurityPolicy(rule.c_str(), e) != MagickFalse)
    (void)SetImageRegistry(StringRegistryType, "temporary-path", used.c_str(), e);
  DestroyExceptionInfo(e);
}

// The picture a file declares (a ping): its size, scenes, depth and resolution.
struct TDeclared {
  MagickSizeType Columns = 0, Rows = 0, Scenes = 0;
  size_t Depth = 0;
  double XResolution = 0, YResolution = 0;
  ResolutionType Units = UndefinedResolution;
};

// MagickCore's limits for a read of a picture that declares itself so: the
// pixel caches may hold the declared scenes and two pictures more, the first
// kCacheInMemory bytes of them in memory and the rest in files in the
// worker's private folder, and no picture may be larger than twice the
// declared one. (The processor time and the size of files are the decoder
// host's affair.)
void LimitTo(const TDeclared& d) {
  const MagickSizeType side = std::max(d.Columns, d.Rows);
  const MagickSizeType area = std::clamp<MagickSizeType>(2 * d.Columns * d.Rows, kMiB, kMaxPixels);
  const MagickSizeType caches = kPixelBytes * d.Columns * d.Rows * (std::min(d.Scenes, kMaxFrames) + 2) + 64 * kMiB;
  SetMagickResourceLimit(AreaResource, area);
  SetMagickResourceLimit(MemoryResource, std::min(caches, kCacheInMemory));
  SetMagickResourceLimit(MapResource, std::min(caches, kCacheInMemory));
  SetMagickResourceLimit(DiskResource, caches);
  SetMagickResourceLimit(WidthResource, std::clamp<MagickSizeType>(2 * side, 1024, kMaxSide));
  SetMagickResourceLimit(HeightResource, std::clamp<MagickSizeType>(2 * side, 1024, kMaxSide));
}

// The bytes a write of columns x rows takes in MagickCore at most: the
// picture, a coder's converted copy, the file as built.
MagickSizeType WriteNeeds(MagickSizeType columns, MagickSizeType rows) {
  constexpr MagickSizeType kCopies = 3;
  return kCopies * kPixelBytes * columns * rows + 64 * kMiB;
}

// MagickCore's limits for writing our own picture (trusted, unlike a file
// read): what the picture needs, its pixel cache and the coders' copies of
// it, in memory, and as much again on the disk of the worker's private
// folder. Returns the bytes the write may take.
MagickSizeType LimitToWrite(MagickSizeType columns, MagickSizeType rows) {
  const MagickSizeType pixels = columns * rows;
  // At least what any picture had (a Photo CD file holds pictures larger than small ones).
  const MagickSizeType memory = std::max(512 * kMiB, WriteNeeds(columns, rows));
  SetMagickResourceLimit(AreaResource, std::max(kMaxPixels, 2 * pixels));
  SetMagickResourceLimit(MemoryResource, memory);
  SetMagickResourceLimit(MapResource, memory);
  SetMagickResourceLimit(DiskResource, memory);
  SetMagickResourceLimit(WidthResource, std::max(kMaxSide, 2 * columns));
  SetMagickResourceLimit(HeightResource, std::max(kMaxSide, 2 * rows));
  return memory;
}

// MagickCore's SUN writer gives a raster's length without the byte that
// pads each row of an odd length, and its reader trusts that length (the
// last rows of a picture of an odd width would read black): the length
// becomes what the file holds after its header and colour map.
void MendSunLength(uint8_t* file, size_t length) {
  constexpr size_t kHeader = 32;
  constexpr uint32_t kEncoded = 2;
  auto at = [file](size_t i) {
    return uint32_t(file[i]) << 24 | uint32_t(file[i + 1]) << 16 | uint32_t(file[i + 2]) << 8 | file[i + 3];
  };
  if (length < kHeader || at(0) != 0x59A66A95 || at(20) == kEncoded) return;
  const uint64_t data = uint64_t(length) - kHeader;
  if (at(28) > data || data - at(28) > UINT32_MAX) return;
  const uint32_t raster = uint32_t(data - at(28));
  for (int i = 0; i < 4; ++i) file[16 + i] = uint8_t(raster >> (24 - 8 * i));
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

struct TReadWatch {
  TPluginCall* Call;
  int LastPercent = -1;
};

// Progress of a read.
MagickBooleanType WatchRead(const char*, const MagickOffsetType offset, const MagickSizeType extent, void* client) {
  TReadWatch& w = *static_cast<TReadWatch*>(client);
  const int percent = extent ? static_cast<int>(std::min<MagickSizeType>(100, offset * 100 / extent)) : 0;
  if (percent != w.LastPercent) {
    w.LastPercent = percent;
    w.Call->Progress(percent);
  }
  return MagickTrue;
}

void SetResolution(TPluginCall& call, double x, double y, ResolutionType units) {
  if (x <= 0 || y <= 0 || units == UndefinedResolution) return;
  const double f = units == PixelsPerCentimeterResolution ? 2.54 : 1;
  call.SetParameter("DPIX", std::to_string(static_cast<int>(x * f + 0.5)));
  call.SetParameter("DPIY", std::to_string(static_cast<int>(y * f + 0.5)));
}

// The image's pixels in the interface's layout: black and white, gray or
// colour, with 16-bit samples (big-endian) when the program asks for its
// native format and the file has them. Transparent parts lie on white. The
// rows go in bands from the pixel cache, each converted on its own, to the
// program's sink as they are made where it gave one, else into the buffer
// delivered: the picture is never held here a second time.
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
  const size_t outChannels = gray ? 1 : 3;
  const int32_t format = bilevel ? IEX_PF_1BIT
                         : gray  ? (sixteen ? IEX_PF_16GRAY : IEX_PF_8GRAY)
                                 : (sixteen ? IEX_PF_48RGB : IEX_PF_24RGB);
  const size_t rowBytes = size_t(IEX_RowBytes(int64_t(width), format));
  const size_t sampleRow = width * channels * sampleBytes;
  const size_t bandRows = std::clamp<size_t>(kBandBytes / sampleRow, 1, height);
  const bool sink = call.HasRowSink() && call.BeginRows(int32_t(width), int32_t(height), format);
  std::vector<uint8_t> samples(bandRows * sampleRow);
  std::vector<uint8_t> pixels(sink ? bandRows * rowBytes : rowBytes * height);
  const uint32_t top = sixteen ? 65535 : 255;
  for (size_t y0 = 0; y0 < height; y0 += bandRows) {
    const size_t rows = std::min(bandRows, height - y0);
    if (!ExportImagePixels(&image, 0, ssize_t(y0), width, rows, gray ? "I" : alpha ? "RGBA" : "RGB",
                           sixteen ? ShortPixel : CharPixel, samples.data(), e))
      return false;
    uint8_t* band = sink ? pixels.data() : pixels.data() + rowBytes * y0;
    if (bilevel) std::fill(band, band + rowBytes * rows, uint8_t(0));
    for (size_t y = 0; y < rows; ++y) {
      uint8_t* out = band + rowBytes * y;
      const uint8_t* in = samples.data() + sampleRow * y;
      if (bilevel) {
        for (size_t x = 0; x < width; ++x)
          if (in[x] >= 128) out[x / 8] |= uint8_t(0x80 >> (x & 7));
        continue;
      }
      for (size_t x = 0; x < width; ++x) {
        auto sample = [&](size_t c) -> uint32_t {
          const size_t k = x * channels + c;
          return sixteen ? reinterpret_cast<const uint16_t*>(in)[k] : in[k];
        };
        const uint32_t a = alpha ? sample(3) : top;
        for (size_t c = 0; c < outChannels; ++c) {
          const uint32_t v = (sample(c) * a + top * (top - a) + top / 2) / top;  // over white
          const size_t k = x * outChannels + c;
          if (!sixteen) out[k] = static_cast<uint8_t>(v);
          else if (format == IEX_PF_16GRAY) out[2 * k] = uint8_t(v), out[2 * k + 1] = uint8_t(v >> 8);  // low byte first, as the image stores it
          else out[2 * k] = uint8_t(v >> 8), out[2 * k + 1] = uint8_t(v);
        }
      }
    }
    if (sink && !call.DeliverRows(band, int32_t(rows))) return false;
  }
  if (!sink) call.Deliver(static_cast<int32_t>(width), static_cast<int32_t>(height), format, std::move(pixels));
  return true;
}

// A failed read: its reason passed on where MagickCore's error names one.
bool Failed(TPluginCall& call, const TException& e) {
  const std::string why = ReasonOf(e.E->severity, e.E->reason, e.E->description);
  if (!why.empty()) call.SetParameter(IEX_FAILURE, why);
  return false;
}

// A read or ping that gave a picture of a size we take, without an error.
bool Sound(const TImageList& images, const TException& e) {
  return images.P && !e.Failed() && images.P->columns > 0 && images.P->rows > 0 &&
         images.P->columns * images.P->rows <= kMaxPixels;
}

// A FITS file of three planes holds a colour picture (red, green, blue, as
// the FITS writers and fitstopnm take it): MagickCore gives each plane as a
// gray scene. One scene more tells three planes from a cube of more.
constexpr size_t kColourPlanes = 3;
bool PlanesAreColours(const TMagickFormat& f) { return HasName(f, "FITS"); }

// The reading settings of a format (its coder named, all scenes of a file of
// layers, the colour planes of a FITS file, else the first scene), with the
// read's progress passed on.
void ReadInfo(const TMagickFormat& f, TPluginCall& call, TImageInfo& info) {
  std::snprintf(info.I->magick, MaxTextExtent, "%s", FirstName(f).c_str());
  std::snprintf(info.I->filename, MaxTextExtent, "image");
  info.I->affirm = MagickTrue;
  if (!f.Flatten) {
    info.I->number_scenes = PlanesAreColours(f) ? kColourPlanes + 1 : 1;
    info.I->scene = 0;
  }
  static thread_local TReadWatch watch{nullptr};
  watch = TReadWatch{&call};
  SetImageInfoProgressMonitor(info.I, WatchRead, &watch);
}

// The canvas a WebP file declares in its first chunk (VP8X, VP8L or VP8);
// false when it holds none of them. MagickCore's ping of a WebP file
// decodes the whole picture, before the declared size could size the
// worker's limits.
bool WebPCanvas(const std::vector<uint8_t>& d, MagickSizeType& width, MagickSizeType& height) {
  auto at = [&](size_t i) { return MagickSizeType(d[i]); };
  if (d.size() < 30 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WEBP", 4) != 0) return false;
  if (std::memcmp(d.data() + 12, "VP8X", 4) == 0) {
    width = 1 + (at(24) | at(25) << 8 | at(26) << 16);
    height = 1 + (at(27) | at(28) << 8 | at(29) << 16);
  } else if (std::memcmp(d.data() + 12, "VP8L", 4) == 0 && d[20] == 0x2F) {
    const MagickSizeType bits = at(21) | at(22) << 8 | at(23) << 16 | at(24) << 24;
    width = 1 + (bits & 0x3FFF);
    height = 1 + ((bits >> 14) & 0x3FFF);
  } else if (std::memcmp(d.data() + 12, "VP8 ", 4) == 0 && d[23] == 0x9D && d[24] == 0x01 && d[25] == 0x2A) {
    width = (at(26) | at(27) << 8) & 0x3FFF;
    height = (at(28) | at(29) << 8) & 0x3FFF;
  } else {
    return false;
  }
  return width > 0 && height > 0;
}

// True when the list holds exactly count scenes, all of the first's size.
bool SameSizedPlanes(const Image* list, size_t count) {
  if (GetImageListLength(list) != count) return false;
  for (const Image* p = list; p; p = GetNextImageInList(p))
    if (p->columns != list->columns || p->rows != list->rows) return false;
  return true;
}

// What the data declares, by a ping. The last answer is kept: the decoder
// host pings (a parameters-only read) before it reads, in the same process.
bool Ping(const TMagickFormat& f, const std::vector<uint8_t>& data, TPluginCall& call, TDeclared& declared) {
  static std::mutex mutex;
  static std::string lastCoder;
  static size_t lastSize = 0, lastHash = 0;
  static TDeclared last;
  const size_t hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (lastCoder == f.Names && lastSize == data.size() && lastHash == hash) {
      declared = last;
      return true;
    }
  }
  MagickSizeType width = 0, height = 0;
  if (HasName(f, "WEBP") && WebPCanvas(data, width, height)) {
    declared = {width, height, 1, 8, 0, 0, UndefinedResolution};
  } else {
    SetDefaultLimits();
    TImageInfo info;
    ReadInfo(f, call, info);
    TException e;
    TImageList images;
    images.P = PingBlob(info.I, data.data(), data.size(), e.E);
    if (images.P && !e.Failed() && images.P->columns * images.P->rows > kMaxPixels) {
      call.SetParameter(IEX_FAILURE, PictureTooLarge(images.P->columns, images.P->rows));
      return false;
    }
    if (!Sound(images, e)) return Failed(call, e);
    const Image& p = *images.P;
    declared = {p.columns, p.rows, GetImageListLength(images.P), p.depth, p.x_resolution, p.y_resolution, p.units};
  }
  std::lock_guard<std::mutex> lock(mutex);
  lastCoder = f.Names;
  lastSize = data.size();
  lastHash = hash;
  last = declared;
  return true;
}

// MagickCore's SVG reader draws a user unit as a pixel at this density.
constexpr double kSVGDensity = 96;

// A drawing the program asks for within a box (DRAWING_FITWIDTH x
// DRAWING_FITHEIGHT) smaller than its declared size is drawn to fit it, its
// proportions kept: MagickCore's reader scales the whole drawing by the
// density, so that its cost follows the pixels drawn. The declared size is
// told as the original one.
void FitDrawing(TPluginCall& call, const TDeclared& d, TImageInfo& info) {
  const double boxWidth = call.NumberParameter("DRAWING_FITWIDTH", 0);
  const double boxHeight = call.NumberParameter("DRAWING_FITHEIGHT", 0);
  if (boxWidth < 1 || boxHeight < 1 || d.Columns == 0 || d.Rows == 0) return;
  double scale = std::min(boxWidth / double(d.Columns), boxHeight / double(d.Rows));
  if (scale >= 1) return;
  scale = std::max(scale, 1 / double(std::min(d.Columns, d.Rows)));  // a side of one pixel at least
  char density[64];
  // A hair over, so that the reader's rounding down keeps the side the box allows.
  std::snprintf(density, sizeof density, "%.12g", kSVGDensity * scale * (1 + 1e-6));
  (void)CloneString(&info.I->density, density);
  call.SetOriginalSize(int32_t(d.Columns), int32_t(d.Rows));
}

class TMagickServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = [] {
      std::vector<TPluginFormat> list;
      for (const TMagickFormat& f : MagickFormats())
        list.push_back({f.Description, f.Extensions, MagickCapabilities(f)});
      return list;
    }();
    return formats;
  }

  bool Try(TPluginCall& call) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Read || !f.Signature) return false;
    std::vector<uint8_t> header(kMagickSignatureBytes);
    header.resize(static_cast<size_t>(call.Read(header.data(), int64_t(header.size()))));
    return f.Signature(header.data(), header.size());
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Read || !MagickReady()) return false;
    if (call.Length() - call.Position() > kMaxFileBytes) {  // said as such, not as damage
      call.SetParameter(IEX_FAILURE, FileTooLarge());
      return false;
    }
    std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    if (data.empty()) return false;
    // A picture file opens only itself: what it names of others is left
    // out, and said.
    TSVGLinks links;
    std::string drawn;
    if (HasName(f, "SVG") &&
        CutSVGLinks(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), drawn, links)) {
      data.assign(drawn.begin(), drawn.end());
      call.SetParameter(IEX_LOAD_NOTE, SVGLinksNote(links));
    }
    TSVGWeight weight;
    if (HasName(f, "SVG") && !WeighSVG(data.data(), data.size(), weight)) {
      call.SetParameter(IEX_FAILURE, weight.Refusal);
      return false;
    }
    UseWorkerTemporaryFolder();
    struct TReading {
      explicit TReading(TPluginCall& call) { gReading = &call; }
      ~TReading() { gReading = nullptr; }
    } reading(call);
    TDeclared declared;
    if (!Ping(f, data, call, declared)) return false;
    SetResolution(call, declared.XResolution, declared.YResolution, declared.Units);
    if (parametersOnly) {
      if (weight.TextElements > 0)
        call.SetParameter(IEX_WORK_PIXELS, std::to_string(declared.Columns * declared.Rows + weight.WorkPixels()));
      const bool sixteen = declared.Depth > 8 && call.SwitchParameter("ISNATIVEPIXELFORMAT");
      call.SetSize(static_cast<int32_t>(declared.Columns), static_cast<int32_t>(declared.Rows),
                   sixteen ? IEX_PF_48RGB : IEX_PF_24RGB);
      return true;
    }
    if (HasName(f, "WEBP")) {
      const TWebPRead read = ReadWebP(call, data);
      if (read != TWebPRead::NotStill) return read == TWebPRead::Done;
    }
    LimitTo(declared);
    TImageInfo info;
    ReadInfo(f, call, info);
    if (HasName(f, "SVG")) FitDrawing(call, declared, info);
    TException e;
    TImageList images;
    images.P = BlobToImage(info.I, data.data(), data.size(), e.E);
    std::vector<uint8_t>().swap(data);  // read: its memory goes before the pixels are delivered
    if (!Sound(images, e)) return Failed(call, e);
    Image* image = images.P;
    TImageList merged;
    if (PlanesAreColours(f) && SameSizedPlanes(images.P, kColourPlanes)) {
      merged.P = CombineImages(images.P, ChannelType(RedChannel | GreenChannel | BlueChannel), e.E);
      if (!merged.P || e.Failed()) return Failed(call, e);
      // A colour picture now, whatever the first plane said of itself.
      merged.P->type = UndefinedType;
      (void)SetImageColorspace(merged.P, sRGBColorspace);
      image = merged.P;
    } else if (f.Flatten && GetNextImageInList(images.P)) {
      (void)QueryColorDatabase("white", &images.P->background_color, e.E);
      merged.P = MergeImageLayers(images.P, FlattenLayer, e.E);
      if (!merged.P || e.Failed()) return Failed(call, e);
      image = merged.P;
    }
    return DeliverPixels(call, *image, e.E);
  }

  bool Write(TPluginCall& call) override {
    const TMagickFormat& f = FormatOf(call);
    if (!f.Write || !MagickReady()) return false;
    UseWorkerTemporaryFolder();
    const int32_t width = call.GivenWidth(), height = call.GivenHeight();
    if (width <= 0 || height <= 0) return false;
    const MagickSizeType needed = LimitToWrite(MagickSizeType(width), MagickSizeType(height));
    const std::string coder = FirstName(f);
    const bool bilevel = call.GivenFormat() == IEX_PF_1BIT;
    const bool direct = call.GivenFormat() == IEX_PF_24RGB && call.GivenRows();
    TException e;
    // A limit met on the way (MagickCore's, or the worker's memory) is told
    // as such, and so is what the coder itself refuses (a PICT row holds
    // fewer than 8128 pixels).
    auto tooLarge = [&](MagickSizeType bytes) {
      call.SetParameter(IEX_WRITE_FAILURE, "too large for the " + coder + " writer (" +
                                               std::to_string((bytes + 999999) / 1000000) + " MB needed)");
      return false;
    };
    auto refused = [&](const std::string& reason) {
      call.SetParameter(IEX_WRITE_FAILURE, "the " + coder + " writer refuses the picture (" + reason + ")");
      return false;
    };
    auto refuse = [&] {
      if (e.E->severity == ResourceLimitError || e.E->severity == ResourceLimitFatalError ||
          e.E->severity == CacheError || e.E->severity == CacheFatalError)
        return tooLarge(needed);
      if (e.Failed() && e.E->reason) {
        const std::string reason = e.E->reason;  // without the file name and the source line MagickCore adds
        return refused(reason.substr(0, reason.find(" `")));
      }
      return false;
    };
    // What is known to fail fails before any work: a row the format cannot
    // hold, a side past MagickCore's limit (which it would meet only after
    // reserving the picture), memory the worker cannot have (the picture's
    // copies in MagickCore, ours of its rows and the file as built).
    if (f.MaxWrittenRow > 0 && width > f.MaxWrittenRow && !bilevel) return refused("width or height exceeds limit");
    if (std::min(width, height) < f.MinWrittenSide) return refused("negative or zero image size");
    if (MagickSizeType(width) * MagickSizeType(height) > kMaxPixels)
      return refused(PictureTooLarge(MagickSizeType(width), MagickSizeType(height)));
    if (MagickSizeType(width) > GetMagickResourceLimit(WidthResource) ||
        MagickSizeType(height) > GetMagickResourceLimit(HeightResource))
      return tooLarge(needed);
    const MagickSizeType ours = MagickSizeType(width) * MagickSizeType(height) * (direct ? 6 : 9);
    const MagickSizeType uses = WriteNeeds(MagickSizeType(width), MagickSizeType(height)) + ours;
    if (uses > MagickSizeType(AddressSpaceLeft())) return tooLarge(uses);
    // Colour rows go to MagickCore as they are, others as R, G, B bytes.
    const std::vector<uint8_t> rgb = direct ? std::vector<uint8_t>() : call.GivenRGB();
    if (!direct && rgb.size() != size_t(width) * size_t(height) * 3) return false;
    TImageList image;
    image.P = ConstituteImage(size_t(width), size_t(height), "RGB", CharPixel, direct ? call.GivenRows() : rgb.data(),
                              e.E);
    if (!image.P || e.Failed()) return refuse();
    // sRGB samples, as the coders' files say (a DPX file would say linear).
    (void)SetImageColorspace(image.P, sRGBColorspace);
    image.P->gamma = 1 / 2.2;
    if (bilevel) (void)SetImageType(image.P, BilevelType);
    const double dpiX = call.NumberParameter("DPIX", 0), dpiY = call.NumberParameter("DPIY", 0);
    if (dpiX > 0 && dpiY > 0) {
      image.P->x_resolution = dpiX;
      image.P->y_resolution = dpiY;
      image.P->units = PixelsPerInchResolution;
    }
    TImageInfo info;
    std::snprintf(info.I->filename, MaxTextExtent, "%s:image", coder.c_str());
    std::snprintf(info.I->magick, MaxTextExtent, "%s", coder.c_str());
    std::snprintf(image.P->filename, MaxTextExtent, "%s:image", coder.c_str());
    size_t length = 0;
    void* blob = ImageToBlob(info.I, image.P, &length, e.E);
    const bool made = blob && length > 0 && !e.Failed();
    if (made && length > size_t(kMaxFileBytes)) {
      RelinquishMagickMemory(blob);
      return refused(FileTooLarge());
    }
    if (made && coder == "SUN") MendSunLength(static_cast<uint8_t*>(blob), length);
    const bool ok = made && call.Write(blob, static_cast<int64_t>(length));
    if (blob) RelinquishMagickMemory(blob);
    return made ? ok : refuse();
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static TMagickServer server;
  return server;
}
