#pragma once
#include <cstdint>

// The image plug-ins of the program: "jbiglib.so", "dcrawlib.so" and
// "imagemagick.so", looked for beside the program (by absolute path, never by
// bare name) and registered in this order. A missing or unusable library is
// skipped without a word; registering again changes nothing.
//
// The built-in camera RAW type gives way to the camera-raw library only when
// that library is there, so that camera RAW files stay readable without it.
void RegisterImagePlugins();

// True for the FileType of the camera-raw library's format, which develops
// at half size (RAW_HALFSIZE) like the built-in camera RAW type.
bool IsCameraRawPluginType(int32_t fileType);
