// GIF LZW decoder over arbitrary frame data. The first three bytes give the
// frame size (1..256 each way) and the interlace flag; the rest is the data
// from the minimum-code-size byte on. Whatever was decoded must survive an
// encode and decode unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/codecs/gif/giflzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t width = 1 + data[0];
  const int32_t height = 1 + data[1];
  const bool interlaced = data[2] & 1;

  TMemoryStream stream(std::vector<uint8_t>(data + 3, data + size));
  // Exactly width x height bytes, so that any write past the frame is caught.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  GIFLZWDecompress(stream, height, width, interlaced, pixels.data());
  if (stream.Position() < 0 || stream.Position() > stream.Size()) std::abort();

  TMemoryStream encoded;
  GIFLZWCompress(encoded, height, width, interlaced, pixels.data(), 8);
  encoded.Position(0);
  std::vector<uint8_t> again(pixels.size(), 0x5A);
  GIFLZWDecompress(encoded, height, width, interlaced, again.data());
  if (again != pixels || encoded.Position() != encoded.Size()) std::abort();
  return 0;
}
