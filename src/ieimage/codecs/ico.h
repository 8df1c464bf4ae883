#pragma once
// Windows icon and cursor files: a 6-byte header (reserved 0, type 1 icon or
// 2 cursor, number of images) and one 16-byte directory entry per image,
// all numbers little-endian.
#include <string>

#include "platform/stream.h"

// True when the stream holds at least 23 bytes from its position and an icon
// (IsICOStream), respectively cursor (IsCURStream), header with at least one
// image whose every directory entry has reserved byte 0, a data size above 0
// and a data offset (from the file's start) not before the end of that entry.
// The stream position is kept.
bool IsICOStream(TStream& stream);
bool IsCURStream(TStream& stream);

// The number-of-images word of the header at the stream's position, which is
// restored; nothing is tested (0 when the header is not all there).
int CountICOImages(TStream& stream);
// The images of an icon file; 0 when it cannot be read.
int IEGetICOImageCount(const std::string& fileName);
