#pragma once
// 3 x 3 convolution: the filter record, the workers for ie24RGB and ie8g
// bitmaps, the list of named kernels and the filter files (".flt": the bytes
// 1, 3, 3 followed by the 40-byte record, little-endian).
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;

// Coefficients of the row above, the pixel's own row and the row below, each
// left to right, and the divisor (0 counts as 1).
struct TIEFilter3x3 {
  int32_t Values[3][3] = {};
  int32_t Divisor = 0;
  friend bool operator==(const TIEFilter3x3&, const TIEFilter3x3&) = default;
};
constexpr int IEFilterRecordSize = 40;
constexpr int IEFilterFileSize = 3 + IEFilterRecordSize;

// Each channel of each pixel of the rectangle (x2, y2 exclusive) becomes
// |sum of the nine weighted neighbours| div divisor, limited to 0..255; a
// neighbour beyond the image's edge is the edge pixel again. Pixels outside
// the rectangle are read but never changed. ie24RGB only; progress after each
// row when the percentage changed.
void IEApplyFilter3x3(TIEBitmap& bitmap, const TIEFilter3x3& filter, int x1, int y1, int x2, int y2,
                      const TIEProgressRecord& progress = TIEProgressRecord{});
// The same on an ie8g bitmap, without progress.
void IEApplyFilter3x3Gray(TIEBitmap& bitmap, const TIEFilter3x3& filter, int x1, int y1, int x2, int y2);

// The filter record from a filter file's bytes at the stream's position:
// true, with filter set, only when the header is 1, 3, 3 and all 40 record
// bytes are there; otherwise filter is left as it was.
bool IEReadFilter(TStream& stream, TIEFilter3x3& filter);
// IEReadFilter on a file; a file that cannot be opened raises EFOpenError.
bool IELoadFilter(const std::string& fileName, TIEFilter3x3& filter);
// The 43 bytes of a filter file, and the file written through a temporary file.
std::vector<uint8_t> IEFilterFileBytes(const TIEFilter3x3& filter);
void IESaveFilter(const std::string& fileName, const TIEFilter3x3& filter);

// The named kernels: "None", "Blur", "Edges", "Emboss", "High Pass 1" to
// "High Pass 3", "Low Pass 1" and "Low Pass 2" when first asked for, then
// what callers add.
class TIEFilterList {
public:
  TIEFilterList();
  int Add(const TIEFilter3x3& filter, const std::string& name);
  int Count() const { return static_cast<int>(FFilters.size()); }
  // False, with filter unchanged, outside 0..Count() - 1.
  bool Get(int index, TIEFilter3x3& filter) const;
  const std::vector<std::string>& Names() const { return FNames; }

private:
  std::vector<TIEFilter3x3> FFilters;
  std::vector<std::string> FNames;
};
TIEFilterList& IENamedFilters();

// The processing module's start-up, run by the library's set-up: the named
// kernels begin again with the nine built-in ones. (The 1-bit expansion
// table is built by the compiler; the raw clipboard format is a fixed MIME
// type of the display's clipboard, nothing to register.)
void IEImageProcInit();
// Its shutdown, run by the library's teardown: the kernels callers added go
// (the built-in ones stay for code that runs after the teardown).
void IEImageProcFinal();
