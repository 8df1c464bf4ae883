#include "platform/medialoader.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/plugin.h"

namespace {

struct TLoaded {
  TMediaModule Module;
  bool Ok = false;
  std::string Error;
};

TLoaded Load() {
  TLoaded loaded;
  std::string path;
  void* handle = IEOpenProgramModule(kMorvaneMediaModule, path);
  if (!handle) {
    loaded.Error = "metafiles cannot be read: " + path + " cannot be loaded";
    return loaded;
  }
  TMediaModule& m = loaded.Module;
  const auto find = [handle](auto& function, const char* name) { return IEFindSymbol(handle, function, name); };
  if (!find(m.MetafileLoad, "MvnMetafileLoad") || !find(m.MetafileFree, "MvnMetafileFree") ||
      !find(m.MetafileDraw, "MvnMetafileDraw")) {
    ::dlclose(handle);
    loaded.Error = "metafiles cannot be read: " + path + " is not the media module";
    return loaded;
  }
  loaded.Ok = true;  // stays loaded to the end of the process
  return loaded;
}

}  // namespace

const TMediaModule* MediaModule(std::string* error) {
  static std::once_flag once;
  static TLoaded loaded;
  std::call_once(once, [] { loaded = Load(); });
  if (loaded.Ok) return &loaded.Module;
  if (error) *error = loaded.Error;
  return nullptr;
}
