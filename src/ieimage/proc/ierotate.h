#pragma once
// Rotation by any angle about the centre, counter-clockwise for positive
// angles (rows counted from the top). The canvas grows to hold the turned
// image and the uncovered corners take a background. Whole turns of 90
// degrees move pixels exactly on every path.
#include <cstdint>
#include <memory>

#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieprogress.h"
#include "platform/object.h"

class TIEBitmap;

// Three shears, ie24RGB, in place: the angle in thousandths of a degree,
// quarter turns first so that the shears stay within 45 degrees, blending in
// 1/4096 when antiAlias is set. background: blue in the lowest byte, red in
// bits 16-23. An ie1g bitmap goes to IERotate1Bit (background bit set when
// red, green and blue are all non-zero); other formats are left alone.
void IERotateFast(TIEBitmap& bitmap, bool antiAlias, TObject* sender, const TIEProgressEvent& progress,
                  uint32_t background, double angle);
// The same on one byte per pixel (ie8g, ie8p); other formats are left alone.
void IERotateFast8(TIEBitmap& bitmap, bool antiAlias, uint8_t background, TObject* sender,
                   const TIEProgressEvent& progress, double angle);
// Inverse mapping with mode 1 bilinear or 2 bicubic sampling of an ie24RGB
// bitmap behind a 3-pixel border of background.
void IERotateSmooth24(TIEBitmap& bitmap, TColor background, int mode, TObject* sender,
                      const TIEProgressEvent& progress, double angle);
// The same on one byte per pixel (ie8g, ie8p), without progress.
void IERotateSmooth8(TIEBitmap& bitmap, uint8_t background, int mode, double angle);
// Nearest neighbour, every pixel format, in place. background as
// TIEBitmap::Fill takes it (a bit for ie1g: set when not 0).
void IERotateNearest(TIEBitmap& bitmap, double background, TObject* sender, const TIEProgressEvent& progress,
                     double angle);
// Nearest-neighbour rotation of source into target (allocated here in the
// source's format, the palette copied).
void IERotateInto(TIEBitmap& source, TIEBitmap& target, double background, TObject* sender,
                  const TIEProgressEvent& progress, double angle);
// source turned by turns quarter turns counter-clockwise (any count; 0 a
// copy) into target, allocated here in the source's format with its palette:
// every pixel format, in tiles on the workers.
void IETurnRightAngles(TIEBitmap& source, TIEBitmap& target, int turns, TObject* sender,
                       const TIEProgressEvent& progress);
// A bitmap's rows turned by quarter turns counter-clockwise, made on request
// without a turned copy: any band of them, on several threads at once.
// Pixels of whole bytes only; the bitmap stays as it is while this lives.
class TIETurnedRows {
public:
  TIETurnedRows(TIEBitmap& source, int turns);
  // The same of pixels held elsewhere (such as a mapped file): height rows
  // of width pixels of bits each, stride bytes apart from pixels.
  TIETurnedRows(const uint8_t* pixels, int64_t stride, int width, int height, int bits, int turns);
  ~TIETurnedRows();
  TIETurnedRows(const TIETurnedRows&) = delete;
  TIETurnedRows& operator=(const TIETurnedRows&) = delete;
  // Rows first..first + count - 1, each written at out + (row - first) *
  // outStride (the turned width of pixels); swapRB (24-bit pixels): blue,
  // green, red written as red, green, blue. False, with nothing written, for
  // other pixels, no turn, or rows outside.
  bool Get(int first, int count, uint8_t* out, int64_t outStride, bool swapRB = false) const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
// ie1g in place, uncovered pixels set to backgroundBit.
void IERotate1Bit(TIEBitmap& bitmap, bool backgroundBit, const TIEProgressRecord& progress, double angle);
// ie8g or ie8p in place, no progress; other formats are left alone.
void IERotate8(TIEBitmap& bitmap, uint8_t background, double angle);
