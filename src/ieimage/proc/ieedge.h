#pragma once
// Edge detection: infinite symmetric exponential smoothing, the sign of the
// band-limited Laplacian, zero crossings weighed by an adaptive gradient,
// thresholds from the gradient histogram, and chain tracing with hysteresis
// and thinning. The result is black edges on white.
#include "ieimage/io/ieprogress.h"

class TIEBitmap;

// source: ie24RGB. destination (may be source) becomes ie1g of the source's
// size. smoothing in (0, 1); ratio: share of pixels below the high
// threshold; thinning 0 keeps every traced pixel. Progress after each of six
// steps (16, 33, 50, 66, 83, 100).
void IEEdgeDetect(TIEBitmap& source, TIEBitmap& destination, int windowSize, const TIEProgressRecord& progress,
                  bool hysteresis, int thinning, double smoothing, double ratio);
