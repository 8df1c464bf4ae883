#pragma once
// The benchmarks' photo stand-in: gradients with a little noise, compressible
// like a photograph but not trivially.
#include <cstdint>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"

inline std::unique_ptr<TIEBitmap> MakeNoisyGradient(int width, int height) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(int64_t{1} << 40);
  b->SetLocation(ieMemory);
  b->Allocate(width, height, ie24RGB);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = b->GetScanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 30);
      p[0] = static_cast<uint8_t>(x * 255 / width + n);
      p[1] = static_cast<uint8_t>(y * 255 / height + n);
      p[2] = static_cast<uint8_t>((x + y) / 30 + n);
    }
  }
  return b;
}
