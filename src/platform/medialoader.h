#pragma once
// The media module ("mvnmedia.so" beside the program), opened by its absolute
// path the first time a metafile is read.
#include <string>

#include "platform/mediamodule/mediamodule.h"

struct TMediaModule {
  decltype(&MvnMetafileLoad) MetafileLoad = nullptr;
  decltype(&MvnMetafileFree) MetafileFree = nullptr;
  decltype(&MvnMetafileDraw) MetafileDraw = nullptr;
};

// The module, or nullptr with the reason in error when it is missing or is
// not the media module (the outcome of the first call stands).
const TMediaModule* MediaModule(std::string* error);
