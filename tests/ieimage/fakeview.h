#pragma once
// A view for tests of the objects that work through TIEView: a layer list,
// a selection (mask, outline, selected flag), vector objects held as a text,
// and a count of the repaints asked of it. The selection and object streams
// are its own forms; only it reads them back.
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"
#include "ieimage/layers/ielayers.h"

class FakeView : public TIEView {
public:
  enum Kind { Plain, Image, ImageVect };

  explicit FakeView(Kind kind = Image) : FKind(kind) {}
  ~FakeView() override { NotifyDestroying(); }

  // ---- test controls
  TIELayers Layers;
  TColor Background = 0;
  int DpiX = 300, DpiY = 300;
  int UpdateCount = 0;
  bool Selected = false;
  TIEMask Mask;
  std::vector<TIEPoint> Outline;
  std::string Objects;

  // The view changes its image and tells the objects attached to it.
  int AddLayer() {
    const int index = Layers.LayersAdd();
    CallBitmapChangeEvents();
    return index;
  }
  void SetCurrent(int index) {
    Layers.SetLayersCurrent(index);
    CallBitmapChangeEvents();
  }
  TIEBitmap& Bitmap() { return *Layers.GetIEBitmap(); }
  TIEBitmap& LayerBitmap(int index) { return *Layers.GetLayer(index)->Bitmap; }
  // Selects the rectangle (inclusive) in a 1-bit mask of the image's size.
  void SelectRect(int x1, int y1, int x2, int y2) {
    Mask.Allocate(Bitmap().GetWidth(), Bitmap().GetHeight(), 1);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) Mask.SetPixel(x, y, 1);
    Outline = {{x1, y1}, {x2 + 1, y1}, {x2 + 1, y2 + 1}, {x1, y2 + 1}};
    Selected = true;
  }

  // ---- TIEView
  TIEBitmap* GetIEBitmap() override { return Layers.GetIEBitmap(); }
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
  const TIEPoint* GetPolySel() override { return Outline.data(); }
  int GetPolySelCount() override { return static_cast<int>(Outline.size()); }
  void SaveSelectionToStream(TStream& s) override {
    s.WriteValue<uint8_t>(Selected);
    s.WriteValue<int32_t>(static_cast<int32_t>(Outline.size()));
    for (const TIEPoint& p : Outline) s.WriteValue(p);
    const int w = Mask.GetWidth(), h = Mask.GetHeight();
    s.WriteValue<int32_t>(w);
    s.WriteValue<int32_t>(h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.WriteValue<uint8_t>(Mask.GetPixel(x, y) != 0);
  }
  void LoadSelectionFromStream(TStream& s) override {
    Selected = s.ReadValue<uint8_t>();
    Outline.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    for (TIEPoint& p : Outline) p = s.ReadValue<TIEPoint>();
    const int w = s.ReadValue<int32_t>(), h = s.ReadValue<int32_t>();
    Mask.Allocate(w, h, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Mask.SetPixel(x, y, s.ReadValue<uint8_t>());
  }

  TIELayers* GetLayers() override { return FKind == Plain ? nullptr : &Layers; }

  void SaveObjectsToStream(TStream& s, bool withLayers) override {
    s.WriteValue<int32_t>(static_cast<int32_t>(Objects.size()));
    s.WriteBuffer(Objects.data(), static_cast<int64_t>(Objects.size()));
    if (withLayers) Layers.SaveLayersToStream(s, -2);
  }
  void LoadObjectsFromStream(TStream& s, bool withLayers) override {
    Objects.resize(static_cast<size_t>(s.ReadValue<int32_t>()));
    s.ReadBuffer(Objects.data(), static_cast<int64_t>(Objects.size()));
    if (withLayers) {
      Layers.LoadLayersFromStream(s);
      CallBitmapChangeEvents();
    }
  }

private:
  Kind FKind;
};
