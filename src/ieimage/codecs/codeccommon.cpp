#include "ieimage/codecs/codeccommon.h"

#include <algorithm>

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

std::string IECodecCutNote(bool fileEnded, int64_t first, int64_t count, int64_t rows) {
  const std::string cause =
      fileEnded ? "the file ends before its picture does; " : "the picture's data break off before its end; ";
  if (first <= 0) return cause + "the picture is kept as far as it was read, the rest is blank";
  if (count <= 0) return cause + "no row was read, the picture is blank";
  return cause + "rows " + std::to_string(first) + " to " + std::to_string(first + count - 1) + " of " +
         std::to_string(rows) + " were read, the rest is blank";
}

std::string IECodecCutRowsNote(bool fileEnded, int64_t count, int64_t rows, bool topDown) {
  return IECodecCutNote(fileEnded, topDown || count <= 0 ? 1 : rows - count + 1, count, rows);
}

std::string IECodecRowsReadNote(const std::vector<TIECodecRowRead>& rows, bool topDown) {
  const auto first = std::find_if(rows.begin(), rows.end(), [](TIECodecRowRead r) { return r != rrWhole; });
  if (first == rows.end()) return {};
  const auto count = static_cast<int64_t>(rows.size());
  const auto more = [](TIECodecRowRead r) { return r != rrNone; };
  if (std::find_if(first + 1, rows.end(), more) != rows.end()) return IECodecCutNote(true, 0, 0, count);
  return IECodecCutRowsNote(true, first - rows.begin(), count, topDown);
}
