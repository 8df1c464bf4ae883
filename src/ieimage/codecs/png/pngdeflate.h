#pragma once
// The image data of a PNG file coded in pieces by libdeflate: for a file
// without interlace whose rows take no filter, the PNG writer hands the rows
// over here instead of to libpng's zlib stream, which codes the same level
// several times slower. Pieces of the rows are coded on every core and
// joined into one ordinary zlib stream of the level asked (each piece but
// the last ends with an empty stored block, as after a flush of zlib's
// own), in IDAT chunks, followed by IEND. A window of pieces slides over
// the rows, a piece a core coded at once and a few more taken meanwhile, so
// that what is held beside the image stays the same at any size.
//
//   if (!WritePNGDataInPieces(png, height, rowBytes, level, swap, rowOf, rowDone, progress))
//     ...  // nothing written: the rows go to png_write_row as usual
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <functional>

struct TIEProgressRecord;

// How a row of the bitmap becomes a row of the file, as libpng's own
// transformations would make it.
enum class TPNGRowSwap {
  None,      // as it is
  BGR,       // 3-byte pixels, first and third byte swapped
  BGRA,      // 4-byte pixels, first and third byte swapped
  Words,     // 16-bit samples, the two bytes of each swapped
};

// Whether the rows of an image (height rows of rowBytes, without the filter
// byte) are coded here: the level compresses (1 to 9) and the rows held and
// their coding fit in the memory the process may still take.
bool PNGDataInPiecesFits(int height, size_t rowBytes, int level);

// After png_write_info: takes rowOf(y) for every row (calling rowDone after
// each, which may set the abort flag to stop), codes them and writes the
// IDAT chunks and IEND. False, with nothing written and no row taken, when
// the memory for it cannot be had. A libpng failure raises EInvalidGraphic
// "Error on creating PNG" with the abort flag set; a short write sets it.
bool WritePNGDataInPieces(png_structp png, int height, size_t rowBytes, int level, TPNGRowSwap swap,
                          const std::function<const uint8_t*(int)>& rowOf, const std::function<void()>& rowDone,
                          TIEProgressRecord& progress);

// The bytes of rows (with their filter bytes) in a piece, for tests;
// returns the size before.
size_t PNGSetPieceBytes(size_t bytes);

// The bit (counted from the first byte's lowest) at which the last block of
// a raw deflate stream begins and the bit after its end-of-block code, found
// by walking the blocks' codes without making their bytes (what a match
// copies is not looked at); false when the stream is damaged or does not
// end within size bytes.
bool DeflateFinalBlockBits(const uint8_t* coded, size_t size, uint64_t& finalStart, uint64_t& end);
