#pragma once
// GIF files: one frame read into a bitmap or written as a one-frame file
// (gif.cpp), and operations on whole files: counting and removing frames,
// inserting a frame, the loop block (gif_frames.cpp).
//
// The pixel data go through the LZW coder in the parameter record
// (GIF_LZWDECOMPRESS, GIF_LZWCOMPRESS), else through the library's hooks.
// Bad data set the progress record's abort flag; nothing is raised for them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads the GIF that starts at the stream's position: frame GIF_IMAGEINDEX
// into the bitmap (ie1g for a black-then-white two-entry table, else ie8p with
// ISNATIVEPIXELFORMAT, else ie24RGB) and the GIF fields of the record for that
// frame. The whole file is walked: numImages receives the number of frames and
// every comment of the file is appended to GIF_COMMENTTEXTS. With
// parametersOnly nothing is decoded and the bitmap is untouched. Transparent
// pixels give an 8-bit mask (0 transparent, 255 opaque), made when mask is
// empty; an all-opaque frame leaves mask empty; noMask makes none.
void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, int32_t& numImages, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool parametersOnly, std::unique_ptr<TIEMask>& mask, bool noMask);

// Writes a complete one-frame GIF at the stream's position: a palette of
// 2^BITSPERSAMPLE entries (the last one reserved for transparent pixels when
// the bitmap has an alpha channel; one-bit images with alpha take two bits),
// a graphic control extension, the frame, a comment extension and the trailer.
void WriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);

// Rewrites the file as "GIF89a" with a logical screen of at least width x
// height and a NETSCAPE2.0 loop block (loopCount, 0 = for ever) right after the
// global colour table, replacing one that stood there. A file that is not a
// GIF is left alone. Raises the file system's errors.
void UpdateGIFFileHeader(const std::string& fileName, uint16_t loopCount, int32_t width, int32_t height);

// Walks the file and returns the number of frames; frameIndex (-1: none) is
// left out of the count and, with save, out of the rewritten file. A file that
// is not a GIF gives 0; image data cut by the end of the file give the frames
// counted so far and leave the file unchanged. Raises the file system's errors.
int32_t GIFFileFrames(const std::string& fileName, int32_t frameIndex, bool save);
// The number of frames of a GIF file; 0 for a file that cannot be read.
int32_t IEGetGIFImageCount(const std::string& fileName);

// The most pixels an LZW stream can fill per byte of its data: a code of w
// bits stands for at most 2^w pixels, 12 bits for 4096.
inline constexpr int64_t IEGIFPixelsPerLZWByte = 4096 * 8 / 12;

// Where each frame of a GIF stream lies on its logical screen, and the bytes
// of its image data, in file order. The stream's position is restored.
struct TGIFFrameRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int64_t DataBytes = 0;
  // The pixels of the frame its data can fill at most.
  int64_t FillablePixels() const {
    return std::min<int64_t>(int64_t{Width} * Height, DataBytes * IEGIFPixelsPerLZWByte);
  }
};
std::vector<TGIFFrameRect> GIFFrameRects(TStream& stream);

// Inserts the bitmap as frame GIF_IMAGEINDEX (appended when it equals the
// frame count; nothing is inserted beyond that) of the GIF at the stream's
// position and returns the number of frames afterwards; 0, with the stream
// unchanged, for a stream that is not a GIF. The frame carries a local colour
// table and the record's GIF_XPOS, GIF_YPOS, GIF_DELAYTIME, GIF_TRANSPARENT,
// GIF_TRANSPCOLOR, GIF_INTERLACED, GIF_DISPOSAL and BITSPERSAMPLE. A failure
// sets the abort flag and leaves the stream as it was.
int32_t InsertGIFFrameStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
// The same on a file opened for reading and writing. An append writes only the
// new frame and the blocks behind it; any other change replaces the file
// through a temporary file.
int32_t InsertGIFFrameFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                           TIEProgressRecord& progress);
