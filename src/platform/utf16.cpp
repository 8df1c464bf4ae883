// UTF-16 and UTF-8 conversions.
#include "platform/utf16.h"

std::string IEUTF16LEToUTF8(const uint8_t* bytes, int64_t length) {
  std::string out;
  // Appends one code point as one to four bytes: the lead byte carries the length mark and the top
  // bits, each following byte six more bits.
  auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  // An odd last byte falls out of this division, and null bytes with length 0 are never read.
  const int64_t n = length / 2;
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t c = bytes[2 * i] | bytes[2 * i + 1] << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const uint32_t low = bytes[2 * i + 2] | bytes[2 * i + 3] << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only this unit is replaced; the unit after an unpaired high surrogate is still read on its
    // own in the next round.
    put(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

std::vector<uint8_t> IEUTF8ToUTF16LE(const std::string& text) {
  std::vector<uint8_t> out;
  auto put16 = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    // The number of continuation bytes told by the lead byte's top bits, -1 when it cannot lead a
    // sequence.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= n) {  // a stray or cut byte stands for itself
      put16(c);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three continuation bytes.
    c &= extra == 0 ? 0x7F : (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      c = c << 6 | (s[i + k] & 0x3F);
    }
    if (!valid) {
      // Only the lead byte is consumed, so the bytes after it get a fresh chance to start a
      // character.
      put16(s[i]);
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      put16(0xD800 + (c >> 10));
      put16(0xDC00 + (c & 0x3FF));
    } else {
      put16(c);
    }
  }
  return out;
}
