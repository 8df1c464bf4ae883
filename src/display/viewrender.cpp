#include "display/viewrender.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

constexpr double kRenderBias = 1e-9;

// The client columns (rows) [c0, c1) of [from, to) that show a layer placed
// at pos with display size d over a bitmap of size b, and for each the
// bitmap column (row) it shows, stored in map by absolute client index.
struct TSpan {
  int c0 = 0, c1 = 0;
  int b0 = 0, b1 = 0;  // first and last bitmap column shown
  bool Empty() const { return c1 <= c0; }
  friend bool operator==(const TSpan&, const TSpan&) = default;
};

TSpan LayerSpan(int from, int to, int offset, double factor, int pos, int d, int b, std::vector<int>* map) {
  TSpan s;
  bool any = false;
  for (int c = from; c < to; ++c) {
    const double v = IEScreenToImage(c, offset, factor) - pos + kRenderBias;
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
  TIEBitmap* Mask = nullptr;
  friend bool operator==(const TCacheKey&, const TCacheKey&) = default;
};

// A layer's visible part, resampled with the display filter.
struct TViewCache : TObject {
  TCacheKey Key;
  std::unique_ptr<TIEBitmap> Bitmap;
};

// Every k x k block of an ie24RGB or ie8g bitmap averaged into one pixel
// (the last partial blocks left out), with the alpha channel alike. Rows are
// split over threads when the bitmap lies in memory.
// sum[n] += row[n]: a block's rows added column by column.
IE_HOT_LOOP void AddRow(uint16_t* sum, const uint8_t* row, size_t n) {
  for (size_t i = 0; i < n; ++i) sum[i] = static_cast<uint16_t>(sum[i] + row[i]);
}

// Each run of k pixels of the column sums to one pixel: the mean of its k x k
// block, rounded (scale = 2^24 / (k k)).
template <int Channels> inline void BlockMeansOf(const uint16_t* sum, uint8_t* out, int width, int k, uint64_t scale) {
  for (int x = 0; x < width; ++x, out += Channels) {
    uint32_t acc[Channels] = {};
    for (int j = 0; j < k; ++j, sum += Channels)
      for (int c = 0; c < Channels; ++c) acc[c] += sum[c];
    for (int c = 0; c < Channels; ++c) out[c] = static_cast<uint8_t>((acc[c] * scale + (1u << 23)) >> 24);
  }
}

IE_HOT_LOOP void BlockMeans(const uint16_t* sum, uint8_t* out, int width, int k, int channels, uint64_t scale) {
  if (channels == 3) BlockMeansOf<3>(sum, out, width, k, scale);
  else BlockMeansOf<1>(sum, out, width, k, scale);
}

void BoxShrinkRows(TIEBitmap& source, TIEBitmap& target, int k, int channels, int from, int to) {
  const int w = target.GetWidth();
  const size_t samples = static_cast<size_t>(w) * k * channels;  // the columns the blocks cover
  const uint64_t scale = ((uint64_t{1} << 24) + static_cast<uint64_t>(k) * k / 2) / (static_cast<uint64_t>(k) * k);
  std::vector<uint16_t> sum(samples);
  for (int y = from; y < to; ++y) {
    std::fill(sum.begin(), sum.end(), uint16_t{0});
    for (int i = 0; i < k; ++i) AddRow(sum.data(), source.GetScanline(y * k + i), samples);
    BlockMeans(sum.data(), target.GetScanline(y), w, k, channels, scale);
  }
}

void BoxShrinkInto(TIEBitmap& source, TIEBitmap& target, int k) {
  const bool colour = source.GetPixelFormat() == ie24RGB;
  const int h = target.GetHeight();
  auto rows = [&](int from, int to) { BoxShrinkRows(source, target, k, colour ? 3 : 1, from, to); };
  const int cores = IEGetResampleWorkers() ? IEGetResampleWorkers() : static_cast<int>(std::thread::hardware_concurrency());
  const bool inMemory = source.GetLocation() == ieMemory && target.GetLocation() == ieMemory;
  const int workers = inMemory ? std::clamp(h / 64, 1, std::max(1, cores)) : 1;
  if (workers == 1) return rows(0, h);
  TIEThreadPool pool;
  for (int i = 0; i < workers; ++i) pool.AddOrRun([&, i] { rows(h * i / workers, h * (i + 1) / workers); });
  pool.WaitAll();
}

// A strongly reduced picture is first averaged over whole blocks down to at
// least one and a half times the target size; the filter then works on far
// fewer pixels. Blocks are at most 16 x 16 (their sums fit 16 bits).
std::unique_ptr<TIEBitmap> PreShrink(TIEBitmap& source, int dw, int dh) {
  const int k = std::min(16, static_cast<int>(std::min(source.GetWidth() / (1.5 * dw),
                                                        source.GetHeight() / (1.5 * dh))));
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

// The bitmap rectangle (x, y, w, h) of a layer with the mask layer above it
// applied to its alpha channel: mask values by the mask's own position and
// display size, 0 outside the mask.
std::unique_ptr<TIEBitmap> MaskedPart(TIELayer& layer, TIELayer& mask, int x, int y, int w, int h) {
  TIEBitmap& b = *layer.Bitmap;
  TIEBitmap& m = *mask.Bitmap;
  auto part = std::make_unique<TIEBitmap>(w, h, b.GetPixelFormat());
  if (part->IsEmpty()) return nullptr;
  b.CopyPaletteTo(part.get());
  b.CopyRectTo(*part, x, y, 0, 0, w, h);
  TIEBitmap& alpha = *part->GetAlphaChannel();
  if (b.HasAlphaChannel()) b.GetAlphaChannel()->CopyRectTo(alpha, x, y, 0, 0, w, h);
  // Bitmap column of the layer -> column of the mask bitmap, or -1 outside it.
  auto maskIndex = [](int i, int size, int display, int pos, int maskPos, int maskDisplay, int maskSize) {
    const int64_t d = static_cast<int64_t>(i) * display / size + pos - maskPos;
    if (d < 0 || d >= maskDisplay) return -1;
    return static_cast<int>(d * maskSize / maskDisplay);
  };
  std::vector<int> columns(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i)
    columns[i] = maskIndex(x + i, b.GetWidth(), layer.GetWidth(), layer.PosX, mask.PosX, mask.GetWidth(), m.GetWidth());
  // A mask of another format counts by its pixels' gray levels, as in the merge.
  const bool gray = m.GetPixelFormat() == ie8g;
  std::vector<TRGB> colours(gray ? 0 : static_cast<size_t>(m.GetWidth()));
  std::vector<uint8_t> levels(gray ? 0 : static_cast<size_t>(m.GetWidth()));
  for (int r = 0; r < h; ++r) {
    uint8_t* a = alpha.GetScanline(r);
    const int mr = maskIndex(y + r, b.GetHeight(), layer.GetHeight(), layer.PosY, mask.PosY, mask.GetHeight(),
                             m.GetHeight());
    if (mr < 0) {
      std::fill(a, a + w, uint8_t{0});
      continue;
    }
    const uint8_t* mv = m.GetScanline(mr);
    if (!gray) {
      m.GetRowAsRGB(mr, colours.data());
      for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint8_t>(IEGrayLevel(colours[i]));
      mv = levels.data();
    }
    for (int i = 0; i < w; ++i) a[i] = columns[i] < 0 ? 0 : std::min(a[i], mv[columns[i]]);
  }
  alpha.SetFull(false);
  return part;
}

// False, with nothing drawn, when the cache is not ready and o.DelayFilter asks
// not to make it now.
bool DrawFiltered(TIELayer& layer, TIELayer* mask, const TIEViewGeometry& g, TIEBitmap& target,
                  const TIERect& clip, const TIEViewRenderOptions& o) {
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
  key.Mask = mask ? mask->Bitmap : nullptr;
  if (key.X.Empty() || key.Y.Empty()) return true;
  auto* cache = dynamic_cast<TViewCache*>(layer.DrawCache.get());
  if (!cache || !(cache->Key == key) || !cache->Bitmap) {
    if (o.DelayFilter) return false;
    auto made = std::make_unique<TViewCache>();
    made->Key = key;
    const int w = key.X.b1 - key.X.b0 + 1, h = key.Y.b1 - key.Y.b0 + 1;
    const int dw = key.X.c1 - key.X.c0, dh = key.Y.c1 - key.Y.c0;
    if (mask) {
      if (auto part = MaskedPart(layer, *mask, key.X.b0, key.Y.b0, w, h))
        made->Bitmap = ResampleRect(*part, 0, 0, w, h, dw, dh, o.ZoomFilter);
    } else {
      made->Bitmap = ResampleRect(b, key.X.b0, key.Y.b0, w, h, dw, dh, o.ZoomFilter);
    }
    if (!made->Bitmap) return true;
    cache = made.get();
    layer.DrawCache = std::move(made);
  }
  TIEBitmap& c = *cache->Bitmap;
  c.DrawToTIEBitmap(target, nullptr, &clip, key.X.c0, key.Y.c0, c.GetWidth(), c.GetHeight(), 0, 0, c.GetWidth(),
                    c.GetHeight(), true, false, layer.Transparency, rfNone, true, layer.Operation);
  return true;
}

void DrawNearest(TIELayer& layer, TIELayer* mask, const TIEViewGeometry& g, TIEBitmap& target,
                 const TIERect& clip, TIEDrawTables& tables) {
  TIEBitmap& b = *layer.Bitmap;
  const double z = g.GetZoomFactor();
  tables.XMap.assign(static_cast<size_t>(target.GetWidth()), 0);
  tables.YMap.assign(static_cast<size_t>(target.GetHeight()), 0);
  const TSpan x = LayerSpan(clip.x1, clip.x2, g.GetOffsetX(), z, layer.PosX, layer.GetWidth(), b.GetWidth(),
                            &tables.XMap);
  const TSpan y = LayerSpan(clip.y1, clip.y2, g.GetOffsetY(), z, layer.PosY, layer.GetHeight(), b.GetHeight(),
                            &tables.YMap);
  if (x.Empty() || y.Empty()) return;
  TIEBitmap* source = &b;
  std::unique_ptr<TIEBitmap> part;
  int sx = x.b0, sy = y.b0;
  if (mask) {
    // The masked part of the bitmap, drawn through maps shifted onto it.
    part = MaskedPart(layer, *mask, x.b0, y.b0, x.b1 - x.b0 + 1, y.b1 - y.b0 + 1);
    if (!part) return;
    for (int c = x.c0; c < x.c1; ++c) tables.XMap[c] -= x.b0;
    for (int r = y.c0; r < y.c1; ++r) tables.YMap[r] -= y.b0;
    source = part.get();
    sx = sy = 0;
  }
  source->DrawToTIEBitmap(target, &tables, &clip, x.c0, y.c0, x.c1 - x.c0, y.c1 - y.c0, sx, sy, x.b1 - x.b0 + 1,
                          y.b1 - y.b0 + 1, true, true, layer.Transparency, rfNone, false, layer.Operation);
}

}  // namespace

TIERect IELayerClientBox(const TIELayer& layer, const TIEViewGeometry& g) {
  const double z = g.GetZoomFactor();
  auto edge = [z](int offset, double v) {
    return static_cast<int>(std::clamp(offset + std::ceil(v * z - 1e-6), -1e9, 1e9));
  };
  return TIERect{edge(g.GetOffsetX(), layer.PosX), edge(g.GetOffsetY(), layer.PosY),
                 edge(g.GetOffsetX(), static_cast<double>(layer.PosX) + layer.GetWidth()),
                 edge(g.GetOffsetY(), static_cast<double>(layer.PosY) + layer.GetHeight())};
}

bool IERenderView(TIELayers& layers, const TIEViewGeometry& g, TIEBitmap& target, const TIERect& clipRect,
                  const TIEViewRenderOptions& o) {
  if (target.GetPixelFormat() != ie24RGB) return true;
  const TIERect clip = Intersect(clipRect, TIERect{0, 0, target.GetWidth(), target.GetHeight()});
  if (clip.x2 <= clip.x1 || clip.y2 <= clip.y1) return true;
  FillRect(target, clip, TRGB{static_cast<uint8_t>(o.Background >> 16), static_cast<uint8_t>(o.Background >> 8),
                              static_cast<uint8_t>(o.Background)});
  TIELayer* background = layers.GetLayer(0);
  if (!background || !background->Bitmap || background->Bitmap->IsEmpty()) return true;

  const int offX = g.GetOffsetX(), offY = g.GetOffsetY();
  if (o.Checkerboard && HasTransparency(*background)) {
    FillChecker(target, Intersect(clip, TIERect{offX, offY, offX + g.GetExtentX(), offY + g.GetExtentY()}), offX,
                offY);
  }
  const bool filtered = o.ZoomFilter != rfNone && g.GetZoom() < 100;
  const TIERect image{offX, offY, offX + g.GetExtentX(), offY + g.GetExtentY()};
  TIEDrawTables tables;
  bool complete = true;
  for (int i = 0; i < layers.LayersCount(); ++i) {
    TIELayer& layer = *layers.GetLayer(i);
    if (!layer.Bitmap || layer.Bitmap->IsEmpty() || layer.GetWidth() <= 0 || layer.GetHeight() <= 0) continue;
    layer.ClientAreaBox = IELayerClientBox(layer, g);
    if (!layer.Visible || layer.IsMask) continue;
    TIELayer* mask = layers.GetLayer(i + 1);
    if (mask && (!mask->IsMask || !mask->Bitmap || mask->Bitmap->IsEmpty() || mask->GetWidth() <= 0 ||
                 mask->GetHeight() <= 0))
      mask = nullptr;
    const TIERect layerClip = layer.Cropped ? Intersect(clip, image) : clip;
    if (layerClip.x2 <= layerClip.x1 || layerClip.y2 <= layerClip.y1) continue;
    if (filtered && DrawFiltered(layer, mask, g, target, layerClip, o)) continue;
    if (filtered) complete = false;
    DrawNearest(layer, mask, g, target, layerClip, tables);
  }
  return complete;
}

void IEClearViewCaches(TIELayers& layers) {
  for (int i = 0; i < layers.LayersCount(); ++i) layers.GetLayer(i)->DrawCache.reset();
}
