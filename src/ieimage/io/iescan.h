#pragma once
// What the I/O object scans with (the SANE layer of platform/scanner.h), and
// a scanned page as a bitmap.
#include <string>

#include "platform/scanner.h"

class TIEBitmap;

struct TIEScannerParams {
  // The SANE device; empty: the first one found.
  std::string SelectedSource;
  // Set in order before every scan.
  TIEScannerOptions Options;
  // Scan every page of the feeder (until it is empty), each through
  // TakeAcquiredBitmap; otherwise one page.
  bool AcquireFeeder = false;
  // Outcome of the last scan: 0 and empty when it succeeded.
  int LastErrorCode = 0;
  std::string LastErrorText;
};

// The page's pixels into bitmap: 1 bit as ie1g, 8-bit gray as ie8g, 8-bit
// colour as ie24RGB; 16 bits as ie16g or ieRGB48 with nativePixelFormat,
// else reduced to ie8g or ie24RGB by the high bytes. False, with the bitmap
// untouched, for a page whose sizes do not fit its data.
bool IEScannedPageToBitmap(const TIEScannedPage& page, TIEBitmap& bitmap, bool nativePixelFormat);
