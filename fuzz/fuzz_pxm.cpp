// PBM, PGM and PPM files: the content test keeps the stream position; any
// bytes either read or set the abort flag; an image read has the record's
// size; a pixmap taken as it is turns from its own bytes. The first byte
// picks the native pixel formats and the turn.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/io/ioparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  IsPXMStream(stream);
  if (stream.Position() != 0) std::abort();
  // A pixmap taken as it is holds all its pixels after the offset, and the
  // turn of those pixels writes a file.
  {
    TIOParamsVals header;
    int64_t offset = 0;
    const bool raw = ReadPXMRawRGB(stream, header, offset);
    if (stream.Position() != 0) std::abort();
    if (raw) {
      const int64_t bytes = 3 * int64_t{header.WIDTH} * header.HEIGHT;
      if (offset < 0 || offset + bytes > stream.Size()) std::abort();
      if (bytes <= (3 << 20)) {
        TMemoryStream out;
        WritePXMTurnedRGB(out, stream.Memory() + offset, header.WIDTH, header.HEIGHT, header, data[0] & 3, progress);
      }
    }
  }

  // The parameters first: images the fuzzer would spend its time allocating are left out.
  TIOParamsVals params;
  TIEBitmap bitmap;
  ReadPXMStream(stream, bitmap, params, true, progress);
  if (!bitmap.IsEmpty()) std::abort();
  if (aborting || int64_t{params.WIDTH} * params.HEIGHT > (1 << 20)) return 0;
  stream.Position(0);
  params.ISNATIVEPIXELFORMAT = data[0] & 1;
  ReadPXMStream(stream, bitmap, params, false, progress);
  if (!aborting && (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT)) std::abort();
  return 0;
}
