// Lens, wave, bump map, threshold and levels.
#include "ieimage/proc/iedistort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc_worker.h"

namespace {

void ReportDistort(const TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// Byte k of a packed colour, counted from the lowest: Channel(0x112233, 0) is 0x33. The callers
// pass k from 0 to 2, the order of the bytes of a pixel in a row.
uint8_t Channel(uint32_t color, int k) { return static_cast<uint8_t>(color >> (8 * k)); }

}  // namespace

// Maps an offset from the lens centre to the offset to read from, bending each axis on its own by
// Snell's law at height z of a half ellipsoid. With a = b = 5, n = 2 and offset (3, 0), z is 4 and
// ox about 1.59, nearer the centre, so the image is magnified; n = -2 negates z and gives about
// 4.41, which shrinks it. An n of 1 changes nothing. n must not be 0, since the sine is divided by
// its absolute value.
void IELensRefract(double n, double a, double b, double dx, double dy, double& ox, double& oy) {
  const double r = std::min(a, b);
  double z = std::sqrt(std::max(0.0, (1 - dx * dx / (a * a) - dy * dy / (b * b)) * r * r));
  if (!(n > 0)) z = -z;
  auto displaced = [&](double d) {
    const double hyp = std::sqrt(d * d + z * z);
    // Only a zero offset at zero height gets here, and it would make d / hyp 0 / 0.
    if (hyp == 0) return d;
    const double theta = std::acos(std::clamp(d / hyp, -1.0, 1.0));
    const double rho = std::asin(std::clamp(std::sin(M_PI / 2 - theta) / std::fabs(n), -1.0, 1.0));
    return d - z * std::tan(M_PI / 2 - theta - rho);
  };
  ox = displaced(dx);
  oy = displaced(dy);
}

void IELensEffect(TIEBitmap& bitmap, int x, int y, int width, int height, double refraction,
                  const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || (refraction < 1.0 && refraction > -1.0)) return;
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  // The box is cut to the image before the radii are taken, so a lens near an edge becomes a
  // smaller whole ellipse. For W = 100, x = 95 and width = 20, x1 is 85, x2 is 99 and w is 14; x2
  // and y2 are exclusive.
  const int x1 = std::clamp(x - width / 2, 0, W - 1), y1 = std::clamp(y - height / 2, 0, H - 1);
  const int x2 = std::clamp(x + width / 2, 0, W - 1), y2 = std::clamp(y + height / 2, 0, H - 1);
  const int w = x2 - x1, h = y2 - y1;
  if (w <= 0 || h <= 0) return;
  const double a = w / 2.0, b = h / 2.0;
  // The box is made apart and written back at the end: until then the
  // bitmap itself is the source, as it was (reads stay inside the image).
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      // Offsets run from the box centre to the pixel centre, with dy positive upwards; for w = 20,
      // column 0 has dx = -9.5. Pixels outside the ellipse keep sx, sy and are copied as they are.
      const double dx = i - a + 0.5, dy = b - j - 0.5;
      int sx = x1 + i, sy = y1 + j;
      if (dy * dy < b * b - b * b * dx * dx / (a * a)) {
        double ox, oy;
        IELensRefract(refraction, a, b, dx, dy, ox, oy);
        // Turns the centred offset back into a column and row of the box, undoing the upward dy. A
        // negative refraction can push the point past the box, so the limits are those of the
        // image.
        const int c = std::clamp(static_cast<int>(ox + a), 0, W - 1), r = std::clamp(static_cast<int>(b - oy), 0, H - 1);
        sx = std::clamp(x1 + c, 0, W - 1);
        sy = std::clamp(y1 + r, 0, H - 1);
      }
      std::memcpy(&out[(static_cast<size_t>(j) * w + i) * 3], bitmap.GetScanline(sy) + int64_t{3} * sx, 3);
    }
    ReportDistort(progress, static_cast<int>((i + 1) * 100 / (w + 0.5)));
  }
  for (int j = 0; j < h; ++j)
    std::memcpy(bitmap.GetScanline(y1 + j) + int64_t{3} * x1, &out[static_cast<size_t>(j) * w * 3],
                static_cast<size_t>(w) * 3);
}

void IEWaveEffect(TIEBitmap& bitmap, int amplitude, int waveLength, const TIEProgressRecord& progress,
                  bool reflective, int phase) {
  if (amplitude == 0 || waveLength == 0 || bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  TIEBitmap S;
  S.Assign(&bitmap);
  // Rows counted from the bottom: row y of the formulas is bitmap row H-1-y.
  std::vector<const uint8_t*> src(static_cast<size_t>(H));
  for (int y = 0; y < H; ++y) src[static_cast<size_t>(y)] = S.GetScanline(H - 1 - y);
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, hw = W / 2.0, hh = H / 2.0;
  double sx = 1, sy = 1;
  // The shorter axis is stretched so that the rings take the image's proportions: for 200 x 100,
  // sy is 2. The source position divides by the same factor to return to pixels.
  if (hw < hh) sx = hh / hw;
  else if (hw > hh) sy = hw / hh;
  // waveLength is half a sine period: with 10 and phase 0, the first crest is at distance 5 and
  // the sine is back at zero at 10. phase is in degrees.
  const double L = 2.0 * waveLength, phi = phase * M_PI / 180;
  auto sample = [&](int col, int row, int k) -> double {
    if (col < 0 || row < 0 || col >= W || row >= H) return 0;
    return src[static_cast<size_t>(row)][3 * col + k];
  };
  for (int y = 0; y < H; ++y) {
    uint8_t* out = bitmap.GetScanline(H - 1 - y);
    for (int x = 0; x < W; ++x) {
      const double dx = (x - cx) * sx, dy = (y - cy) * sy;
      const double d = std::sqrt(dx * dx + dy * dy), s = std::sin(d / L * 2 * M_PI + phi);
      double u, v;
      if (reflective) {
        // Here the wave scales the offset from the centre, so m = 0 reads the centre pixel and m =
        // 1 the pixel's own position. The other branch adds the same m to both axes as a shift.
        const double m = std::fabs(s) * amplitude;
        u = cx + m * dx / sx;
        v = cy + m * dy / sy;
      } else {
        const double m = s * amplitude;
        u = cx + (m + dx) / sx;
        v = cy + (m + dy) / sy;
      }
      const double tu = std::trunc(u), tv = std::trunc(v);
      // The limits are applied to the doubles because a large amplitude can give positions that do
      // not fit an int. The lower limit of -1 keeps the range valid for a width or height of 1,
      // where the upper limit is also -1; the next lines then raise it to 0. Only in such an image
      // does iu + 1 or iv + 1 fall outside, and sample returns 0 there.
      int iu = static_cast<int>(std::clamp(tu, -1.0, W - 2.0)), iv = static_cast<int>(std::clamp(tv, -1.0, H - 2.0));
      iu = std::max(iu, 0);
      iv = std::max(iv, 0);
      double fu = u - tu, fv = v - tv;
      if (fu < 0) fu += 1;
      if (fv < 0) fv += 1;
      for (int k = 0; k < 3; ++k) {
        const double q = (1 - fv) * ((1 - fu) * sample(iu, iv, k) + fu * sample(iu + 1, iv, k)) +
                         fv * ((1 - fu) * sample(iu, iv + 1, k) + fu * sample(iu + 1, iv + 1, k));
        out[3 * x + k] = static_cast<uint8_t>(std::clamp(static_cast<int>(q), 0, 255));
      }
    }
    ReportDistort(progress, static_cast<int>(y * 100.0 / H));
  }
}

namespace {

// fn(channel byte, k) for every channel k (blue first) of every pixel of the
// rectangle, with the standard progress after each row.
template <class Fn> void EachChannel(TIEBitmap& bitmap, int x1, int y1, int x2, int y2,
                                     const TIEProgressEvent& progress, TObject* sender, const Fn& fn) {
  // The loops use the bounds held by r, not the arguments. Pixels are stepped as 3 bytes, so
  // callers must check for ie24RGB first.
  const TIEWorkerRect r(bitmap, x1, y1, x2, y2, progress, sender);
  for (int y = r.y1; y < r.y2; ++y) {
    uint8_t* p = bitmap.GetScanline(y) + int64_t{3} * r.x1;
    for (int x = r.x1; x < r.x2; ++x, p += 3)
      for (int k = 0; k < 3; ++k) fn(p[k], k);
    r.RowDone(y);
  }
}

}  // namespace

void IEThresholdColorsWorker(TIEBitmap& bitmap, int x1, int y1, uint32_t low, uint32_t high, uint32_t lowFill,
                             uint32_t highFill, int x2, int y2, const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  if ((low & 0xFFFFFF) == 0 && (high & 0xFFFFFF) == 0xFFFFFF) return;
  EachChannel(bitmap, x1, y1, x2, y2, progress, sender, [&](uint8_t& v, int k) {
    // Each channel is tested on its own, so one pixel can mix filled and kept channels. A value
    // equal to low is filled, one equal to high is kept, and the second test sees what the first
    // one stored.
    if (v <= Channel(low, k)) v = Channel(lowFill, k);
    if (v > Channel(high, k)) v = Channel(highFill, k);
  });
}

void IELevelsWorker(TIEBitmap& bitmap, int x1, int y1, uint32_t blackPoint, uint32_t whitePoint, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  int black[3], white[3];
  // White is held at 1 or more because the table divides by it.
  for (int k = 0; k < 3; ++k) black[k] = Channel(blackPoint, k), white[k] = std::max<int>(Channel(whitePoint, k), 1);
  if (black[0] == white[0] && black[1] == white[1] && black[2] == white[2]) return;
  uint8_t table[3][256];
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) {
      // A black point of 255 would divide by zero; with d = 1 every entry of that channel becomes
      // 0.
      const double d = black[k] == 255 ? 1 : 255 - black[k];
      // The white point applies to the value already stretched from the black point, not to the
      // input. With black 55 and white 200, 135 becomes 80 / 200 x 255 = 102, then 102 / 200 x 255
      // = 130.
      const double b = std::clamp(std::nearbyint((v - black[k]) / d * 255), 0.0, 255.0);
      table[k][v] = static_cast<uint8_t>(std::clamp(std::nearbyint(b / white[k] * 255), 0.0, 255.0));
    }
  EachChannel(bitmap, x1, y1, x2, y2, progress, sender, [&](uint8_t& v, int k) { v = table[k][v]; });
}

// Lights the rectangle from a table indexed by gray slope and distance to the light, then blends
// that with the pixels. lightX and lightY are bitmap coordinates and may lie outside the
// rectangle; the radii are divisors, hence the exit on 0.
void IEBumpMapWorker(TIEBitmap& bitmap, int lightX, int lightY, int radiusX, int radiusY, int mix, uint32_t color,
                     int x1, int y1, int x2, int y2, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || radiusX == 0 || radiusY == 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int lastCol = std::min(x2, bitmap.GetWidth()) - 1, lastRow = std::min(y2, bitmap.GetHeight()) - 1;
  if (lastCol < x1 || lastRow < y1) return;
  const double step = 100 / (lastRow - y1 + 0.5);
  std::vector<uint8_t> light(256 * 256);
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      const double dx = (i - 128) / 128.0, dy = (j - 128) / 128.0;
      light[i * 256 + j] = static_cast<uint8_t>(static_cast<int>(std::max(0.0, 1 - std::sqrt(dx * dx + dy * dy)) * 256));
    }
  // The peak computes to 256, which a byte stores as 0, so the centre takes the mean of two
  // diagonal neighbours, 253.
  light[128 * 256 + 128] = static_cast<uint8_t>((light[129 * 256 + 129] + light[127 * 256 + 127]) / 2);
  // Gray levels of the rectangle only: the neighbours are taken inside it.
  const int C = lastCol - x1 + 1, R = lastRow - y1 + 1;
  // Levels are gathered before any pixel is written; otherwise the slopes would be taken from rows
  // and columns already lit.
  std::vector<int> gray(static_cast<size_t>(C) * R);
  for (int y = 0; y < R; ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(bitmap.GetScanline(y1 + y)) + x1;
    for (int x = 0; x < C; ++x) gray[static_cast<size_t>(y) * C + x] = IEGrayLevel(row[x]);
  }
  auto g = [&](int x, int y) { return gray[static_cast<size_t>(y - y1) * C + (x - x1)]; };
  // mix is the percentage of the original kept: 100 leaves the pixels as they are, 0 leaves only
  // the light.
  const double a = mix / 100.0, b = (100 - mix) / 100.0;
  const double c[3] = {Channel(color, 0) / 255.0, Channel(color, 1) / 255.0, Channel(color, 2) / 255.0};
  for (int y = y1; y <= lastRow; ++y) {
    const int above = std::max(y - 1, y1), below = std::min(y + 1, lastRow);
    uint8_t* p = bitmap.GetScanline(y) + int64_t{3} * x1;
    for (int x = x1; x <= lastCol; ++x, p += 3) {
      const int nx = g(std::min(x + 1, lastCol), y) - g(std::max(x - 1, x1), y);
      const int ny = g(x, below) - g(x, above);
      // On flat gray, a pixel at the light gets 128, the table's centre, and one a full radius to
      // its right gets 0, which is dark. With radiusX 100 and x 50 past the light, u is 64 and the
      // light 128 if v is 128; a slope nx of 64 brings u back to 128.
      const int u = std::clamp(nx + 128 - static_cast<int>(static_cast<double>(x - lightX) / radiusX * 128), 0, 255);
      const int v = std::clamp(ny + 128 - static_cast<int>(static_cast<double>(y - lightY) / radiusY * 128), 0, 255);
      const double t = light[u * 256 + v] * b;
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<uint8_t>(std::clamp(std::nearbyint(p[k] * a + t * c[k]), 0.0, 255.0));
    }
    ReportDistort(progress, static_cast<int>((y - y1 + 1) * step));
  }
}
