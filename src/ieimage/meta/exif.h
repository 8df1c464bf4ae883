#pragma once
// EXIF and XMP blocks of JPEG files.
#include <cstdint>

// True when a JPEG APP1 payload is an EXIF payload: at least 5 bytes
// beginning "Exif" and a zero byte.
bool IEIsEXIFMarker(const void* payload, int64_t length);
