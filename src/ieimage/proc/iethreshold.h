#pragma once
// Black and white by a gray threshold: fixed, automatic (the gray level of the
// image's mean colour) or by maximum entropy; the gray histogram and the mean
// colour of a bitmap of any format.
#include <cstdint>

#include "ieimage/io/ieprogress.h"

class TIEBitmap;

constexpr int ieThresholdAuto = -1;
constexpr int ieThresholdMaxEntropy = -2;

// Makes dest an ie1g image of the source's size: a pixel is white when its gray
// level is at least the threshold (0..255 as given, -1 automatic, -2 maximum
// entropy). An ie1g source is copied as it stands. The progress callback, when
// set, gets trunc((row + 1) 100 / (height + 0.5)) after every row.
void IEThresholdTo1Bit(TIEBitmap& source, TIEBitmap& dest, int threshold,
                       const TIEProgressRecord& progress = TIEProgressRecord{});
// 256 counters (zeroed first) of the gray level of every pixel.
void IEGrayHistogram(TIEBitmap& bitmap, uint32_t histogram[256]);
// The threshold that maximises the sum of the two classes' entropies (Kapur,
// Sahoo and Wong) over t = 1..255 with both classes non-empty; -2 when no t
// splits the image (a single gray level).
int IEMaxEntropyThreshold(const uint32_t histogram[256]);
// Mean red, green and blue levels (0..255): per row the sum over the width
// (integer division), then over the height. 128 each for an empty bitmap.
void IEGetAverageValues(TIEBitmap& bitmap, int& red, int& green, int& blue);
