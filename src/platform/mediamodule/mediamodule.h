#pragma once
// The interface of "mvnmedia.so", the module beside the program that reads
// video files (FFmpeg) and draws metafiles (libwmf, emf2svg-conv, librsvg). It is
// opened the first time a video or a metafile is read, so that a plain
// conversion never loads those libraries and what they load (X11, TLS, ICU).
// The program's own side is platform/video.h and platform/metafile.h.
#include <cstddef>
#include <cstdint>

extern "C" {

// Receives a decoded frame: 3 bytes a pixel (blue, green, red), rows packed
// from the top, and the bit count of the stream's own pixels.
typedef void (*TMvnFrameSink)(void* context, int width, int height, int sourceBits, const uint8_t* pixels);
// Receives row y of a drawing, 3 bytes a pixel (blue, green, red).
typedef void (*TMvnRowSink)(void* context, int y, const uint8_t* row);

// A video file opened, or nullptr with the reason in error.
void* MvnVideoOpen(const char* fileName, char* error, int errorSize);
void MvnVideoClose(void* video);
void MvnVideoInfo(void* video, int64_t* frameCount, int* rateNum, int* rateDen, int* width, int* height);
// Decodes frame index and hands it to sink; 0 when it cannot be had.
int MvnVideoReadFrame(void* video, int64_t index, TMvnFrameSink sink, void* context);

// A metafile read from bytes, or nullptr with the reason in error.
void* MvnMetafileLoad(const uint8_t* data, size_t size, int* enhanced, int64_t* width, int64_t* height, char* error,
                      int errorSize);
void MvnMetafileFree(void* metafile);
// Draws it stretched to width x height over background (red in the low
// byte); 0 when it cannot be drawn.
int MvnMetafileDraw(void* metafile, int width, int height, uint32_t background, TMvnRowSink sink, void* context);
}

constexpr const char* kMorvaneMediaModule = "mvnmedia.so";
