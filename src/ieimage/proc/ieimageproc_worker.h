#pragma once
// What every processing worker shares: the rectangle it processes and the
// progress it reports after each row.
#include <algorithm>

#include "ieimage/bitmap/iebasebitmap.h"
#include "platform/object.h"

// A worker's rectangle (x2, y2 exclusive) clipped to the bitmap, and its
// standard progress: trunc((row - y1 + 1) x 100 / (rows - 0.5)) after each row,
// which can pass 100 near the end (the finish report then gives exactly 100).
class TIEWorkerRect {
public:
  TIEWorkerRect(const TIEBaseBitmap& bitmap, int x1_, int y1_, int x2_, int y2_, const TIEProgressEvent& progress,
                TObject* sender)
      : x1(std::max(x1_, 0)),
        y1(std::max(y1_, 0)),
        x2(std::min(x2_, bitmap.GetWidth())),
        y2(std::min(y2_, bitmap.GetHeight())),
        FProgress(progress),
        FSender(sender) {}

  bool Empty() const { return x2 <= x1 || y2 <= y1; }
  int Width() const { return x2 - x1; }
  int Rows() const { return y2 - y1; }
  // Call after row y is done.
  void RowDone(int y) const {
    if (FProgress) FProgress(FSender, static_cast<int>((y - y1 + 1) * 100.0 / (Rows() - 0.5)));
  }

  const int x1, y1, x2, y2;

private:
  TIEProgressEvent FProgress;
  TObject* FSender;
};
