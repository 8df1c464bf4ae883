#include "app/imageplugins.h"

#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieplugins.h"
#include "platform/sysinfo.h"

namespace {

constexpr int32_t kCameraRawType = 20;
constexpr const char* kRawLibrary = "dcrawlib.so";

}  // namespace

void RegisterImagePlugins() {
  const std::string folder = SysProgramFolder();
  if (folder.empty()) return;
  for (const char* library : {"jbiglib.so", kRawLibrary, "imagemagick.so"}) IEAddExtIOPlugin(folder + library);
  if (IEIsExtIOPluginLoaded(kRawLibrary)) IERemoveFileFormat(kCameraRawType);
}
