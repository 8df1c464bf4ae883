#pragma once
// Animated cursor files made in the tests: RIFF "ACON" chunks around icon
// and cursor files of one colour.
#include <cstdint>
#include <utility>
#include <vector>

namespace ani_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

struct Rgb {
  uint8_t r, g, b;
};

// An icon (type 1) or cursor (type 2) file with one 24-bit image of w x h in
// one colour; pixel (0, 0) is transparent through the AND mask.
inline Bytes IconFile(int w, int h, Rgb c, uint16_t type = 1, uint16_t hotX = 0, uint16_t hotY = 0, int bits = 24) {
  const int xorRow = ((w * bits + 31) / 32) * 4, andRow = ((w + 31) / 32) * 4;
  const int tableBytes = bits <= 8 ? 4 << bits : 0;
  const uint32_t size = 40 + tableBytes + (xorRow + andRow) * h;
  Bytes b;
  Put16(b, 0), Put16(b, type), Put16(b, 1);
  b.insert(b.end(), {uint8_t(w), uint8_t(h), uint8_t(bits <= 8 ? 1 << bits : 0), 0});
  Put16(b, type == 2 ? hotX : 1), Put16(b, type == 2 ? hotY : bits);
  Put32(b, size), Put32(b, 22);
  Put32(b, 40), Put32(b, w), Put32(b, 2 * h), Put16(b, 1), Put16(b, bits);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  if (bits == 8) {
    Put32(b, 0);
    Put32(b, c.b | c.g << 8 | c.r << 16);
    for (int i = 2; i < 256; ++i) Put32(b, 0);
  }
  for (int y = 0; y < h; ++y) {
    Bytes row(xorRow, 0);
    for (int x = 0; x < w; ++x) {
      if (bits == 24) row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r;
      else row[x] = 1;
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  for (int y = 0; y < h; ++y) {  // bottom-up: the last row is the top one
    Bytes row(andRow, 0);
    if (y == h - 1) row[0] = 0x80;
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

inline void Chunk(Bytes& out, const char* id, const Bytes& data) {
  out.insert(out.end(), id, id + 4);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() & 1) out.push_back(0);
}

inline Bytes Anih(uint32_t frames, uint32_t steps, uint32_t rate, uint32_t flags = 1) {
  Bytes d;
  for (uint32_t v : {36u, frames, steps, 0u, 0u, 0u, 0u, rate, flags}) Put32(d, v);
  return d;
}

inline Bytes List(const char* type, const std::vector<std::pair<const char*, Bytes>>& subs) {
  Bytes d(type, type + 4);
  for (const auto& [id, data] : subs) Chunk(d, id, data);
  return d;
}

inline Bytes Riff(const Bytes& body) {
  Bytes out = {'R', 'I', 'F', 'F'};
  Put32(out, static_cast<uint32_t>(body.size() + 4));
  out.insert(out.end(), {'A', 'C', 'O', 'N'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace ani_test
