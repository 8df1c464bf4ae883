#pragma once
// The rows of a PNG file without interlace read past libpng's zlib stream:
// the PNG reader hands the image data here when libpng would deliver the
// file's own 8-bit rows (at most with red and blue swapped, or gray spread
// over three channels). The IDAT chunks are read from the stream (their
// check values checked), inflated by ISA-L, which takes a fraction of zlib's
// time, and un-filtered, giving the rows libpng would give. After the last
// row the rest of the file is walked to IEND as png_read_end would, with
// the same failures: a damaged critical chunk, a short read or a chunk too
// large for libpng.
//
//   TPNGInflatedRows rows(stream, header, layout, width, channels, limits);
//   for (y...) if (!rows.Read(row)) ...  // damaged: the abort flag
//   if (!rows.Finish()) ...
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/stream.h"

// How a file row becomes the row libpng would give (bitmap order: blue first).
enum class TPNGInflatedLayout {
  AsIs,        // gray or palette indexes, one byte a pixel
  SwapRB3,     // RGB to BGR
  SwapRB4,     // RGBA to BGRA
  GrayToBGR,   // one gray byte to three
};

// Undoes a row's adaptive filter (PNG filter types 0 to 4) against the row
// above (zeros above the first): bytes of row and above, bpp bytes a pixel
// (at least 1). False, the row untouched, for an unknown filter type.
bool PNGUnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp);

// What the walk after the image data checks as libpng does.
struct TPNGChunkLimits {
  uint64_t MaxAncillary = 0;  // bytes of a chunk other than IDAT (libpng's chunk malloc limit; 0: none)
  bool HadPLTE = false;       // a PLTE after the image data is a duplicate, a failure
};

class TPNGInflatedRows {
 public:
  // header: the first IDAT chunk's length and type, which libpng has read;
  // the stream stands at its data. channels: samples a pixel of the file.
  TPNGInflatedRows(TStream& stream, const uint8_t header[8], TPNGInflatedLayout layout, int width, int channels,
                   const TPNGChunkLimits& limits);
  ~TPNGInflatedRows();
  TPNGInflatedRows(const TPNGInflatedRows&) = delete;
  TPNGInflatedRows& operator=(const TPNGInflatedRows&) = delete;

  // The next row into target; false when the data is damaged or ends early.
  bool Read(uint8_t* target);
  // True once the stream ended before what was to be read (a file cut short);
  // the rows read until then are good.
  bool Ended() const;
  // After the last row: the rest of the image data and the chunks to IEND.
  bool Finish();

 private:
  struct TState;
  std::unique_ptr<TState> S;
};
