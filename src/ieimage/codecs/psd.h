#pragma once
// Photoshop documents: a 26-byte header (signature "8BPS", version, 6 reserved
// bytes, channels, height, width, depth, colour mode), numbers big-endian.
#include "platform/stream.h"

// True when the 26 bytes at the stream's position hold the signature, version
// 1, 1 to 24 channels, a depth of 1 to 16 bits and a colour mode below 10.
// The stream position is kept, also when the stream raises.
bool IsPSDStream(TStream& stream);
