#include "app/common/imageplugins.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/inputload.h"
#include "app/common/outputsave.h"
#include "ieimage/codecs/fpx/fpx.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "platform/sysinfo.h"
#include "plugins/dcraw/rawextensions.h"
#include "plugins/hdf/hdfformat.h"
#include "plugins/imagemagick/magickformats.h"
#include "plugins/jbig/jbigheader.h"
#include "plugins/kit/pluginkit.h"

namespace {

constexpr int32_t kCameraRawType = 20;
constexpr const char* kRawLibrary = "dcrawlib.so";

std::string& HostFailure() {
  static std::string failure;
  return failure;
}

// The program's plug-ins as the program knows them without the decoder host:
// the formats each describes (with the extensions that decide over the
// content), and what each format could take by content, from the code of
// the plug-in's own content tests where it has them (JBIG's header,
// MagickCore's formats' signatures), else a filter (LibRaw identifies some
// raw formats by their size alone, but no camera writes its data as text).
struct TOwnPlugin {
  const char* Library;
  TIEHostedKnowledge Known;
};

const std::vector<TOwnPlugin>& OwnPlugins() {
  static const std::vector<TOwnPlugin> plugins = [] {
    std::vector<TOwnPlugin> list(4);
    list[0].Library = "jbiglib.so";
    list[0].Known.Formats = {{kJBIGFormatName, kJBIGExtensions, IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT, false}};
    list[0].Known.MayTake = [](int32_t, const uint8_t* head, size_t size) {
      TJBIGHeader header;
      return ParseJBIGHeader(head, size, header);
    };
    list[0].Known.Exact = true;
    list[1].Library = kRawLibrary;
    list[1].Known.Formats = {{kCameraRawFormatName, kCameraRawExtensions, IEX_CAN_READ | IEX_REENTRANT, true}};
    list[1].Known.MayTake = [](int32_t, const uint8_t* head, size_t size) { return !IELooksLikeText(head, size); };
    list[2].Library = "imagemagick.so";
    for (const TMagickFormat& f : MagickFormats())
      list[2].Known.Formats.push_back({f.Description, f.Extensions, MagickCapabilities(f), false});
    list[2].Known.MayTake = [](int32_t format, const uint8_t* head, size_t size) {
      const TMagickFormat& f = MagickFormats()[size_t(format)];
      return f.Read && f.Signature && f.Signature(head, size);
    };
    list[2].Known.Exact = true;
    list[3].Library = "hdflib.so";
    list[3].Known.Formats = {{kHDFFormatName, kHDFExtensions, IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT, false}};
    list[3].Known.MayTake = [](int32_t, const uint8_t* head, size_t size) { return IsHDFHead(head, size); };
    list[3].Known.Exact = true;
    return list;
  }();
  return plugins;
}

}  // namespace

// The file is read in pieces through one small buffer (a piece keeps the
// end of the one before, where a mark may begin), never whole: a buffer of
// a library's size costs a fresh page for every 4 KiB of it, at every start.
bool IsOwnPluginFile(const std::string& path) {
  constexpr std::string_view kMark = MORVANE_OWN_PLUGIN_MARK;
  constexpr std::streamsize kPiece = 64 << 10, kKept = std::streamsize(kMark.size()) - 1;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(size_t(kKept + kPiece));
  std::streamsize held = 0, total = 0;
  while (file && total < (std::streamsize(64) << 20)) {  // whole pieces up to 64 MiB
    file.read(buffer.data() + held, kPiece);
    const std::streamsize got = file.gcount();
    if (got <= 0) break;
    total += got;
    held += got;
    if (memmem(buffer.data(), size_t(held), kMark.data(), kMark.size())) return true;
    const std::streamsize kept = std::min(held, kKept);
    std::memmove(buffer.data(), buffer.data() + held - kept, size_t(kept));
    held = kept;
  }
  return false;
}

// Once per process: the program's folder does not change, and the command
// line's loaders run on several threads.
void RegisterImagePlugins() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string folder = SysProgramFolder();
    if (folder.empty()) return;
    TChildFailureNote host;
    for (const TOwnPlugin& plugin : OwnPlugins()) {
      const std::string path = folder + plugin.Library;
      IEAddHostedIOPlugin(path, IsOwnPluginFile(path) ? plugin.Known : TIEHostedKnowledge());
    }
    if (IEIsExtIOPluginLoaded(kRawLibrary)) IERemoveFileFormat(kCameraRawType);
    // FlashPIX, read and written here, numbered after the libraries' formats.
    IEAddOwnIOFormat(
        "FlashPIX", "FPX",
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIEProgressRecord& r, bool preview) {
          ReadFPXStream(s, b, p, preview, r);
        },
        WriteFPXStream, [](TStream& s, int32_t) { return IsFPXStream(s); });
    HostFailure() = host.Reason();
  });
}

std::string ImagePluginsHostFailure() { return HostFailure(); }

namespace {
bool BuiltInExtension(const std::string& extension) {
  const TIEFileFormatInfo* entry = IEFindFileFormatInfoByExt(extension);
  return entry && entry->IsBuiltIn && entry->FileType != kCameraRawType;
}
}  // namespace

bool InputMayNeedImagePlugins(const std::string& fileName) {
  if (!BuiltInExtension(IEExtractFileExt(fileName, true))) return true;
  const int32_t fileType = BatchDetectFileType(fileName);
  return fileType == 0 || fileType == kCameraRawType;
}

bool OutputMayNeedImagePlugins(const std::string& extension) {
  return OutputTypeOf(IELowerCase(extension)).Writer == owFile && !BuiltInExtension(extension);
}

bool IsCameraRawPluginType(int32_t fileType) {
  const TIEIOPlugin* plugin = IEFindExtIOPlugin(fileType);
  if (!plugin) return false;
  const std::string& name = plugin->FileName;
  const size_t slash = name.rfind('/');
  return name.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, kRawLibrary) == 0;
}
