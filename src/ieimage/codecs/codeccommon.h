#pragma once
// What our codecs share: the size check of their decoders, little- and
// big-endian numbers in byte blocks (platform/byteorder.h) and progress
// reports.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "platform/byteorder.h"
#include "platform/stream.h"

class TIEBitmap;

// A header may announce any size, so the pixel buffer it asks for is weighed
// against the data that are there before anything is allocated.

// Largest image these decoders make: 2^30 pixels.
inline constexpr int64_t IECodecMaxPixels = int64_t{1} << 30;
// Buffers up to this size are allocated whatever data follow: a cut or sparse
// small image still loads as far as it goes.
inline constexpr int64_t IECodecFreeBytes = int64_t{64} << 20;

// True when an image of width x height pixels may be made: both sides
// positive and at most IECodecMaxPixels pixels. Only then are byte counts of
// the image taken: sides from a header may be large enough to overflow them.
inline bool IECodecSidesOK(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= IECodecMaxPixels && height <= IECodecMaxPixels &&
         width * height <= IECodecMaxPixels;
}

// True when an image of imageBytes in memory (sides passed by IECodecSidesOK)
// may be allocated: a small buffer, or at least half of the minDataBytes that
// any data filling it would take are present (availableBytes).
inline bool IECodecSizeOK(int64_t imageBytes, int64_t minDataBytes, int64_t availableBytes) {
  return imageBytes <= IECodecFreeBytes || minDataBytes / 2 <= availableBytes;
}

// Some layouts code pixels without data of their own: run-length codes that
// skip pixels or end the image early, row tables that point many rows at the
// same data. A whole file of such a layout (its codes end the image, its
// tables point inside the file) may be far smaller than its image, so it is
// made up to this size however little data it holds.
inline constexpr int64_t IECodecSparseBytes = int64_t{1} << 30;

// IECodecSizeOK for those layouts: minDataBytes is what data coding every
// pixel would take at least; a whole file passes up to IECodecSparseBytes.
inline bool IECodecSparseSizeOK(int64_t imageBytes, int64_t minDataBytes, int64_t availableBytes, bool whole) {
  return IECodecSizeOK(imageBytes, minDataBytes, availableBytes) || (whole && imageBytes <= IECodecSparseBytes);
}

// What a picture kept of data that ended (fileEnded: the file ends first) or
// broke off, for TIOParamsVals::LOAD_DAMAGE: rows first to first + count - 1
// (1-based, from the top) of rows were read and the rest is blank; first 0
// when what was read is not one band of whole rows (interlaced, tiles).
//   IECodecCutNote(true, 1, 600, 1000)
//   -> "the file ends before its picture does; rows 1 to 600 of 1000 were read, the rest is blank"
std::string IECodecCutNote(bool fileEnded, int64_t first, int64_t count, int64_t rows);

// IECodecCutNote for a picture whose file rows run from its top (topDown) or
// from its bottom, of which the first count were read whole.
//   IECodecCutRowsNote(true, 3, 10, false)
//   -> "the file ends before its picture does; rows 8 to 10 of 10 were read, the rest is blank"
std::string IECodecCutRowsNote(bool fileEnded, int64_t count, int64_t rows, bool topDown);

// How much of a row a file held, for IECodecRowsReadNote.
enum TIECodecRowRead : uint8_t { rrNone, rrPart, rrWhole };

// The note of a file that ended, for layouts whose rows (channels, tables)
// may be read in any order: rows holds, in file order, how much of each row
// was read. "" when all were whole; the rows note when the whole ones are
// the first ones and nothing follows them but one row read in part; else the
// picture is kept as far as it was read.
std::string IECodecRowsReadNote(const std::vector<TIECodecRowRead>& rows, bool topDown);

// Writes the block; a short write sets the record's abort flag.
void IECodecWrite(TStream& stream, TIEProgressRecord& progress, const void* block, int64_t length);

// The bitmap in format, itself when it has it, else a copy held by copy:
// ie1g from an image of two colours takes the darker as 0, any other image
// goes through the general conversion; ie24RGB (alpha channel left out) from
// any format.
TIEBitmap& IECodecBitmapAs(TIEBitmap& bitmap, TIEPixelFormat format, std::unique_ptr<TIEBitmap>& copy);

// Reports a percentage through the record when it has a callback and the
// value differs from the last one reported through this object.
class TIECodecProgress {
public:
  explicit TIECodecProgress(TIEProgressRecord& record) : FRecord(record) {}
  void Report(int percent) {
    if (percent == FLast) return;
    FLast = percent;
    if (FRecord.Callback) FRecord.Callback(FRecord.Sender, percent);
  }
  bool Aborted() const { return FRecord.Aborted(); }
  void Abort() { FRecord.Abort(); }

private:
  TIEProgressRecord& FRecord;
  int FLast = -1;
};
