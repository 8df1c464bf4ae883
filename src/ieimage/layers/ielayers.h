#pragma once
// Layers: pixel containers stacked over a background, each with a position,
// a display size, an opacity, a blend operation and display options; the
// layer list that an image view holds (without any widget), and the merge of
// two layers into one 24-bit image with an alpha channel.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedraw.h"
#include "ieimage/proc/ieresample.h"
#include "platform/object.h"
#include "platform/stream.h"

class TIELayers;

// The magnifying-glass display mode of a layer.
struct TIEMagnify {
  bool Enabled = false;
  double Rate = 2.0;
  uint8_t Style = 0;
  uint8_t Source = 1;
  friend bool operator==(const TIEMagnify&, const TIEMagnify&) = default;
};

class TIELayer : public TObject {
public:
  // With share, the layer takes bitmap as its own. Otherwise it makes a new
  // bitmap: with a model bitmap, of its size, pixel format and storage
  // location (pixels not copied). The layer gets a new GUID.
  TIELayer(TIELayers* view, bool share, TIEBitmap* bitmap);
  ~TIELayer() override;
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  // Every property back to its default but Bitmap, View, DrawCache, GUID,
  // Name, ResampleFilter, UseResampleFilter and OwnsBitmap; user data is
  // dropped (freed when owned).
  void ResetProperties();
  // Copies the pixels and the properties, not the rotation, GUID or
  // OwnsBitmap; owned user data is copied into a block of this layer's own.
  void Assign(TIELayer& source);
  // Assign without the pixels.
  void AssignProperties(TIELayer& source);
  // Display size: Width / Height, or the bitmap's when 0.
  int GetWidth() const;
  int GetHeight() const;
  double GetRotate() const { return FRotate; }
  // A whole multiple of 360 degrees is stored as 0.
  void SetRotate(double angle);
  // A point of the view's client area to a column (row) of the bitmap, and back.
  int ViewToBitmapX(int x) const;
  int ViewToBitmapY(int y) const;
  int BitmapToViewX(int column) const;
  int BitmapToViewY(int row) const;
  // The caller's data block: owned (and freed, and copied by Assign) when
  // UserDataLen > 0, only referred to when 0.
  void SetUserData(const void* data, int32_t length);
  void* GetUserData() const { return FUserData; }
  int32_t GetUserDataLen() const { return FUserDataLen; }

  // The layer record (ielayerstream.cpp): its length, GUID, properties and,
  // withPixels, the bitmap's raw form. LoadFromStream returns false, with the
  // layer unchanged, for a short or damaged record.
  void SaveToStream(TStream& stream, bool withPixels);
  bool LoadFromStream(TStream& stream);

  int32_t Width = 0;
  int32_t Height = 0;
  std::unique_ptr<TObject> DrawCache;
  TIELayers* View = nullptr;
  TIEBitmap* Bitmap = nullptr;
  bool Visible = true;
  bool VisibleBox = true;
  int32_t Transparency = 255;
  int32_t PosX = 0, PosY = 0;
  TIERect ClientAreaBox;  // left, top, right, bottom as the view last drew the layer
  bool Cropped = false;
  bool Locked = false;
  bool Selectable = true;
  TIEMagnify Magnify;
  uint8_t Operation = roCopy;  // blend operation over the layer below
  bool OwnsBitmap = true;
  uint8_t ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;  // the mask of the layer just below
  uint8_t PolygonCache[64] = {};
  bool DecorateWhenCurrent = false;
  TGUID GUID;
  double RotateCenterX = 0.5, RotateCenterY = 0.5;

private:
  void FreeUserData();
  double FRotate = 0;
  void* FUserData = nullptr;
  int32_t FUserDataLen = 0;
};

// Saves a layer bitmap in a file type, or loads one, for the pixel blocks of
// a layers stream with codes >= 0; installed by the I/O layer. The loader
// keeps the native pixel format when asked (8-bit gray masks) and returns
// false on failure.
using TIELayerBitmapSaver = std::function<void(TIEBitmap& bitmap, TStream& stream, int fileType)>;
using TIELayerBitmapLoader =
    std::function<bool(TIEBitmap& bitmap, TStream& stream, int fileType, bool nativePixelFormat)>;
extern TIELayerBitmapSaver IELayersBitmapSaver;
extern TIELayerBitmapLoader IELayersBitmapLoader;

// The layer list of an image view. Index 0 is the background, which exists
// for the whole life of the list; higher layers are drawn above lower ones.
// The working bitmap is the current layer's.
class TIELayers : public TObject {
public:
  // Layer 0 around a new, empty bitmap.
  TIELayers();
  ~TIELayers() override;
  TIELayers(const TIELayers&) = delete;
  TIELayers& operator=(const TIELayers&) = delete;

  int LayersCount() const { return static_cast<int>(FLayers.size()); }
  TIELayer* GetLayer(int index) const;
  TIELayer* CurrentLayer() const { return GetLayer(FCurrent); }
  int GetLayersCurrent() const { return FCurrent; }
  // The working bitmap: the current layer's.
  TIEBitmap* GetIEBitmap() const;
  // Makes a layer current (nothing outside the list or when current). With
  // SelectableOnly a layer above 0 that is not Selectable passes to the one below.
  void SetLayersCurrent(int index);
  // A layer above all others, of the working bitmap's size and format,
  // filled with Background, made current; returns its index.
  int LayersAdd();
  // Removes a layer and the mask that follows it (not the background).
  void LayersRemove(int index);
  // Removes every layer but the background, which is reset and cleared.
  void LayersClear();
  // The two layers (and the mask above the upper one) merged into dest.
  void MergeLayersToBitmap(int index1, int index2, TIEBitmap& dest);
  // Replaces the lower layer by the merge of the two; with removeUpper the
  // upper layer and its mask go too.
  void LayersMerge(int index1, int index2, bool removeUpper);

  // The layers stream (ielayerstream.cpp). code: -1 raw form compressed with
  // zlib, -2 raw form, else a file type saved through IELayersBitmapSaver.
  void SaveLayersToStream(TStream& stream, int code);
  // True when layers were read. A stream that is not a layers stream, or is
  // short or damaged, leaves the layers as they were and gives false.
  bool LoadLayersFromStream(TStream& stream);
  bool LoadLayersFromFile(const std::string& fileName);

  TColor Background = 0;  // black
  TResampleFilter ZoomFilter = rfNone;
  bool SelectableOnly = false;
  // Called when the view should repaint and refresh what derives from the image.
  TNotifyEvent OnUpdate;

  // Coordinate services of the view that shows the layers: identity here.
  virtual double GetZoomFactorX() const { return 1; }
  virtual double GetZoomFactorY() const { return 1; }
  virtual int XScr2Bmp(int x) const { return x; }
  virtual int YScr2Bmp(int y) const { return y; }
  virtual int XBmp2Scr(int x) const { return x; }
  virtual int YBmp2Scr(int y) const { return y; }

private:
  void Update();
  // Replaces the layers by loaded ones (layer 0 first) and makes the last current.
  void TakeLayers(std::vector<std::unique_ptr<TIELayer>> layers);
  std::vector<std::unique_ptr<TIELayer>> FLayers;
  int FCurrent = -1;
};

// Composes L1 (lower) and L2 (upper, through the mask layer M when given)
// into dest as ie24RGB with an alpha channel (dropped when all opaque).
// Layers shown at another size are resampled with filter. With crop the
// result starts at the top-left layer, else at the image origin.
void IEMergeLayers(TIELayer& L1, TIELayer& L2, TIELayer* M, TIEBitmap& dest, TResampleFilter filter,
                   TColor background, bool crop);

// True when the 25 bytes at the stream's position start a layers stream of a
// version above 0; the position is kept.
bool IEIsLayersStream(TStream& stream);
