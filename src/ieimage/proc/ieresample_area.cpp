// Area-weighted resampling with bilinear or bicubic interpolation inside each
// piece. Along each axis the source cell borders (1, 2, 3 ...) and the target
// cell borders (g, 2g, 3g ... with g source cells per target cell) cut the
// axis into pieces; every pair of a horizontal and a vertical piece adds its
// area times an interpolated value to its target pixel.
//
// Target rows are split in bands over the workers. A band walks the vertical
// pieces of its rows; the horizontal interpolation of a source row is made
// once per band and kept while the four-row window needs it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// The cubic convolution weights (a = -1) of samples p0..p3 at t.
struct TCubicWeights {
  double w[4];
  explicit TCubicWeights(double t) {
    const double d[4] = {std::fabs(t + 1), std::fabs(t), std::fabs(t - 1), std::fabs(t - 2)};
    auto inner = [](double x) { return x * x * x - 2 * x * x + 1; };
    auto outer = [](double x) { return -x * x * x + 5 * x * x - 8 * x + 4; };
    w[0] = outer(d[0]);
    w[1] = inner(d[1]);
    w[2] = inner(d[2]);
    w[3] = outer(d[3]);
  }
  double Apply(double p0, double p1, double p2, double p3, double high) const {
    return std::clamp(p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3], 0.0, high);
  }
};

// One piece of an axis: source cell s (with the neighbours the window reads:
// s - 1, s + 1 and s + 2 replaced at the edges), its length, the position t
// inside the source cell where it ends, and the target cell it belongs to.
struct TPiece {
  int s, sm1, sp1, sp2;
  int target;
  bool endsTarget;
  double len, t;
};

// The pieces of an axis of S source cells and D target cells of g source cells
// each. A target border within 0.0001 after a source border ends the step on
// the target border (and passes the source border too).
std::vector<TPiece> Pieces(int S, int D, double g) {
  std::vector<TPiece> out;
  out.reserve(static_cast<size_t>(S) + D);
  double pos = 0;
  int j = 0, t = 0;
  while (t < D) {
    const double nextS = j + 1, nextT = (t + 1) * g;
    TPiece p{};
    p.s = std::min(j, S - 1);
    p.sm1 = p.s > 0 ? p.s - 1 : p.s;
    p.sp1 = p.s + 1 < S ? p.s + 1 : p.s;
    p.sp2 = p.s + 2 < S ? p.s + 2 : p.sp1;
    p.target = t;
    if (nextT <= nextS + 0.0001) {
      p.endsTarget = true;
      p.len = nextT - pos;
      p.t = nextT - j;
      pos = nextT;
      if (nextT >= nextS) ++j;
      ++t;
    } else {
      p.endsTarget = false;
      p.len = nextS - pos;
      p.t = 1;
      pos = nextS;
      ++j;
    }
    out.push_back(p);
  }
  return out;
}

template <class T, int C> class TAreaResampler {
public:
  TAreaResampler(TIEBitmap& source, TIEBitmap& target, bool bicubic)
      : FSource(source), FTarget(target), FBicubic(bicubic) {
    W = source.GetWidth();
    H = source.GetHeight();
    DW = target.GetWidth();
    DH = target.GetHeight();
    const double gx = static_cast<double>(W) / DW, gy = static_cast<double>(H) / DH;
    FHorz = gx < 1;
    FVert = gy < 1;
    FScale = 1 / (gx * gy);
    FHPieces = Pieces(W, DW, gx);
    FVPieces = Pieces(H, DH, gy);
    for (const TPiece& p : FHPieces) FHWeights.emplace_back(p.t);
    FRowStart.assign(static_cast<size_t>(DH) + 1, static_cast<int>(FVPieces.size()));
    for (int i = static_cast<int>(FVPieces.size()) - 1; i >= 0; --i) FRowStart[FVPieces[i].target] = i;
  }

  void Run(TObject* sender, const TIEProgressEvent& progress) {
    TIEAccessScope readSource(FSource, iedRead);
    TIEAccessScope writeTarget(FTarget, iedWrite);
    TIEResampleProgress report(sender, progress, 1, 100, DH);
    IERunBands(DH, IEResampleWorkersFor(FSource, &FTarget), &report, 0,
               [&](int first, int count, TIEBandTicker& ticker) { Band(first, count, ticker); });
  }

private:
  static constexpr double High = sizeof(T) == 1 ? 255.0 : 65535.0;
  using TRowValues = std::vector<double>;  // C values per horizontal piece

  // The horizontal stage of source row y: per piece the interpolated value
  // (bicubic values rounded when the vertical stage interpolates as well).
  void Horizontal(int y, TRowValues& out) const {
    const T* row = reinterpret_cast<const T*>(FSource.GetScanline(y));
    out.resize(FHPieces.size() * C);
    double* o = out.data();
    for (size_t i = 0; i < FHPieces.size(); ++i, o += C) {
      const TPiece& p = FHPieces[i];
      for (int c = 0; c < C; ++c) {
        const double a = row[p.s * C + c];
        if (!FHorz) {
          o[c] = a;
        } else if (!FBicubic) {
          o[c] = (1 - p.t) * a + p.t * row[p.sp1 * C + c];
        } else {
          const double v = FHWeights[i].Apply(row[p.sm1 * C + c], a, row[p.sp1 * C + c], row[p.sp2 * C + c], High);
          o[c] = FVert ? std::nearbyint(v) : v;
        }
      }
    }
  }

  void Band(int first, int count, TIEBandTicker& ticker) {
    // Horizontal stages of the source rows held: index by row mod 4.
    TRowValues rows[4];
    int held[4] = {-1, -1, -1, -1};
    auto stage = [&](int y) -> const double* {
      TRowValues& r = rows[y & 3];
      if (held[y & 3] != y) {
        Horizontal(y, r);
        held[y & 3] = y;
      }
      return r.data();
    };
    std::vector<double> acc(static_cast<size_t>(DW) * C, 0.0);
    std::vector<T> out(static_cast<size_t>(DW) * C);
    const size_t n = FHPieces.size();
    for (int i = FRowStart[first]; i < FRowStart[first + count]; ++i) {
      const TPiece& v = FVPieces[i];
      const double* hj = stage(v.s);
      const double* h0 = hj;
      const double* h2 = hj;
      const double* h3 = hj;
      if (FVert) {
        h2 = stage(v.sp1);
        if (FBicubic) {
          h0 = stage(v.sm1);
          h3 = stage(v.sp2);
        }
      }
      const TCubicWeights cw(v.t);
      for (size_t k = 0; k < n; ++k) {
        const TPiece& h = FHPieces[k];
        const double area = h.len * v.len;
        double* a = acc.data() + static_cast<size_t>(h.target) * C;
        const size_t o = k * C;
        for (int c = 0; c < C; ++c) {
          double value;
          if (!FVert) value = hj[o + c];
          else if (!FBicubic) value = hj[o + c] * (1 - v.t) + v.t * h2[o + c];
          else value = cw.Apply(h0[o + c], hj[o + c], h2[o + c], h3[o + c], High);
          a[c] += area * value;
        }
      }
      if (!v.endsTarget) continue;
      for (size_t x = 0; x < acc.size(); ++x) {
        out[x] = static_cast<T>(std::clamp(std::nearbyint(acc[x] * FScale), 0.0, High));
        acc[x] = 0;
      }
      std::copy(out.begin(), out.end(), reinterpret_cast<T*>(FTarget.GetScanline(v.target)));
      ticker.Row();
    }
  }

  TIEBitmap& FSource;
  TIEBitmap& FTarget;
  bool FBicubic;
  int W, H, DW, DH;
  bool FHorz, FVert;
  double FScale;
  std::vector<TPiece> FHPieces, FVPieces;
  std::vector<TCubicWeights> FHWeights;
  std::vector<int> FRowStart;  // first vertical piece of each target row
};

template <class T, int C> void AreaResample(TIEBitmap& source, TIEBitmap& target, bool bicubic, TObject* sender,
                                            const TIEProgressEvent& progress) {
  if (source.GetWidth() < 1 || source.GetHeight() < 1 || target.GetWidth() < 1 || target.GetHeight() < 1) return;
  if (!IETargetFormat(target, source.GetPixelFormat())) return;
  TAreaResampler<T, C>(source, target, bicubic).Run(sender, progress);
}

}  // namespace

double IECubicInterpolate(double p0, double p1, double p2, double p3, double t, double low, double high) {
  const TCubicWeights w(t);
  return std::clamp(p0 * w.w[0] + p1 * w.w[1] + p2 * w.w[2] + p3 * w.w[3], low, high);
}

void IEAreaResample8(TIEBitmap& source, TIEBitmap& target, bool bicubic, TObject* sender,
                     const TIEProgressEvent& progress) {
  if (source.GetPixelFormat() == ie24RGB) AreaResample<uint8_t, 3>(source, target, bicubic, sender, progress);
  else if (source.GetPixelFormat() == ie8g) AreaResample<uint8_t, 1>(source, target, bicubic, sender, progress);
}

void IEAreaResample16(TIEBitmap& source, TIEBitmap& target, bool bicubic, TObject* sender,
                      const TIEProgressEvent& progress) {
  if (source.GetPixelFormat() == ieRGB48) AreaResample<uint16_t, 3>(source, target, bicubic, sender, progress);
  else if (source.GetPixelFormat() == ie16g) AreaResample<uint16_t, 1>(source, target, bicubic, sender, progress);
}
