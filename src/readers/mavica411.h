#pragma once
// Sony Mavica ".411" thumbnails: 64 x 48 pixels of YCbCr with 4:1:1
// horizontal subsampling, no header (48 rows of 16 groups of 6 bytes: four Y
// values, Cb and Cr with an offset of 128).
#include <memory>
#include <string>

#include "ieimage/bitmap/vclbitmap.h"

// A new 24-bit bitmap of 64 x 48 pixels, white where the file has no data (a
// missing file gives a white picture). A file that exists but cannot be
// opened raises EFOpenError. What a file shorter than the picture kept goes
// into *damage (IECodecCutNote's texts; "" for a whole file), when given.
std::unique_ptr<TBitmap> LoadMavica411(const std::string& fileName, std::string* damage = nullptr);
// The same from the file's bytes.
std::unique_ptr<TBitmap> DecodeMavica411(const uint8_t* data, size_t size);
