/*
 * Prepares a bitmap for a page and codes it in memory as CCITT fax or JPEG data. IEPageBitmap goes
 * first, because it settles the pixel format and turns an empty bitmap away. The pointer it
 * returns may lead to the caller's copy, so copy must outlive the coding. The two coders then
 * return the whole coded stream as bytes.
 */
#include "ieimage/codecs/pagedata.h"

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/ccittfax.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/io/ioparams.h"

TIEBitmap* IEPageBitmap(TIEBitmap& bitmap, TIEBitmap& copy, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEBitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != ie1g && bitmap.GetPixelFormat() != ie24RGB) {
    copy.Assign(&bitmap);
    copy.SetPixelFormat(ie24RGB);
    source = &copy;
  }
  const bool bilevel = source->GetPixelFormat() == ie1g;
  params.BITSPERSAMPLE = bilevel ? 1 : 8;
  params.SAMPLESPERPIXEL = bilevel ? 1 : 3;
  if (source->GetWidth() < 1 || source->GetHeight() < 1) {
    progress.Abort();
    return nullptr;
  }
  return source;
}

std::vector<uint8_t> IEEncodeFaxPage(TIEBitmap& bitmap, bool group4, TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  TMemoryStream coded;
  bool localAbort = false;
  bool& abortFlag = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  // These three live across the rows: each call works on from what the last one left, so the codes
  // of a row need not begin on a byte boundary.
  std::vector<uint8_t> refRow;
  int carriedBits = 0;
  uint8_t carriedByte = 0;
  auto code = [&](const uint8_t* row) {
    if (group4) EncodeFaxG4Row(row, width, coded, 1, abortFlag, refRow, carriedBits, carriedByte);
    else EncodeFaxG3Row2D(row, width, coded, 1, abortFlag, refRow, carriedBits, carriedByte);
  };
  for (int y = 0; y < height; ++y) {
    code(bitmap.GetScanline(y));
    report.Report(static_cast<int>(int64_t{y} * 100 / height));
  }
  code(nullptr);
  return coded.TakeBytes();
}

std::vector<uint8_t> IEEncodeJPEGPage(TIEBitmap& bitmap, TIOParamsVals& params, bool allowGray,
                                      TIEProgressRecord& progress) {
  const uint8_t asked = params.JPEG_COLORSPACE;
  const bool plain = asked == 0 || asked == 2 || (asked == 1 && allowGray);
  if (!plain) params.JPEG_COLORSPACE = 2;
  TMemoryStream jpeg;
  try {
    WriteJPEGStream(jpeg, bitmap, params, progress);
  } catch (...) {
    // The record is the caller's, so its colour space is put back on both ways out, by exception
    // or by return.
    params.JPEG_COLORSPACE = asked;
    throw;
  }
  params.JPEG_COLORSPACE = asked;
  return jpeg.TakeBytes();
}
