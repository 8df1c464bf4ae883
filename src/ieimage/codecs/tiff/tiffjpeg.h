#pragma once
// JPEG data inside TIFF files (compression 6 and 7, EXIF thumbnails), over
// libjpeg. Errors of the library end the call (no exception leaves it).
#include <cstdint>
#include <functional>
#include <vector>

class TIEBitmap;
class TIOParamsVals;

// Decodes one JPEG stream held in memory, after the abbreviated table
// stream tables (JPEGTables, may be empty). photometric is the page's: 2
// means the components are R, G, B (and extra samples) as stored (no colour
// conversion), 5 means C, M, Y, K ink values; otherwise the data's own
// colour space holds. Once the size is known onSize(width, height, bytes)
// is called (false: stop, no rows); then each row y (at most rowLimit rows,
// -1: all) is handed to onRow(y, row), width pixels of that many bytes
// (false: stop): B, G, R (3), or for photometric 2 with more than three
// components the stored samples, R, G, B first. CMYK rows go through the
// colour-row hook with params. Returns the rows handed over; failed is set
// when the data was damaged or of a kind libjpeg refuses.
int64_t TIFFDecodeJPEG(const uint8_t* data, int64_t size, const std::vector<uint8_t>& tables, int photometric,
                       int64_t rowLimit, TIOParamsVals* params, const std::function<bool(int, int, int)>& onSize,
                       const std::function<bool(int, const uint8_t*)>& onRow, bool& failed);

// Compresses an ie24RGB bitmap as one complete JPEG file (with JFIF header
// for YCbCr). mode: 1 gray, 2 R, G, B components stored as they are, 5 C, M,
// Y, K ink values, anything else YCbCr. False on a library error.
bool TIFFEncodeJPEG(TIEBitmap& bitmap, int quality, int mode, TIOParamsVals* params, std::vector<uint8_t>& out);
