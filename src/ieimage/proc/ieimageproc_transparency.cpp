// TIEImageProc: transparent colours, red eyes and the colour fill of a region.
#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iemask.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieimageproc_worker.h"
#include "ieimage/proc/iemagicwand.h"

namespace {
// Changes alpha or colour of pixels picked by their colour. SetTransparentColors and RemoveRedEyes
// pass their row loops to ProcessInFrame, while CastColor calls BeginImageProcessing and
// EndImageProcessing itself because it must first move its point into the selection copy. The
// loops run over a clipped TIEWorkerRect and report each finished row. NearestByte expects values
// from 0 to 255 and, in the default rounding mode, takes ties to the even number: 2.5 gives 2.
uint8_t NearestByte(double v) { return static_cast<uint8_t>(std::nearbyint(v)); }
}  // namespace

void TIEImageProc::SetTransparentColors(TRGB minColor, TRGB maxColor, int alpha) {
  ProcessInFrame(IEPixelFormats({ie1g, ie24RGB}), "SetTransparentColors",
                 [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
                   const TIEWorkerRect rect(b, x1, y1, x2, y2, OnProgress, this);
                   TIEBitmap& alphaChannel = *b.GetAlphaChannel();
                   const bool oneBit = b.GetPixelFormat() == ie1g;
                   // For 1-bit images minColor.r alone decides: non-zero picks the set bits, zero
                   // the clear ones, and maxColor is not used.
                   const bool whiteBit = minColor.r != 0;
                   auto inRange = [&](const TRGB& p) {
                     return p.r >= minColor.r && p.r <= maxColor.r && p.g >= minColor.g && p.g <= maxColor.g &&
                            p.b >= minColor.b && p.b <= maxColor.b;
                   };
                   for (int y = rect.y1; y < rect.y2; ++y) {
                     const uint8_t* row = b.GetScanline(y);
                     uint8_t* a = alphaChannel.GetScanline(y);
                     for (int x = rect.x1; x < rect.x2; ++x) {
                       const bool hit = oneBit ? IEGetBitAt(row, x) == whiteBit
                                               : inRange(reinterpret_cast<const TRGB*>(row)[x]);
                       if (hit) a[x] = static_cast<uint8_t>(alpha);
                     }
                     rect.RowDone(y);
                   }
                   // The rows were written directly, so the full flag has to be worked out again.
                   alphaChannel.ComputeFull();
                 });
}

void TIEImageProc::RemoveRedEyes() {
  ProcessInFrame(IEPixelFormats({ie24RGB}), "RemoveRedEyes", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    const TIEWorkerRect rect(b, x1, y1, x2, y2, OnProgress, this);
    for (int y = rect.y1; y < rect.y2; ++y) {
      TRGB* p = reinterpret_cast<TRGB*>(b.GetScanline(y)) + rect.x1;
      for (int x = rect.x1; x < rect.x2; ++x, ++p) {
        // Both divisors are guarded: a sum of 0 counts as 1, and with green below 2 blue is used
        // undivided.
        const double s = p->g + p->b == 0 ? 1 : p->g + p->b;
        const double t = p->g >= 2 ? static_cast<double>(p->b) / p->g : p->b;
        const double k = std::clamp(std::sqrt(t), 0.5, 1.5);
        const double g = p->r / s * k;
        // Grey gives 0.5 and is skipped; (200, 50, 50) gives 200 / 100 x 1 = 2 and is corrected.
        if (g <= 0.7) continue;
        // At the threshold m is 1, so the correction starts from no change and the factors stay
        // within 0 to 1. For (200, 50, 50) m is 0.025 and o 0.000625, giving (0, 38, 25).
        const double m = std::max(1.775 - (0.75 * g + 0.25), 0.0);
        const double o = m * m;
        p->r = NearestByte(p->r * o);
        p->b = NearestByte(p->b * (1 - (1 - o) / 2));
        p->g = NearestByte(p->g * (1 - (1 - o) / 4));
      }
      rect.RowDone(y);
    }
  });
}

void TIEImageProc::CastColor(int x, int y, TRGB color, int tolerance) {
  int x1, y1, x2, y2;
  TIEBitmap* b;
  TIEMask* selection;
  if (!BeginImageProcessing(IEPixelFormats({ie24RGB}), x1, y1, x2, y2, "CastColor", b, selection)) return;
  // (x, y) is a point of the image; a selection copy starts at the selection's corner.
  if (selection) {
    x -= selection->GetX1();
    y -= selection->GetY1();
  }
  TIEMask mask;
  if (mask.Allocate(b->GetWidth(), b->GetHeight(), 8)) {
    // The region is complete before any pixel is recoloured, so matching sees only the original
    // colours.
    IEMagicWandMask(*b, x, y, 255, mask, tolerance, false);
    if (!mask.IsEmpty()) {
      // The mask's bounds are inclusive and the rectangle's are not: a last column of 9 becomes
      // 10.
      const TIEWorkerRect rect(*b, mask.GetX1(), mask.GetY1(), mask.GetX2() + 1, mask.GetY2() + 1, OnProgress, this);
      for (int row = rect.y1; row < rect.y2; ++row) {
        TRGB* p = reinterpret_cast<TRGB*>(b->GetScanline(row));
        const uint8_t* m = mask.GetScanline(row);
        for (int col = rect.x1; col < rect.x2; ++col)
          if (m[col]) p[col] = color;
        rect.RowDone(row);
      }
    }
  }
  // Closes BeginImageProcessing even when no pixel matched or the mask could not be allocated.
  EndImageProcessing(b, selection);
  DoFinishWork();
}
