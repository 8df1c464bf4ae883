// Radix-2 Fourier transform of image planes.
#include "ieimage/proc/iefft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieutils.h"

// Holds the centred Fourier transform of an image in one or three float planes, draws it as a
// picture, lets masked frequencies be overwritten and turns it back into an image. Building pads
// the image to a square with a power of two as its side, normalises each channel and transforms
// rows, then columns. The way back runs the same transform with the opposite sign on a copy, so
// the stored spectrum survives. Each plane row holds n real values followed by n imaginary ones, a
// layout shared by the methods that touch the planes. Without a successful build these give an
// empty bitmap or do nothing.
void TIEFtImage::Assign(const TIEFtImage& source) {
  if (&source == this) return;
  FSize = source.FSize;
  FBits = source.FBits;
  FCos = source.FCos;
  FSin = source.FSin;
  FReverse = source.FReverse;
  FOffsetX = source.FOffsetX;
  FOffsetY = source.FOffsetY;
  FSourceWidth = source.FSourceWidth;
  FSourceHeight = source.FSourceHeight;
  FImageType = source.FImageType;
  OnProgress = source.OnProgress;
  for (int p = 0; p < 3; ++p) FPlanes[p] = source.FPlanes[p];
}

// Brings the longer side to a third, but at least 128, and keeps the proportions: 600 x 300
// becomes 200 x 100, while 90 x 45 grows to 128 x 64.
void TIEFtImage::GetDisplaySize(int& w, int& h) {
  if (w <= 0 || h <= 0) return;
  if (w >= h) {
    const int nw = std::max(w / 3, 128);
    h = static_cast<int>(int64_t{h} * nw / w);
    w = nw;
  } else {
    const int nh = std::max(h / 3, 128);
    w = static_cast<int>(int64_t{w} * nh / h);
    h = nh;
  }
}

// The smallest power of two that holds the longer side: 300 x 200 gives 512, and 256 stays 256.
// The cap exists because the next power, 2^31, does not fit an int.
int TIEFtImage::GetPaddedSize(int w, int h) {
  const int64_t m = std::max(w, h);
  int64_t n = 1;
  while (n < m) n *= 2;
  return static_cast<int>(std::min<int64_t>(n, int64_t{1} << 30));
}

// n must be a power of two. Half a circle of cosines and sines is enough, since the transform
// indexes them below n / 2.
void TIEFtImage::BuildTables(int n) {
  FSize = n;
  FBits = 0;
  while ((1 << FBits) < n) ++FBits;
  FCos.resize(static_cast<size_t>(n / 2 + 1));
  FSin.resize(static_cast<size_t>(n / 2 + 1));
  for (int i = 0; i <= n / 2; ++i) {
    FCos[i] = std::cos(6.283185307179587 * i / n);
    FSin[i] = std::sin(6.283185307179587 * i / n);
  }
  FReverse.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int r = 0;
    // Mirrors the index bits: for n = 8, index 1 (001) maps to 4 (100) and 3 (011) to 6 (110).
    for (int b = 0; b < FBits; ++b) r |= ((i >> b) & 1) << (FBits - 1 - b);
    FReverse[i] = r;
  }
}

// Reorders the samples by reversed index, then merges transforms of length 1 into 2, 4 and so on
// up to n, in place. Both directions scale by 1 / sqrt(n), so a forward and an inverse run
// together restore the input.
void TIEFtImage::Transform1D(float* re, float* im, int direction) const {
  const int n = FSize;
  for (int i = 0; i < n; ++i) {
    const int j = FReverse[i];
    // Swapping when j > i handles each pair once; a second swap would undo the first.
    if (j > i) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
  }
  for (int len = 2; len <= n; len *= 2) {
    const int half = len / 2, step = n / len;
    for (int start = 0; start < n; start += len)
      for (int k = 0; k < half; ++k) {
        // step spreads the angles of this length over the table: n = 8 and len = 4 use entries 0
        // and 2. direction flips the sign of the sine and thereby picks forward or inverse.
        const float wr = static_cast<float>(FCos[k * step]), wi = static_cast<float>(direction * FSin[k * step]);
        float& ar = re[start + k];
        float& ai = im[start + k];
        float& br = re[start + k + half];
        float& bi = im[start + k + half];
        const float tr = br * wr - bi * wi, ti = br * wi + bi * wr;
        // The second half is written first, because both halves need the old ar and ai.
        br = ar - tr, bi = ai - ti;
        ar += tr, ai += ti;
      }
  }
  const float scale = static_cast<float>(1 / std::sqrt(static_cast<double>(n)));
  for (int i = 0; i < n; ++i) re[i] *= scale, im[i] *= scale;
}

// Rows are transformed where they lie, columns through two contiguous copies. passes and passIndex
// affect nothing but the progress: with three passes the second starts reporting at 33.
void TIEFtImage::Transform2D(std::vector<float>& plane, int direction, int passes, int passIndex) {
  const int n = FSize;
  for (int y = 0; y < n; ++y) {
    float* row = &plane[static_cast<size_t>(y) * 2 * n];
    Transform1D(row, row + n, direction);
  }
  std::vector<float> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
  const double k = 100.0 / (static_cast<double>(passes) * n);
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      re[y] = plane[static_cast<size_t>(y) * 2 * n + x];
      im[y] = plane[static_cast<size_t>(y) * 2 * n + n + x];
    }
    Transform1D(re.data(), im.data(), direction);
    for (int y = 0; y < n; ++y) {
      plane[static_cast<size_t>(y) * 2 * n + x] = re[y];
      plane[static_cast<size_t>(y) * 2 * n + n + x] = im[y];
    }
    if (OnProgress) OnProgress(this, static_cast<int>(k * x + k * passIndex * n));
  }
}

// The old planes go first, so a false return leaves the object without a transform.
bool TIEFtImage::BuildFT(TIEBitmap& bitmap, int imageType) {
  for (auto& p : FPlanes) p = {};
  FImageType = 0;
  FSize = 0;
  if (bitmap.IsEmpty() || (imageType != ieColor && imageType != ieGray)) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int n = GetPaddedSize(w, h);
  // Planes of 8 bytes per element, the padded copy and the column vectors.
  const int64_t planes = imageType == ieColor ? 3 : 1;
  // Computed in double so that large sides cannot overflow. n = 1024 with one plane needs about
  // 11.5 million bytes.
  const double need = static_cast<double>(n) * n * (8.0 * planes + 3) + 16.0 * n;
  if (n > 65536 || need > static_cast<double>(IEGetPhysicalMemory(true))) return false;

  FImageType = imageType;
  FSourceWidth = w;
  FSourceHeight = h;
  // Centres the image in the square: width 5 in 8 starts at column 1. GetImage cuts the image out
  // at the same offsets.
  FOffsetX = (n - w) / 2;
  FOffsetY = (n - h) / 2;
  if (n != FSize || FReverse.size() != static_cast<size_t>(n)) BuildTables(n);
  TIEBitmap padded(n, n, ie24RGB);
  padded.Fill(0);
  TIEBitmap converted;
  TIEBitmap* src = &bitmap;
  if (bitmap.GetPixelFormat() != ie24RGB) {
    converted.Assign(&bitmap);
    converted.ConvertPixelFormat(ie24RGB);
    src = &converted;
  }
  src->CopyRectTo(padded, 0, 0, FOffsetX, FOffsetY, w, h);

  const int count = PlaneCount();
  for (int p = 0; p < count; ++p) {
    std::vector<float>& plane = FPlanes[p];
    plane.assign(static_cast<size_t>(n) * 2 * n, 0.0f);
    float largest = 0;
    for (int y = 0; y < n; ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(padded.GetScanline(y));
      float* out = &plane[static_cast<size_t>(y) * 2 * n];
      for (int x = 0; x < n; ++x) {
        const TRGB c = row[x];
        const int v = imageType == ieGray ? IEGrayLevel(c) : (p == 0 ? c.r : (p == 1 ? c.g : c.b));
        out[x] = static_cast<float>(v);
        largest = std::max(largest, out[x]);
      }
    }
    // Scales the levels to 0 to 1; the floor of 1 keeps an all-black plane from dividing by zero.
    const float divisor = std::max(1.0f, largest);
    for (int y = 0; y < n; ++y) {
      float* out = &plane[static_cast<size_t>(y) * 2 * n];
      for (int x = 0; x < n; ++x) {
        out[x] /= divisor;
        // Alternating signs move the zero frequency to the middle, (n / 2, n / 2). The inverse
        // brings the signs back, and GetImage removes them with fabs.
        if ((x + y) & 1) out[x] = -out[x];
      }
    }
    Transform2D(plane, -1, count, p);
  }
  return true;
}

void TIEFtImage::GetFTImage(TIEBitmap& bitmap) const {
  const int count = PlaneCount(), n = FSize;
  if (count == 0 || FPlanes[0].empty()) {
    bitmap.Allocate(0, 0, ie24RGB);
    return;
  }
  bitmap.Allocate(n, n, ie24RGB);
  std::vector<float> L(static_cast<size_t>(n) * n);
  for (int p = 0; p < count; ++p) {
    const std::vector<float>& plane = FPlanes[p];
    float lo = 1e20f, hi = -1e20f;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float re = plane[static_cast<size_t>(y) * 2 * n + x], im = plane[static_cast<size_t>(y) * 2 * n + n + x];
        const float m = std::sqrt(re * re + im * im);
        // The logarithm makes weak frequencies visible beside strong ones; a magnitude of 0 is set
        // to 0, as its logarithm would be minus infinity.
        const float v = m == 0 ? 0.0f : std::log(std::sqrt(m));
        L[static_cast<size_t>(y) * n + x] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    if (lo > -0.00001f && lo < 0.00001f) lo = 0;
    // In double, where (hi - lo) x 255 / (hi - lo) is exactly 255 whatever
    // the compiler makes of the float expressions.
    const double range = hi - lo;
    for (int y = 0; y < n; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < n; ++x) {
        const double d = L[static_cast<size_t>(y) * n + x] - lo;
        const uint8_t level =
            static_cast<uint8_t>(range == 0 ? 0 : std::clamp(static_cast<int>(d * 255 / range), 0, 255));
        if (count == 1) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level;
        else row[3 * x + 2 - p] = level;  // red plane to the red byte
      }
    }
  }
}

void TIEFtImage::GetImage(TIEBitmap& bitmap) {
  const int count = PlaneCount(), n = FSize;
  if (count == 0 || FPlanes[0].empty()) {
    bitmap.Allocate(0, 0, ie24RGB);
    return;
  }
  bitmap.Allocate(FSourceWidth, FSourceHeight, ie24RGB);
  std::vector<float> plane;
  for (int p = 0; p < count; ++p) {
    // Transforms a copy, so the spectrum can be edited and inverted again.
    plane = FPlanes[p];
    Transform2D(plane, 1, count, p);
    float lo = 1e20f, hi = -1e20f;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float& v = plane[static_cast<size_t>(y) * 2 * n + x];
        v = std::fabs(v);
        // The range covers the whole padded square, not just the image part, and is stretched to 0
        // to 255: with lo = 0 and hi = 2, a value of 1 becomes 127. The result is therefore
        // relative to this range and not to the source's levels.
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    for (int y = 0; y < FSourceHeight; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      const float* in = &plane[static_cast<size_t>(y + FOffsetY) * 2 * n + FOffsetX];
      for (int x = 0; x < FSourceWidth; ++x) {
        const float v = hi == lo ? 0.0f : (in[x] - lo) * 255 / (hi - lo);
        const uint8_t level = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
        if (count == 1) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level;
        else row[3 * x + 2 - p] = level;
      }
    }
  }
}

// Overwrites the selected frequencies in each plane with the same complex value; 0, 0 removes
// them. Mask coordinates are plane coordinates, with the zero frequency in the middle.
void TIEFtImage::ClearMasked(TIEMask& mask, float re, float im) {
  const int count = PlaneCount(), n = FSize;
  if (count == 0 || mask.IsEmpty()) return;
  const int x1 = std::max(mask.GetX1(), 0), y1 = std::max(mask.GetY1(), 0);
  // Clipped to the plane and to the mask, so a mask of another size than the transform stays
  // within both.
  const int x2 = std::min({mask.GetX2(), n - 1, mask.GetWidth() - 1});
  const int y2 = std::min({mask.GetY2(), n - 1, mask.GetHeight() - 1});
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      if (mask.GetPixel(x, y) <= 0) continue;
      for (int p = 0; p < count; ++p) {
        FPlanes[p][static_cast<size_t>(y) * 2 * n + x] = re;
        FPlanes[p][static_cast<size_t>(y) * 2 * n + n + x] = im;
      }
    }
}
