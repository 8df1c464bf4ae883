#pragma once
// Rendering of an image view's visible part, without any widget: the layers
// as the view's geometry places them, drawn into a 24-bit client-sized
// buffer. Only the client rectangle asked for is written; each layer's rows
// are read once per client row through the library's row renderers, so an
// image of any size and pixel format costs what the client area shows.
//
// Zoomed out with a display filter, a layer's visible part is resampled once
// into a cache kept in the layer's DrawCache, reused while the geometry and
// the image stay the same (Update drops it).
#include <cstdint>
#include <memory>

#include "display/viewgeometry.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedraw.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/ieresample.h"

struct TIEViewRenderOptions {
  TColor Background = 0;                // outside the image (red in the low byte)
  TResampleFilter ZoomFilter = rfNone;  // used below 100 %
  bool Checkerboard = true;             // transparent parts over a checkerboard
  // A layer whose filtered cache is not ready is drawn without the filter;
  // the caller renders again without this once the first picture is shown.
  bool DelayFilter = false;
};

// The checkerboard under transparent pixels: squares of this many client
// pixels, anchored at the image's top-left corner.
constexpr int IECheckerSize = 8;
constexpr TRGB IECheckerLight{255, 255, 255};
constexpr TRGB IECheckerDark{204, 204, 204};

// Draws the client rectangle clip (x2, y2 exclusive) of a view of layers into
// target, an ie24RGB bitmap of the client's size. The geometry's image size is
// layer 0's display size. Each visible layer shows at its position and display
// size with its opacity, alpha channel and blend operation, through the mask
// layer above it when there is one, clipped to the background when Cropped;
// every layer's ClientAreaBox becomes where it lies in the client area.
// False when DelayFilter left a layer unfiltered.
bool IERenderView(TIELayers& layers, const TIEViewGeometry& geometry, TIEBitmap& target, const TIERect& clip,
                  const TIEViewRenderOptions& options);

// Where a layer lies in the client area, whether or not it shows there.
TIERect IELayerClientBox(const TIELayer& layer, const TIEViewGeometry& geometry);

// Forgets every layer's display cache (the image changed).
void IEClearViewCaches(TIELayers& layers);
