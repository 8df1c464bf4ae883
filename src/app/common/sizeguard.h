#pragma once
// The size guard of the command line's options and the batch's transform
// chain: before an operation makes a picture of a size a person or a setting
// asked for, it is weighed against the memory this process can still use
// (ieimage/bitmap/iesizeguard.h), and one that does not fit is refused with
// EImageTooLarge before anything is allocated. New canvases (crop, canvas,
// overlays) are weighed by NewPicture (imagecompose.h).
//
//   RequireResampleFits(image, 32000, 0, rfLanczos3);  // before proc.Resample(32000, 0, ...)
//   RequireRotateFits(image, 330);                     // before proc.Rotate(330, ...)
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/proc/ieresample.h"

class TIEBitmap;

// What resampling image to newWidth x newHeight (as TIEImageProc::Resample
// takes them) makes beside it: the result in the resampler's format and its
// alpha channel. Nothing is weighed when the size stays.
void RequireResampleFits(const TIEBitmap& image, int newWidth, int newHeight, TResampleFilter filter);

// What turning image by angle degrees makes beside it: the canvas that holds
// the turned image, twice over for an angle that is no whole quarter turn
// (the shears' intermediate), with the alpha channel alike.
void RequireRotateFits(const TIEBitmap& image, double angle);
