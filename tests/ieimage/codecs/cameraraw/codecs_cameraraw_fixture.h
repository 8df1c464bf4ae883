#pragma once
// A small little-endian TIFF writer and a 64 x 64 DNG made with it for the
// camera RAW tests: an RGGB mosaic of 12-bit samples over black 256 (white
// 4095), the sRGB primaries as colour matrix, an as-shot neutral, and a
// 16 x 12 8-bit RGB preview as the first directory.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace raw_fixture {

using Bytes = std::vector<uint8_t>;

struct Tag {
  uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
  std::vector<int64_t> values;  // rationals as numerator, denominator pairs
  std::string text;
};
using Directory = std::map<uint16_t, Tag>;

class TiffWriter {
public:
  Bytes data = {'I', 'I', 42, 0, 0, 0, 0, 0};

  uint32_t AddBlock(const Bytes& b) {
    if (data.size() % 2) data.push_back(0);
    const uint32_t at = uint32_t(data.size());
    data.insert(data.end(), b.begin(), b.end());
    return at;
  }
  // Writes a directory and returns its offset; next is the following one's.
  uint32_t AddDirectory(const Directory& dir, uint32_t next = 0) {
    Bytes out;
    std::vector<std::pair<size_t, Bytes>> outside;  // value field position, data
    Put(out, dir.size(), 2);
    for (const auto& [tag, t] : dir) {
      Bytes value;
      uint32_t count;
      if (t.type == 2) {
        value.assign(t.text.begin(), t.text.end());
        value.push_back(0);
        count = uint32_t(value.size());
      } else {
        const int size = t.type == 1 ? 1 : t.type == 3 ? 2 : 4;
        for (int64_t v : t.values) Put(value, uint32_t(v), size);
        count = uint32_t(t.type == 5 || t.type == 10 ? t.values.size() / 2 : t.values.size());
      }
      Put(out, tag, 2);
      Put(out, t.type, 2);
      Put(out, count, 4);
      if (value.size() <= 4) {
        value.resize(4, 0);
        out.insert(out.end(), value.begin(), value.end());
      } else {
        outside.push_back({out.size(), value});
        Put(out, 0, 4);
      }
    }
    Put(out, next, 4);
    const uint32_t at = AddBlock(out);
    for (auto& [pos, value] : outside) {
      const uint32_t v = AddBlock(value);
      for (int i = 0; i < 4; ++i) data[at + pos + size_t(i)] = uint8_t(v >> (8 * i));
    }
    return at;
  }
  void SetFirst(uint32_t ifd) {
    for (int i = 0; i < 4; ++i) data[4 + size_t(i)] = uint8_t(ifd >> (8 * i));
  }
  static void Put(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
  }
};

inline Tag Short(std::vector<int64_t> v) { return {3, std::move(v), ""}; }
inline Tag Long(std::vector<int64_t> v) { return {4, std::move(v), ""}; }
inline Tag Ascii(std::string s) { return {2, {}, std::move(s)}; }

// The preview: 16 x 12 8-bit RGB.
constexpr int kPreviewW = 16, kPreviewH = 12;
inline uint8_t PreviewSample(int x, int y, int c) { return uint8_t(x * 15 + y * 7 + c * 60); }

// A 64 x 64 (or size x size) RGGB mosaic of 12-bit samples over black 256:
// a scene of smooth colour ramps with a bright patch (so the white level
// sits below the top).
constexpr int kRawSize = 64;
inline uint16_t RawSample(int x, int y, int size = kRawSize) {
  const int c = (y % 2) * 2 + (x % 2);  // 0 R, 1 G, 2 G, 3 B
  const double last = size - 1;
  double scene[3] = {0.2 + 0.6 * x / last, 0.15 + 0.5 * y / last, 0.5 - 0.3 * (x + y) / (2 * last)};
  if (x * 64 > 40 * size && y * 64 > 40 * size) scene[0] = scene[1] = scene[2] = 0.95;
  const double v = c == 0 ? scene[0] : c == 3 ? scene[2] : scene[1];
  return uint16_t(256 + v * (4095 - 256));
}

inline Bytes MakeDNG(int size = kRawSize) {
  TiffWriter w;
  Bytes preview, raw;
  for (int y = 0; y < kPreviewH; ++y)
    for (int x = 0; x < kPreviewW; ++x)
      for (int c = 0; c < 3; ++c) preview.push_back(PreviewSample(x, y, c));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) TiffWriter::Put(raw, RawSample(x, y, size), 2);
  const uint32_t previewAt = w.AddBlock(preview), rawAt = w.AddBlock(raw);
  const uint32_t rawIfd = w.AddDirectory({
      {254, Long({0})},
      {256, Long({size})},
      {257, Long({size})},
      {258, Short({16})},
      {259, Short({1})},
      {262, Short({32803})},
      {273, Long({rawAt})},
      {277, Short({1})},
      {278, Long({size})},
      {279, Long({int64_t(raw.size())})},
      {284, Short({1})},
      {33421, Short({2, 2})},
      {33422, {1, {0, 1, 1, 2}, ""}},
      {50714, Long({256})},
      {50717, Long({4095})},
  });
  // XYZ to camera: the sRGB primaries, so the camera sees sRGB.
  const double m[9] = {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570};
  Tag matrix{10, {}, ""};
  for (double v : m) matrix.values.insert(matrix.values.end(), {int64_t(std::lround(v * 10000)), 10000});
  const uint32_t ifd0 = w.AddDirectory({
      {254, Long({1})},
      {256, Long({kPreviewW})},
      {257, Long({kPreviewH})},
      {258, Short({8, 8, 8})},
      {259, Short({1})},
      {262, Short({2})},
      {271, Ascii("Morvane")},
      {272, Ascii("Test DNG")},
      {273, Long({previewAt})},
      {277, Short({3})},
      {278, Long({kPreviewH})},
      {279, Long({int64_t(preview.size())})},
      {284, Short({1})},
      {330, Long({rawIfd})},
      {50706, {1, {1, 4, 0, 0}, ""}},
      {50708, Ascii("Morvane Test DNG")},
      {50721, matrix},
      {50728, {5, {1, 2, 1, 1, 2, 3}, ""}},  // as-shot neutral 0.5 1 0.667
      {50778, Short({21})},
  });
  w.SetFirst(ifd0);
  return w.data;
}

}  // namespace raw_fixture
