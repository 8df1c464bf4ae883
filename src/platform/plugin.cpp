/*
 * Loads shared libraries with dlopen; a TPluginLibrary owns one handle at a time and closes it
 * before it takes another.
 */
#include "platform/plugin.h"

#include "platform/sysinfo.h"

#include <dlfcn.h>

TPluginLibrary& TPluginLibrary::operator=(TPluginLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    FHandle = other.FHandle;
    other.FHandle = nullptr;
  }
  return *this;
}

bool TPluginLibrary::Open(const std::string& path) {
  // The old library goes first, so after a failed Open none is open and symbols taken from the old
  // one must not be used.
  Close();
  FError.clear();
  if (path.empty() || path[0] != '/') {
    FError = "not an absolute path: " + path;
    return false;
  }
  // RTLD_LOCAL keeps the library's symbols from resolving another's.
  FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* reason = ::dlerror();
    FError = reason ? reason : "cannot be loaded: " + path;
    return false;
  }
  return true;
}

void TPluginLibrary::Close() {
  if (FHandle) ::dlclose(FHandle);
  FHandle = nullptr;
}

void* TPluginLibrary::Symbol(const char* name) const { return FHandle ? ::dlsym(FHandle, name) : nullptr; }

void* IEOpenProgramModule(const char* moduleName, std::string& path) {
  // path is set before the load, so it names the file tried even on failure.
  path = SysProgramFolder() + moduleName;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
