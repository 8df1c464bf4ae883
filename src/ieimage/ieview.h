#pragma once
// TIEView: what the I/O and processing objects need of a viewer. They hold a
// view without owning it and follow it through a change callback; the display
// implements the view for its widgets, tests use a fake.
//
// A plain view offers its image, resolution, background and repaint; an image
// view (IsImageView) adds the selection and layers; a vector view
// (IsImageVect) also keeps vector objects. The defaults below are those of a
// plain view. All calls are made on the UI thread.
#include <cstdint>
#include <functional>
#include <map>

#include "ieimage/core/ieutils.h"
#include "platform/object.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIELayer;
class TIEView;

// A point of a selection outline.
struct TPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// destroying: the view is going away and must be forgotten; otherwise it has
// replaced or reshaped its image.
using TIEViewChangeEvent = std::function<void(TIEView* view, bool destroying)>;
// Identifies a registered change callback; 0 is none.
using TIEViewChangeHandle = uint64_t;

class TIEView : public TObject {
public:
  TIEView() = default;
  // Tells every registered object that the view goes away.
  ~TIEView() override { NotifyDestroying(); }
  TIEView(const TIEView&) = delete;
  TIEView& operator=(const TIEView&) = delete;

  // ---- image
  // The image the view shows (for an image view, the current layer's bitmap).
  virtual TIEBitmap* GetIEBitmap() = 0;
  virtual TColor GetBackground() = 0;
  virtual void SetBackground(TColor color) = 0;
  virtual int GetDpiX() = 0;
  virtual int GetDpiY() = 0;
  virtual void SetDpiX(int dpi) = 0;
  virtual void SetDpiY(int dpi) = 0;
  // Repaint, and refresh everything derived from the image (the view's
  // image-change event).
  virtual void Update() = 0;

  // ---- kinds
  virtual bool IsImageView() { return false; }
  virtual bool IsImageVect() { return false; }

  // ---- selection (image views)
  // True while the view has a selection, even an empty one.
  virtual bool GetSelected() { return false; }
  // The selection mask, whatever the selection state; nullptr for a plain view.
  virtual TIEMask* GetSelectionMask() { return nullptr; }
  // The selection outline in image pixels.
  virtual const TPoint* GetPolySel() { return nullptr; }
  virtual int GetPolySelCount() { return 0; }
  // The selection in a form that the same view reads back.
  virtual void SaveSelectionToStream(TStream& stream) { (void)stream; }
  virtual void LoadSelectionFromStream(TStream& stream) { (void)stream; }

  // ---- layers (image views)
  virtual int LayersCount() { return 0; }
  virtual int GetLayersCurrent() { return -1; }
  // The layer object itself, for the layers code.
  virtual TIELayer* GetLayer(int index) { (void)index; return nullptr; }
  virtual TIEBitmap* GetLayerBitmap(int index) { (void)index; return nullptr; }
  virtual TGUID GetLayerGUID(int index) { (void)index; return TGUID{}; }
  // One layer record: its 32-bit length (counting itself), its 16-byte GUID,
  // then the layer's properties and, withBitmap, its pixels.
  virtual void SaveLayerToStream(int index, TStream& stream, bool withBitmap) {
    (void)index, (void)stream, (void)withBitmap;
  }
  // Reads the record at the stream's position into the layer.
  virtual void LoadLayerFromStream(int index, TStream& stream) { (void)index, (void)stream; }
  // Every layer with its pixels: the layers stream (compression -2: raw).
  virtual void SaveLayersToStream(TStream& stream, int compression) { (void)stream, (void)compression; }
  virtual void LoadLayersFromStream(TStream& stream) { (void)stream; }

  // ---- vector objects (vector views)
  // withLayers: the objects followed by every layer.
  virtual void SaveObjectsToStream(TStream& stream, bool withLayers) { (void)stream, (void)withLayers; }
  virtual void LoadObjectsFromStream(TStream& stream, bool withLayers) { (void)stream, (void)withLayers; }

  // ---- change notification
  TIEViewChangeHandle RegisterBitmapChangeEvent(TIEViewChangeEvent callback) {
    const TIEViewChangeHandle handle = ++FLastHandle;
    FChangeEvents.emplace(handle, std::move(callback));
    return handle;
  }
  void RemoveBitmapChangeEvent(TIEViewChangeHandle handle) { FChangeEvents.erase(handle); }
  // The view calls this after it replaced or reshaped its image.
  void CallBitmapChangeEvents() { CallChangeEvents(false); }

protected:
  // A view's destructor calls this first, while the view is still whole; the
  // base destructor calls it again, which then does nothing.
  void NotifyDestroying() {
    CallChangeEvents(true);
    FChangeEvents.clear();
  }

private:
  // A callback may remove itself or others: the walk goes on after its handle.
  void CallChangeEvents(bool destroying) {
    for (auto it = FChangeEvents.begin(); it != FChangeEvents.end();) {
      const TIEViewChangeHandle handle = it->first;
      TIEViewChangeEvent callback = it->second;
      callback(this, destroying);
      it = FChangeEvents.upper_bound(handle);
    }
  }

  std::map<TIEViewChangeHandle, TIEViewChangeEvent> FChangeEvents;
  TIEViewChangeHandle FLastHandle = 0;
};
