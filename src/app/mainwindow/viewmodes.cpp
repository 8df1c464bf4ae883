/*
 * Steps from a whole percent: 66.5 with step 10 gives 76 or 56.
 */
#include "app/mainwindow/viewmodes.h"

#include <cmath>

double SteppedZoom(double zoom, int step, bool zoomIn) {
  const double rounded = std::nearbyint(zoom);
  return zoomIn ? rounded + step : rounded - step;
}
