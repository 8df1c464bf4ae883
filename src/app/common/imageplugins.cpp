#include "app/common/imageplugins.h"

#include <mutex>
#include <string>

#include "app/common/inputload.h"
#include "app/common/outputsave.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieplugins.h"
#include "platform/sysinfo.h"

namespace {

constexpr int32_t kCameraRawType = 20;
constexpr const char* kRawLibrary = "dcrawlib.so";

}  // namespace

// Once per process: the program's folder does not change, and the command
// line's loaders run on several threads.
void RegisterImagePlugins() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string folder = SysProgramFolder();
    if (folder.empty()) return;
    for (const char* library : {"jbiglib.so", kRawLibrary, "imagemagick.so"}) IEAddHostedIOPlugin(folder + library);
    if (IEIsExtIOPluginLoaded(kRawLibrary)) IERemoveFileFormat(kCameraRawType);
  });
}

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
