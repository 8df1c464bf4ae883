/*
 * Runs 3 x 3 integer convolutions over 24-bit colour and 8-bit gray bitmaps, and keeps kernels in
 * files and in a list. Both public filter calls check the pixel format and share one template,
 * which works in place by holding copies of the three rows around the current one. The file
 * routines turn a kernel into 43 bytes and back whatever the byte order of the machine. The named
 * kernels are one list for the whole process, built at first use; start-up and shutdown replace
 * its content, so an index returned by Add holds only until then.
 */
#include "ieimage/proc/ieconvolve.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieimageproc_worker.h"

namespace {

// The filter on N channels of one byte. Rows are read through copies, so the
// results can go straight into the bitmap: row y - 1 was copied before row
// y - 1 was written.
template <int N>
void Convolve(TIEBitmap& bitmap, const TIEFilter3x3& filter, int x1, int y1, int x2, int y2,
              const TIEProgressRecord* progress) {
  const TIEWorkerRect rect(bitmap, x1, y1, x2, y2, nullptr, nullptr);
  if (rect.Empty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int64_t divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  // Coefficient k times each level; 64-bit, so any coefficients of a file add
  // up without overflow.
  std::vector<std::array<int64_t, 256>> table(9);
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < 256; ++v) table[static_cast<size_t>(k)][static_cast<size_t>(v)] = int64_t{filter.Values[k / 3][k % 3]} * v;

  const size_t rowBytes = static_cast<size_t>(w) * N;
  std::vector<uint8_t> rows[3];
  for (auto& r : rows) r.resize(rowBytes);
  auto load = [&](std::vector<uint8_t>& r, int y) { std::memcpy(r.data(), bitmap.GetScanline(y), rowBytes); };
  std::vector<uint8_t>* above = &rows[0];
  std::vector<uint8_t>* middle = &rows[1];
  std::vector<uint8_t>* below = &rows[2];
  // Each pass of the loop loads only the row below, so the first row and the one above it must be
  // in place before it starts. Row 0 stands in for the missing row above it.
  load(*middle, rect.y1);
  if (rect.y1 > 0) load(*above, rect.y1 - 1);
  else *above = *middle;

  const double step = 100.0 / (rect.y2 - 1 - rect.y1 + 0.5);
  // -1 differs from every percentage, so the first row always reports; later rows report only when
  // the whole number has changed.
  int reported = -1;
  for (int y = rect.y1; y < rect.y2; ++y) {
    // Row y + 1 is still unfiltered at this point, as writing has only reached row y - 1.
    if (y + 1 < h) load(*below, y + 1);
    else *below = *middle;
    const uint8_t* three[3] = {above->data(), middle->data(), below->data()};
    uint8_t* out = bitmap.GetScanline(y);
    for (int x = rect.x1; x < rect.x2; ++x) {
      // Byte offsets of the left, own and right pixel, held at the edges: with 3 channels and
      // width 10, x = 0 gives 0, 0, 3 and x = 9 gives 24, 27, 27.
      const int64_t cols[3] = {std::max(x - 1, 0) * int64_t{N}, x * int64_t{N}, std::min(x + 1, w - 1) * int64_t{N}};
      for (int c = 0; c < N; ++c) {
        int64_t sum = 0;
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k) sum += table[static_cast<size_t>(3 * r + k)][three[r][cols[k] + c]];
        // The sign is dropped before the division, so a strong negative response shows as bright:
        // -300 with divisor 1 becomes 300 and is limited to 255. A negative divisor turns every
        // result into 0.
        const int64_t v = (sum < 0 ? -sum : sum) / divisor;
        out[x * int64_t{N} + c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      }
    }
    if (progress && progress->Callback) {
      const int p = static_cast<int>((y - rect.y1 + 1) * step);
      if (p != reported) progress->Callback(progress->Sender, p);
      reported = p;
    }
    // Only pointers move. After both swaps below points at the oldest buffer, which the next pass
    // overwrites.
    std::swap(above, middle);  // the old middle row becomes the row above
    std::swap(middle, below);
  }
}

int32_t ReadInt32LE(const uint8_t* p) {
  // The bytes are widened to unsigned first, since shifting one of 128 or more by 24 would not fit
  // a signed int. FF FF FF FF reads as -1.
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

void WriteInt32LE(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

TIEFilter3x3 MakeFilter(std::array<int32_t, 9> v, int32_t divisor) {
  TIEFilter3x3 f;
  for (int k = 0; k < 9; ++k) f.Values[k / 3][k % 3] = v[static_cast<size_t>(k)];
  f.Divisor = divisor;
  return f;
}

}  // namespace

void IEApplyFilter3x3(TIEBitmap& bitmap, const TIEFilter3x3& filter, int x1, int y1, int x2, int y2,
                      const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() == ie24RGB) Convolve<3>(bitmap, filter, x1, y1, x2, y2, &progress);
}

void IEApplyFilter3x3Gray(TIEBitmap& bitmap, const TIEFilter3x3& filter, int x1, int y1, int x2, int y2) {
  if (bitmap.GetPixelFormat() == ie8g) Convolve<1>(bitmap, filter, x1, y1, x2, y2, nullptr);
}

// ---- filter files

bool IEReadFilter(TStream& stream, TIEFilter3x3& filter) {
  uint8_t bytes[IEFilterFileSize];
  // The header is checked before the record is read, and filter is not touched until all 43 bytes
  // have arrived.
  if (stream.Read(bytes, 3) != 3 || bytes[0] != 1 || bytes[1] != 3 || bytes[2] != 3) return false;
  if (stream.Read(bytes + 3, IEFilterRecordSize) != IEFilterRecordSize) return false;
  for (int k = 0; k < 9; ++k) filter.Values[k / 3][k % 3] = ReadInt32LE(bytes + 3 + 4 * k);
  filter.Divisor = ReadInt32LE(bytes + 3 + 36);
  return true;
}

bool IELoadFilter(const std::string& fileName, TIEFilter3x3& filter) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  return IEReadFilter(stream, filter);
}

std::vector<uint8_t> IEFilterFileBytes(const TIEFilter3x3& filter) {
  std::vector<uint8_t> bytes(IEFilterFileSize);
  bytes[0] = 1;
  bytes[1] = bytes[2] = 3;
  for (int k = 0; k < 9; ++k) WriteInt32LE(&bytes[static_cast<size_t>(3 + 4 * k)], filter.Values[k / 3][k % 3]);
  WriteInt32LE(&bytes[3 + 36], filter.Divisor);
  return bytes;
}

void IESaveFilter(const std::string& fileName, const TIEFilter3x3& filter) {
  const std::vector<uint8_t> bytes = IEFilterFileBytes(filter);
  WriteFileBytesAtomic(fileName, bytes.data(), bytes.size());
}

// ---- named kernels

TIEFilterList::TIEFilterList() {
  // Divisor 0 counts as 1, so this kernel gives back each pixel unchanged.
  Add(MakeFilter({0, 0, 0, 0, 1, 0, 0, 0, 0}, 0), "None");
  Add(MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9), "Blur");
  Add(MakeFilter({1, 1, 1, 1, -8, 1, 1, 1, 1}, 1), "Edges");
  Add(MakeFilter({-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1), "Emboss");
  Add(MakeFilter({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1), "High Pass 1");
  Add(MakeFilter({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1), "High Pass 2");
  Add(MakeFilter({1, -2, 1, -2, 5, -2, 1, -2, 1}, 1), "High Pass 3");
  // The weights add up to 9 against a divisor of 10, so flat areas darken: level 200 gives 1800 /
  // 10 = 180. The weights of Low Pass 2 add up to its divisor and keep the level.
  Add(MakeFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 10), "Low Pass 1");
  Add(MakeFilter({1, 2, 1, 2, 4, 2, 1, 2, 1}, 16), "Low Pass 2");
}

int TIEFilterList::Add(const TIEFilter3x3& filter, const std::string& name) {
  // Both vectors grow together, so one index serves the filter and its name. A name already in the
  // list is accepted again.
  FFilters.push_back(filter);
  FNames.push_back(name);
  return Count() - 1;
}

bool TIEFilterList::Get(int index, TIEFilter3x3& filter) const {
  if (index < 0 || index >= Count()) return false;
  filter = FFilters[static_cast<size_t>(index)];
  return true;
}

TIEFilterList& IENamedFilters() {
  static TIEFilterList list;
  return list;
}

// The assignment changes the content of the one list object, so references to the list itself stay
// valid.
void IEImageProcInit() { IENamedFilters() = TIEFilterList(); }

void IEImageProcFinal() { IENamedFilters() = TIEFilterList(); }
