#pragma once
// What the JPEG reader and writer share of the library glue: the error
// manager, the stream source and destination managers, and the library calls
// that can fail, each made in a frame of its own that holds no C++ object, so
// that the error manager's long jump back into it skips no destructor.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

struct TJPEGErrorMgr {
  jpeg_error_mgr pub;        // the library's part (msg_code holds the last code)
  std::jmp_buf jump;         // set by the guarded call in progress
  int32_t warnings = 0;      // messages of level -1
  bool* abortFlag = nullptr; // set on every error when given
};

// Fills the error manager and installs it (callbacks: exit by long jump, count
// warnings, print nothing).
void JPEGErrorSetup(TJPEGErrorMgr& err, bool* abortFlag);

struct TJPEGSourceMgr {
  jpeg_source_mgr pub;
  TStream* stream = nullptr;
  bool startOfFile = false;
  bool* abortFlag = nullptr;
  JOCTET buffer[65536];
};

struct TJPEGDestMgr {
  jpeg_destination_mgr pub;
  TStream* stream = nullptr;
  bool* abortFlag = nullptr;
  JOCTET buffer[65536];
};

// Installs (again) the source manager on the stream with an empty buffer.
void JPEGStreamSourceSetup(j_decompress_ptr cinfo, TJPEGSourceMgr& src, TStream& stream, bool* abortFlag);
void JPEGStreamDestSetup(j_compress_ptr cinfo, TJPEGDestMgr& dest, TStream& stream, bool* abortFlag);

// Guarded library calls: false when the library raised an error.
bool JPEGCreateDecompress(j_decompress_ptr cinfo);
bool JPEGCreateCompress(j_compress_ptr cinfo);
bool JPEGSaveMarkers(j_decompress_ptr cinfo);  // COM and APP0-APP15, 0xFFFF bytes each
bool JPEGReadHeader(j_decompress_ptr cinfo, bool requireImage, int* result);
bool JPEGStartDecompress(j_decompress_ptr cinfo);
bool JPEGReadScanline(j_decompress_ptr cinfo, JSAMPROW row);
bool JPEGFinishDecompress(j_decompress_ptr cinfo);
bool JPEGCompressSetup(j_compress_ptr cinfo, J_COLOR_SPACE fileSpace, int quality, bool progressive);
bool JPEGStartCompress(j_compress_ptr cinfo);
bool JPEGWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned int length);
bool JPEGWriteScanline(j_compress_ptr cinfo, JSAMPROW row);
bool JPEGFinishCompress(j_compress_ptr cinfo);

// The writer's set-up from the record (JPEG_ options, resolution, kept
// markers) for width x height rows of blue, green, red, or of four inks
// when the file is CMYK or YCCK (cmykIn): the compression started and the
// markers written. False on a library error.
class TIOParamsVals;
bool JPEGStartFromParams(j_compress_ptr cinfo, TIOParamsVals& p, int width, int height, bool& cmykIn);

// Why a stream with several scans (progressive) is not decoded: the library
// keeps the coefficients of the whole image until the last scan and has no
// backing store, so they and pixelBytes (the pixels held in memory beside
// them) must fit the memory a decoder may take. Empty when they fit or the
// stream has a single scan. Call after the header is read.
std::string JPEGMemoryRefusal(j_decompress_ptr cinfo, int64_t pixelBytes);

// True when the header asks for more than the streamBytes of the whole
// stream can hold: Huffman-coded scans spend at least a bit on each 8 x 8
// block of the fullest component (arithmetic coding has no such floor), and a
// big image is weighed at half of that before the library and the bitmap
// allocate for it. No pixel cap: JPEG reaches 65535 x 65535. Call after the
// header is read.
bool JPEGDataTooShort(j_decompress_ptr cinfo, int64_t streamBytes);

// Most scans a stream may have. Each scan costs the decoder a pass over every
// block of its components however few bytes it takes, so a small damaged file
// of repeated scans would decode for minutes; the encoders' scan scripts stop
// at 100.
inline constexpr int kJPEGMaxScans = 500;

// The library's progress hook (jpeg_progress_mgr::progress_monitor) of every
// decompressor: raises JERR_BAD_PROGRESSION through the error manager once
// the input passes kJPEGMaxScans scans.
void JPEGScanLimitMonitor(j_common_ptr cinfo);

// One more row done: reports the whole percentage when it changed.
void JPEGReportRow(TIEProgressRecord& progress, int& lastPercent);
