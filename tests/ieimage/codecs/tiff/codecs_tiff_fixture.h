/*
 * Builds minimal little-endian TIFF files and reads such files back, so that tests can exchange
 * strips with outside tools. WriteTiff takes its tag values from a TiffImage and lays out header,
 * directory and strip in that order; ReadTiff walks the first directory and returns the same
 * struct with the strips joined. Strip bytes pass through both ways as stored, so compression and
 * fillOrder only describe them and nothing here decodes.
 */
#pragma once
// Small single-strip TIFF files for cross-checking codecs with libtiff's tools:
// a writer of one-strip little-endian files, a reader of a file's first
// directory and its strips, and a temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace tiff_fixture {

// Runs a shell command line built only from our own paths; true on exit 0.
inline bool Run(const std::string& command) { return Succeeds(command); }

using TempDir = ::TempDir;

// A tag absent from a file leaves its default here after ReadTiff: without tag 259, for example,
// compression stays 1, uncompressed.
struct TiffImage {
  uint32_t width = 0, height = 0, bitsPerSample = 1, samples = 1;
  uint32_t compression = 1, photometric = 0, fillOrder = 1, t4Options = 0, t6Options = 0;
  std::vector<uint8_t> strip;  // all strips, in order
};

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Writes img as a one-strip file.
inline void WriteTiff(const std::string& path, const TiffImage& img) {
  // The ordered map keeps entries in ascending tag order, as TIFF requires, even when 292 or 293
  // is added afterwards.
  std::map<uint16_t, uint32_t> tags = {
      {256, img.width},       {257, img.height},      {258, img.bitsPerSample},
      {259, img.compression}, {262, img.photometric}, {266, img.fillOrder},
      {273, 0},  // strip offset, set below
      {277, img.samples},     {278, img.height},      {279, uint32_t(img.strip.size())},
      {284, 1}};
  if (img.compression == 3) tags[292] = img.t4Options;
  if (img.compression == 4) tags[293] = img.t6Options;
  // Entry count, 12 bytes per entry, then the link to the next directory. The 11 basic tags give 2
  // + 132 + 4 = 138, so the strip starts at 8 + 138 = 146. Optional tags must be in the map by
  // now, since each one moves the strip by 12.
  const uint32_t ifdSize = 2 + 12 * uint32_t(tags.size()) + 4;
  tags[273] = 8 + ifdSize;
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Put32(b, 8);
  Put16(b, uint32_t(tags.size()));
  for (auto [tag, value] : tags) {
    Put16(b, tag);
    Put16(b, 4);  // LONG
    Put32(b, 1);
    Put32(b, value);
  }
  // A zero link ends the directory chain.
  Put32(b, 0);
  b.insert(b.end(), img.strip.begin(), img.strip.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads the first directory of a little-endian file and its strips.
inline TiffImage ReadTiff(const std::string& path) {
  const auto b = ReadWholeFile<std::vector<uint8_t>>(path);
  auto u16 = [&](size_t at) -> uint32_t {
    if (at + 2 > b.size()) throw std::runtime_error("short TIFF");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
  };
  // Both halves go through u16, so its bounds check covers all four bytes.
  auto u32 = [&](size_t at) -> uint32_t { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 8 || b[0] != 'I' || b[1] != 'I') throw std::runtime_error("not a little-endian TIFF");
  TiffImage img;
  std::vector<uint32_t> offsets, counts;
  size_t ifd = u32(4);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    size_t e = ifd + 2 + 12 * i;
    uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    uint32_t size = type == 3 ? 2 : 4;
    // Values of up to four bytes in total sit in the entry itself: two SHORTs are read at e + 8,
    // three (6 bytes) at the offset stored there.
    size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
    std::vector<uint32_t> values;
    for (uint32_t k = 0; k < count; ++k) values.push_back(size == 2 ? u16(at + 2 * k) : u32(at + 4 * k));
    switch (tag) {
      case 256: img.width = values[0]; break;
      case 257: img.height = values[0]; break;
      case 258: img.bitsPerSample = values[0]; break;
      case 259: img.compression = values[0]; break;
      case 262: img.photometric = values[0]; break;
      case 266: img.fillOrder = values[0]; break;
      case 273: offsets = values; break;
      case 277: img.samples = values[0]; break;
      case 279: counts = values; break;
      case 292: img.t4Options = values[0]; break;
      case 293: img.t6Options = values[0]; break;
    }
  }
  if (offsets.size() != counts.size()) throw std::runtime_error("strip tags differ");
  for (size_t s = 0; s < offsets.size(); ++s) {
    if (size_t(offsets[s]) + counts[s] > b.size()) throw std::runtime_error("strip past the end");
    img.strip.insert(img.strip.end(), b.begin() + offsets[s], b.begin() + offsets[s] + counts[s]);
  }
  return img;
}

}  // namespace tiff_fixture
