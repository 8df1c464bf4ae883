#pragma once
// Bit order reversal of single bytes, for data stored with fill order 2
// (least significant bit first). Built at compile time.
#include <array>
#include <cstdint>

inline constexpr std::array<uint8_t, 256> kReversedByteBits = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}();
