// NeuQuant colour quantization: learning, unbiasing, green-sorted index.
#include "ieimage/proc/neuquant.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "ieimage/bitmap/iebitmap.h"

namespace {
constexpr int kNetBiasShift = 4;     // neuron values carry 4 fraction bits
constexpr int kIntBiasShift = 16;    // bias and frequency fixed point
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
// The share of frequency that the nearest neuron gains in a contest; kBetaGamma is the bias it
// pays for that.
constexpr int kBeta = kIntBias >> kBetaShift;                       // 64
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // 65536
// The radius carries 6 fraction bits, so that it can shrink by a thirtieth at a time although only
// its whole part is used as a distance.
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDec = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
// The divisor in AlterNeighbours: the largest alpha times the largest falloff weight, so a
// full-strength entry of FRadPower means a move all the way.
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 262144
constexpr int kCycles = 100;
// Samples of one pass over the image above which the prime step is not used.
constexpr int64_t kLongPass = 1024;
}  // namespace

int TIENeuQuant::SampleFactor(int64_t pixels, int quality) {
  // The automatic factor grows with the image: 2000 pixels give 2, 150000 give 15, and it stops at
  // 30.
  if (quality == -1) {
    if (pixels < 2000) return 1;
    const double f = std::nearbyint(static_cast<double>(pixels - 2000) * 13.0 / 148000.0 + 2.0);
    return static_cast<int>(std::clamp(f, 1.0, 30.0));
  }
  quality = std::clamp(quality, 0, 100);
  // Quality 100 gives 1, 50 gives trunc(14.5) + 1 = 15, and 0 gives 30.
  return static_cast<int>(std::trunc((100 - quality) / 100.0 * 29.0)) + 1;
}

// The order of the last steps matters: Unbias brings the neurons to byte range and numbers them,
// the palette is copied in that order, and only then does BuildIndex sort them by green. Without
// pixels or with another format there is no learning, and the palette is the initial grey ramp. N
// below 1 counts as 1, so palette needs room for at least one entry.
TIENeuQuant::TIENeuQuant(TIEBitmap& bitmap, TRGB* palette, int quality, int N) {
  FNetSize = std::max(N, 1);
  FMaxNetPos = FNetSize - 1;
  // Neighbours within an eighth of the network are moved at first. With fewer than 8 neurons this
  // is 0 and only the chosen neuron moves; FRadPower still gets one entry.
  FInitRad = FNetSize >> 3;
  FInitRadius = FInitRad * (1 << kRadiusBiasShift);
  FSampleFac = SampleFactor(static_cast<int64_t>(bitmap.GetWidth()) * bitmap.GetHeight(), quality);
  FNetwork.resize(static_cast<size_t>(FNetSize));
  FBias.assign(static_cast<size_t>(FNetSize), 0);
  FFreq.assign(static_cast<size_t>(FNetSize), kIntBias / FNetSize);
  FRadPower.assign(static_cast<size_t>(std::max(FInitRad, 1)), 0);
  for (int i = 0; i < FNetSize; ++i) {
    // Spreads the neurons evenly along the grey diagonal. With 256 neurons, neuron i starts at 16
    // * i, which Unbias would turn back into i.
    const int32_t v = static_cast<int32_t>((static_cast<int64_t>(i) << (kNetBiasShift + 8)) / FNetSize);
    FNetwork[static_cast<size_t>(i)] = TNeuron{v, v, v, 0};
  }
  if (bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0 && bitmap.GetPixelFormat() == ie24RGB) Learn(bitmap);
  Unbias();
  for (int i = 0; i < FNetSize; ++i) {
    const TNeuron& n = FNetwork[static_cast<size_t>(i)];
    palette[i] = TRGB{static_cast<uint8_t>(n.b), static_cast<uint8_t>(n.g), static_cast<uint8_t>(n.r)};
  }
  BuildIndex();
}

// Two winners come out of one scan. The nearest neuron has its frequency and bias updated, while
// the one returned, and then moved by Learn, is nearest after its bias is subtracted. Neurons that
// rarely win build up bias and so get chosen, which keeps them from lying idle.
int TIENeuQuant::Contest(int b, int g, int r) {
  int bestd = INT_MAX, bestbiasd = INT_MAX, bestpos = -1, bestbiaspos = -1;
  for (int i = 0; i < FNetSize; ++i) {
    const TNeuron& n = FNetwork[static_cast<size_t>(i)];
    const int dist = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    const int biasdist = dist - (FBias[static_cast<size_t>(i)] >> (kIntBiasShift - kNetBiasShift));
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    // With 16 neurons each frequency starts at 4096: each neuron gives up 4 and gains 4096 of
    // bias. The nearest then gets 64 back and pays 65536, so both totals are unchanged.
    const int betafreq = FFreq[static_cast<size_t>(i)] >> kBetaShift;
    FFreq[static_cast<size_t>(i)] -= betafreq;
    FBias[static_cast<size_t>(i)] += betafreq << kGammaShift;
  }
  FFreq[static_cast<size_t>(bestpos)] += kBeta;
  FBias[static_cast<size_t>(bestpos)] -= kBetaGamma;
  return bestbiaspos;
}

// Moves one neuron towards the sample by alpha / 1024 of the distance: at alpha 1024 it lands on
// the sample, at 512 it goes half way.
void TIENeuQuant::AlterSingle(int alpha, int i, int b, int g, int r) {
  TNeuron& n = FNetwork[static_cast<size_t>(i)];
  n.b -= (n.b - b) * alpha / kInitAlpha;
  n.g -= (n.g - g) * alpha / kInitAlpha;
  n.r -= (n.r - r) * alpha / kInitAlpha;
}

// Moves the neurons on both sides of i, but not i itself, by weights that fall with distance. Both
// bounds are exclusive, so at most rad - 1 neurons move on each side and m stays below rad, within
// the entries setRadPower filled. At an end of the network the other side goes on alone.
void TIENeuQuant::AlterNeighbours(int rad, int i, int b, int g, int r) {
  const int lo = std::max(i - rad, -1);
  const int hi = std::min(i + rad, FNetSize);
  int j = i + 1, k = i - 1, m = 1;
  auto move = [&](TNeuron& n, int64_t a) {
    n.b -= static_cast<int32_t>((n.b - b) * a / kAlphaRadBias);
    n.g -= static_cast<int32_t>((n.g - g) * a / kAlphaRadBias);
    n.r -= static_cast<int32_t>((n.r - r) * a / kAlphaRadBias);
  };
  while (j < hi || k > lo) {
    const int64_t a = FRadPower[static_cast<size_t>(m++)];
    if (j < hi) move(FNetwork[static_cast<size_t>(j++)], a);
    if (k > lo) move(FNetwork[static_cast<size_t>(k--)], a);
  }
}

void TIENeuQuant::Learn(TIEBitmap& bitmap) {
  const int width = bitmap.GetWidth();
  const int64_t pixels = static_cast<int64_t>(width) * bitmap.GetHeight();
  const int64_t lengthcount = pixels * 3;
  // A sparser sampling slows the decay of alpha: factor 1 takes off a 30th each cycle, factor 30 a
  // 39th.
  const int alphadec = 30 + (FSampleFac - 1) / 3;
  const int64_t samplepixels = lengthcount / (3 * FSampleFac);
  // At least 1, since it is a divisor below; with fewer than 100 samples every sample ends a
  // cycle.
  const int64_t delta = std::max<int64_t>(samplepixels / kCycles, 1);
  int alpha = kInitAlpha;
  int radius = FInitRadius;
  int rad = 0;
  auto setRadPower = [&] {
    rad = radius >> kRadiusBiasShift;
    // A radius of 1 reaches no neighbour, so it is treated as 0 and AlterNeighbours is skipped.
    if (rad <= 1) rad = 0;
    // The weight falls with the square of the distance. With rad 4 and alpha 1024, the entry for j
    // = 2 is 1024 * 192 = 196608, three quarters of kAlphaRadBias.
    for (int j = 0; j < rad; ++j)
      FRadPower[static_cast<size_t>(j)] = alpha * (((rad * rad - j * j) * kRadBias) / (rad * rad));
  };
  setRadPower();
  int64_t step;
  if (lengthcount % 499 != 0) step = 499;
  else if (lengthcount % 491 != 0) step = 491;
  else if (lengthcount % 487 != 0) step = 487;
  else step = 503;
  // The sample position wraps modulo the pixel count, also for images smaller
  // than the step.
  step %= pixels;
  // On a large image a prime step walks the rows in order: one pass over the
  // image takes many learning cycles, the network follows the band it is in
  // and forgets the rest (a photo loses its sky). There the step is the golden
  // section of the pixel count (coprime with it), which spreads every run of
  // samples over the whole image.
  if (pixels / step > kLongPass) {
    // For 1000000 pixels the step is 618033, which already has no common divisor with the count.
    // The search ends at pixels - 1 at the latest, which is coprime with pixels.
    step = static_cast<int64_t>(static_cast<double>(pixels) * 0.6180339887498949);
    while (std::gcd(step, pixels) != 1) ++step;
  }

  TIEAccessScope read(bitmap, iedRead);
  int64_t pix = 0;
  int cachedRow = -1;
  const uint8_t* row = nullptr;
  for (int64_t i = 1; i <= samplepixels; ++i) {
    const int y = static_cast<int>(pix / width);
    if (y != cachedRow) {
      row = bitmap.GetScanline(y);
      cachedRow = y;
    }
    const uint8_t* p = row + 3 * (pix % width);
    // Samples are raised to the 4 fraction bits of the neurons before the two are compared.
    const int b = p[0] << kNetBiasShift, g = p[1] << kNetBiasShift, r = p[2] << kNetBiasShift;
    const int j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad) AlterNeighbours(rad, j, b, g, r);
    pix += step;
    // One subtraction is enough, because both pix and step are below pixels.
    if (pix >= pixels) pix -= pixels;
    if (i % delta == 0) {
      alpha -= alpha / alphadec;
      radius -= radius / kRadiusDec;
      setRadPower();
    }
  }
}

void TIENeuQuant::Unbias() {
  for (int i = 0; i < FNetSize; ++i) {
    TNeuron& n = FNetwork[static_cast<size_t>(i)];
    // Adds half a unit before dropping the fraction bits; a value that would round up to 256 is
    // held at 255. BuildIndex relies on this, as it uses green as a subscript into 256 entries.
    auto unbias = [](int32_t v) { return std::min((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 255); };
    n.b = unbias(n.b);
    n.g = unbias(n.g);
    n.r = unbias(n.r);
    // Remembers the palette position, which the sort in BuildIndex would otherwise lose.
    n.index = i;
  }
}

// Sorts the neurons by green and notes for each green value where Index should start: the middle
// of a run of equal greens, or the next greater green for a value that does not occur. Sorted
// greens 10, 10, 10, 40 give entry 1 for green 10, and 3 for 11 to 39 and for 40. Values above the
// last green start at the last neuron.
void TIENeuQuant::BuildIndex() {
  int previouscol = 0, startpos = 0;
  for (int i = 0; i < FNetSize; ++i) {
    int smallpos = i, smallval = FNetwork[static_cast<size_t>(i)].g;
    for (int j = i + 1; j < FNetSize; ++j)
      if (FNetwork[static_cast<size_t>(j)].g < smallval) {
        smallpos = j;
        smallval = FNetwork[static_cast<size_t>(j)].g;
      }
    if (smallpos != i) std::swap(FNetwork[static_cast<size_t>(i)], FNetwork[static_cast<size_t>(smallpos)]);
    if (smallval != previouscol) {
      FNetIndex[previouscol] = (startpos + i) >> 1;
      for (int c = previouscol + 1; c < smallval; ++c) FNetIndex[c] = i;
      previouscol = smallval;
      startpos = i;
    }
  }
  FNetIndex[previouscol] = (startpos + FMaxNetPos) >> 1;
  for (int c = previouscol + 1; c < 256; ++c) FNetIndex[c] = FMaxNetPos;
}

int TIENeuQuant::Index(TRGB color) const {
  const int b = color.b, g = color.g, r = color.r;
  // Larger than the greatest possible distance, 3 * 255 = 765, so the first neuron looked at is
  // accepted.
  int bestd = 1000, best = -1;
  // Neuron n, whose green lies greenDist away: false once the green distance
  // alone reaches the best, which ends the walk in that direction.
  auto consider = [&](const TNeuron& n, int greenDist) {
    if (greenDist >= bestd) return false;
    int dist = std::abs(greenDist) + std::abs(n.b - b);
    if (dist < bestd) {
      dist += std::abs(n.r - r);
      if (dist < bestd) {
        bestd = dist;
        best = n.index;
      }
    }
    return true;
  };
  // Walks outwards from the start position in both directions. As the neurons are sorted by green,
  // once the green distance alone is too large, those further out cannot be nearer, and that side
  // is closed by moving its position past the end.
  int i = FNetIndex[g], j = i - 1;
  while (i < FNetSize || j >= 0) {
    if (i < FNetSize) {
      const TNeuron& n = FNetwork[static_cast<size_t>(i)];
      i = consider(n, n.g - g) ? i + 1 : FNetSize;
    }
    if (j >= 0) {
      const TNeuron& n = FNetwork[static_cast<size_t>(j)];
      j = consider(n, g - n.g) ? j - 1 : -1;
    }
  }
  return best;
}
