// TIEImageProc: 3 x 3 convolution of the selection.
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/ieimageproc.h"

// Runs a 3 x 3 filter over the bounds that ProcessInFrame supplies, reporting progress through
// ProgressRecord.
void TIEImageProc::ApplyFilter(const TIEFilter3x3& filter) {
  ProcessInFrame(IEPixelFormats({ie24RGB}), "ApplyFilter", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEApplyFilter3x3(b, filter, x1, y1, x2, y2, ProgressRecord());
  });
}
