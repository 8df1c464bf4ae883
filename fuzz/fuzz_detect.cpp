// Content detection over any bytes, from a start position the first byte
// chooses: it answers a registered type or 0, and leaves the position where
// it was; the single tests keep the position too. Then the load by content
// that the answer leads to: it loads or fails, raising at most the stream's
// and the library's own errors.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ieimage/core/iestreams.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEMemStream stream(data, static_cast<int64_t>(size));
  const int64_t start = size > 0 ? data[0] % (size + 1) : 0;
  stream.Position(start);
  const int32_t type = IEDetectStreamFormat(stream);
  if (stream.Position() != start) std::abort();
  if (type != 0 && type != 15 && !IEFindFileFormatInfo(type)) std::abort();
  for (bool (*test)(TStream&) : {IEIsAVIStream, IEIsIEVStream, IEIsALLStream, IsEMFStream, IsWMFStream}) {
    test(stream);
    if (stream.Position() != start) std::abort();
  }
  std::string magic;
  int32_t length;
  IEReadStreamHeader(stream, magic, length);

  stream.Position(start);
  TIEImageIO io;
  try {
    io.LoadFromStream(stream);
  } catch (const Exception&) {
  }
  return 0;
}
