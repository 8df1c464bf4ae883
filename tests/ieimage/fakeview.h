#pragma once
// A view for tests of the objects that work through TIEView: an image of one
// or more layers, a selection (mask, outline, selected flag), vector objects
// held as a text, and counters of what was asked of it. Its stream forms are
// its own; only it reads them back.
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"

class FakeView : public TIEView {
public:
  enum Kind { Plain, Image, ImageVect };

  explicit FakeView(Kind kind = Image) : FKind(kind) { AddLayer(); }
  ~FakeView() override { NotifyDestroying(); }

  // ---- test controls
  struct Layer {
    TGUID Guid;
    std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
    std::string Name;
  };
  std::vector<Layer> Layers;
  int Current = 0;
  TColor Background = 0;
  int DpiX = 300, DpiY = 300;
  int UpdateCount = 0;
  bool Selected = false;
  TIEMask Mask;
  std::vector<TPoint> Outline;
  std::string Objects;

  // A new layer on top, made current, with a GUID of its own.
  int AddLayer() {
    Layer layer;
    layer.Guid.D1 = ++FGuidCount;
    Layers.push_back(std::move(layer));
    return SetCurrent(static_cast<int>(Layers.size()) - 1);
  }
  int SetCurrent(int index) {
    Current = index;
    CallBitmapChangeEvents();
    return index;
  }
  TIEBitmap& Bitmap() { return *Layers[static_cast<size_t>(Current)].Bitmap; }
  // Selects the rectangle (inclusive) in a 1-bit mask of the image's size.
  void SelectRect(int x1, int y1, int x2, int y2) {
    Mask.Allocate(Bitmap().GetWidth(), Bitmap().GetHeight(), 1);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Mask.SetPixel(x, y, 1);
    Outline = {{x1, y1}, {x2 + 1, y1}, {x2 + 1, y2 + 1}, {x1, y2 + 1}};
    Selected = true;
  }

  // ---- TIEView
  TIEBitmap* GetIEBitmap() override { return &Bitmap(); }
  TColor GetBackground() override { return Background; }
  void SetBackground(TColor color) override { Background = color; }
  int GetDpiX() override { return DpiX; }
  int GetDpiY() override { return DpiY; }
  void SetDpiX(int dpi) override { DpiX = dpi; }
  void SetDpiY(int dpi) override { DpiY = dpi; }
  void Update() override { ++UpdateCount; }
  bool IsImageView() override { return FKind != Plain; }
  bool IsImageVect() override { return FKind == ImageVect; }

  bool GetSelected() override { return Selected; }
  TIEMask* GetSelectionMask() override { return FKind == Plain ? nullptr : &Mask; }
  const TPoint* GetPolySel() override { return Outline.data(); }
  int GetPolySelCount() override { return static_cast<int>(Outline.size()); }
  void SaveSelectionToStream(TStream& s) override {
    s.WriteValue<uint8_t>(Selected);
    s.WriteValue<int32_t>(static_cast<int32_t>(Outline.size()));
    for (const TPoint& p : Outline) s.WriteValue(p);
    const int w = Bitmap().GetWidth(), h = Bitmap().GetHeight();
    s.WriteValue<int32_t>(w);
    s.WriteValue<int32_t>(h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.WriteValue<uint8_t>(Mask.GetPixel(x, y) != 0);
  }
  void LoadSelectionFromStream(TStream& s) override {
    Selected = s.ReadValue<uint8_t>();
    Outline.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    for (TPoint& p : Outline) p = s.ReadValue<TPoint>();
    const int w = s.ReadValue<int32_t>(), h = s.ReadValue<int32_t>();
    Mask.Allocate(w, h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Mask.SetPixel(x, y, s.ReadValue<uint8_t>());
  }

  int LayersCount() override { return FKind == Plain ? 0 : static_cast<int>(Layers.size()); }
  int GetLayersCurrent() override { return FKind == Plain ? -1 : Current; }
  TIEBitmap* GetLayerBitmap(int i) override { return Layers[static_cast<size_t>(i)].Bitmap.get(); }
  TGUID GetLayerGUID(int i) override { return Layers[static_cast<size_t>(i)].Guid; }
  void SaveLayerToStream(int i, TStream& s, bool withBitmap) override {
    const Layer& layer = Layers[static_cast<size_t>(i)];
    const int64_t start = s.Position();
    s.WriteValue<int32_t>(0);
    s.WriteValue(layer.Guid);
    s.WriteValue<int32_t>(static_cast<int32_t>(layer.Name.size()));
    s.WriteBuffer(layer.Name.data(), static_cast<int64_t>(layer.Name.size()));
    s.WriteValue<uint8_t>(withBitmap);
    if (withBitmap) layer.Bitmap->SaveRawToStream(s);
    const int64_t end = s.Position();
    s.Position(start);
    s.WriteValue<int32_t>(static_cast<int32_t>(end - start));
    s.Position(end);
  }
  void LoadLayerFromStream(int i, TStream& s) override {
    Layer& layer = Layers[static_cast<size_t>(i)];
    s.ReadValue<int32_t>();
    layer.Guid = s.ReadValue<TGUID>();
    layer.Name.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    s.ReadBuffer(layer.Name.data(), static_cast<int64_t>(layer.Name.size()));
    if (s.ReadValue<uint8_t>()) layer.Bitmap->LoadRawFromStream(s);
  }
  void SaveLayersToStream(TStream& s, int compression) override {
    LastLayersCompression = compression;
    s.WriteValue<int32_t>(static_cast<int32_t>(Layers.size()));
    s.WriteValue<int32_t>(Current);
    for (int i = 0; i < static_cast<int>(Layers.size()); ++i) SaveLayerToStream(i, s, true);
  }
  void LoadLayersFromStream(TStream& s) override {
    Layers.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    const int current = s.ReadValue<int32_t>();
    for (int i = 0; i < static_cast<int>(Layers.size()); ++i) LoadLayerFromStream(i, s);
    SetCurrent(current);
  }
  int LastLayersCompression = 0;

  void SaveObjectsToStream(TStream& s, bool withLayers) override {
    s.WriteValue<int32_t>(static_cast<int32_t>(Objects.size()));
    s.WriteBuffer(Objects.data(), static_cast<int64_t>(Objects.size()));
    if (withLayers) SaveLayersToStream(s, -1);
  }
  void LoadObjectsFromStream(TStream& s, bool withLayers) override {
    Objects.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    s.ReadBuffer(Objects.data(), static_cast<int64_t>(Objects.size()));
    if (withLayers) LoadLayersFromStream(s);
  }

private:
  Kind FKind;
  uint32_t FGuidCount = 0;
};
