/*
 * Tells a Photoshop document by its header alone, reading the big-endian fields with the TIFF
 * number helper.
 */
#include "ieimage/codecs/psd.h"

#include <cstdint>
#include <cstring>

#include "ieimage/core/iestreams.h"
#include "ieimage/meta/tifftags.h"

bool IsPSDStream(TStream& stream) {
  uint8_t header[26];
  // The count is tested first, since a short peek leaves header bytes unset.
  if (IEPeekBytes(stream, header, sizeof header) != static_cast<int64_t>(sizeof header) ||
      std::memcmp(header, "8BPS", 4) != 0)
    return false;
  const uint16_t channels = IETIFFGet16(header + 12, true);
  const uint16_t depth = IETIFFGet16(header + 22, true);
  // Version bytes 00 01 give 1 here; little-endian they would give 256.
  return IETIFFGet16(header + 4, true) == 1 && channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 &&
         IETIFFGet16(header + 24, true) < 10;
}
