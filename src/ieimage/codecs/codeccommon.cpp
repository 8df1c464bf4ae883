#include "ieimage/codecs/codeccommon.h"

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/ieresample.h"

void IECodecWrite(TStream& stream, TIEProgressRecord& progress, const void* block, int64_t length) {
  bool failed = false;
  IEStreamWriteChecked(stream, failed, block, length);
  if (failed) progress.Abort();
}

TIEBitmap& IECodecBitmapAs(TIEBitmap& bitmap, TIEPixelFormat format, std::unique_ptr<TIEBitmap>& copy) {
  if (bitmap.GetPixelFormat() == format) return bitmap;
  if (format == ie1g) {
    TRGB colour0, colour1;
    if (!(copy = IEConvertTwoColorsTo1Bit(bitmap, colour0, colour1))) {
      copy = std::make_unique<TIEBitmap>();
      copy->Assign(&bitmap);
      copy->SetPixelFormat(ie1g);
    }
  } else {
    copy = std::make_unique<TIEBitmap>();
    IECopyAs24RGB(bitmap, *copy);
  }
  return *copy;
}
