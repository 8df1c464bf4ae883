// TIEImageProc: white balance and gain of the selection (or the image).
#include <algorithm>

#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iewhitebalance.h"

// Balances colour by measuring one average per channel, turning the averages into factors and
// applying these through channel tables; gain and offset are left to IEAdjustGainOffset.
// ProcessInFrame supplies the bitmap for each.
void TIEImageProc::WhiteBalance_GrayWorld() {
  ProcessInFrame(IEPixelFormats({ie24RGB}), "WhiteBalance_GrayWorld", [&](TIEBitmap& b, int, int, int, int) {
    double averages[3];
    IEGrayWorldAverages(b, averages);
    const double m = std::max({averages[0], averages[1], averages[2]});
    // A channel without any non-zero value is left as it is.
    double factors[3];
    // The strongest channel sets the level: averages of 100, 200 and 50 give factors 2, 1 and 4.
    for (int c = 0; c < 3; ++c) factors[c] = averages[c] > 0 ? m / averages[c] : 1;
    IEApplyChannelTables(b, factors, ProgressRecord());
  });
}

void TIEImageProc::WhiteBalance_AutoWhite() {
  ProcessInFrame(IEPixelFormats({ie24RGB}), "WhiteBalance_AutoWhite", [&](TIEBitmap& b, int, int, int, int) {
    double averages[3];
    IEAutoWhiteAverages(b, averages);
    // Each channel's average is brought to 255 on its own: 204 gives 1.25.
    const double factors[3] = {255 / averages[0], 255 / averages[1], 255 / averages[2]};
    IEApplyChannelTables(b, factors, ProgressRecord());
  });
}

void TIEImageProc::AdjustGainOffset() {
  ProcessInFrame(IEPixelFormats({ie24RGB, ieRGB48}), "AdjustGainOffset",
                 [&](TIEBitmap& b, int, int, int, int) { IEAdjustGainOffset(b, ProgressRecord()); });
}
