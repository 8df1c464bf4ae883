#pragma once
// Files of a few hundred kilobytes that decode to large pictures, one per
// reader whose peak memory is watched (tests of the loaders and
// bench/peak_memory.sh): SIDE x SIDE pixels of gentle gradients (blank for
// JBIG). Then small files crafted to declare pictures their data cannot fill.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../ieimage/codecs/cameraraw/codecs_cameraraw_fixture.h"

namespace hugeimages {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, uint64_t v, int n, bool big) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
}

// The zlib stream of size bytes that fill gives a piece at a time.
inline Bytes Deflate(uint64_t size, const std::function<void(uint8_t*, size_t, uint64_t)>& fill) {
  z_stream z{};
  deflateInit(&z, 6);
  Bytes out(1 << 20), in(1 << 20);
  size_t produced = 0;
  for (uint64_t at = 0;;) {
    const size_t n = size_t(std::min<uint64_t>(in.size(), size - at));
    fill(in.data(), n, at);
    at += n;
    z.next_in = in.data();
    z.avail_in = uInt(n);
    const int flush = at >= size ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      if (out.size() - produced < 65536) out.resize(out.size() * 2);
      z.next_out = out.data() + produced;
      z.avail_out = uInt(out.size() - produced);
      rc = deflate(&z, flush);
      produced = out.size() - z.avail_out;
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  out.resize(produced);
  return out;
}

inline Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes c;
  Put(c, data.size(), 4, true);
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));  // crc32 of no buffer is 0
  Put(c, crc, 4, true);
  return c;
}

// A picture of gentle gradients: byte value at row y, column byte x.
inline uint8_t Level(uint64_t y, uint64_t x) { return uint8_t((y / 64 + x / 192) & 0xFF); }

inline Bytes MakeSGI(uint32_t side) {  // RGBA, RLE; every row of a channel shares one packed row
  Bytes h(512, 0);
  h[0] = 0x01, h[1] = 0xDA, h[2] = 1, h[3] = 1, h[5] = 3;
  h[6] = uint8_t(side >> 8), h[7] = uint8_t(side), h[8] = uint8_t(side >> 8), h[9] = uint8_t(side), h[11] = 4;
  h[15] = 0, h[19] = 255;
  Bytes row;
  for (uint32_t x = 0; x < side;) {
    const uint32_t n = std::min<uint32_t>(127, side - x);
    row.push_back(uint8_t(n));
    row.push_back(Level(0, x));
    x += n;
  }
  row.push_back(0);
  const uint64_t entries = uint64_t(side) * 4;
  const uint32_t data = uint32_t(512 + entries * 8);
  Bytes b = h;
  for (uint64_t i = 0; i < entries; ++i) Put(b, data, 4, true);
  for (uint64_t i = 0; i < entries; ++i) Put(b, row.size(), 4, true);
  b.insert(b.end(), row.begin(), row.end());
  return b;
}

inline Bytes MakeTIFF(uint32_t side, uint16_t samples = 3) {  // RGB (or gray), Deflate, one strip
  const uint64_t rowBytes = uint64_t(side) * samples;
  const Bytes strip = Deflate(rowBytes * side, [&](uint8_t* p, size_t n, uint64_t at) {
    for (size_t i = 0; i < n; ++i) p[i] = Level((at + i) / rowBytes, (at + i) % rowBytes);
  });
  Bytes b = {'I', 'I', 42, 0};
  Put(b, 8, 4, false);
  const uint16_t count = 10;
  const uint32_t after = 8 + 2 + count * 12 + 4, bps = after, data = after + 6;
  Put(b, count, 2, false);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
    Put(b, tag, 2, false), Put(b, type, 2, false), Put(b, n, 4, false), Put(b, value, 4, false);
  };
  entry(256, 4, 1, side), entry(257, 4, 1, side), entry(258, 3, samples, samples == 1 ? 8 : bps),
      entry(259, 3, 1, 8), entry(262, 3, 1, samples == 1 ? 1 : 2);
  entry(273, 4, 1, data), entry(277, 3, 1, samples), entry(278, 4, 1, side), entry(279, 4, 1, uint32_t(strip.size()));
  entry(284, 3, 1, 1);
  Put(b, 0, 4, false);
  for (int i = 0; i < 3; ++i) Put(b, 8, 2, false);
  b.insert(b.end(), strip.begin(), strip.end());
  return b;
}

inline Bytes MakeMNG(uint32_t side) {  // one RGB image as large as the frame
  const uint64_t rowBytes = uint64_t(side) * 3 + 1;
  const Bytes idat = Deflate(rowBytes * side, [&](uint8_t* p, size_t n, uint64_t at) {
    for (size_t i = 0; i < n; ++i) {
      const uint64_t x = (at + i) % rowBytes;
      p[i] = x == 0 ? 0 : Level((at + i) / rowBytes, x - 1);
    }
  });
  Bytes b = {0x8A, 'M', 'N', 'G', 13, 10, 26, 10}, d;
  for (uint32_t v : {side, side, 1000u, 0u, 0u, 0u, 0u}) Put(d, v, 4, true);
  const auto add = [&](const Bytes& c) { b.insert(b.end(), c.begin(), c.end()); };
  add(PngChunk("MHDR", d));
  d.clear();
  Put(d, side, 4, true), Put(d, side, 4, true), d.insert(d.end(), {8, 2, 0, 0, 0});
  add(PngChunk("IHDR", d));
  for (size_t at = 0; at < idat.size(); at += 1 << 20)
    add(PngChunk("IDAT", Bytes(idat.begin() + long(at), idat.begin() + long(std::min(idat.size(), at + (1 << 20))))));
  add(PngChunk("IEND", {}));
  add(PngChunk("MEND", {}));
  return b;
}

inline Bytes MakeCUT(uint32_t side) {  // 8 bits (a gray ramp without a palette file), runs
  Bytes b;
  Put(b, side, 2, false), Put(b, side, 2, false), Put(b, 0, 2, false);
  for (uint32_t y = 0; y < side; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < side;) {
      const uint32_t n = std::min<uint32_t>(127, side - x);
      row.push_back(uint8_t(0x80 | n));
      row.push_back(Level(y, x));
      x += n;
    }
    row.push_back(0);
    Put(b, row.size(), 2, false);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

inline Bytes MakePS(uint32_t side) {  // one page of side x side pixels at the page loader's 150 dpi
  const std::string points = std::to_string(side * 72.0 / 150);
  const std::string text = "%!PS\n<< /PageSize [" + points + " " + points + "] >> setpagedevice\n"
                           "0 0 1 setrgbcolor 0 0 72 72 rectfill showpage\n";
  return Bytes(text.begin(), text.end());
}

inline Bytes WBMPHeader(uint32_t side) {
  Bytes b = {0, 0};
  for (uint32_t v : {side, side}) {
    Bytes digits;
    for (uint32_t n = v; n; n >>= 7) digits.insert(digits.begin(), uint8_t((n & 0x7F) | (digits.empty() ? 0 : 0x80)));
    b.insert(b.end(), digits.begin(), digits.end());
  }
  return b;
}

inline Bytes MakeWBMP(uint32_t side) {
  Bytes b = WBMPHeader(side);
  const uint64_t rowBytes = (side + 7) / 8;
  for (uint64_t y = 0; y < side; ++y)
    for (uint64_t x = 0; x < rowBytes; ++x) b.push_back((y / 8 + x) % 3 ? 0xFF : 0x0F);
  return b;
}

// A blank JBIG picture as jbigkit's pbmtojbg -q writes it: the header, then
// for each plane every stripe of stripeLines lines coded in nothing but its
// end marker (options: typical prediction and the rest of pbmtojbg's default).
inline Bytes MakeBlankJBIG(unsigned planes, uint32_t width, uint32_t height, uint32_t stripeLines = 128,
                           uint8_t options = 0x1C) {
  Bytes b = {0, 0, uint8_t(planes), 0};
  for (uint32_t v : {width, height, stripeLines}) Put(b, v, 4, true);
  b.insert(b.end(), {8, 0, 3, options});
  const uint64_t stripeEnds = uint64_t(planes) * ((uint64_t(height) + stripeLines - 1) / stripeLines);
  for (uint64_t i = 0; i < stripeEnds; ++i) b.insert(b.end(), {0xFF, 0x02});
  return b;
}

// The file of a reader ("sgi", "tiff", "tiffgray", "mng", "cut", "ps", "wbmp",
// "jbig"); empty for another name.
inline Bytes MakeHugeImage(const std::string& reader, uint32_t side) {
  if (reader == "sgi") return MakeSGI(side);
  if (reader == "tiff") return MakeTIFF(side);
  if (reader == "tiffgray") return MakeTIFF(side, 1);
  if (reader == "jbig") return MakeBlankJBIG(1, side, side);
  if (reader == "mng") return MakeMNG(side);
  if (reader == "cut") return MakeCUT(side);
  if (reader == "ps") return MakePS(side);
  if (reader == "wbmp") return MakeWBMP(side);
  return {};
}

// Files of a few bytes to a few kilobytes that declare pictures their data
// cannot fill, as crafted against the readers. GIF: two one-pixel frames far
// apart on a screen of 65535 x 65535, within a quarter of it ("gif-apart",
// a 17737 x 19785 rectangle) or across most of it ("gif-across"). JBIG: a
// blank picture of 8 planes of 32768 x 32768 ("jbig-planes", 4,116 bytes) and
// of one plane of 65535 x 65535 ("jbig-side", 1,044 bytes). DNG: 16000 x
// 12000 samples of lossless JPEG, 2 KB of noise for data ("dng"). WBMP: the
// header of 16384 x 16384 and no rows ("wbmp-empty", 8 bytes).
inline Bytes MakeGIFFramesApart(uint16_t x, uint16_t y) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  const auto frame = [&b](uint16_t left, uint16_t top) {
    b.push_back(0x2C);
    Put(b, left, 2, false), Put(b, top, 2, false), Put(b, 1, 2, false), Put(b, 1, 2, false);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0});  // code size 2: clear, index 1, end
  };
  frame(0, 0);
  frame(x, y);
  b.push_back(0x3B);
  return b;
}

inline Bytes MakeNoiseDNG(uint32_t width, uint32_t height, uint16_t compression, size_t noiseBytes = 2048) {
  raw_fixture::TiffWriter w;
  Bytes noise(noiseBytes);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
  const uint32_t at = w.AddBlock(noise);
  using raw_fixture::Ascii, raw_fixture::Long, raw_fixture::Short;
  w.SetFirst(w.AddDirectory({{254, Long({0})}, {256, Long({width})}, {257, Long({height})}, {258, Short({16})},
                             {259, Short({compression})}, {262, Short({32803})}, {271, Ascii("Canon")},
                             {272, Ascii("Canon EOS 5D")}, {273, Long({at})}, {277, Short({1})},
                             {278, Long({height})}, {279, Long({int64_t(noise.size())})}, {284, Short({1})},
                             {33421, Short({2, 2})}, {33422, {1, {0, 1, 1, 2}, ""}}, {50706, {1, {1, 4, 0, 0}, ""}},
                             {50708, Ascii("Canon EOS 5D")}}));
  return w.data;
}

inline Bytes MakeCraftedInput(const std::string& name) {
  if (name == "gif-apart") return MakeGIFFramesApart(17736, 19784);
  if (name == "gif-across") return MakeGIFFramesApart(40000, 40000);
  if (name == "jbig-planes") return MakeBlankJBIG(8, 32768, 32768);
  if (name == "jbig-side") return MakeBlankJBIG(1, 65535, 65535);
  if (name == "dng") return MakeNoiseDNG(16000, 12000, 7);
  if (name == "wbmp-empty") return WBMPHeader(16384);
  return {};
}

// The extension each crafted input is named with.
inline std::string CraftedExtension(const std::string& name) { return "." + name.substr(0, name.find('-')); }

}  // namespace hugeimages
