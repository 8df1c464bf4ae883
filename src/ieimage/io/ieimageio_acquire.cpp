// TIEImageIO: acquisition from scanners (SANE), page by page.
#include <algorithm>
#include <cstring>

#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"

// Scans pages and turns each into the working bitmap. Acquire opens the selected source and loops:
// the scanner fills a raw page, IEScannedPageToBitmap checks and converts it, and
// TakeAcquiredBitmap offers it to the OnAcquireBitmap handler before storing it with its size and
// resolution in Params. Pages share one working bitmap, so in a feeder scan each stored page
// replaces the one before it, and a handler that wants them all has to take them as they come.
// Aborting and ScannerParams.LastErrorCode carry the outcome between the steps.
bool IEScannedPageToBitmap(const TIEScannedPage& page, TIEBitmap& bitmap, bool nativePixelFormat) {
  const int w = page.Width, h = page.Height, d = page.Depth, c = page.Channels;
  if (w <= 0 || h <= 0 || (d != 1 && d != 8 && d != 16) || (c != 1 && c != 3) || (d == 1 && c != 1)) return false;
  const int64_t need = (static_cast<int64_t>(w) * c * d + 7) / 8;
  // The bits of a row are rounded up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2
  // bytes, 10 RGB pixels at 8 bits need 30. Rows may be padded beyond that, so the data is checked
  // against BytesPerLine, the step used to find each row below.
  if (page.BytesPerLine < need || static_cast<int64_t>(page.Data.size()) < page.BytesPerLine * h) return false;
  TIEPixelFormat format = ie1g;
  if (d == 8) format = c == 1 ? ie8g : ie24RGB;
  // 16-bit samples keep their depth only when native formats are wanted; otherwise the high byte
  // of each is kept, so 0xABCD becomes 0xAB.
  if (d == 16) format = c == 1 ? (nativePixelFormat ? ie16g : ie8g) : (nativePixelFormat ? ieRGB48 : ie24RGB);
  TIEBitmap result;
  if (!result.Allocate(w, h, format)) return false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = page.Data.data() + page.BytesPerLine * y;
    uint8_t* t = result.GetScanline(y);
    // 16-bit samples come in the machine's byte order.
    auto sample16 = [s](int64_t i) {
      uint16_t v;
      std::memcpy(&v, s + 2 * i, 2);
      return v;
    };
    switch (format) {
      case ie1g:  // SANE's set bit is black, ours white
        for (int64_t i = 0; i < need; ++i) t[i] = static_cast<uint8_t>(~s[i]);
        break;
      case ie8g:
        if (d == 8) std::memcpy(t, s, static_cast<size_t>(w));
        else
          for (int x = 0; x < w; ++x) t[x] = static_cast<uint8_t>(sample16(x) >> 8);
        break;
      case ie16g: std::memcpy(t, s, static_cast<size_t>(w) * 2); break;
      case ie24RGB:
        // The page holds red, green, blue and the bitmap row blue first, hence the index 2 - k:
        // red (k = 0) of pixel 1 moves from sample 3 to byte 5.
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k)
            t[3 * x + 2 - k] = d == 8 ? s[3 * x + k] : static_cast<uint8_t>(sample16(3 * x + k) >> 8);
        break;
      case ieRGB48: {
        TRGB48* p = reinterpret_cast<TRGB48*>(t);
        for (int x = 0; x < w; ++x) p[x] = {sample16(3 * x), sample16(3 * x + 1), sample16(3 * x + 2)};
        break;
      }
      default: break;
    }
  }
  // The caller's bitmap is touched only here, so a false return leaves it as it was.
  bitmap.Assign(&result);
  return true;
}

bool TIEImageIO::Acquire(int source) {
  // A call made while a scan is running, for instance from an event handler, reports success
  // without starting a second one.
  if (FAcquiring) return true;
  if (Reentered()) return false;
  Aborting = false;
  bool result = false;
  if (PrepareBitmap()) {
    if (source == 0) {
      ScannerParams.LastErrorCode = 0;
      ScannerParams.LastErrorText.clear();
      FAcquiring = true;
      TIEScanner scanner;
      TIEScannerParams& sp = ScannerParams;
      // Returning false tells the scanner to stop, so setting Aborting in the progress event ends
      // the scan within a page.
      auto progress = [this](int percent) {
        DoProgress(this, percent);
        return !Aborting;
      };
      if (scanner.Open(sp.SelectedSource, sp.Options)) {
        int pages = 0;
        for (;;) {
          TIEScannedPage page;
          if (!scanner.ScanPage(page, progress)) {
            // An empty feeder after the first page ends a feeder scan well.
            if (!(pages > 0 && scanner.NoMoreDocuments())) {
              sp.LastErrorCode = 1;
              sp.LastErrorText = scanner.LastError();
            }
            break;
          }
          TIEBitmap bitmap;
          if (!IEScannedPageToBitmap(page, bitmap, Params.ISNATIVEPIXELFORMAT)) {
            sp.LastErrorCode = 1;
            sp.LastErrorText = "the scanned page cannot be read";
            break;
          }
          ++pages;
          TakeAcquiredBitmap(bitmap, static_cast<int>(page.DpiX), static_cast<int>(page.DpiY));
          if (!sp.AcquireFeeder || Aborting) break;
        }
        // An error on a later page makes the whole scan fail, although the earlier pages have
        // already been handed over.
        result = pages > 0 && sp.LastErrorCode == 0 && !Aborting;
      } else {
        sp.LastErrorCode = 1;
        sp.LastErrorText = scanner.LastError();
      }
      FAcquiring = false;
      if (result) UpdateViewDPI();
    }
    Update();
  }
  if (!result) Aborting = true;  // a failed scan is a failure, not a silent no-op
  DoFinishWork();
  return result;
}

bool TIEImageIO::SelectAcquireSource(int source) {
  auto& hook = IEIODialogs().SelectScanner;
  if (source != 0 || !hook) return false;
  const std::string chosen = hook(*this);
  ScannerParams.SelectedSource = chosen;
  return !chosen.empty();
}

void TIEImageIO::DoAcquireBitmap(TIEBitmap& bitmap, bool& handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
}

bool TIEImageIO::TakeAcquiredBitmap(TIEBitmap& bitmap, int dpiX, int dpiY) {
  if (!PrepareBitmap()) return false;
  bool handled = false;
  DoAcquireBitmap(bitmap, handled);
  // A handler that took the page keeps it from the working bitmap and from Params; the scan loop
  // still counts it as a page.
  if (handled) return false;
  FWorkingBitmap->Assign(&bitmap);
  Params.WIDTH = bitmap.GetWidth();
  Params.HEIGHT = bitmap.GetHeight();
  // Bits per pixel are divided among the channels, 24 / 3 = 8 for RGB; the max keeps a bitmap
  // without channels from dividing by zero.
  Params.BITSPERSAMPLE = bitmap.GetBitCount() / std::max(1, bitmap.GetChannelCount());
  Params.SAMPLESPERPIXEL = bitmap.GetChannelCount();
  Params.SetDpiX(dpiX);
  Params.SetDpiY(dpiY);
  CheckDPI();
  if (AutoAdjustDPI) AdjustDPI();
  Update();
  return true;
}
