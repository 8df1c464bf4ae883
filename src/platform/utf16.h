#pragma once
// UTF-16 little-endian text of files (TIFF and EXIF fields, resource names of
// Windows modules) to UTF-8 and back.
#include <cstdint>
#include <string>
#include <vector>

// Unpaired surrogates become U+FFFD; an odd last byte is dropped.
std::string IEUTF16LEToUTF8(const uint8_t* bytes, int64_t length);
// Bytes that are no valid UTF-8 stand for themselves (as Latin-1).
std::vector<uint8_t> IEUTF8ToUTF16LE(const std::string& text);
