// DIB import (RGB, run-length, bit fields, YUV), gamma and row depth.
#include "ieimage/proc/iedib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ielog.h"
#include "ieimage/proc/iequantizer.h"

namespace {

// The largest picture accepted, 268,435,456 pixels, which at 3 bytes each is 768 MiB. ReadHeader
// applies it before other sizes are worked out from the dimensions.
constexpr int64_t kMaxPixels = int64_t{1} << 28;

inline uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t FourCC(const char (&s)[5]) {
  // The first character goes into the low byte, as U32 reads it from the header: "YUY2" is
  // 0x32595559. The array of 5 counts the closing zero, so only four-character literals compile.
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The header fields this import reads, checked.
struct TDibHeader {
  int64_t headerSize;
  int width, height;  // height: rows, sign removed
  bool topDown;
  int bits;
  uint32_t compression;
  uint32_t colorsUsed;
};

bool ReadHeader(const uint8_t* dib, int64_t size, TDibHeader& h) {
  // Every field read below lies within the first 40 bytes, so this one test covers them all.
  if (!dib || size < 40) return false;
  h.headerSize = U32(dib);
  const int32_t w = static_cast<int32_t>(U32(dib + 4)), hh = static_cast<int32_t>(U32(dib + 8));
  h.bits = U16(dib + 14);
  h.compression = U32(dib + 16);
  h.colorsUsed = U32(dib + 32);
  // The colour table, masks and pixels are located from the size the header claims, so it must fit
  // the block.
  if (h.headerSize < 40 || h.headerSize > size) return false;
  // INT32_MIN has no positive counterpart in 32 bits, so removing its sign below would overflow.
  if (w <= 0 || hh == 0 || hh == INT32_MIN) return false;
  h.width = w;
  h.topDown = hh < 0;
  h.height = hh < 0 ? -hh : hh;
  return static_cast<int64_t>(h.width) * h.height <= kMaxPixels;
}

// The image row that DIB data row r fills.
inline int ImageRow(const TDibHeader& h, int r, bool firstIsTop) {
  // A negative height reverses the order the layout has by itself. With 10 rows stored bottom
  // first, data row 0 fills image row 9, or row 0 when the height is negative.
  return firstIsTop != h.topDown ? r : h.height - 1 - r;
}

// Colour table of up to 256 entries; entries the DIB does not have are black.
struct TColorTable {
  // All 256 entries exist whatever the DIB supplies, so looking up a pixel's index needs no check
  // against count.
  TRGB entry[256] = {};
  int count = 0;
};

// A channel of a 16-bit pixel from its bit field, scaled to 8 bits.
struct TDibBitField {
  uint32_t mask = 0;
  int shift = 0, width = 0;
  // Only 16-bit pixels are read through these fields, so mask bits above 15 are dropped. An empty
  // mask returns early, as the search for its lowest set bit would not end.
  explicit TDibBitField(uint32_t m) : mask(m & 0xFFFF) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    width = std::min(IEBitFieldWidth(mask), 16);
  }
  uint8_t operator()(uint32_t v) const {
    if (!mask) return 0;
    const uint32_t f = (v & mask) >> shift;
    // Narrow fields are moved up and their low bits stay 0: 31 in a field of 5 bits becomes 248. A
    // field of 10 bits loses its lowest two.
    return static_cast<uint8_t>(width >= 8 ? f >> (width - 8) : f << (8 - width));
  }
};

// What run-length codes reach: whether they end the picture before the data
// ends, and how many data rows from the first hold a coded index.
struct TRLEReach {
  bool Whole = false;
  int Rows = 0;
};

// Run-length coded 8-bit (nibbles false) or 4-bit indices of a picture of
// width x height, rows in data order; with out, the indices of the first
// outRows rows go there (width a row). Stops at the end of the data.
TRLEReach DecodeRLE(const uint8_t* p, const uint8_t* end, bool nibbles, int width, int height, uint8_t* out = nullptr,
                    int outRows = 0) {
  TRLEReach reach;
  int x = 0, y = 0;
  auto put = [&](uint8_t v) {
    if (x < width && y < height) {
      // With the default outRows of 0 this test fails for every row, so a measuring pass never
      // touches the null out.
      if (y < outRows) out[static_cast<size_t>(y) * width + x] = v;
      reach.Rows = std::max(reach.Rows, y + 1);
    }
    // x goes on counting beyond the right edge, where indices are dropped: a row of literals that
    // is too long does not wrap into the next row.
    ++x;
  };
  while (end - p >= 2 && y < height) {
    const int count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      // A 4-bit run alternates the two halves of its value byte, high half first: count 5 with
      // 0x12 gives 1, 2, 1, 2, 1. The run stops at the right edge.
      for (int i = 0; i < count && x < width; ++i)
        put(nibbles ? static_cast<uint8_t>(i & 1 ? value & 15 : value >> 4) : static_cast<uint8_t>(value));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      reach.Whole = true;
      return reach;
    } else if (value == 2) {  // delta
      if (end - p < 2) break;
      // A delta only moves the position. The pixels it skips are not stored and do not count
      // towards Rows.
      x += p[0];
      y += p[1];
      p += 2;
    } else {  // value literal indices, padded to an even byte count
      // Five 4-bit indices take 3 bytes, and the pad byte added below moves p on by 4.
      const int64_t bytes = nibbles ? (value + 1) / 2 : value;
      if (end - p < bytes) break;
      for (int i = 0; i < value; ++i) put(nibbles ? static_cast<uint8_t>(i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
      p += bytes + (bytes & 1);
    }
  }
  // Running out of data still counts as whole when the codes had already moved past the last row.
  reach.Whole = y >= height;
  return reach;
}

// Packed YUV layouts: pixels per group, bytes per group, first data row at the
// top (for a positive height), and the group's conversion.
struct TPackedLayout {
  uint32_t code;
  int pixels, bytes;
  bool firstIsTop;
  void (*convert)(const uint8_t* g, TRGB* out);
};
// The arguments of IEYUVToRGB are luma, U and V in this order, so the subscripts in each
// conversion show where a group keeps them. The codes must match the header exactly, including
// small letters.
const TPackedLayout kPacked[] = {
    {FourCC("IYU1"), 4, 6, true,
     [](const uint8_t* g, TRGB* o) {
       o[0] = IEYUVToRGB(g[1], g[0], g[3]);
       o[1] = IEYUVToRGB(g[2], g[0], g[3]);
       o[2] = IEYUVToRGB(g[4], g[0], g[3]);
       o[3] = IEYUVToRGB(g[5], g[0], g[3]);
     }},
    {FourCC("IYU2"), 1, 3, true, [](const uint8_t* g, TRGB* o) { o[0] = IEYUVToRGB(g[1], g[0], g[2]); }},
    {FourCC("UYVY"), 2, 4, true,
     [](const uint8_t* g, TRGB* o) {
       o[0] = IEYUVToRGB(g[1], g[0], g[2]);
       o[1] = IEYUVToRGB(g[3], g[0], g[2]);
     }},
    {FourCC("UYNV"), 2, 4, true,
     [](const uint8_t* g, TRGB* o) {
       o[0] = IEYUVToRGB(g[1], g[0], g[2]);
       o[1] = IEYUVToRGB(g[3], g[0], g[2]);
     }},
    {FourCC("cyuv"), 2, 4, false,
     [](const uint8_t* g, TRGB* o) {
       // The bytes lie as in UYVY; only the row order differs, this layout being stored bottom row
       // first.
       o[0] = IEYUVToRGB(g[1], g[0], g[2]);
       o[1] = IEYUVToRGB(g[3], g[0], g[2]);
     }},
    {FourCC("YUY2"), 2, 4, true,
     [](const uint8_t* g, TRGB* o) {
       o[0] = IEYUVToRGB(g[0], g[1], g[3]);
       o[1] = IEYUVToRGB(g[2], g[1], g[3]);
     }},
    {FourCC("YUNV"), 2, 4, true,
     [](const uint8_t* g, TRGB* o) {
       o[0] = IEYUVToRGB(g[0], g[1], g[3]);
       o[1] = IEYUVToRGB(g[2], g[1], g[3]);
     }},
    {FourCC("YVYU"), 2, 4, true,
     [](const uint8_t* g, TRGB* o) {
       // Compared with YUY2 the two chroma bytes change places: V is byte 1 and U byte 3.
       o[0] = IEYUVToRGB(g[0], g[3], g[1]);
       o[1] = IEYUVToRGB(g[2], g[3], g[1]);
     }},
    {FourCC("Y41P"), 8, 12, false,
     [](const uint8_t* g, TRGB* o) {
       // The first four lumas lie between the chroma bytes and the last four together at the end.
       // Bytes 0 and 2 colour the first four pixels, bytes 4 and 6 the others.
       const int y[8] = {g[1], g[3], g[5], g[7], g[8], g[9], g[10], g[11]};
       for (int i = 0; i < 4; ++i) o[i] = IEYUVToRGB(y[i], g[0], g[2]);
       for (int i = 4; i < 8; ++i) o[i] = IEYUVToRGB(y[i], g[4], g[6]);
     }},
    {FourCC("Y211"), 4, 4, true,
     [](const uint8_t* g, TRGB* o) {
       // Each luma serves two neighbouring pixels, and one chroma pair serves all four.
       o[0] = o[1] = IEYUVToRGB(g[0], g[1], g[3]);
       o[2] = o[3] = IEYUVToRGB(g[2], g[1], g[3]);
     }},
    {FourCC("CLJR"), 4, 4, true,
     [](const uint8_t* g, TRGB* o) {
       const uint32_t w = U32(g);
       const int v = w & 63, u = (w >> 6) & 63;
       for (int i = 0; i < 4; ++i) o[i] = IEYUVToRGB(static_cast<int>((w >> (12 + 5 * i)) & 31), u, v);
     }},
};

// Planar layouts: chroma subsampling k (both ways) and whether V comes first.
struct TPlanarLayout {
  uint32_t code;
  int k;
  bool vFirst;
};
// With k = 4 one U and one V cover 4 x 4 pixels, with k = 2 they cover 2 x 2. I420 and IYUV are
// read in exactly the same way.
const TPlanarLayout kPlanar[] = {
    {FourCC("YVU9"), 4, true}, {FourCC("YV12"), 2, true}, {FourCC("I420"), 2, false}, {FourCC("IYUV"), 2, false}};

// The bytes the YUV layout of the header takes; -1 for a size its planes cannot have.
int64_t YUVBytes(const TDibHeader& h) {
  for (const TPackedLayout& l : kPacked)
    if (l.code == h.compression) return static_cast<int64_t>(h.width / l.pixels) * l.bytes * h.height;
  for (const TPlanarLayout& l : kPlanar) {
    if (l.code != h.compression) continue;
    // Incomplete chroma cells are dropped: a 5 x 5 picture with k = 2 has planes of 2 x 2 and
    // takes 25 + 2 * 4 = 33 bytes. A picture smaller than one cell has no chroma at all and is
    // refused.
    const int64_t cw = h.width / l.k, ch = h.height / l.k;
    return cw == 0 || ch == 0 ? -1 : static_cast<int64_t>(h.width) * h.height + 2 * cw * ch;
  }
  return -1;
}

// The pixels of a YUV layout whose YUVBytes the data hold.
void CopyYUV(const TDibHeader& h, const uint8_t* pixels, TIEBitmap& bitmap) {
  const int w = h.width, hh = h.height;
  for (const TPackedLayout& l : kPacked) {
    if (l.code != h.compression) continue;
    // Pixels to the right of the last full group are not written and keep the 0 from the caller's
    // Fill. Rows follow each other without padding, just as YUVBytes counts them.
    const int groups = w / l.pixels;
    const int64_t stride = static_cast<int64_t>(groups) * l.bytes;
    for (int r = 0; r < hh; ++r) {
      TRGB* row = reinterpret_cast<TRGB*>(bitmap.GetScanline(ImageRow(h, r, l.firstIsTop)));
      const uint8_t* g = pixels + stride * r;
      for (int i = 0; i < groups; ++i, g += l.bytes) l.convert(g, row + static_cast<int64_t>(i) * l.pixels);
    }
    return;
  }
  for (const TPlanarLayout& l : kPlanar) {
    if (l.code != h.compression) continue;
    const int cw = w / l.k, ch = hh / l.k;
    const int64_t lumaSize = static_cast<int64_t>(w) * hh, chromaSize = static_cast<int64_t>(cw) * ch;
    const uint8_t* luma = pixels;
    const uint8_t* first = pixels + lumaSize;
    // Both chroma planes have the same size, so vFirst only decides which of the two follows the
    // luma directly.
    const uint8_t* vPlane = l.vFirst ? first : first + chromaSize;
    const uint8_t* uPlane = l.vFirst ? first + chromaSize : first;
    for (int r = 0; r < hh; ++r) {
      TRGB* row = reinterpret_cast<TRGB*>(bitmap.GetScanline(ImageRow(h, r, true)));
      // Rows below the last full chroma cell use the last chroma row again: with 5 rows and k = 2,
      // row 4 would ask for chroma row 2, but only 0 and 1 exist.
      const int64_t c = static_cast<int64_t>(std::min(r / l.k, ch - 1)) * cw;
      for (int x = 0; x < cw * l.k; ++x)
        row[x] = IEYUVToRGB(luma[static_cast<int64_t>(r) * w + x], uPlane[c + x / l.k], vPlane[c + x / l.k]);
    }
    return;
  }
}

}  // namespace

TRGB IEYUVToRGB(int Y, int U, int V) {
  // Luma 16 is black and 235 is white: 1.164 * 219 is 254.9, rounded to 255. With U and V at 128
  // the colour terms vanish and the result is gray. Values outside 0..255 are limited after
  // rounding.
  const double y = 1.164 * (Y - 16);
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
  return TRGB{clamp(y + 2.018 * (U - 128)), clamp(y - 0.813 * (V - 128) - 0.391 * (U - 128)),
              clamp(y + 1.596 * (V - 128))};
}

int IECopyDIBToBitmap(const uint8_t* dib, int64_t size, TIEBitmap& bitmap) {
  TDibHeader h;
  // The result is the bit depth of the DIB, and 0 means it was refused. Every check on the data
  // comes before Allocate, so a refused DIB leaves the bitmap as it was.
  if (!ReadHeader(dib, size, h)) return 0;
  const uint32_t comp = h.compression;
  const bool rgb = comp <= 3;
  if (rgb) {
    const bool valid = (comp == 0 && (h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 16 || h.bits == 24 ||
                                      h.bits == 32)) ||
                       (comp == 1 && h.bits == 8) || (comp == 2 && h.bits == 4) ||
                       (comp == 3 && (h.bits == 16 || h.bits == 32));
    if (!valid) return 0;
  } else {
    // A YUV layout of our list, into a 24-bit image; unknown codes are refused.
    bool known = false;
    for (const TPackedLayout& l : kPacked) known = known || l.code == comp;
    for (const TPlanarLayout& l : kPlanar) known = known || l.code == comp;
    // A depth of 0 could not be told from a failure in the return value, and a depth of 1 would
    // make an ie1g bitmap below, while CopyYUV writes 24-bit pixels.
    if (!known || h.bits == 1 || h.bits == 0) return 0;
  }

  // Colour table and pixel start, all inside the block.
  TColorTable table;
  int64_t pixelStart = h.headerSize;
  if (rgb && h.bits <= 8) {
    const uint32_t full = 1u << h.bits;
    if (h.colorsUsed > full) return 0;
    // A count of 0 stands for the full table: 256 entries, or 1024 bytes, at 8 bits.
    const int64_t entries = h.colorsUsed ? h.colorsUsed : full;
    if (pixelStart + entries * 4 > size) return 0;
    table.count = static_cast<int>(entries);
    for (int i = 0; i < table.count; ++i) {
      const uint8_t* e = dib + pixelStart + 4 * i;
      table.entry[i] = TRGB{e[0], e[1], e[2]};
    }
    pixelStart += entries * 4;
  } else if (rgb && h.bits >= 24) {
    if (h.colorsUsed > 256 || pixelStart + int64_t{h.colorsUsed} * 4 > size) return 0;
    // At 24 and 32 bits a colour table is not needed for the pixels, but it still lies in front of
    // them and has to be skipped.
    pixelStart += int64_t{h.colorsUsed} * 4;
  }
  // Bit-field masks follow a 40-byte header; longer headers hold them inside.
  uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
  if (comp == 3) {
    const uint8_t* m = dib + 40;
    if (h.headerSize < 52) {
      if (pixelStart + 12 > size) return 0;
      m = dib + pixelStart;
      pixelStart += 12;
    }
    masks[0] = U32(m);
    masks[1] = U32(m + 4);
    masks[2] = U32(m + 8);
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
  const int64_t rowLen = (static_cast<int64_t>(h.width) * h.bits + 31) / 32 * 4;
  const int64_t available = size - pixelStart;
  if (rgb && comp != 1 && comp != 2 && rowLen * h.height > available) return 0;
  // YUV data too short for its planes is refused before the image is made,
  // as uncompressed data is.
  if (!rgb) {
    const int64_t needed = YUVBytes(h);
    if (needed < 0 || needed > available) return 0;
  }
  // Run-length codes may skip pixels or end the picture early, so their data
  // can be far smaller than the picture: as in BMP files, a picture larger
  // than the data could fill (its indices and pixels) is made only when the
  // codes end it.
  TRLEReach reach;
  if (comp == 1 || comp == 2) {
    const int64_t pixels = int64_t{h.width} * h.height;
    // This first pass stores nothing; it only finds out how far the codes reach, before any memory
    // is spent on the picture.
    reach = DecodeRLE(dib + pixelStart, dib + size, comp == 2, h.width, h.height);
    // Each pixel needs 1 byte of index and 3 of colour. The second figure is the shortest coding
    // possible, as a two-byte run covers at most 255 pixels: 1000 pixels need 4 runs, or 8 bytes.
    if (!IECodecSparseSizeOK(4 * pixels, 2 * ((pixels + 254) / 255), available, reach.Whole)) return 0;
  }

  if (!bitmap.Allocate(h.width, h.height, h.bits == 1 ? ie1g : ie24RGB)) return 0;
  bitmap.Fill(0);
  const uint8_t* pixels = dib + pixelStart;
  const int w = h.width;
  if (!rgb) {
    CopyYUV(h, pixels, bitmap);
    return h.bits;
  }
  if (comp == 1 || comp == 2) {
    // Pixels no code reaches take index 0; the rows past the last one coded are copies of such a row.
    std::vector<uint8_t> indices(static_cast<size_t>(w) * reach.Rows, 0);
    // The second pass gets the same data and size as the first, so it codes no row beyond the
    // reach.Rows the vector was made for.
    DecodeRLE(pixels, dib + size, comp == 2, w, h.height, indices.data(), reach.Rows);
    const std::vector<TRGB> blank(static_cast<size_t>(w), table.entry[0]);
    for (int r = 0; r < h.height; ++r) {
      TRGB* row = reinterpret_cast<TRGB*>(bitmap.GetScanline(ImageRow(h, r, false)));
      if (r >= reach.Rows) {
        std::memcpy(row, blank.data(), blank.size() * sizeof(TRGB));
        continue;
      }
      const uint8_t* s = indices.data() + static_cast<int64_t>(r) * w;
      for (int x = 0; x < w; ++x) row[x] = table.entry[s[x]];
    }
    return h.bits;
  }
  // A 1-bit table whose first entry is the lighter one is read with the bits
  // inverted, so that 0 stays black.
  const bool invert = h.bits == 1 && table.count >= 2 && IEGrayLevel(table.entry[0]) > IEGrayLevel(table.entry[1]);
  const TDibBitField red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int r = 0; r < h.height; ++r) {
    const uint8_t* s = pixels + rowLen * r;
    uint8_t* d = bitmap.GetScanline(ImageRow(h, r, false));
    TRGB* out = reinterpret_cast<TRGB*>(d);
    switch (h.bits) {
      case 1: {
        const int64_t n = (w + 7) / 8;
        std::memcpy(d, s, static_cast<size_t>(n));
        if (invert)
          for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~d[i]);
        break;
      }
      case 4:
        for (int x = 0; x < w; ++x) out[x] = table.entry[x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4];
        break;
      case 8:
        for (int x = 0; x < w; ++x) out[x] = table.entry[s[x]];
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          const uint32_t v = U16(s + 2 * x);
          out[x] = TRGB{blue(v), green(v), red(v)};
        }
        break;
      case 24: std::memcpy(d, s, static_cast<size_t>(w) * 3); break;
      case 32:
        for (int x = 0; x < w; ++x) out[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
        break;
      default: break;
    }
  }
  return h.bits;
}

std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  IELogWrite("_CopyBitmaptoDIBEx: begin");
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (bitmap.IsEmpty()) return {};
  if (format != ie1g && format != ie8p && format != ie8g && format != ie24RGB) {
    IELogWrite("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    TIEBitmap copy;
    copy.Assign(&bitmap);
    if (!copy.SetPixelFormat(ie24RGB)) return {};
    // The copy is ie24RGB by now, so the recursion goes one level deep.
    return _CopyBitmaptoDIBEx(copy, x1, y1, x2, y2, dpiX, dpiY);
  }
  // 0 as the right or bottom edge means the edge of the bitmap; this has to be settled before the
  // range check.
  if (x2 == 0) x2 = bitmap.GetWidth();
  if (y2 == 0) y2 = bitmap.GetHeight();
  if (x1 < 0 || y1 < 0 || x2 <= x1 || y2 <= y1 || x2 > bitmap.GetWidth() || y2 > bitmap.GetHeight()) return {};
  const int width = x2 - x1, height = y2 - y1;
  const int bits = format == ie1g ? 1 : format == ie24RGB ? 24 : 8;
  const int64_t rowLen = IEBitmapRowLen(width, bits, 32);
  const int64_t paletteSize = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
  IELogWrite("_CopyBitmaptoDIBEx: allocate " + IEIntToStr(40 + paletteSize + rowLen * height) + " bytes");
  // The zeros are relied on below: compression, image size, colours used, the high bytes of the
  // 16-bit fields, the first 1-bit palette entry and the row padding are not written again.
  std::vector<uint8_t> dib(static_cast<size_t>(40 + paletteSize + rowLen * height), 0);
  uint8_t* h = dib.data();
  const auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(h, 40);
  put32(h + 4, static_cast<uint32_t>(width));
  put32(h + 8, static_cast<uint32_t>(height));
  h[12] = 1;
  h[14] = static_cast<uint8_t>(bits);
  // Dots per inch become pixels per metre with the fraction cut off: 96 gives 3779.
  put32(h + 24, static_cast<uint32_t>(static_cast<int32_t>(dpiX * 39.3700787)));
  put32(h + 28, static_cast<uint32_t>(static_cast<int32_t>(dpiY * 39.3700787)));
  uint8_t* palette = h + 40;
  if (bits == 1) {
    IELogWrite("_CopyBitmaptoDIBEx: ie1g");
    // Entry 0 stays black and entry 1 becomes white, so a set bit is white.
    std::fill(palette + 4, palette + 8, 255);
  } else if (bits == 8) {
    IELogWrite("_CopyBitmaptoDIBEx: ie8g or ie8p");
    for (int i = 0; i < 256; ++i) {
      const TRGB c = format == ie8g ? TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)}
                                    : bitmap.GetPaletteColor(i);
      palette[4 * i] = c.b;
      palette[4 * i + 1] = c.g;
      palette[4 * i + 2] = c.r;
    }
  } else {
    IELogWrite("_CopyBitmaptoDIBEx: ie24RGB");
  }
  uint8_t* rows = palette + paletteSize;
  for (int r = 0; r < height; ++r) {
    uint8_t* d = rows + rowLen * r;
    // The height is written as positive, so the bottom row of the rectangle has to come first.
    const uint8_t* s = bitmap.GetScanline(y2 - 1 - r);
    // At 1 bit x1 may fall inside a byte, so the bits have to be shifted into place; the other
    // depths start on a whole byte, such as byte 30 for x1 = 10 at 24 bits.
    if (bits == 1) IECopyBits(d, s, 0, x1, width, bitmap.GetRowLen());
    else std::memcpy(d, s + static_cast<int64_t>(x1) * bits / 8, static_cast<size_t>(width) * bits / 8);
  }
  return dib;
}

void IEGammaCorrectDIB(uint8_t* dib, int64_t size, double gamma) {
  TDibHeader h;
  // Written this way round, the test on gamma also turns away NaN, which compares false with
  // everything.
  if (!(gamma > 0) || !ReadHeader(dib, size, h) || h.bits != 24 || h.compression != 0 || h.colorsUsed > 256) return;
  // Rows start where the import reads them: behind the header and any table.
  const int64_t pixelStart = h.headerSize + int64_t{h.colorsUsed} * 4;
  const int64_t rowLen = (static_cast<int64_t>(h.width) * 24 + 31) / 32 * 4;
  if (pixelStart + rowLen * h.height > size) return;
  // One table serves all three channels, so their order does not matter. With gamma 2, level 64
  // becomes 128, while 0 and 255 stay.
  uint8_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(std::pow(i / 255.0, 1.0 / gamma) * 255.0), 0.0, 255.0));
  for (int r = 0; r < h.height; ++r) {
    uint8_t* p = dib + pixelStart + rowLen * r;
    // Only the pixel bytes are changed; the padding at the end of a row stays.
    for (int64_t i = 0; i < static_cast<int64_t>(h.width) * 3; ++i) p[i] = table[p[i]];
  }
}

int IEConvertRowDepth(const uint8_t* source, uint8_t* dest, int sourceBits, TIEQuantizer* quantizer,
                      const TRGB* palette, int width, int destBits) {
  // A negative width counts as 0; cast to size_t in the copies below it would become a huge
  // length.
  width = std::max(width, 0);
  auto bit = [source](int x) { return (source[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nibble = [source](int x) { return x & 1 ? source[x >> 1] & 15 : source[x >> 1] >> 4; };
  // This only adds bits, so when 1-bit or 24-bit pixels are turned into 4-bit ones dest has to
  // arrive filled with zeros.
  auto orNibble = [dest](int x, int v) { dest[x >> 1] |= static_cast<uint8_t>(x & 1 ? v & 15 : (v & 15) << 4); };
  const TRGB* rgb = reinterpret_cast<const TRGB*>(source);
  TRGB* out = reinterpret_cast<TRGB*>(dest);
  switch (destBits) {
    case 1:
      if (sourceBits == 1) {
        std::memcpy(dest, source, static_cast<size_t>((width + 7) / 8));
      } else if (sourceBits == 8) {
        std::memset(dest, 0, static_cast<size_t>((width + 7) / 8));
        // Only the lowest bit of each index is used, so indices 0 and 1 map to themselves and 2
        // counts as 0.
        for (int x = 0; x < width; ++x) dest[x >> 3] |= static_cast<uint8_t>((source[x] & 1) << (7 - (x & 7)));
      }
      // The returned length depends on width and destBits alone. A pair of depths not handled
      // here, such as 24 to 1, returns it too, with dest unwritten.
      return (width + 7) / 8;
    case 4:
      if (sourceBits == 1)
        for (int x = 0; x < width; ++x) orNibble(x, bit(x));
      else if (sourceBits == 4)
        std::memcpy(dest, source, static_cast<size_t>((width + 1) / 2));
      else if (sourceBits == 24 && quantizer)
        for (int x = 0; x < width; ++x) orNibble(x, quantizer->RGBIndex(rgb[x]));
      return (width + 1) / 2;
    case 8:
      if (sourceBits == 1)
        for (int x = 0; x < width; ++x) dest[x] = static_cast<uint8_t>(bit(x));
      else if (sourceBits == 4)
        for (int x = 0; x < width; ++x) dest[x] = static_cast<uint8_t>(nibble(x));
      else if (sourceBits == 8)
        std::memcpy(dest, source, static_cast<size_t>(width));
      else if (sourceBits == 24 && quantizer)
        for (int x = 0; x < width; ++x) dest[x] = static_cast<uint8_t>(quantizer->RGBIndex(rgb[x]));
      return width;
    case 24:
      if (sourceBits == 1 && palette)
        for (int x = 0; x < width; ++x) out[x] = palette[bit(x)];
      else if (sourceBits == 4 && palette)
        for (int x = 0; x < width; ++x) out[x] = palette[nibble(x)];
      else if (sourceBits == 8 && palette)
        for (int x = 0; x < width; ++x) out[x] = palette[source[x]];
      else if (sourceBits == 24)
        std::memcpy(dest, source, static_cast<size_t>(width) * 3);
      else if (sourceBits == 32)
        for (int x = 0; x < width; ++x) out[x] = TRGB{source[4 * x], source[4 * x + 1], source[4 * x + 2]};
      return width * 3;
    default: return 0;
  }
}
