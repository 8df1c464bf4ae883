#pragma once
// The interface of "mvnmedia.so", the module beside the program that draws
// metafiles (libwmf, emf2svg-conv, librsvg). It is opened the first time a
// metafile is read, so that a plain conversion never loads those libraries
// and what they load (X11, TLS, ICU). The program's own side is
// platform/metafile.h.
#include <cstddef>
#include <cstdint>

extern "C" {

// Receives row y of a drawing, 3 bytes a pixel (blue, green, red).
typedef void (*TMvnRowSink)(void* context, int y, const uint8_t* row);

// A metafile read from bytes, or nullptr with the reason in error.
void* MvnMetafileLoad(const uint8_t* data, size_t size, int* enhanced, int64_t* width, int64_t* height, char* error,
                      int errorSize);
void MvnMetafileFree(void* metafile);
// Draws it stretched to width x height over background (red in the low
// byte); 0 when it cannot be drawn.
int MvnMetafileDraw(void* metafile, int width, int height, uint32_t background, TMvnRowSink sink, void* context);
}

constexpr const char* kMorvaneMediaModule = "mvnmedia.so";
