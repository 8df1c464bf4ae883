#pragma once
// The arithmetic of the view commands.

// Zoom in or out: the current zoom rounded to a whole percent (halves to
// even), plus or minus the step of the Options ("Zoom value").
double SteppedZoom(double zoom, int step, bool zoomIn);
