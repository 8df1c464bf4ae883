/*
 * Carries pictures between the plain bitmap and the image container as 24-bit pixels. Two
 * functions convert and copy row by row, taking width times 3 bytes so that row padding does not
 * matter; the third gives the pixel memory itself away where the format permits.
 */
#include "readers/bitmap24.h"

#include <cstring>

#include "ieimage/bitmap/iebitmap.h"

void IEVclSetPixelFormat24(TBitmap& bitmap) {
  if (bitmap.PixelFormat() == pf24bit) return;
  if (bitmap.Empty()) {
    bitmap.SetPixelFormat(pf24bit);
    return;
  }
  TIEBitmap converted;
  converted.Assign(bitmap);
  if (!converted.SetPixelFormat(ie24RGB)) throw EOutOfMemory("Out of memory");
  TBitmap result(bitmap.Width(), bitmap.Height(), pf24bit);
  const size_t rowBytes = static_cast<size_t>(result.Width()) * 3;
  for (int y = 0; y < result.Height(); ++y) std::memcpy(result.Scanline(y), converted.GetScanline(y), rowBytes);
  bitmap = std::move(result);
}

TBitmap IEBitmapToVcl24(TIEBitmap& image) {
  TIEBitmap rgb;
  TIEBitmap* source = &image;
  // An image already at 24 bits is read directly; any other is converted in a copy, so the
  // caller's image keeps its format.
  if (image.GetPixelFormat() != ie24RGB) {
    rgb.Assign(&image);
    if (!rgb.SetPixelFormat(ie24RGB)) throw EOutOfMemory("Out of memory");
    source = &rgb;
  }
  TBitmap plain(source->GetWidth(), source->GetHeight(), pf24bit);
  const size_t rowBytes = static_cast<size_t>(plain.Width()) * 3;
  for (int y = 0; y < plain.Height(); ++y) std::memcpy(plain.Scanline(y), source->GetScanline(y), rowBytes);
  return plain;
}

bool IEMoveVclBitmapTo24(TBitmap& source, TIEBitmap& target) {
  // Read first, because ReleaseBits gives the pixels away before target has the size.
  const int width = source.Width(), height = source.Height();
  if (source.Empty()) {
    target.FreeImage(true);
    return false;
  }
  source.NarrowTo24bit();
  if (source.PixelFormat() == pf24bit) {
    target.TakeMemory(source.ReleaseBits(), width, height, ie24RGB);
    return !target.IsEmpty();
  }
  target.Assign(source);
  source = TBitmap();
  return !target.IsEmpty() && target.ConvertPixelFormat(ie24RGB);
}
