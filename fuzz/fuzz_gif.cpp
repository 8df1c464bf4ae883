// GIF files: any bytes either read or set the abort flag; a frame read fills
// a bitmap of the record's frame size, and its mask (if any) matches it. The
// same bytes as the target of a frame insertion are rewritten, or stay as they
// were when they are no GIF or the insertion fails. The first byte picks the
// frame, the pixel format and the inserted frame's depth.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const auto fresh = [&](TIOParamsVals& params) {
    params.GIF_LZWDECOMPRESS = GIFLZWDecompress;
    params.GIF_LZWCOMPRESS = GIFLZWCompress;
    params.GIF_IMAGEINDEX = data[0] & 3;
    params.ISNATIVEPIXELFORMAT = data[0] & 4;
  };
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;

  // The parameters first: frames the fuzzer would spend its time allocating are left out.
  TIOParamsVals params;
  fresh(params);
  TMemoryStream stream(bytes);
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  int32_t frames = 0;
  ReadGIFStream(stream, bitmap, frames, params, progress, true, mask, true);
  if (mask || !bitmap.IsEmpty() || stream.Position() > stream.Size()) std::abort();
  if (!aborting && int64_t{params.WIDTH} * params.HEIGHT <= (1 << 20)) {
    TIOParamsVals full;
    fresh(full);
    stream.Position(0);
    ReadGIFStream(stream, bitmap, frames, full, progress, false, mask, false);
    if (!aborting && !bitmap.IsEmpty() &&
        (bitmap.GetWidth() != full.WIDTH || bitmap.GetHeight() != full.HEIGHT))
      std::abort();
    if (mask && (mask->GetWidth() != bitmap.GetWidth() || mask->GetHeight() != bitmap.GetHeight())) std::abort();
  }

  aborting = false;
  TIOParamsVals insert;
  fresh(insert);
  insert.BITSPERSAMPLE = 1 + (data[0] >> 5);
  TIEBitmap frame(3, 2, ie24RGB);
  frame.Fill(0x336699);
  TMemoryStream target(bytes);
  InsertGIFFrameStream(target, frame, insert, progress);
  const bool gif = bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
  if ((aborting || !gif) && target.Bytes() != bytes) std::abort();
  return 0;
}
