#pragma once
#include <cstdint>
#include <string>

// The image plug-ins of the program: "jbiglib.so", "dcrawlib.so",
// "imagemagick.so" and "hdflib.so", looked for beside the program (by
// absolute path, never by bare name) and registered in this order, each
// served by the decoder host (platform/childdecoder.h): none is ever loaded
// into this process, and the content tests of a library run there only for
// data it could take. A missing or unusable library is skipped without a
// word; registering again changes nothing. FlashPIX, the program's own
// reader and writer, is registered after them.
//
// The built-in camera RAW type gives way to the camera-raw library only when
// that library is there, so that camera RAW files stay readable without it.
void RegisterImagePlugins();
// Why the plug-ins could not be registered when the decoder host failed on
// the way (no private temporary folder for it, missing, stopped); empty
// when it did not.
std::string ImagePluginsHostFailure();

// True when registering the plug-ins could change how fileName is read: its
// content is of no built-in type, it is a camera file (the camera-raw library
// takes those over), or its extension names no built-in type (a plug-in's
// extension decides over the content). Registering the program's own
// plug-ins starts no decoder host, and their content tests run there only
// for data they could take: a text file no plug-in reads is refused at once.
bool InputMayNeedImagePlugins(const std::string& fileName);
// True when a file name with this extension ("." included) is written
// through the file-type registry and no built-in type has the extension.
bool OutputMayNeedImagePlugins(const std::string& extension);

// True when the file at path carries the mark of this program's plug-ins
// (plugins/kit/pluginkit.h) in its first 64 MiB: only then does the program
// describe the plug-in's formats without asking the decoder host.
bool IsOwnPluginFile(const std::string& path);

// True for the FileType of the camera-raw library's format, which develops
// at half size (RAW_HALFSIZE) like the built-in camera RAW type.
bool IsCameraRawPluginType(int32_t fileType);
