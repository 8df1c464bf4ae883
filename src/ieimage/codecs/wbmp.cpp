// WBMP reader and writer.
#include "ieimage/codecs/wbmp.h"

#include <algorithm>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"

// Seven value bits per byte, highest group first; a set top bit means another byte follows, so
// 0x81 0x00 gives 1 * 128 + 0 = 128. Returns -1 when the stream ends early or the fourth byte
// still asks for more, which caps a value at 268435455.
int64_t ReadWBMPInt(TStream& stream) {
  int64_t value = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1) return -1;
    value = value * 128 + (b & 127);
    if (!(b & 128)) return value;
  }
  return -1;
}

// Built from the last byte backwards: only the lowest group goes without the continuation bit, and
// higher groups are inserted in front. 300 becomes 0x82 0x2C, and 0 still yields one byte.
std::vector<uint8_t> IEWBMPIntBytes(uint32_t value) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(value & 127)};
  for (value >>= 7; value; value >>= 7) bytes.insert(bytes.begin(), static_cast<uint8_t>(128 | (value & 127)));
  return bytes;
}

void ReadWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                    TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  const int64_t type = ReadWBMPInt(stream), fixedHeader = ReadWBMPInt(stream);
  const int64_t width = ReadWBMPInt(stream), height = ReadWBMPInt(stream);
  // A failed read arrives here as -1, which each of these tests rejects.
  if (type != 0 || fixedHeader != 0 || width <= 0 || height <= 0) {
    progress.Abort();
    return;
  }
  params.BITSPERSAMPLE = 1;
  params.SAMPLESPERPIXEL = 1;
  // Four groups of seven bits fit in 28 bits, so the narrowing loses nothing.
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(width);
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(height);
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.FreeColorMap();
  if (parametersOnly) return;

  const int64_t rowBytes = (width + 7) / 8;
  // The remaining byte count is tested first, so a refused size never reaches Allocate.
  if (!IEWBMPDataCanFill(width, height, stream.Size() - stream.Position()) ||
      !bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), ie1g)) {
    progress.Abort();
    return;
  }
  bitmap.Fill(0);
  TIEBufferedReadStream in(stream, false, 65536);
  for (int y = 0; y < height; ++y) {
    if (in.Read(bitmap.GetScanline(y), rowBytes) < rowBytes) {  // the rest stays black
      params.LOAD_DAMAGE = IECodecCutRowsNote(true, y, height, true);
      break;
    }
    report.Report(static_cast<int>(y * 100 / height));
  }
  // The buffered reader may have fetched past the last row, so the stream is set back to where the
  // reader's own use ended.
  stream.Position(in.Position());
}

void WriteWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  (void)params;
  TIECodecProgress report(progress);
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width < 1 || height < 1 || width > IEWBMPMaxInt || height > IEWBMPMaxInt) {
    progress.Abort();
    return;
  }
  // Another format is written from a one-bit copy; the caller's bitmap stays.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = &bitmap;
  if (bitmap.GetPixelFormat() != ie1g) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&bitmap);
    copy->SetPixelFormat(ie1g);
    source = copy.get();
  }
  // The two zeros are the type and fixed header that ReadWBMPStream insists on.
  std::vector<uint8_t> header{0, 0};
  for (const int v : {width, height}) {
    const std::vector<uint8_t> bytes = IEWBMPIntBytes(static_cast<uint32_t>(v));
    header.insert(header.end(), bytes.begin(), bytes.end());
  }
  bool failed = false;
  IEStreamWriteChecked(stream, failed, header.data(), static_cast<int64_t>(header.size()));
  const int64_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (int y = 0; y < height && !failed; ++y) {
    // Masking happens in a copy because source may be the caller's own bitmap.
    std::copy_n(source->GetScanline(y), rowBytes, row.begin());
    // For width 10 the shift by 2 gives 0x3FC0, whose low byte 0xC0 keeps the two used pixels. A
    // multiple of 8 must skip this, since a zero shift would leave mask 0x00 and wipe eight real
    // pixels.
    if (width % 8) row.back() &= static_cast<uint8_t>(0xFF00 >> (width % 8));  // padding bits clear
    IEStreamWriteChecked(stream, failed, row.data(), rowBytes);
    report.Report(static_cast<int>(int64_t{y} * 100 / height));
  }
  if (failed) progress.Abort();
}
