#pragma once
// TIEView: what the I/O and processing objects need of a viewer. They hold a
// view without owning it and follow it through a change callback; the display
// implements the view for its widgets, tests use a fake.
//
// A plain view offers its image, resolution, background and repaint; an image
// view (IsImageView) adds the selection and its layers; a vector view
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
class TIELayers;
class TIEView;
struct TIEPoint;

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
  virtual const TIEPoint* GetPolySel() { return nullptr; }
  virtual int GetPolySelCount() { return 0; }
  // The selection in a form that the same view reads back.
  virtual void SaveSelectionToStream(TStream& stream) { (void)stream; }
  virtual void LoadSelectionFromStream(TStream& stream) { (void)stream; }

  // ---- layers (image views)
  // The view's layer list; GetIEBitmap is its current layer's bitmap.
  virtual TIELayers* GetLayers() { return nullptr; }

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
