// Layers, the layer list and the merge of two layers.
#include "ieimage/layers/ielayers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ieimage/core/iehelpers.h"

TIELayerBitmapSaver IELayersBitmapSaver;
TIELayerBitmapLoader IELayersBitmapLoader;

namespace {

// A random (version 4) GUID.
TGUID NewGUID() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    const uint64_t v = gen();
    std::memcpy(b + i, &v, 8);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  TGUID g;
  std::memcpy(&g, b, sizeof g);
  return g;
}

}  // namespace

// ---- TIELayer

TIELayer::TIELayer(TIELayers* view, bool share, TIEBitmap* bitmap) : View(view), GUID(NewGUID()) {
  if (share && bitmap) {
    Bitmap = bitmap;
  } else {
    Bitmap = new TIEBitmap();
    if (bitmap) {
      Bitmap->SetLocation(bitmap->GetLocation() == ieTBitmap ? ieMemory : bitmap->GetLocation());
      if (!bitmap->IsEmpty()) Bitmap->Allocate(bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetPixelFormat());
    }
  }
  OwnsBitmap = true;
  ResetProperties();
}

TIELayer::~TIELayer() {
  if (OwnsBitmap) delete Bitmap;
  FreeUserData();
}

void TIELayer::FreeUserData() {
  if (FUserDataLen > 0) std::free(FUserData);
  FUserData = nullptr;
  FUserDataLen = 0;
}

void TIELayer::SetUserData(const void* data, int32_t length) {
  FreeUserData();
  if (length > 0 && data) {
    FUserData = std::malloc(static_cast<size_t>(length));
    if (!FUserData) throw EOutOfMemory("Out of memory");
    std::memcpy(FUserData, data, static_cast<size_t>(length));
    FUserDataLen = length;
  } else {
    FUserData = const_cast<void*>(data);
  }
}

void TIELayer::ResetProperties() {
  Width = Height = 0;
  FRotate = 0;
  Visible = VisibleBox = true;
  Transparency = 255;
  PosX = PosY = 0;
  ClientAreaBox = TIERect{};
  Cropped = Locked = false;
  Selectable = true;
  Magnify = TIEMagnify{};
  Operation = roCopy;
  FreeUserData();
  IsMask = false;
  std::memset(PolygonCache, 0, sizeof PolygonCache);
  DecorateWhenCurrent = false;
  RotateCenterX = RotateCenterY = 0.5;
}

void TIELayer::Assign(TIELayer& source) {
  if (&source == this) return;
  if (Bitmap && source.Bitmap) Bitmap->Assign(source.Bitmap);
  AssignProperties(source);
}

void TIELayer::AssignProperties(TIELayer& source) {
  if (&source == this) return;
  Width = source.Width;
  Height = source.Height;
  Visible = source.Visible;
  VisibleBox = source.VisibleBox;
  Selectable = source.Selectable;
  Transparency = source.Transparency;
  PosX = source.PosX;
  PosY = source.PosY;
  ClientAreaBox = source.ClientAreaBox;
  Cropped = source.Cropped;
  Locked = source.Locked;
  Magnify = source.Magnify;
  Operation = source.Operation;
  // An owned block is copied: two layers never share one to free.
  SetUserData(source.FUserData, source.FUserDataLen);
  ResampleFilter = source.ResampleFilter;
  UseResampleFilter = source.UseResampleFilter;
  Name = source.Name;
  IsMask = source.IsMask;
  DecorateWhenCurrent = source.DecorateWhenCurrent;
}

int TIELayer::GetWidth() const { return Width != 0 ? Width : (Bitmap ? Bitmap->GetWidth() : 0); }
int TIELayer::GetHeight() const { return Height != 0 ? Height : (Bitmap ? Bitmap->GetHeight() : 0); }

void TIELayer::SetRotate(double angle) {
  FRotate = (angle == std::trunc(angle) && std::fmod(angle, 360.0) == 0) ? 0 : angle;
}

int TIELayer::ViewToBitmapX(int x) const {
  const int w = GetWidth();
  if (w == 0 || !View || !Bitmap) return 0;
  const double v = View->XScr2Bmp(x - static_cast<int>(PosX * View->GetZoomFactorX()));
  return static_cast<int>(v / w * Bitmap->GetWidth());
}

int TIELayer::ViewToBitmapY(int y) const {
  const int h = GetHeight();
  if (h == 0 || !View || !Bitmap) return 0;
  const double v = View->YScr2Bmp(y - static_cast<int>(PosY * View->GetZoomFactorY()));
  return static_cast<int>(v / h * Bitmap->GetHeight());
}

int TIELayer::BitmapToViewX(int column) const {
  if (!View || !Bitmap || Bitmap->GetWidth() == 0) return 0;
  const int c = static_cast<int>(static_cast<double>(column) / Bitmap->GetWidth() * GetWidth());
  return View->XBmp2Scr(c) + static_cast<int>(PosX * View->GetZoomFactorX());
}

int TIELayer::BitmapToViewY(int row) const {
  if (!View || !Bitmap || Bitmap->GetHeight() == 0) return 0;
  const int c = static_cast<int>(static_cast<double>(row) / Bitmap->GetHeight() * GetHeight());
  return View->YBmp2Scr(c) + static_cast<int>(PosY * View->GetZoomFactorY());
}

// ---- TIELayers

TIELayers::TIELayers() {
  FLayers.push_back(std::make_unique<TIELayer>(this, false, nullptr));
  FCurrent = 0;
}

TIELayers::~TIELayers() = default;

TIELayer* TIELayers::GetLayer(int index) const {
  return index >= 0 && index < LayersCount() ? FLayers[static_cast<size_t>(index)].get() : nullptr;
}

TIEBitmap* TIELayers::GetIEBitmap() const {
  TIELayer* l = CurrentLayer();
  return l ? l->Bitmap : nullptr;
}

void TIELayers::Update() {
  if (OnUpdate) OnUpdate(this);
}

void TIELayers::SetLayersCurrent(int index) {
  if (index < 0 || index >= LayersCount() || index == FCurrent) return;
  while (SelectableOnly && index > 0 && !FLayers[static_cast<size_t>(index)]->Selectable) --index;
  FCurrent = index;
  Update();
}

int TIELayers::LayersAdd() {
  FLayers.push_back(std::make_unique<TIELayer>(this, false, GetIEBitmap()));
  FCurrent = LayersCount() - 1;
  GetIEBitmap()->Fill(Background);
  Update();
  return FCurrent;
}

void TIELayers::LayersRemove(int index) {
  if (LayersCount() < 2 || index < 1 || index >= LayersCount()) return;
  int removed = 1;
  if (index + 1 < LayersCount() && FLayers[static_cast<size_t>(index) + 1]->IsMask) {
    FLayers.erase(FLayers.begin() + index + 1);
    removed = 2;
  }
  FLayers.erase(FLayers.begin() + index);
  if (FCurrent >= index && FCurrent < index + removed) {
    FCurrent = -1;
    SetLayersCurrent(std::min(index, LayersCount() - 1));
  } else if (FCurrent >= index + removed) {
    FCurrent -= removed;
  }
}

void TIELayers::LayersClear() {
  FLayers.erase(FLayers.begin() + 1, FLayers.end());
  FCurrent = -1;
  SetLayersCurrent(0);
  TIELayer& l = *FLayers[0];
  l.ResetProperties();
  l.VisibleBox = false;
  l.Locked = true;
  l.Bitmap->Fill(Background);
  Update();
}

void TIELayers::MergeLayersToBitmap(int index1, int index2, TIEBitmap& dest) {
  const int lower = std::min(index1, index2), upper = std::max(index1, index2);
  TIELayer* l1 = GetLayer(lower);
  TIELayer* l2 = GetLayer(upper);
  if (!l1 || !l2) return;
  TIELayer* mask = GetLayer(upper + 1);
  if (mask && !mask->IsMask) mask = nullptr;
  IEMergeLayers(*l1, *l2, mask, dest, ZoomFilter, Background, lower > 0);
}

void TIELayers::LayersMerge(int index1, int index2, bool removeUpper) {
  const int lower = std::min(index1, index2), upper = std::max(index1, index2);
  TIELayer* l1 = GetLayer(lower);
  TIELayer* l2 = GetLayer(upper);
  if (!l1 || !l2 || lower == upper) return;
  auto merged = std::make_unique<TIELayer>(this, false, GetLayer(index1)->Bitmap);
  MergeLayersToBitmap(index1, index2, *merged->Bitmap);
  if (lower > 0) {
    merged->PosX = std::min(l1->PosX, l2->PosX);
    merged->PosY = std::min(l1->PosY, l2->PosY);
  }
  merged->Locked = l1->Locked;
  merged->VisibleBox = l1->VisibleBox;
  merged->Selectable = l1->Selectable;
  if (removeUpper) {
    if (upper + 1 < LayersCount() && FLayers[static_cast<size_t>(upper) + 1]->IsMask)
      FLayers.erase(FLayers.begin() + upper + 1);
    FLayers.erase(FLayers.begin() + upper);
  }
  FLayers[static_cast<size_t>(lower)] = std::move(merged);
  FCurrent = -1;
  SetLayersCurrent(lower);
}

void TIELayers::TakeLayers(std::vector<std::unique_ptr<TIELayer>> layers) {
  for (auto& l : layers) l->View = this;
  FLayers = std::move(layers);
  FCurrent = -1;
  const bool selectableOnly = SelectableOnly;
  SelectableOnly = false;
  SetLayersCurrent(LayersCount() - 1);
  SelectableOnly = selectableOnly;
}

// ---- merge

namespace {

// What the merge reads of one layer: a bitmap of its display size in ie24RGB
// or ie1g (a temporary when the layer's own is not), its alpha rows and opacity.
struct TMergeSource {
  TIEBitmap* bitmap = nullptr;
  std::unique_ptr<TIEBitmap> temporary;
  int x = 0, y = 0, w = 0, h = 0;
  int transparency = 255;

  void Prepare(TIELayer& layer, TResampleFilter filter) {
    bitmap = layer.Bitmap;
    w = layer.GetWidth();
    h = layer.GetHeight();
    x = layer.PosX;
    y = layer.PosY;
    transparency = std::clamp(layer.Transparency, 0, 255);
    if (w != bitmap->GetWidth() || h != bitmap->GetHeight()) {
      temporary = std::make_unique<TIEBitmap>();
      if (!temporary->Allocate(w, h, bitmap->GetPixelFormat())) throw EOutOfMemory("Out of memory");
      IEResampleBitmap(*bitmap, *temporary, filter, nullptr, {});
      bitmap = temporary.get();
    }
    const TIEPixelFormat f = bitmap->GetPixelFormat();
    if (f != ie24RGB && f != ie1g) {
      // Other formats are composed from an ie24RGB copy.
      auto rgb = std::make_unique<TIEBitmap>();
      IECopyAs24RGB(*bitmap, *rgb);
      if (bitmap->HasAlphaChannel()) rgb->GetAlphaChannel()->Assign(bitmap->GetAlphaChannel());
      temporary = std::move(rgb);
      bitmap = temporary.get();
    }
  }
  bool Rows(int r) const { return r >= 0 && r < h; }
};

// The mask as an ie8g bitmap of its display size.
std::unique_ptr<TIEBitmap> MaskBitmap(TIELayer& m, TIEBitmap*& bitmap) {
  bitmap = m.Bitmap;
  const int w = m.GetWidth(), h = m.GetHeight();
  std::unique_ptr<TIEBitmap> gray;
  if (bitmap->GetPixelFormat() != ie8g) {
    gray = std::make_unique<TIEBitmap>();
    if (!gray->Allocate(bitmap->GetWidth(), bitmap->GetHeight(), ie8g)) throw EOutOfMemory("Out of memory");
    for (int r = 0; r < bitmap->GetHeight(); ++r)
      for (int c = 0; c < bitmap->GetWidth(); ++c)
        gray->GetScanline(r)[c] = static_cast<uint8_t>(IEGrayLevel(bitmap->GetPixelAsRGB(c, r)));
    bitmap = gray.get();
  }
  if (w != bitmap->GetWidth() || h != bitmap->GetHeight()) {
    auto stretched = std::make_unique<TIEBitmap>();
    if (!stretched->Allocate(w, h, ie8g)) throw EOutOfMemory("Out of memory");
    _IEBmpStretchEx(*bitmap, *stretched, nullptr, {});
    gray = std::move(stretched);
    bitmap = gray.get();
  }
  return gray;
}

// Row r of a merge source as blue, green, red (1-bit rows expanded) and its
// alpha values; background and alpha 0 outside the layer's rows.
void SourceRow(const TMergeSource& s, int r, std::vector<uint8_t>& rgb, std::vector<uint8_t>& alpha, TRGB background) {
  if (!s.Rows(r)) {
    for (int c = 0; c < s.w; ++c) std::memcpy(&rgb[3 * static_cast<size_t>(c)], &background, 3);
    std::fill(alpha.begin(), alpha.begin() + s.w, 0);
    return;
  }
  const uint8_t* row = s.bitmap->GetScanline(r);
  if (s.bitmap->GetPixelFormat() == ie1g) IEExpand1To24Row(row, rgb.data(), s.w);
  else std::memcpy(rgb.data(), row, static_cast<size_t>(s.w) * 3);
  if (s.bitmap->HasAlphaChannel()) std::memcpy(alpha.data(), s.bitmap->GetAlphaChannel()->GetScanline(r), s.w);
  else std::fill(alpha.begin(), alpha.begin() + s.w, 255);
}

inline uint8_t LayerRoundByte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

}  // namespace

void IEMergeLayers(TIELayer& L1, TIELayer& L2, TIELayer* M, TIEBitmap& dest, TResampleFilter filter,
                   TColor background, bool crop) {
  if (!L1.Bitmap || !L2.Bitmap || L1.Bitmap->IsEmpty() || L2.Bitmap->IsEmpty()) return;
  TMergeSource s1, s2;
  s1.Prepare(L1, filter);
  s2.Prepare(L2, filter);
  TIEBitmap* mask = nullptr;
  std::unique_ptr<TIEBitmap> maskTemporary;
  int xm = 0, ym = 0, wm = 0, hm = 0;
  if (M && M->Bitmap && !M->Bitmap->IsEmpty()) {
    maskTemporary = MaskBitmap(*M, mask);
    xm = M->PosX;
    ym = M->PosY;
    wm = M->GetWidth();
    hm = M->GetHeight();
  }
  // Both layers at non-negative positions; the mask keeps its offset to them.
  if (s1.x < 0) { s2.x -= s1.x; xm -= s1.x; s1.x = 0; }
  if (s1.y < 0) { s2.y -= s1.y; ym -= s1.y; s1.y = 0; }
  if (s2.x < 0) { s1.x -= s2.x; xm -= s2.x; s2.x = 0; }
  if (s2.y < 0) { s1.y -= s2.y; ym -= s2.y; s2.y = 0; }
  const int right = std::max(s1.x + s1.w, s2.x + s2.w), bottom = std::max(s1.y + s1.h, s2.y + s2.h);
  const int left = crop ? std::min(s1.x, s2.x) : 0, top = crop ? std::min(s1.y, s2.y) : 0;
  const int W = right - left, H = bottom - top;
  if (W < 1 || H < 1) return;
  if (dest.GetWidth() != W || dest.GetHeight() != H || dest.GetPixelFormat() != ie24RGB)
    if (!dest.Allocate(W, H, ie24RGB)) throw EOutOfMemory("Out of memory");
  TIEBitmap& destAlpha = *dest.GetAlphaChannel();
  destAlpha.SetFull(false);

  const TRGB bg = IETColor2TRGB(background);
  std::vector<uint8_t> rgb1(static_cast<size_t>(s1.w) * 3 + 24), rgb2(static_cast<size_t>(s2.w) * 3 + 24);
  std::vector<uint8_t> a1(static_cast<size_t>(s1.w)), a2(static_cast<size_t>(s2.w));
  const int t1 = s1.transparency, t2 = s2.transparency;
  for (int y = top; y < bottom; ++y) {
    const int r1 = y - s1.y, r2 = y - s2.y, rm = y - ym;
    SourceRow(s1, r1, rgb1, a1, bg);
    SourceRow(s2, r2, rgb2, a2, bg);
    const uint8_t* mrow = mask && rm >= 0 && rm < hm ? mask->GetScanline(rm) : nullptr;
    TRGB* d = reinterpret_cast<TRGB*>(dest.GetScanline(y - top));
    uint8_t* da = destAlpha.GetScanline(y - top);
    for (int x = left; x < right; ++x) {
      const int c1 = x - s1.x, c2 = x - s2.x, cm = x - xm;
      const bool in1 = c1 >= 0 && c1 < s1.w, in2 = c2 >= 0 && c2 < s2.w;
      TRGB& out = d[x - left];
      uint8_t& outAlpha = da[x - left];
      int alpha2 = 0;
      if (in2) {
        alpha2 = std::min<int>(a2[c2], t2);
        if (mask) alpha2 = std::min<int>(alpha2, mrow && cm >= 0 && cm < wm ? mrow[cm] : 0);
      }
      if (in1 && in2) {
        TRGB p1, p2;
        std::memcpy(&p1, &rgb1[3 * static_cast<size_t>(c1)], 3);
        std::memcpy(&p2, &rgb2[3 * static_cast<size_t>(c2)], 3);
        TRGB p = p1;
        IEBlendPixel(p2, p, L2.Operation, y);
        const double al1 = std::min<int>(a1[c1], t1) / 255.0, al2 = alpha2 / 255.0;
        const double k = (1 - al2) * al1, aout = al2 + k;
        if (aout != 0) {
          out.b = LayerRoundByte((p.b * al2 + p1.b * k) / aout);
          out.g = LayerRoundByte((p.g * al2 + p1.g * k) / aout);
          out.r = LayerRoundByte((p.r * al2 + p1.r * k) / aout);
        } else {
          out = p;
        }
        outAlpha = LayerRoundByte(aout * 255);
      } else if (in2) {
        std::memcpy(&out, &rgb2[3 * static_cast<size_t>(c2)], 3);
        outAlpha = static_cast<uint8_t>(alpha2);
      } else if (in1) {
        std::memcpy(&out, &rgb1[3 * static_cast<size_t>(c1)], 3);
        outAlpha = static_cast<uint8_t>(std::min<int>(a1[c1], t1));
      } else {
        out = bg;
        outAlpha = 0;
      }
    }
  }
  destAlpha.ComputeFull();
  if (destAlpha.GetFull()) dest.RemoveAlphaChannel(false, 0);
}
