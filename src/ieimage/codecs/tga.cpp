#include "ieimage/codecs/tga.h"

#include <cstdint>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iestreams.h"

bool IsTGAStream(TStream& stream) {
  uint8_t header[18];
  if (IEPeekBytes(stream, header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
  const uint8_t type = header[2];
  const uint8_t depth = header[16];
  const bool typeOK = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const bool depthOK = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOK && depthOK && header[1] < 2 && IEGetLE16(header + 12) != 0 && IEGetLE16(header + 14) != 0;
}
