#pragma once
// Shared libraries that add features at run time ("x.so" plug-ins). A library
// is opened only by an absolute path: a bare name would let the loader's
// search (LD_LIBRARY_PATH, the current folder through "./"-less names) pick
// up a planted library.
#include <dlfcn.h>

#include <string>

class TPluginLibrary {
public:
  TPluginLibrary() = default;
  ~TPluginLibrary() { Close(); }
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;
  TPluginLibrary(TPluginLibrary&& other) noexcept : FHandle(other.FHandle) { other.FHandle = nullptr; }
  TPluginLibrary& operator=(TPluginLibrary&& other) noexcept;

  // Opens the library at path (another reference when it is open already).
  // False, with the reason in Error(), for a relative path or a file the
  // loader refuses.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return FHandle != nullptr; }
  // The address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;
  const std::string& Error() const { return FError; }

private:
  void* FHandle = nullptr;
  std::string FError;
};

// Opens a module that ships beside the program ("mvntext.so", ...) by its
// absolute path, which path receives; nullptr when the loader refuses it.
void* IEOpenProgramModule(const char* moduleName, std::string& path);

// Looks up name in the library behind handle (dlopen's) as the function
// pointer's own type; false when the library does not export it.
template <class Function> bool IEFindSymbol(void* handle, Function*& function, const char* name) {
  function = reinterpret_cast<Function*>(::dlsym(handle, name));
  return function != nullptr;
}
