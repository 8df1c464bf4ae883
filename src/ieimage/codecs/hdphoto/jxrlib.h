#pragma once
// HD Photo (JPEG XR) files over jxrlib: decoding a file held in memory into
// rows of one of a few pixel layouts, and encoding such rows into a file.
// jxrlib crashes on some damaged files, which we cannot mend: the program
// decodes only in the decoder host (hdphotojob.h), which calls HDPhotoDecode.
#include <cstdint>
#include <string>
#include <vector>

enum class THDPhotoLayout : uint8_t {
  BlackWhite,  // 1 bit, 1 = white, bit 7 leftmost
  Gray8,
  Gray16,  // native words
  RGB24,   // red, green, blue
  RGB48,   // native words, red first
};

struct THDPhotoImage {
  int32_t Width = 0, Height = 0;
  THDPhotoLayout Layout = THDPhotoLayout::RGB24;
  double DpiX = 0, DpiY = 0;
  // Rows from the top without padding (with infoOnly: empty).
  std::vector<uint8_t> Pixels;
};

// Bytes of one row of width pixels.
int64_t HDPhotoRowBytes(int64_t width, THDPhotoLayout layout);

// Decodes the file; with infoOnly only the size, layout and resolution.
// Files of other pixel formats come as RGB24 (with an alpha channel: over
// white, as jxrlib's conversion leaves it). False with a reason when the
// bytes are no HD Photo file jxrlib can decode, or larger than maxPixels.
bool HDPhotoDecode(const uint8_t* data, size_t size, bool infoOnly, int64_t maxPixels, THDPhotoImage& image,
                   std::string& error);

// Encodes the image: lossless, or at quality 0 (smallest) to 1 (best); a
// black and white image always losslessly.
bool HDPhotoEncode(const THDPhotoImage& image, double quality, bool lossless, std::vector<uint8_t>& file,
                   std::string& error);
