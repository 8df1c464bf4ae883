// Stream scanners of the JPEG codec: where a JPEG starts and how long it is.
#include <cstring>

#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegbytes.h"

int64_t FindJPEGStart(TStream& stream, bool scan) {
  const int64_t start = stream.Position();
  uint8_t head[152];
  const int64_t wanted = scan ? sizeof head : 3;
  int64_t got = 0;
  try {
    got = stream.Read(head, wanted);
  } catch (const Exception&) {
    got = 0;
  }
  stream.Position(start);
  // A JNG holds its JPEG stream in chunks (of 64 KB, often several): it is
  // no JPEG file behind a header, and its own reader joins the pieces.
  static const uint8_t kJNG[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (scan && got >= 8 && std::memcmp(head, kJNG, 8) == 0) return -1;
  for (int64_t i = 0; i + 3 <= got; ++i) {
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return scan ? start + i : 0;
  }
  return -1;
}

int64_t IEGetJPEGLength(TStream& stream) {
  const int64_t start = stream.Position();
  int64_t end = -1;
  {
    TJPEGByteReader in(stream);
    uint8_t b = 0;
    while (end < 0 && in.Next(b)) {
      if (b != 0xFF) continue;
      uint8_t code = 0xFF;
      while (code == 0xFF && in.Next(code)) {
      }  // FF bytes before a marker are fill
      if (code == 0xFF) break;
      if (code == 0xD9) {
        end = in.Position();
      } else if ((code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE)) {
        int length = 0;
        if (!in.Word(length)) break;
        in.Skip(length - 2);
      }  // 00, 01 and D0-D8 stand alone
    }
    if (end < 0) end = in.Position();
  }
  stream.Position(start);
  return end - start;
}
