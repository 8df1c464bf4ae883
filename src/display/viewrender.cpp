#include "display/viewrender.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "ieimage/core/iethreadpool.h"

namespace {

constexpr double Bias = 1e-9;

// The client columns (rows) [c0, c1) of [from, to) that show a layer placed
// at pos with display size d over a bitmap of size b, and for each the
// bitmap column (row) it shows, stored in map by absolute client index.
struct TSpan {
  int c0 = 0, c1 = 0;
  int b0 = 0, b1 = 0;  // first and last bitmap column shown
  bool Empty() const { return c1 <= c0; }
};

TSpan LayerSpan(int from, int to, int offset, double factor, int pos, int d, int b, std::vector<int>* map) {
  TSpan s;
  bool any = false;
  for (int c = from; c < to; ++c) {
    const double v = IEScreenToImage(c, offset, factor) - pos + Bias;
    if (v < 0) continue;
    if (v >= d) break;
    const double l = d == b ? v : v * b / d;
    const int x = std::clamp(static_cast<int>(std::floor(l)), 0, b - 1);
    if (map) (*map)[c] = x;
    if (!any) {
      s.c0 = c;
      s.b0 = x;
      any = true;
    }
    s.c1 = c + 1;
    s.b1 = x;
  }
  return s;
}

// What a layer's display cache was made from.
struct TCacheKey {
  TIEBitmap* Source = nullptr;
  int Width = 0, Height = 0, Format = 0;
  TSpan X, Y;
  int OffsetX = 0, OffsetY = 0;
  double Factor = 0;
  TResampleFilter Filter = rfNone;

  bool Matches(const TCacheKey& o) const {
    return Source == o.Source && Width == o.Width && Height == o.Height && Format == o.Format && X.c0 == o.X.c0 &&
           X.c1 == o.X.c1 && X.b0 == o.X.b0 && X.b1 == o.X.b1 && Y.c0 == o.Y.c0 && Y.c1 == o.Y.c1 &&
           Y.b0 == o.Y.b0 && Y.b1 == o.Y.b1 && OffsetX == o.OffsetX && OffsetY == o.OffsetY && Factor == o.Factor &&
           Filter == o.Filter;
  }
};

// A layer's visible part, resampled with the display filter.
struct TViewCache : TObject {
  TCacheKey Key;
  std::unique_ptr<TIEBitmap> Bitmap;
};

// Every k x k block of an ie24RGB or ie8g bitmap averaged into one pixel
// (the last partial blocks left out), with the alpha channel alike. Rows are
// split over threads when the bitmap lies in memory.
void BoxShrinkInto(TIEBitmap& source, TIEBitmap& target, int k) {
  const int channels = source.GetPixelFormat() == ie24RGB ? 3 : 1;
  const int w = target.GetWidth(), h = target.GetHeight();
  const int samples = w * channels;
  const uint32_t area = static_cast<uint32_t>(k) * static_cast<uint32_t>(k);
  auto rows = [&](int from, int to) {
    std::vector<uint32_t> sum(static_cast<size_t>(samples));
    for (int y = from; y < to; ++y) {
      std::fill(sum.begin(), sum.end(), 0u);
      for (int i = 0; i < k; ++i) {
        const uint8_t* s = source.GetScanline(y * k + i);
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = s + static_cast<int64_t>(x) * k * channels;
          uint32_t* d = sum.data() + static_cast<int64_t>(x) * channels;
          for (int j = 0; j < k; ++j, p += channels)
            for (int c = 0; c < channels; ++c) d[c] += p[c];
        }
      }
      uint8_t* t = target.GetScanline(y);
      for (int i = 0; i < samples; ++i) t[i] = static_cast<uint8_t>((sum[i] + area / 2) / area);
    }
  };
  const int workers = source.GetLocation() == ieMemory && target.GetLocation() == ieMemory
                          ? std::clamp(h / 64, 1, std::max(1, IEGetResampleWorkers() ? IEGetResampleWorkers()
                                                                                      : static_cast<int>(std::thread::hardware_concurrency())))
                          : 1;
  if (workers == 1) return rows(0, h);
  TIEThreadPool pool;
  for (int i = 0; i < workers; ++i) pool.Add([&, i] { rows(h * i / workers, h * (i + 1) / workers); });
  pool.WaitAll();
}

// A strongly reduced picture is first averaged over whole blocks down to at
// least one and a half times the target size; the filter then works on far
// fewer pixels.
std::unique_ptr<TIEBitmap> PreShrink(TIEBitmap& source, int dw, int dh) {
  const int k = static_cast<int>(std::min(source.GetWidth() / (1.5 * dw), source.GetHeight() / (1.5 * dh)));
  if (k < 2) return nullptr;
  auto out = std::make_unique<TIEBitmap>(source.GetWidth() / k, source.GetHeight() / k, source.GetPixelFormat());
  if (out->IsEmpty()) return nullptr;
  BoxShrinkInto(source, *out, k);
  if (source.HasAlphaChannel()) {
    BoxShrinkInto(*source.GetAlphaChannel(), *out->GetAlphaChannel(), k);
    out->GetAlphaChannel()->SetFull(false);
  }
  return out;
}

// The rectangle (x, y, w, h) of b resampled to dw x dh with filter, as
// ie24RGB with b's alpha channel resampled alike. A part, or another format,
// is first drawn one to one into a 24-bit copy (value window and colour
// adjustments applied there).
std::unique_ptr<TIEBitmap> ResampleRect(TIEBitmap& b, int x, int y, int w, int h, int dw, int dh,
                                        TResampleFilter filter) {
  const bool alpha = b.HasAlphaChannel() && !b.GetAlphaChannel()->GetFull();
  const bool whole = x == 0 && y == 0 && w == b.GetWidth() && h == b.GetHeight();
  TIEBitmap* source = &b;
  std::unique_ptr<TIEBitmap> copy;
  if (!whole || b.GetPixelFormat() != ie24RGB || (b.HasAlphaChannel() && !alpha)) {
    copy = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    if (copy->IsEmpty()) return nullptr;
    b.DrawToTIEBitmap(*copy, nullptr, nullptr, 0, 0, w, h, x, y, w, h, false, false, 255, rfNone, true, roCopy);
    if (alpha) {
      b.GetAlphaChannel()->CopyRectTo(*copy->GetAlphaChannel(), x, y, 0, 0, w, h);
      copy->GetAlphaChannel()->SetFull(false);
    }
    source = copy.get();
  }
  const bool converted = copy != nullptr;
  if (auto shrunk = PreShrink(*source, dw, dh)) {
    copy = std::move(shrunk);
    source = copy.get();
  }
  auto out = std::make_unique<TIEBitmap>(dw, dh, ie24RGB);
  if (out->IsEmpty()) return nullptr;
  IEResampleBitmap(*source, *out, filter, nullptr, {});
  if (out->HasAlphaChannel()) out->GetAlphaChannel()->SetFull(false);
  if (!converted) {
    // The colour adjustments still apply when the cache is drawn.
    for (int i = 0; i < 4; ++i) out->SetChannelOffset(i, b.GetChannelOffset()[i]);
    out->SetChannelOffsetOn(b.GetChannelOffsetOn());
    out->SetContrast(b.GetContrast());
  }
  return out;
}

void FillRect(TIEBitmap& target, const TIERect& r, TRGB colour) {
  for (int y = r.y1; y < r.y2; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(target.GetScanline(y));
    std::fill(row + r.x1, row + r.x2, colour);
  }
}

// The checkerboard over r, its squares anchored at (ox, oy).
void FillChecker(TIEBitmap& target, const TIERect& r, int ox, int oy) {
  auto square = [](int v) { return (v >= 0 ? v : v - (IECheckerSize - 1)) / IECheckerSize; };
  for (int y = r.y1; y < r.y2; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(target.GetScanline(y));
    const int sy = square(y - oy);
    for (int x = r.x1; x < r.x2;) {
      const int sx = square(x - ox);
      const int end = std::min(r.x2, ox + (sx + 1) * IECheckerSize);
      std::fill(row + x, row + end, ((sx + sy) & 1) ? IECheckerDark : IECheckerLight);
      x = end;
    }
  }
}

TIERect Intersect(const TIERect& a, const TIERect& b) {
  TIERect r{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
  if (r.x2 < r.x1) r.x2 = r.x1;
  if (r.y2 < r.y1) r.y2 = r.y1;
  return r;
}

bool HasTransparency(TIELayer& layer) {
  TIEBitmap& b = *layer.Bitmap;
  return layer.Transparency < 255 || (b.HasAlphaChannel() && !b.GetAlphaChannel()->GetFull());
}

void DrawFiltered(TIELayer& layer, const TIEViewGeometry& g, TIEBitmap& target, const TIERect& clip,
                  const TIEViewRenderOptions& o) {
  TIEBitmap& b = *layer.Bitmap;
  const double z = g.GetZoomFactor();
  const int offX = g.GetOffsetX(), offY = g.GetOffsetY();
  TCacheKey key;
  key.Source = &b;
  key.Width = b.GetWidth();
  key.Height = b.GetHeight();
  key.Format = b.GetPixelFormat();
  key.X = LayerSpan(0, g.GetClientWidth(), offX, z, layer.PosX, layer.GetWidth(), b.GetWidth(), nullptr);
  key.Y = LayerSpan(0, g.GetClientHeight(), offY, z, layer.PosY, layer.GetHeight(), b.GetHeight(), nullptr);
  key.OffsetX = offX;
  key.OffsetY = offY;
  key.Factor = z;
  key.Filter = o.ZoomFilter;
  if (key.X.Empty() || key.Y.Empty()) return;
  auto* cache = dynamic_cast<TViewCache*>(layer.DrawCache.get());
  if (!cache || !cache->Key.Matches(key) || !cache->Bitmap) {
    auto made = std::make_unique<TViewCache>();
    made->Key = key;
    made->Bitmap = ResampleRect(b, key.X.b0, key.Y.b0, key.X.b1 - key.X.b0 + 1, key.Y.b1 - key.Y.b0 + 1,
                                key.X.c1 - key.X.c0, key.Y.c1 - key.Y.c0, o.ZoomFilter);
    if (!made->Bitmap) return;
    cache = made.get();
    layer.DrawCache = std::move(made);
  }
  TIEBitmap& c = *cache->Bitmap;
  c.DrawToTIEBitmap(target, nullptr, &clip, key.X.c0, key.Y.c0, c.GetWidth(), c.GetHeight(), 0, 0, c.GetWidth(),
                    c.GetHeight(), true, false, layer.Transparency, rfNone, true, layer.Operation);
}

void DrawNearest(TIELayer& layer, const TIEViewGeometry& g, TIEBitmap& target, const TIERect& clip,
                 TIEDrawTables& tables) {
  TIEBitmap& b = *layer.Bitmap;
  const double z = g.GetZoomFactor();
  tables.XMap.assign(static_cast<size_t>(target.GetWidth()), 0);
  tables.YMap.assign(static_cast<size_t>(target.GetHeight()), 0);
  const TSpan x = LayerSpan(clip.x1, clip.x2, g.GetOffsetX(), z, layer.PosX, layer.GetWidth(), b.GetWidth(),
                            &tables.XMap);
  const TSpan y = LayerSpan(clip.y1, clip.y2, g.GetOffsetY(), z, layer.PosY, layer.GetHeight(), b.GetHeight(),
                            &tables.YMap);
  if (x.Empty() || y.Empty()) return;
  b.DrawToTIEBitmap(target, &tables, &clip, x.c0, y.c0, x.c1 - x.c0, y.c1 - y.c0, x.b0, y.b0, x.b1 - x.b0 + 1,
                    y.b1 - y.b0 + 1, true, true, layer.Transparency, rfNone, false, layer.Operation);
}

}  // namespace

void IERenderView(TIELayers& layers, const TIEViewGeometry& g, TIEBitmap& target, const TIERect& clipRect,
                  const TIEViewRenderOptions& o) {
  if (target.GetPixelFormat() != ie24RGB) return;
  const TIERect clip = Intersect(clipRect, TIERect{0, 0, target.GetWidth(), target.GetHeight()});
  if (clip.x2 <= clip.x1 || clip.y2 <= clip.y1) return;
  FillRect(target, clip, TRGB{static_cast<uint8_t>(o.Background >> 16), static_cast<uint8_t>(o.Background >> 8),
                              static_cast<uint8_t>(o.Background)});
  TIELayer* background = layers.GetLayer(0);
  if (!background || !background->Bitmap || background->Bitmap->IsEmpty()) return;

  const int offX = g.GetOffsetX(), offY = g.GetOffsetY();
  if (o.Checkerboard && HasTransparency(*background)) {
    const TIERect image{offX, offY, offX + g.GetExtentX(), offY + g.GetExtentY()};
    FillChecker(target, Intersect(clip, image), offX, offY);
  }
  const bool filtered = o.ZoomFilter != rfNone && g.GetZoom() < 100;
  TIEDrawTables tables;
  for (int i = 0; i < layers.LayersCount(); ++i) {
    TIELayer& layer = *layers.GetLayer(i);
    if (!layer.Visible || layer.IsMask || !layer.Bitmap || layer.Bitmap->IsEmpty()) continue;
    if (layer.GetWidth() <= 0 || layer.GetHeight() <= 0) continue;
    if (filtered) DrawFiltered(layer, g, target, clip, o);
    else DrawNearest(layer, g, target, clip, tables);
  }
}

void IEClearViewCaches(TIELayers& layers) {
  for (int i = 0; i < layers.LayersCount(); ++i) layers.GetLayer(i)->DrawCache.reset();
}
