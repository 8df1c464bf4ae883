// Palette quantizer: exact colours, gray ramp, own palette, median cut, and
// the dispatch to NeuQuant.
#include "ieimage/proc/iequantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/neuquant.h"

int IEQuantizerMethod = -1;
int IEQuantizerSampling = -1;

namespace {
// Gives a 24-bit value, so callers can store it plus 1 and keep 0 as the mark of an empty slot.
inline uint32_t QuantPackRGB(TRGB c) { return c.b | (c.g << 8) | (static_cast<uint32_t>(c.r) << 16); }
// The product wraps at 32 bits by design; the shift drops its low 8 bits, and callers mask the
// remaining 24 to their table size, which must be a power of two.
inline uint32_t HashRGB(uint32_t v) { return (v * 2654435761u) >> 8; }
inline int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }  // 5-bit levels
}  // namespace

// ---- median cut over a 32 x 32 x 32 histogram of 5-bit levels

class TIEMedianCut {
public:
  TIEMedianCut(TIEBitmap& bitmap, TRGB* palette, int N);
  // Only the top 5 bits of each channel count, so colours that share a cell get the same entry.
  int Index(TRGB c) const { return FInverse[static_cast<size_t>(Cell(c.r >> 3, c.g >> 3, c.b >> 3))]; }
  int BoxCount() const { return static_cast<int>(FBoxes.size()); }

private:
  // A block of cells with lo inclusive and hi exclusive, channels in the order red, green, blue.
  // hist holds the pixel counts per level of each channel, within this box only, and mean is in
  // 5-bit levels, not in 0..255.
  struct TBox {
    double variance = 0;
    double mean[3] = {0, 0, 0};
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int lo[3] = {0, 0, 0};
    int hi[3] = {32, 32, 32};
  };
  // The score of a channel that cannot be cut. Real scores stay far below it: a channel of levels
  // 0..31 has a variance of at most 15.5 * 15.5 = 240.25, so three channels give at most 720.75.
  static constexpr double kFailScore = 17523.6;
  void Statistics(TBox& box) const;
  bool Trial(const TBox& box, int c, TBox& left, TBox& right) const;
  void Recount(TBox& box) const;

  std::vector<uint32_t> FHist = std::vector<uint32_t>(32768, 0);
  // One byte per cell, which is why the palette may not have more than 256 entries.
  std::vector<uint8_t> FInverse = std::vector<uint8_t>(32768, 0);
  std::vector<TBox> FBoxes;
  int64_t FTotal = 0;
};

TIEMedianCut::TIEMedianCut(TIEBitmap& bitmap, TRGB* palette, int N) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  FTotal = static_cast<int64_t>(width) * height;
  {
    TIEAccessScope read(bitmap, iedRead);
    uint32_t* hist = FHist.data();
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = bitmap.GetScanline(y);
      for (int x = 0; x < width; ++x, p += 3) ++hist[Cell(p[2] >> 3, p[1] >> 3, p[0] >> 3)];
    }
  }
  FBoxes.reserve(static_cast<size_t>(N));
  FBoxes.emplace_back();
  TBox& first = FBoxes[0];
  // Box 0's channel histograms from the 3-D histogram (the same counts as
  // counting every pixel on the way).
  for (int cell = 0; cell < 32768; ++cell) {
    const uint32_t n = FHist[static_cast<size_t>(cell)];
    if (!n) continue;
    first.hist[0][cell >> 10] += n;
    first.hist[1][(cell >> 5) & 31] += n;
    first.hist[2][cell & 31] += n;
  }
  first.count = FTotal;
  Statistics(first);

  // Each pass either adds a box or sets the variance of one to 0, so the loop ends even when the
  // image cannot fill N boxes.
  while (static_cast<int>(FBoxes.size()) < N) {
    int pick = -1;
    // Picks the box with the largest variance; on a tie the earlier one stays.
    for (int k = 0; k < static_cast<int>(FBoxes.size()); ++k)
      if (FBoxes[static_cast<size_t>(k)].variance > 0 &&
          (pick < 0 || FBoxes[static_cast<size_t>(k)].variance > FBoxes[static_cast<size_t>(pick)].variance))
        pick = k;
    if (pick < 0) break;
    TBox candidates[3][2];
    double score[3];
    for (int c = 0; c < 3; ++c)
      score[c] = Trial(FBoxes[static_cast<size_t>(pick)], c, candidates[c][0], candidates[c][1])
                     ? candidates[c][0].variance + candidates[c][1].variance
                     : kFailScore;
    int chosen = -1;
    // The lowest remaining variance wins, and ties go to red before green before blue.
    if (score[0] < kFailScore && score[0] <= score[1] && score[0] <= score[2]) chosen = 0;
    else if (score[1] < kFailScore && score[1] <= score[0] && score[1] <= score[2]) chosen = 1;
    else if (score[2] < kFailScore) chosen = 2;
    if (chosen < 0) {
      // No channel can be cut, so the box is kept as it is but is not picked again.
      FBoxes[static_cast<size_t>(pick)].variance = 0;
      continue;
    }
    // The left half takes the slot of the box that was cut and the right half goes to the end, so
    // the box number can serve as the palette index.
    FBoxes[static_cast<size_t>(pick)] = candidates[chosen][0];
    FBoxes.push_back(candidates[chosen][1]);
  }

  // A separate flag is needed because 0 in FInverse is also a valid palette index.
  std::vector<bool> covered(32768, false);
  for (size_t k = 0; k < FBoxes.size(); ++k) {
    const TBox& b = FBoxes[k];
    // Turns a mean level into a byte: 30.6 rounds to 31 and gives 248, the highest value possible
    // here.
    auto level = [](double m) { return static_cast<uint8_t>(static_cast<int>(std::nearbyint(m)) * 8); };
    palette[k] = TRGB{level(b.mean[2]), level(b.mean[1]), level(b.mean[0])};
    for (int r = b.lo[0]; r < b.hi[0]; ++r)
      for (int g = b.lo[1]; g < b.hi[1]; ++g)
        for (int bl = b.lo[2]; bl < b.hi[2]; ++bl) {
          FInverse[static_cast<size_t>(Cell(r, g, bl))] = static_cast<uint8_t>(k);
          covered[static_cast<size_t>(Cell(r, g, bl))] = true;
        }
  }
  // Cells of no box (colours the image does not have) take the nearest entry.
  const int count = static_cast<int>(FBoxes.size());
  for (int cell = 0; cell < 32768; ++cell)
    if (!covered[static_cast<size_t>(cell)]) {
      // The middle of the cell's range: level 3 covers 24..31 and gives 3 * 8 + 4 = 28.
      const TRGB centre{static_cast<uint8_t>((cell & 31) * 8 + 4), static_cast<uint8_t>(((cell >> 5) & 31) * 8 + 4),
                        static_cast<uint8_t>((cell >> 10) * 8 + 4)};
      FInverse[static_cast<size_t>(cell)] = static_cast<uint8_t>(IEFindNearestColor(palette, count, centre));
    }
}

// Needs count, hist and the bounds to be up to date. The squared deviations of the three channels
// are added and divided by the pixels of the whole image, so a large box outweighs a small one
// with the same spread. With 4 pixels in the image and a box holding one at level 0 and one at
// level 2 of a single channel, s = 2, q = 4, the mean is 1 and the variance (4 - 1 * 1 * 2) / 4 =
// 0.5.
void TIEMedianCut::Statistics(TBox& box) const {
  box.variance = 0;
  if (box.count == 0) return;
  double sum = 0;
  for (int c = 0; c < 3; ++c) {
    double s = 0, q = 0;
    for (int j = box.lo[c]; j < box.hi[c]; ++j) {
      s += static_cast<double>(j) * box.hist[c][j];
      q += static_cast<double>(j) * j * box.hist[c][j];
    }
    box.mean[c] = s / box.count;
    sum += q - box.mean[c] * box.mean[c] * box.count;
  }
  box.variance = sum / FTotal;
}

// Rebuilds the channel counts from the 3-D histogram, since a cut in one channel changes the
// counts of the other two in a way the box's own histograms cannot tell.
void TIEMedianCut::Recount(TBox& box) const {
  std::memset(box.hist, 0, sizeof box.hist);
  for (int r = box.lo[0]; r < box.hi[0]; ++r)
    for (int g = box.lo[1]; g < box.hi[1]; ++g)
      for (int b = box.lo[2]; b < box.hi[2]; ++b) {
        const uint32_t n = FHist[static_cast<size_t>(Cell(r, g, b))];
        box.hist[0][r] += n;
        box.hist[1][g] += n;
        box.hist[2][b] += n;
      }
}

// Tries to cut the box in channel c and fills left and right with the complete halves. On false
// they may hold partial data and must not be used.
bool TIEMedianCut::Trial(const TBox& box, int c, TBox& left, TBox& right) const {
  const int lo = box.lo[c], hi = box.hi[c];
  if (lo + 1 == hi) return false;
  const double m = box.mean[c];
  const int64_t n = box.count;
  // Only cuts between the midpoints on either side of the mean are tried: lo = 0, hi = 32 and a
  // mean of 10 give 5..21.
  const int start = static_cast<int>(std::nearbyint((lo + m) / 2));
  const int stop = static_cast<int>(std::nearbyint((m + hi) / 2));
  int64_t sum = 0;
  for (int j = lo; j < start; ++j) sum += box.hist[c][j];
  int best = start;
  // If no cut is scored, this leaves the right half with a count of 0 and the trial fails below.
  int64_t leftCount = n;
  double bestScore = -1, partial = 0;
  for (int e = start; e <= stop && e < 32; ++e) {
    sum += box.hist[c][e];
    // All pixels are on the left already: a cut here would leave the right half empty and divide
    // by zero in the score.
    if (sum == n) break;
    partial += static_cast<double>(box.hist[c][e]) * e / n;
    const double d = m - partial;
    const double score = static_cast<double>(sum) / static_cast<double>(n - sum) * d * d;
    if (score > bestScore) {
      best = e;
      leftCount = sum;
      bestScore = score;
    }
  }
  left = box;
  right = box;
  left.count = leftCount;
  right.count = n - leftCount;
  if (left.count == 0 || right.count == 0) return false;
  left.hi[c] = best + 1;
  right.lo[c] = best + 1;
  // Must follow the new hi, as it counts within the bounds. The right half is then the difference
  // from the parent, which saves a second pass over the cells.
  Recount(left);
  for (int ch = 0; ch < 3; ++ch)
    for (int j = 0; j < 32; ++j) right.hist[ch][j] = box.hist[ch][j] - left.hist[ch][j];
  for (TBox* b : {&left, &right}) {
    for (int ch = 0; ch < 3; ++ch) {
      // Shrinks each half to the levels it uses: counts at levels 4 to 9 give lo = 4, hi = 10. The
      // cells cut off belong to no box. Statistics comes after this because it reads the new
      // bounds.
      int first = 32, last = 0;
      for (int j = 0; j < 32; ++j)
        if (b->hist[ch][j]) {
          first = std::min(first, j);
          last = j + 1;
        }
      if (first == 32) last = 1;
      b->lo[ch] = first;
      b->hi[ch] = last;
    }
    Statistics(*b);
  }
  return true;
}

// ---- the quantizer

TIEQuantizer::TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int N) : FColorCount(N) {
  // Nothing is written to the palette, and RGBIndex then answers 0 for every colour.
  if (N < 1) return;
  FGray = bitmap.IsGrayscale();
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (!FGray && format == ie24RGB) {
    // Exact colours, in order of first appearance, while they fit.
    // Room for the colours that can be collected: at most N, at most one a pixel.
    const int64_t most = std::min<int64_t>(N, static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight());
    // A power of two so that a mask can replace the modulo, and at least four times the colours so
    // that probes stay short and always meet an empty slot: 256 colours give 1024 slots.
    size_t capacity = 16;
    while (static_cast<int64_t>(capacity) < most * 4) capacity *= 2;
    FExactKeys.assign(capacity, 0);
    FExactIndex.assign(capacity, 0);
    bool fits = true;
    {
      TIEAccessScope read(bitmap, iedRead);
      uint32_t last = 0;  // colour + 1 of the previous pixel
      for (int y = 0; y < bitmap.GetHeight() && fits; ++y) {
        const uint8_t* p = bitmap.GetScanline(y);
        for (int x = 0; x < bitmap.GetWidth(); ++x, p += 3) {
          const TRGB c{p[0], p[1], p[2]};
          const uint32_t key = QuantPackRGB(c) + 1;
          // Skips the lookup within a run of equal pixels. Keys start at 1, so the first pixel
          // never matches the initial 0.
          if (key == last) continue;
          last = key;
          if (ExactIndex(c) >= 0) continue;
          // Reached only by a colour not yet listed, so an image with exactly N colours still fits
          // and the next new one ends the scan.
          if (static_cast<int>(FPalette.size()) == N) {
            fits = false;
            break;
          }
          size_t h = HashRGB(key) & (capacity - 1);
          while (FExactKeys[h]) h = (h + 1) & (capacity - 1);
          FExactKeys[h] = key;
          FExactIndex[h] = static_cast<int32_t>(FPalette.size());
          FPalette.push_back(c);
        }
      }
    }
    if (fits) {
      std::copy(FPalette.begin(), FPalette.end(), palette);
      FPaletteCount = static_cast<int>(FPalette.size());
      return;
    }
    // The exact attempt must leave no trace: RGBIndex takes a non-empty FExactKeys as the sign of
    // an exact palette.
    FPalette.clear();
    FExactKeys.clear();
    FExactIndex.clear();
    // The median cut holds at most 256 boxes: more colours go to NeuQuant.
    const bool medianCut = IEQuantizerMethod == 1 || (IEQuantizerMethod == -1 && N < 128);
    if (medianCut && N <= 256) {
      FMethod = 1;
      FMedianCut = std::make_unique<TIEMedianCut>(bitmap, palette, N);
      FPaletteCount = FMedianCut->BoxCount();
    } else {
      FMethod = 0;
      FNeuQuant = std::make_unique<TIENeuQuant>(bitmap, palette, IEQuantizerSampling, N);
      FPaletteCount = N;
      FCacheKeys.assign(size_t{1} << 16, 0);
      FCacheIndex.assign(size_t{1} << 16, 0);
    }
    return;
  }
  if (format == ie8p) {
    FOwnPalette = true;
    // If N is below the image's palette length, the entries past N are dropped, and their colours
    // later map to the nearest one kept.
    FPaletteCount = std::min(N, bitmap.GetPaletteLen());
    for (int i = 0; i < FPaletteCount; ++i) palette[i] = bitmap.GetPaletteColor(i);
    FPalette.assign(palette, palette + FPaletteCount);
    return;
  }
  if (FGray) {
    // A ramp from black to white in equal steps.
    for (int i = 0; i < N; ++i) {
      // Rounded to the nearest step: N = 4 gives 0, 85, 170, 255. N = 1 gives black alone and
      // avoids dividing by zero.
      const auto v = static_cast<uint8_t>(N > 1 ? (255 * i + (N - 1) / 2) / (N - 1) : 0);
      palette[i] = TRGB{v, v, v};
    }
    FPaletteCount = N;
  }
}

TIEQuantizer::~TIEQuantizer() = default;

// Returns -1 for a colour not listed. The table must have been allocated, since the mask comes
// from its size.
int TIEQuantizer::ExactIndex(TRGB color) {
  const uint32_t key = QuantPackRGB(color) + 1;
  const size_t mask = FExactKeys.size() - 1;
  for (size_t h = HashRGB(key) & mask; FExactKeys[h]; h = (h + 1) & mask)
    if (FExactKeys[h] == key) return FExactIndex[h];
  return -1;
}

// Each colour has one possible slot, and a newcomer overwrites what is there. The whole key is
// compared, so a collision costs a new search but never gives a wrong index.
int TIEQuantizer::CachedNeuQuantIndex(TRGB color) {
  const uint32_t key = QuantPackRGB(color) + 1;
  const size_t slot = HashRGB(key) & (FCacheKeys.size() - 1);
  if (FCacheKeys[slot] != key) {
    FCacheKeys[slot] = key;
    FCacheIndex[slot] = FNeuQuant->Index(color);
  }
  return FCacheIndex[slot];
}

// The order of the tests matters: the exact table and the own palette come before the gray ramp,
// because FGray can be set for an ie8p image whose palette is no ramp.
int TIEQuantizer::RGBIndex(TRGB color) {
  if (!FExactKeys.empty()) {
    const int i = ExactIndex(color);
    return i >= 0 ? i : IEFindNearestColor(FPalette.data(), FPaletteCount, color);
  }
  // An ie8p image is looked up in its own palette, gray or not.
  if (FOwnPalette) {
    for (int i = 0; i < FPaletteCount; ++i)
      if (FPalette[static_cast<size_t>(i)] == color) return i;
    return IEFindNearestColor(FPalette.data(), FPaletteCount, color);
  }
  // The inverse of the ramp, read from red alone: with 4 colours, red 100 gives (300 + 127) / 255
  // = 1, the entry of value 85.
  if (FGray) return FColorCount > 1 ? (color.r * (FColorCount - 1) + 127) / 255 : 0;
  if (FMethod == 0) return CachedNeuQuantIndex(color);
  if (FMethod == 1) return FMedianCut->Index(color);
  return 0;
}
