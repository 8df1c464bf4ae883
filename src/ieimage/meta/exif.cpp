#include "exif.h"

#include <cstring>

bool IEIsEXIFMarker(const void* payload, int64_t length) {
  return length >= 5 && std::memcmp(payload, "Exif\0", 5) == 0;
}
