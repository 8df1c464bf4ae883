#pragma once
// Channel remapping for white balance, gain and offset, and the matching of
// one image's channel histograms to another's (used by the RAW reader to
// follow the colours of a file's embedded preview).
#include <cstdint>

#include "ieimage/io/ieprogress.h"

class TIEBitmap;

// Blue, green and red of an ie24RGB bitmap through t[v] = min(trunc(v factor),
// 255), factors in that order; progress trunc(y 100 / height) after row y.
void IEApplyChannelTables(TIEBitmap& bitmap, const double factors[3],
                          const TIEProgressRecord& progress = TIEProgressRecord{});
// The mean of the non-zero values of each channel (blue, green, red) of an
// ie24RGB bitmap; 0 for a channel without any.
void IEGrayWorldAverages(TIEBitmap& bitmap, double averages[3]);
// The mean of each channel over the bright, unsaturated pixels whose hue is
// not in the skin, green or cyan bands; 255 when there are none.
void IEAutoWhiteAverages(TIEBitmap& bitmap, double averages[3]);
// Each channel of an ie24RGB or ieRGB48 bitmap stretched from its own
// minimum..maximum to the full range; a channel of a single value is kept.
void IEAdjustGainOffset(TIEBitmap& bitmap, const TIEProgressRecord& progress = TIEProgressRecord{});

// Maps each channel of target (ie24RGB, or ieRGB48 by the high byte) so that
// its distribution follows the ie24RGB reference's; nothing for another
// reference format or an empty bitmap.
void IEEqualizeChannels(TIEBitmap& reference, TIEBitmap& target);
// One channel (0 blue, 1 green, 2 red) of target: equalised, then matched to
// the reference histogram of n pixels.
void IEMatchChannelHistogram(TIEBitmap& target, int channel, const uint32_t histogram[256], int64_t n);
