#pragma once
// HDF raster images as "hdflib.so" describes them (read and written,
// re-entrant), and the mark every HDF 4 file starts with, which the program
// tests before it asks the decoder host.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr const char* kHDFFormatName = "Hierarchical Data Format";
constexpr const char* kHDFExtensions = "HDF";

inline bool IsHDFHead(const uint8_t* head, size_t size) {
  static const uint8_t kMagic[4] = {0x0e, 0x03, 0x13, 0x01};
  return size >= sizeof kMagic && std::memcmp(head, kMagic, sizeof kMagic) == 0;
}
