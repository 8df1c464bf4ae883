// Colour-depth changes: quantization, black and white, 1-bit expansion, the
// two-colour test, negative, gray and colour count.
#include "ieimage/proc/iecolordepth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <bit>
#include <thread>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/vclbitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/iethreshold.h"

namespace {

// The rectangle clipped to the bitmap; false when nothing is left.
bool ClipRect(TIEBitmap& bitmap, int& x1, int& y1, int& x2, int& y2) {
  // The caller's own variables are clipped, so its loops and progress arithmetic run on what is
  // left. On a 100 x 50 bitmap the rectangle -5, 10, 200, 60 becomes 0, 10, 100, 50; one lying
  // wholly outside ends with x1 >= x2 or y1 >= y2.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap.GetWidth());
  y2 = std::min(y2, bitmap.GetHeight());
  return x1 < x2 && y1 < y2;
}

// Progress of a worker after row y of the rows y1..y2-1.
void WorkerProgress(const TIEProgressEvent& onProgress, TObject* sender, int y, int y1, int y2) {
  if (onProgress) onProgress(sender, static_cast<int>(std::trunc((y - y1 + 1) * 100.0 / ((y2 - y1) - 0.5))));
}

// Progress of a whole-image routine after row y (counted from 0).
void RowProgress(const TIEProgressRecord& progress, int y, int height) {
  // The extra half row keeps the figure below 100 even after the last row: four rows report 22,
  // 44, 66 and 88.
  if (progress.Callback)
    progress.Callback(progress.Sender, static_cast<int>(std::trunc((y + 1) * (100.0 / (height + 0.5)))));
}

// The negative of pixels held in another colour space: through RGB and back.
template <class T>
void InvertThroughRGB(uint8_t* row, int x1, int x2, TRGB (*toRGB)(T), T (*fromRGB)(TRGB)) {
  for (int x = x1; x < x2; ++x) {
    T v;
    // Copying through a local lets T sit at any byte offset in the row; pixels are taken to lie
    // sizeof(T) bytes apart.
    std::memcpy(&v, row + sizeof(T) * x, sizeof(T));
    const TRGB p = toRGB(v);
    // TRGB is initialised blue first, here and wherever a colour is built from three values.
    v = fromRGB(TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)});
    std::memcpy(row + sizeof(T) * x, &v, sizeof(T));
  }
}

}  // namespace

void IEQuantizeBitmap(TIEBitmap& bitmap, int n, TRGB* palette, const TIEProgressEvent& onProgress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB || n < 1) return;
  std::vector<TRGB> own;
  // Without a palette from the caller the n entries live in this vector, which has to outlast the
  // loop that reads palette[lastIndex].
  if (!palette) {
    own.resize(static_cast<size_t>(n));
    palette = own.data();
  }
  TIEQuantizer quantizer(bitmap, palette, n);
  const int height = bitmap.GetHeight(), width = bitmap.GetWidth();
  for (int y = 0; y < height; ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    // Runs of one colour are looked up once.
    TRGB last{};
    // -1 means no look-up has been made in this row. Without it a black first pixel would equal
    // the zeroed last and be given an index that was not looked up.
    int lastIndex = -1;
    for (int x = 0; x < width; ++x) {
      if (lastIndex < 0 || !(p[x] == last)) {
        last = p[x];
        lastIndex = quantizer.RGBIndex(last);
      }
      // last still holds the colour from before the replacement, so the next pixel is compared
      // original with original.
      p[x] = palette[lastIndex];
    }
    if (onProgress) onProgress(sender, static_cast<int>(std::trunc((y + 1) * 100.0 / (height + 0.5))));
  }
}

void IEConvertToBWOrdered(TIEBitmap& bitmap, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  TIEBitmap bw;
  // The result is built in a second bitmap, so a failed allocation leaves the caller's image as it
  // was.
  if (!bw.Allocate(width, height, ie1g)) return;
  {
    // The inner block ends both access scopes before AssignImage replaces the bitmap's image.
    TIEAccessScope read(bitmap, iedRead);
    TIEAccessScope write(bw, iedWrite);
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = bitmap.GetScanline(y);
      uint8_t* d = bw.GetScanline(y);
      // The loop only sets bits, so the row must start at zero. The rounding up covers a partly
      // used last byte: 9 pixels clear 2 bytes.
      std::memset(d, 0, static_cast<size_t>((width + 7) / 8));
      const uint8_t* matrix = IEDitherMatrix[y & 7];
      for (int x = 0; x < width; ++x, p += 3) {
        // Near-white (all three channels 251 and above) is level 64, white
        // under every matrix value, so white paper gets no black dots.
        const int level = p[0] >= 251 && p[1] >= 251 && p[2] >= 251 ? 64 : IEGrayLevel(TRGB{p[0], p[1], p[2]}) >> 2;
        // The 8 x 8 matrix repeats over the image. Gray 100 is level 25, so the pixel turns white
        // where the matrix holds 24 or less. The leftmost pixel is the highest bit: x = 10 sets
        // 0x20 in byte 1.
        if (matrix[x & 7] < level) d[x >> 3] |= 0x80 >> (x & 7);
      }
      RowProgress(progress, y, height);
    }
  }
  bitmap.AssignImage(bw);
}

void IEConvertToBWThreshold(TIEBitmap& bitmap, int threshold, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  TIEBitmap bw;
  if (!bw.Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ie1g)) return;
  // The 24-bit pixels are read while bw is being filled, so bw is taken over only once the whole
  // image is done.
  IEThresholdTo1Bit(bitmap, bw, threshold, progress);
  bitmap.AssignImage(bw);
}

void IEExpand1To24Bitmap(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRecord& progress) {
  // One bitmap as both source and dest is refused, because allocating dest would replace the bits
  // before they are read.
  if (source.GetPixelFormat() != ie1g || &source == &dest) return;
  const int width = source.GetWidth(), height = source.GetHeight();
  if (!dest.Allocate(width, height, ie24RGB)) return;
  TIEAccessScope read(source, iedRead);
  TIEAccessScope write(dest, iedWrite);
  for (int y = 0; y < height; ++y) {
    IEExpand1To24Row(source.GetScanline(y), dest.GetScanline(y), width);
    RowProgress(progress, y, height);
  }
}

void IEConvertVclBitmap1To24(const TBitmap& source, TBitmap& dest, const TIEProgressRecord& progress) {
  if (source.PixelFormat() != pf1bit || &source == &dest) return;
  // The format changes while dest is a single pixel, so its old content, which is overwritten
  // anyway, is not carried along at full size.
  dest.SetSize(1, 1);
  dest.SetPixelFormat(pf24bit);
  dest.SetSize(source.Width(), source.Height());
  for (int y = 0; y < source.Height(); ++y) {
    IEExpand1To24Row(source.Scanline(y), dest.Scanline(y), source.Width());
    RowProgress(progress, y, source.Height());
  }
}

std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap& bitmap, TRGB& colour0, TRGB& colour1) {
  if (bitmap.IsEmpty()) return nullptr;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  auto bw = std::make_unique<TIEBitmap>();
  if (!bw->Allocate(width, height, ie1g)) return nullptr;
  std::vector<TRGB> rgb(static_cast<size_t>(width));
  int count = 0;
  TRGB c0{}, c1{};
  {
    TIEAccessScope read(bitmap, iedRead);
    // A third colour lifts count above 2. The row it occurs in is still scanned to its end, then
    // the loop stops and the function returns nullptr further down.
    for (int y = 0; y < height && count <= 2; ++y) {
      bitmap.GetRowAsRGB(y, rgb.data());
      uint8_t* d = bw->GetScanline(y);
      std::memset(d, 0, static_cast<size_t>((width + 7) / 8));
      for (int x = 0; x < width; ++x) {
        const TRGB p = rgb[static_cast<size_t>(x)];
        if (count == 0) {
          c0 = p;
          count = 1;
        } else if (!(p == c0) && (count == 1 || !(p == c1))) {
          if (count == 1) c1 = p;
          ++count;
        }
        // During the scan bit 0 means the first colour met and bit 1 anything else. Which of the
        // two is darker is settled only after the last row.
        if (!(p == c0)) d[x >> 3] |= 0x80 >> (x & 7);
      }
    }
  }
  auto weighted = [](TRGB c) {
    return std::nearbyint((c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100.0);
  };
  if (count == 1) {
    // One colour: every bit is its nearer end of black and white; the pair
    // holds the colour twice, or black and white for those two.
    const bool light = weighted(c0) >= 128;
    // All bits are still 0 here, since no pixel differed from c0; a light colour needs them all to
    // be 1.
    if (light) IEInvertRows(*bw);
    // The black and white pair suits both cases: a black image has bits of 0 and finds black in
    // colour0, a white one has bits of 1 and finds white in colour1.
    if (c0 == TRGB{0, 0, 0} || c0 == TRGB{255, 255, 255}) colour0 = TRGB{0, 0, 0}, colour1 = TRGB{255, 255, 255};
    else colour0 = colour1 = c0;
    return bw;
  }
  if (count != 2) return nullptr;
  // Bits and colours must change together. If white was met first and black second, the bits are
  // inverted and the pair swapped, so bit 0 is black. Colours of equal weight keep the order in
  // which they were met.
  if (weighted(c1) < weighted(c0)) {
    IEInvertRows(*bw);
    std::swap(c0, c1);
  }
  colour0 = c0;
  colour1 = c1;
  return bw;
}

void IENegative(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressEvent& onProgress,
                TObject* sender) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format == ie8p) {
    // The palette, not the indices: the whole image changes.
    for (int i = 0; i < bitmap.GetPaletteLen(); ++i) {
      const TRGB c = bitmap.GetPaletteColor(i);
      // The packed colour has blue in its low byte and red in bits 16 to 23: red 10, green 20,
      // blue 30 becomes 0xF5EBE1.
      bitmap.SetPaletteColor(i, (255u - c.b) | ((255u - c.g) << 8) | ((255u - c.r) << 16));
    }
    return;
  }
  if (!ClipRect(bitmap, x1, y1, x2, y2)) return;
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    switch (format) {
      case ie1g:
        // Toggling single bits keeps the pixels outside the rectangle that share its first or last
        // byte.
        for (int x = x1; x < x2; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case ie8g:
        for (int x = x1; x < x2; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
        break;
      case ie24RGB:
      case ie32RGB: {
        const int step = format == ie24RGB ? 3 : 4;
        for (int x = x1; x < x2; ++x)
          for (int c = 0; c < 3; ++c) row[x * step + c] = static_cast<uint8_t>(255 - row[x * step + c]);
        break;
      }
      case ie16g:
      case ieRGB48: {
        auto* w = reinterpret_cast<uint8_t*>(row);
        const int words = format == ie16g ? 1 : 3;
        // i counts 16-bit words, not pixels: for ieRGB48 with x1 = 2 and x2 = 4 it runs from 6 to
        // 11.
        for (int i = x1 * words; i < x2 * words; ++i) {
          // Words are put together from bytes, low byte first: 34 12 is 0x1234, its negative
          // 0xEDCB is stored as CB ED.
          const uint16_t v = static_cast<uint16_t>(65535 - (w[2 * i] | (w[2 * i + 1] << 8)));
          w[2 * i] = static_cast<uint8_t>(v);
          w[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
      }
      case ie32f:
        for (int x = x1; x < x2; ++x) {
          float v;
          std::memcpy(&v, row + 4 * x, 4);
          // Nothing is limited here: 0.25 becomes 0.75, and a value of 1.5 becomes -0.5.
          v = 1.0f - v;
          std::memcpy(row + 4 * x, &v, 4);
        }
        break;
      case ieCMYK: InvertThroughRGB<TCMYK>(row, x1, x2, IECMYKToRGB, IERGBToCMYK); break;
      case ieCIELab: InvertThroughRGB<TCIELab>(row, x1, x2, IECIELabToRGB, IERGBToCIELab); break;
      // An unsupported format leaves during the first row, before a pixel is changed or progress
      // is reported.
      default: return;
    }
    WorkerProgress(onProgress, sender, y, y1, y2);
  }
}

void IEConvertToGray(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressEvent& onProgress,
                     TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB || !ClipRect(bitmap, x1, y1, x2, y2)) return;
  for (int y = y1; y < y2; ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    for (int x = x1; x < x2; ++x) {
      const auto g = static_cast<uint8_t>(IEGrayLevel(p[x]));
      p[x] = TRGB{g, g, g};
    }
    WorkerProgress(onProgress, sender, y, y1, y2);
  }
}

int IECalcImageNumColors(TIEBitmap& bitmap, int x1, int y1, int x2, int y2) {
  if (bitmap.GetPixelFormat() == ie1g) return 2;
  if (bitmap.GetPixelFormat() != ie24RGB || !ClipRect(bitmap, x1, y1, x2, y2)) return 0;
  // One bit per 24-bit colour (2 MiB) for each band of rows; large images
  // are split over threads, whose planes are joined at the end.
  constexpr size_t Words = size_t(1) << 18;
  const int64_t pixels = int64_t{x2 - x1} * (y2 - y1);
  // Below 4,194,304 pixels, or for a bitmap located in a file, one thread does all the work.
  // hardware_concurrency may return 0 when the number is unknown, which the clamp turns into 1.
  const int threads = pixels < (int64_t{1} << 22) || bitmap.GetLocation() == ieFile
                          ? 1
                          : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::vector<std::vector<uint64_t>> planes(static_cast<size_t>(threads), std::vector<uint64_t>(Words, 0));
  TIEAccessScope read(bitmap, iedRead);
  const auto band = [&](int index) {
    uint64_t* seen = planes[static_cast<size_t>(index)].data();
    // A band ends where the next one begins because both use the same formula, so no row is missed
    // or read twice: 10 rows on 4 threads split at 2, 5 and 7.
    const int from = y1 + static_cast<int>(int64_t{y2 - y1} * index / threads);
    const int to = y1 + static_cast<int>(int64_t{y2 - y1} * (index + 1) / threads);
    for (int y = from; y < to; ++y) {
      const uint8_t* p = bitmap.GetScanline(y) + 3 * x1;
      // No 24-bit colour can equal this value, so the first pixel of a row is always marked.
      uint32_t last = 0xFFFFFFFF;
      for (int x = x1; x < x2; ++x, p += 3) {
        const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v == last) continue;
        last = v;
        // The upper 18 bits of the colour pick the word and the lower 6 the bit: colour 65 is bit
        // 1 of word 1.
        seen[v >> 6] |= uint64_t(1) << (v & 63);
      }
    }
  };
  TIEThreadPool pool;
  for (int i = 1; i < threads; ++i) pool.AddOrRun([&band, i] { band(i); });
  // The calling thread takes band 0 itself, so with one thread the pool gets no work. The planes
  // may be read only after WaitAll, as the other bands write to them until then.
  band(0);
  pool.WaitAll();
  int count = 0;
  for (size_t i = 0; i < Words; ++i) {
    uint64_t word = 0;
    // Joining the planes before counting makes a colour that occurs in several bands count once.
    for (const std::vector<uint64_t>& plane : planes) word |= plane[i];
    count += std::popcount(word);
  }
  return count;
}
