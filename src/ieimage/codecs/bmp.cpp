// BMP reader and writer.
#include "ieimage/codecs/bmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegbytes.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"

namespace {

// The file's first two bytes, "BM", read as a little-endian number.
constexpr uint16_t kBM = 0x4D42;
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

// Bytes of a file row: padded to 4 bytes.
int64_t FileRowLen(int64_t width, int bits) { return ((width * bits + 31) >> 5) << 2; }

// A channel of a bit-field pixel, scaled to 8 bits by its width.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0, Width = 0;
  // A zero mask has to return before the search for its lowest set bit, which would find none.
  // Shift and Width then stay 0 and the channel reads as 0. The mask 0x3E0 gives a Shift of 5.
  explicit TBitField(uint32_t mask) : Mask(mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    Width = IEBitFieldWidth(mask);
  }
  // Wide fields lose their low bits, narrow ones are filled up with zeros: a 5-bit 31 becomes 31
  // << 3 = 248, and a 10-bit 1023 becomes 1023 >> 2 = 255.
  uint8_t operator()(uint32_t v) const {
    const uint32_t f = (v & Mask) >> Shift;
    return static_cast<uint8_t>(Width >= 8 ? f >> (Width - 8) : f << (8 - Width));
  }
};

// Pixels of run-length data land in rows of indexes (ie8p) or colours
// (ie24RGB); pixels at or beyond the width are dropped.
class TRLETarget {
public:
  TRLETarget(TIEBitmap& bitmap, const TRGB* colours, bool topDown)
      : FBitmap(bitmap), FColours(colours), FTop(topDown ? bitmap.GetHeight() - 1 : 0), FWidth(bitmap.GetWidth()),
        FIndexed(bitmap.GetPixelFormat() == ie8p) {}
  // File rows count down from height - 1, the first one stored. With 10 rows, file row 9 goes to
  // scanline 9 (the bottom) in a bottom-up file and to |9 - 9| = 0 in a top-down one. This must
  // run before Put, which writes through FRow.
  void Row(int fileRow) { FRow = FBitmap.GetScanline(std::abs(FTop - fileRow)); }
  // The column moves on only while it is inside the row, so a run over the right edge stops there
  // and does not wrap. A delta may already have placed it beyond the edge.
  void Put(int64_t& column, uint8_t index) {
    if (column >= FWidth) return;
    if (FIndexed) FRow[column] = index;
    else reinterpret_cast<TRGB*>(FRow)[column] = FColours[index];
    ++column;
  }

private:
  TIEBitmap& FBitmap;
  // Indexed directly by a byte from the file, so it must point to 256 entries.
  const TRGB* FColours;
  int FTop;
  int64_t FWidth;
  bool FIndexed;
  uint8_t* FRow = nullptr;
};

// Walks run-length codes without writing: tells whether they end the image.
struct TRLEScan {
  void Row(int) {}
  // The column can stay put because the decoder's result depends on rows and codes, not on
  // columns.
  void Put(int64_t&, uint8_t) {}
};

// Decodes RLE8 (nibbles false) or RLE4 data from the bottom file row up into
// target (a TRLETarget, or a TRLEScan with no report). True when the codes
// end the image themselves (an end of bitmap, a line end or delta past the
// top row), false when the data run out first; r is the file row reached.
template <class Target>
bool DecodeRLE(const std::vector<uint8_t>& data, bool nibbles, int height, Target& target, TIECodecProgress* report,
               double step, int& r) {
  r = height - 1;
  int64_t column = 0;
  target.Row(r);
  const uint8_t* p = data.data();
  const uint8_t* const end = p + data.size();
  // A code takes at least two bytes, so a single byte left over ends the walk as data that ran
  // out.
  while (end - p >= 2) {
    const int count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      // In RLE4 the two nibbles alternate, the high one first: the bytes 05 12 give the pixels 1 2
      // 1 2 1.
      for (int i = 0; i < count; ++i)
        target.Put(column, nibbles ? static_cast<uint8_t>(i & 1 ? value & 15 : value >> 4) : static_cast<uint8_t>(value));
    } else if (value == 0) {  // end of line
      // A line end on the last stored row leaves r at -1 and counts as a finished image, even
      // without an end of bitmap code.
      if (--r < 0) return true;
      column = 0;
      target.Row(r);
      if (!report) continue;
      report->Report(static_cast<int>(std::nearbyint((height - r) * step)));
      // False here means the user stopped, not that data are missing; the caller tells them apart
      // by asking progress.
      if (report->Aborted()) return false;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (end - p < 2) return false;
      // The skipped pixels are not written, so they keep what the target held before.
      column += p[0];
      r -= p[1];
      p += 2;
      if (r < 0) return true;
      target.Row(r);
    } else {  // literal pixels, padded to an even number of bytes
      // Five RLE4 pixels take 3 bytes and one byte of padding. If the pixel bytes are not all
      // there, none of this group is decoded.
      const int64_t bytes = nibbles ? (value + 1) / 2 : value;
      if (end - p < bytes) return false;
      for (int i = 0; i < value; ++i)
        target.Put(column, nibbles ? static_cast<uint8_t>(i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
      p += bytes + (bytes & 1);
    }
  }
  return false;
}

// The JPEG or PNG that a bitmap of compression 4 or 5 holds, decoded by those
// readers, which weigh the size their header claims against their data as
// they do for a file of their own; the picture must have the size the bitmap
// header declares.
void ReadEmbeddedPicture(TStream& stream, int64_t length, bool jpeg, int64_t width, int64_t height,
                         TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const std::vector<uint8_t> data = IEReadBytesUpTo(stream, length);
  TIEMemStream in(data.data(), static_cast<int64_t>(data.size()));
  // The embedded reader fills parameters of its own, so those already taken from the bitmap header
  // are not overwritten.
  TIOParamsVals embedded;
  if (jpeg) {
    ReadJPEGStream(in, nullptr, bitmap, embedded, progress, false, false, false, false, true, false, -1, false);
    // Warnings alone do not mark the picture as damaged: the JPEG data must also lack their end
    // marker.
    if (embedded.JPEG_WARNINGTOT > 0 && !JPEGEndsWithEOI(data.data(), data.size()))
      params.LOAD_DAMAGE = IECodecCutNote(true, 0, 0, height);
  } else {
    ReadPNGStream(in, bitmap, embedded, progress, false);
  }
  if (!progress.Aborted() && (bitmap.GetWidth() != width || bitmap.GetHeight() != height)) progress.Abort();
}

}  // namespace

// Reads the headers and colour table into params, then weighs the claimed size against the data
// there are before it allocates the bitmap. Pixels then come from an embedded JPEG or PNG, from
// run-length codes or from plain rows. Refused headers abort progress; data that end early keep
// the rows already decoded and set LOAD_DAMAGE. For 32-bit files mask receives the transparency,
// if there is some.
void ReadBMPStream(TStream& stream, TIEBitmap& bitmap, int64_t dataSize, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool parametersOnly, bool noFileHeader, std::unique_ptr<TIEMask>& mask,
                   bool ignoreAlpha) {
  TIECodecProgress report(progress);
  const int64_t start = stream.Position();
  const int64_t streamSize = stream.Size();
  // Starts as valid because a resource, or a stream without file header, begins directly with the
  // info header. Its pixelOffset of 0 then means that the pixels follow the tables at once.
  uint16_t type = kBM;
  int64_t fileSize = streamSize, pixelOffset = 0;
  if (!params.ISRESOURCE && !noFileHeader) {
    uint8_t fileHeader[14] = {};
    stream.Read(fileHeader, 14);
    type = IEGetLE16(fileHeader);
    fileSize = IEGetLE32(fileHeader + 2);
    pixelOffset = IEGetLE32(fileHeader + 10);
  }
  if (fileSize > 0 && dataSize <= 0) dataSize = fileSize;
  uint8_t sizeField[4] = {};
  if (type != kBM || stream.Read(sizeField, 4) != 4) {
    progress.Abort();
    return;
  }
  // Goes back over the size field, so that the offsets into the header below count from its first
  // byte.
  stream.Seek(-4, soCurrent);
  const int64_t headerSize = IEGetLE32(sizeField);
  // A header must hold the size fields and fit in the stream.
  if ((headerSize != 12 && headerSize < 16) || headerSize > streamSize - stream.Position()) {
    progress.Abort();
    return;
  }
  params.FreeColorMap();

  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t compression = 0, imageSize = 0;
  bool topDown = false;
  uint32_t masks[4] = {0x7C00, 0x3E0, 0x1F, 0};  // red, green, blue, alpha
  // Set when the masks came from inside the header; the choice between whole bytes and bit fields
  // below then looks at the alpha mask too.
  bool headerMasks = false;
  if (headerSize == 12) {
    uint8_t h[12];
    stream.ReadBuffer(h, 12);
    params.BMP_VERSION = 2;
    width = IEGetLE16(h + 4);
    height = IEGetLE16(h + 6);
    bits = IEGetLE16(h + 10);
    params.SetDpiX(IEDefaultDPIX);
    params.SetDpiY(IEDefaultDPIY);
    // This header has three bytes a colour, in the order blue, green, red, and no count: the table
    // is as long as the depth allows, at most 256 x 3 = 768 bytes.
    if (bits <= 8) {
      const int count = 1 << bits;
      uint8_t table[768] = {};
      stream.Read(table, 3 * count);
      params.COLORMAP.resize(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) params.COLORMAP[i] = TRGB{table[3 * i], table[3 * i + 1], table[3 * i + 2]};
    }
  } else {
    // Zero-filled, so the fields that a short header lacks read as 0. Of a longer header the first
    // 64 bytes are kept and the rest is skipped: 60 bytes for one of 124.
    uint8_t h[64] = {};
    stream.ReadBuffer(h, std::min<int64_t>(headerSize, 64));
    stream.Seek(headerSize - std::min<int64_t>(headerSize, 64), soCurrent);
    params.BMP_VERSION = headerSize == 40 ? 1 : headerSize == 64 ? 3 : 0;
    const int32_t w = static_cast<int32_t>(IEGetLE32(h + 4)), hh = static_cast<int32_t>(IEGetLE32(h + 8));
    // A height of INT32_MIN would turn into 2147483648 rows, one more than an int can hold.
    if (w < 0 || hh == INT32_MIN) {
      progress.Abort();
      return;
    }
    width = w;
    // A negative height means that the top row is stored first.
    topDown = hh < 0;
    height = topDown ? -int64_t{hh} : hh;
    bits = IEGetLE16(h + 14);
    compression = IEGetLE32(h + 16);
    imageSize = IEGetLE32(h + 20);
    const auto dpi = [](uint8_t* field, int fallback) {
      // The header counts pixels per metre: 2835 gives 28.35 x 2.54 = 72.009, so 72 dpi. Zero and
      // negative values take the default.
      const int v = static_cast<int>(std::nearbyint(static_cast<int32_t>(IEGetLE32(field)) / 100.0 * 2.54));
      return v > 0 ? v : fallback;
    };
    params.SetDpiX(dpi(h + 24, IEDefaultDPIX));
    params.SetDpiY(dpi(h + 28, IEDefaultDPIY));
    int64_t colours = IEGetLE32(h + 32);
    // A count above 256 is not believed. Up to 8 bits the full table of the depth is read instead;
    // deeper pictures then get no table.
    if (colours > 256) colours = 0;
    if (colours == 0 && bits <= 8) colours = int64_t{1} << bits;
    // Bit-field masks: inside headers of 52 bytes and more (alpha from 56),
    // else right behind the 40-byte header, ahead of any colour table.
    if (compression == 3) {
      if (headerSize >= 52) {
        for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i) masks[i] = IEGetLE32(h + 40 + 4 * i);
        headerMasks = true;
      } else {
        uint8_t m[12] = {};
        stream.Read(m, 12);
        for (int i = 0; i < 3; ++i) masks[i] = IEGetLE32(m + 4 * i);
      }
    }
    if (colours > 0) {
      // Four bytes a colour, the last one ignored. Entries missing from a truncated file stay zero
      // and so come out black.
      std::vector<uint8_t> table(static_cast<size_t>(colours) * 4, 0);
      stream.Read(table.data(), colours * 4);
      params.COLORMAP.resize(static_cast<size_t>(colours));
      for (int64_t i = 0; i < colours; ++i) params.COLORMAP[i] = TRGB{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
    }
  }

  params.SetImageCount(1);
  if (compression == 1 || compression == 2) params.BMP_COMPRESSION = 1;
  else if (compression == 0 || compression == 3) params.BMP_COMPRESSION = 0;
  // The offset counts from the start of the file header, so it also holds for a picture that
  // begins inside a larger stream.
  if (pixelOffset > 0) stream.Position(start + pixelOffset);
  // What the headers and tables took is subtracted: of 1000 bytes with pixels at 54, 946 remain.
  // Without a total the header's image size serves. The clamp keeps either within the stream, and
  // gives 0 when the offset lies past its end.
  int64_t pixelDataSize = dataSize > 0 ? dataSize - (stream.Position() - start) : imageSize;
  pixelDataSize = std::clamp<int64_t>(pixelDataSize, 0, std::max<int64_t>(streamSize - stream.Position(), 0));
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(width);
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
  switch (bits) {
    case 1: case 4: case 8: params.BITSPERSAMPLE = bits; params.SAMPLESPERPIXEL = 1; break;
    case 16: params.BITSPERSAMPLE = 5; params.SAMPLESPERPIXEL = 3; break;
    case 24: params.BITSPERSAMPLE = 8; params.SAMPLESPERPIXEL = 3; break;
    case 32: params.BITSPERSAMPLE = 8; params.SAMPLESPERPIXEL = 4; break;
    default: break;
  }
  // The parameters are complete by now. A picture without pixels returns here without an abort,
  // and the bitmap is not touched.
  if (width == 0 || height == 0 || parametersOnly) return;
  if (compression == 4 || compression == 5)
    return ReadEmbeddedPicture(stream, pixelDataSize, compression == 4, width, height, bitmap, params, progress);

  // Depth and compression have to agree; 4-bit data marked as compression 1 are not decoded as
  // runs.
  const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
  // One bit a pixel is black and white unless its two colours are others:
  // those are looked up as the deeper indexes are.
  const bool blackAndWhite =
      bits == 1 && (params.COLORMAP.size() < 2 ||
                    (params.COLORMAP[0] == kBlack && params.COLORMAP[1] == kWhite) ||
                    (params.COLORMAP[0] == kWhite && params.COLORMAP[1] == kBlack));
  // Indexes are kept as ie8p only when the caller asked for native formats; otherwise they are
  // resolved to colours while reading.
  const TIEPixelFormat format =
      blackAndWhite ? ie1g : (bits == 1 || bits == 4 || bits == 8) && params.ISNATIVEPIXELFORMAT ? ie8p : ie24RGB;
  if (!IECodecSidesOK(width, height)) {
    progress.Abort();
    return;
  }
  const int64_t rowLen = FileRowLen(width, bits);
  const int64_t imageBytes = IEBitmapRowLen(width, IEPixelFormatBits[format], 32) * height;
  const bool known = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                           bits == 32)) ||
                     (compression == 3 && (bits == 16 || bits == 32));
  // Whether the pixel data run to the end of the stream (a file cut short
  // ends there).
  const bool toStreamEnd = stream.Position() + pixelDataSize >= streamSize;
  // Run-length data are read before the image is made: a run fills at most
  // 255 pixels with two bytes, but line ends, deltas and an early end of
  // bitmap skip pixels, so data whose codes end the image are a whole file
  // however short.
  std::vector<uint8_t> data;
  bool sizeOK;
  if (rle) {
    TIEBufferedReadStream in(stream, false, 65536);
    data = IEReadBytesUpTo(in, pixelDataSize);
    stream.Position(in.Position());
    // A trial walk without output, so that it is known before the allocation whether the codes end
    // the image.
    TRLEScan scan;
    int reached;
    const bool whole = DecodeRLE(data, bits == 4, static_cast<int>(height), scan, nullptr, 0, reached);
    // The least data that could paint the whole picture, at two bytes for 255 pixels: 640 x 480 =
    // 307200 pixels need 1205 runs, or 2410 bytes.
    sizeOK = IECodecSparseSizeOK(imageBytes, 2 * ((width * height + 254) / 255), static_cast<int64_t>(data.size()),
                                 whole);
  } else {
    // Layouts read here with no data (other compressions and bit counts)
    // leave the pixels blank: only a small picture of them is made.
    sizeOK = IECodecSizeOK(imageBytes, known ? rowLen * height : INT64_MAX, pixelDataSize);
  }
  if (!sizeOK || !bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    progress.Abort();
    return;
  }
  // Pixels that line ends and deltas skip, and rows that are missing, are left as they are set
  // here.
  bitmap.Fill(0);
  const double step = 100.0 / height;
  // Always 256 entries, the unused ones black, so that an index beyond a short colour table still
  // finds a colour.
  TRGB colours[256] = {};
  std::copy_n(params.COLORMAP.begin(), std::min<size_t>(params.COLORMAP.size(), 256), colours);
  if (format == ie8p) {
    bitmap.SetPaletteLen(1 << bits);
    std::copy_n(colours, bitmap.GetPaletteLen(), bitmap.GetPaletteBuffer());
  }

  if (rle) {
    TRLETarget target(bitmap, colours, topDown);
    int reached;
    // The row reached is incomplete and does not count: with 100 rows and the data ending in file
    // row 40, 100 - 1 - 40 = 59 rows are whole.
    if (!DecodeRLE(data, bits == 4, static_cast<int>(height), target, &report, step, reached) && !progress.Aborted())
      params.LOAD_DAMAGE = IECodecCutRowsNote(toStreamEnd, height - 1 - reached, height, topDown);
    return;
  }
  if (!known) return;  // the bitmap stays allocated and black

  const TBitField red(masks[0]), green(masks[1]), blue(masks[2]), alphaField(masks[3]);
  // 32-bit pixels are blue, green, red and a fourth byte unless masks say otherwise.
  const bool byteFields = bits != 32 || compression != 3 ||
                          (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                           (!headerMasks || masks[3] == 0 || masks[3] == 0xFF000000u));
  // In this case the three colours and the alpha are taken out of the 32-bit value by their masks.
  const bool alphaFromMask = bits == 32 && !byteFields;
  std::unique_ptr<TIEMask> made;
  if (bits == 32 && !ignoreAlpha) {
    // A mask passed in is reused. If it cannot be allocated the colours are still read, just
    // without transparency. The mask goes back to the caller at the very end, so after an abort
    // the caller's pointer is empty.
    made = mask ? std::move(mask) : std::make_unique<TIEMask>();
    if (made->Allocate(static_cast<int>(width), static_cast<int>(height), 8)) made->Fill(255);
    else made.reset();
  }
  bool anyOpaque = false, anyClear = false;  // fourth bytes of 255, of 0 (all the same: no mask)
  bool other = false;

  std::vector<uint8_t> row(static_cast<size_t>(rowLen));
  // The same mapping of file rows to scanlines as in TRLETarget.
  const int top = topDown ? static_cast<int>(height) - 1 : 0;
  // A row is read when its pixels came (the padding of the last row may be missing).
  const int64_t pixelBytes = (width * bits + 7) / 8;
  // At 24 bits a row 3 pixels wide has 9 pixel bytes in 12 stored ones, so a last row of 9 to 11
  // bytes still counts as read.
  int64_t rowsRead = 0;
  for (int r = static_cast<int>(height) - 1; r >= 0; --r) {
    report.Report(static_cast<int>(std::nearbyint((height - 1 - r) * step)));
    if (progress.Aborted()) return;
    const int64_t got = stream.Read(row.data(), rowLen);
    if (got <= 0) break;  // the rest stays black
    if (got >= pixelBytes) ++rowsRead;
    // The buffer is reused, so after a short read the tail would otherwise show pixels of the
    // previous row.
    std::fill(row.begin() + got, row.end(), 0);
    const int y = std::abs(top - r);
    uint8_t* d = bitmap.GetScanline(y);
    TRGB* out = reinterpret_cast<TRGB*>(d);
    const uint8_t* s = row.data();
    switch (bits) {
      case 1:
        if (format == ie1g) {
          std::memcpy(d, s, static_cast<size_t>((width + 7) / 8));
          break;
        }
        for (int64_t x = 0; x < width; ++x) {
          // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5.
          const uint8_t i = s[x / 8] >> (7 - x % 8) & 1;
          if (format == ie8p) d[x] = i; else out[x] = colours[i];
        }
        break;
      case 4:
        for (int64_t x = 0; x < width; ++x) {
          const uint8_t i = x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4;
          if (format == ie8p) d[x] = i; else out[x] = colours[i];
        }
        break;
      case 8:
        if (format == ie8p) std::memcpy(d, s, static_cast<size_t>(width));
        else for (int64_t x = 0; x < width; ++x) out[x] = colours[s[x]];
        break;
      case 16:
        for (int64_t x = 0; x < width; ++x) {
          // Without masks in the file the defaults apply: five bits a channel, with blue lowest.
          const uint32_t v = IEGetLE16(s + 2 * x);
          out[x] = TRGB{blue(v), green(v), red(v)};
        }
        break;
      // The file's order of blue, green, red is also that of TRGB, so the row is copied whole.
      case 24: std::memcpy(d, s, static_cast<size_t>(width) * 3); break;
      case 32: {
        uint8_t* m = made ? made->GetScanline(y) : nullptr;
        for (int64_t x = 0; x < width; ++x) {
          const uint8_t* p = s + 4 * x;
          uint8_t a;
          if (alphaFromMask) {
            const uint32_t v = IEGetLE32(p);
            out[x] = TRGB{blue(v), green(v), red(v)};
            // Without an alpha mask the pixels count as opaque.
            a = masks[3] ? alphaField(v) : 255;
          } else {
            out[x] = TRGB{p[0], p[1], p[2]};
            a = p[3];
          }
          if (m) m[x] = a;
          anyOpaque |= a == 255;
          anyClear |= a == 0;
          other |= a != 0 && a != 255;
        }
        break;
      }
      default: break;
    }
  }
  if (rowsRead < height) params.LOAD_DAMAGE = IECodecCutRowsNote(toStreamEnd, rowsRead, height, topDown);
  // In ie1g a 0 is black and a 1 is white, so a file whose table has white first needs its bits
  // inverted.
  if (bits == 1 && params.COLORMAP.size() == 2 && params.COLORMAP[0] == kWhite && params.COLORMAP[1] == kBlack)
    IEInvertRows(bitmap);
  // Fourth bytes all 0 or all 255 carry no transparency.
  if (made && (other || (anyOpaque && anyClear))) mask = std::move(made);
  else if (made) mask.reset();
}

// ---- writing

namespace {

// Run-length codes of one row of indexes (RLE4: two pixels a byte).
class TRLERowCoder {
public:
  explicit TRLERowCoder(bool nibbles) : FNibbles(nibbles) {}
  // Codes one row and ends it with the line end 0 0. s marks the first pixel not yet written, p
  // the one looked at; pixels that differ from their right neighbour pile up between them until a
  // run or the row's last pixel comes. In RLE8 the row 1 2 3 3 3 gives 01 01, 01 02, 03 03, 00 00.
  // The result lives in FOut and is overwritten by the next call.
  const std::vector<uint8_t>& Code(const uint8_t* row, int64_t n) {
    FOut.clear();
    int64_t p = 0, s = 0;
    while (p < n) {
      // Keeps the pile short: at 256 pixels Flush writes a literal group of 255 and a run of one.
      if (p - s > 255) {
        Flush(row + s, p - s);
        s = p;
      }
      if (p + 1 < n && row[p] != row[p + 1]) {
        ++p;
        continue;
      }
      Flush(row + s, p - s);
      int64_t run = 1;
      while (p + run < n && row[p + run] == row[p] && run < 255) ++run;
      FOut.push_back(static_cast<uint8_t>(run));
      FOut.push_back(FNibbles ? static_cast<uint8_t>((row[p] << 4) | (row[p] & 15)) : row[p]);
      p += run;
      s = p;
    }
    Flush(row + s, n - s);
    FOut.push_back(0);
    FOut.push_back(0);
    return FOut;
  }

private:
  // Writes pixels without repetition. After a zero byte, the counts 1 and 2 would be read as end
  // of bitmap and delta, so pieces of one or two pixels are written as runs and literal groups
  // start at three.
  void Flush(const uint8_t* pixels, int64_t k) {
    while (k > 0) {
      const int piece = static_cast<int>(std::min<int64_t>(k, 255));
      if (piece == 1) {
        FOut.push_back(1);
        FOut.push_back(FNibbles ? static_cast<uint8_t>(pixels[0] << 4) : pixels[0]);
      } else if (piece == 2 && FNibbles) {
        // An RLE4 run alternates between two colours, so one code of length 2 holds both pixels.
        FOut.push_back(2);
        FOut.push_back(static_cast<uint8_t>((pixels[0] << 4) | (pixels[1] & 15)));
      } else if (piece == 2) {
        for (int i = 0; i < 2; ++i) {
          FOut.push_back(1);
          FOut.push_back(pixels[i]);
        }
      } else {
        FOut.push_back(0);
        FOut.push_back(static_cast<uint8_t>(piece));
        int bytes = piece;
        if (FNibbles) {
          bytes = (piece + 1) / 2;
          for (int i = 0; i < piece; i += 2)
            FOut.push_back(static_cast<uint8_t>((pixels[i] << 4) | (i + 1 < piece ? pixels[i + 1] & 15 : 0)));
        } else {
          FOut.insert(FOut.end(), pixels, pixels + piece);
        }
        // Literal groups are padded to an even length, as DecodeRLE expects when it steps over
        // them.
        if (bytes & 1) FOut.push_back(0);
      }
      pixels += piece;
      k -= piece;
    }
  }

  bool FNibbles;
  std::vector<uint8_t> FOut;
};

}  // namespace

// Writes the headers with some fields still zero, then the palette and the rows, and goes back to
// fill in the fields once the lengths are known. The stream must therefore allow seeking and
// overwriting. The source bitmap is not converted in place, while params.COLORMAP receives the
// palette that was written.
void WriteBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool handleTransparency,
                    TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  bool failed = false;
  const auto write = [&](const void* p, int64_t n) {
    IEStreamWriteChecked(stream, failed, p, n);
    // The abort ends the row loop and makes the function return before the size fields are filled
    // in.
    if (failed) progress.Abort();
  };
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width < 1 || height < 1) {
    progress.Abort();
    return;
  }
  // A request for 1 or 4 bits comes first, then one sample a pixel for 8 bits; the alpha channel
  // matters only after these.
  const int bits = params.BITSPERSAMPLE == 1 || params.BITSPERSAMPLE == 4 ? params.BITSPERSAMPLE
                   : params.SAMPLESPERPIXEL == 1                           ? 8
                   : bitmap.HasAlphaChannel()                              ? 32
                                                                           : 24;
  // The 12-byte header stores the sides in 16 bits, so larger pictures get the 40-byte header. It
  // has no compression field either, which rules out run-length codes.
  const bool core = params.BMP_VERSION == 2 && width <= 65535 && height <= 65535;
  const int headerSize = core ? 12 : params.BMP_VERSION == 3 ? 64 : 40;
  const bool rle = !core && params.BMP_COMPRESSION == 1 && (bits == 4 || bits == 8);
  const int64_t start = stream.Position();

  uint8_t fileHeader[14] = {};
  write(fileHeader, 14);
  uint8_t header[64] = {};
  IEPutLE32(header, static_cast<uint32_t>(headerSize));
  if (core) {
    IEPutLE16(header + 4, static_cast<uint32_t>(width));
    IEPutLE16(header + 6, static_cast<uint32_t>(height));
    IEPutLE16(header + 8, 1);
  } else {
    IEPutLE32(header + 4, static_cast<uint32_t>(width));
    IEPutLE32(header + 8, static_cast<uint32_t>(height));
    IEPutLE16(header + 12, 1);
    IEPutLE32(header + 16, rle ? (bits == 4 ? 2 : 1) : 0);
    // Dots per inch become pixels per metre: 96 / 2.54 x 100 = 3779.5, written as 3780.
    IEPutLE32(header + 24, static_cast<uint32_t>(std::nearbyint(params.DPIX / 2.54 * 100)));
    IEPutLE32(header + 28, static_cast<uint32_t>(std::nearbyint(params.DPIY / 2.54 * 100)));
    IEPutLE32(header + 32, bits <= 8 ? 1u << bits : 0);
    IEPutLE32(header + 36, 1u << (bits % 32));
  }
  write(header, headerSize);
  report.Report(0);
  const double step = 100.0 / height;
  const int64_t rowLen = FileRowLen(width, bits);
  std::vector<uint8_t> out(static_cast<size_t>(rowLen), 0);

  // The image in the format rows are made from: itself or a converted copy.
  std::unique_ptr<TIEBitmap> copy;
  // Gives back the bitmap itself when its format will do, else a 24-bit copy. The copy is held
  // outside the lambda, so the reference stays valid while the rows are written.
  const auto working = [&](bool accept8p) -> TIEBitmap& {
    const TIEPixelFormat f = bitmap.GetPixelFormat();
    if (f == ie24RGB || (accept8p && f == ie8p)) return bitmap;
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&bitmap);
    copy->SetPixelFormat(ie24RGB);
    return *copy;
  };
  const auto writePalette = [&](const TRGB* palette, int count) {
    std::vector<uint8_t> table;
    for (int i = 0; i < count; ++i) {
      table.insert(table.end(), {palette[i].b, palette[i].g, palette[i].r});
      // The padding byte belongs to the larger headers; the 12-byte one has three bytes a colour.
      if (!core) table.push_back(0);
    }
    write(table.data(), static_cast<int64_t>(table.size()));
    params.COLORMAP.assign(palette, palette + count);
  };
  // Rows from the bottom up, each made by fill(y) into out.
  const auto writeRows = [&](auto fill) {
    for (int r = height - 1; r >= 0 && !progress.Aborted(); --r) {
      report.Report(static_cast<int>(std::nearbyint((height - 1 - r) * step)));
      if (progress.Aborted()) break;
      fill(r);
    }
  };

  int64_t dataPosition = 0;
  if (bits == 4 || bits == 8) {
    TIEBitmap& work = working(true);
    const int count = 1 << bits;
    TRGB palette[256] = {};
    // Comes before writePalette because the palette written to the file is the array handed over
    // here.
    TIEQuantizer quantizer(work, palette, count);
    writePalette(palette, count);
    dataPosition = stream.Position();
    const bool indexed = work.GetPixelFormat() == ie8p;
    std::vector<uint8_t> indexes(static_cast<size_t>(width));
    TRLERowCoder coder(bits == 4);
    writeRows([&](int y) {
      const uint8_t* s = work.GetScanline(y);
      // An index below count is kept as it is. With 16 colours, an index of 20 is looked up in the
      // source palette and its colour matched by the quantizer.
      for (int x = 0; x < width; ++x)
        indexes[x] = indexed && s[x] < count
                         ? s[x]
                         : static_cast<uint8_t>(quantizer.RGBIndex(indexed ? work.GetPaletteColor(s[x])
                                                                           : reinterpret_cast<const TRGB*>(s)[x]));
      // Coded rows vary in length and are not padded to 4 bytes.
      if (rle) {
        const std::vector<uint8_t>& coded = coder.Code(indexes.data(), width);
        write(coded.data(), static_cast<int64_t>(coded.size()));
        return;
      }
      if (bits == 8) {
        std::copy(indexes.begin(), indexes.end(), out.begin());
      } else {
        // The nibbles are merged with OR, so the previous row has to be cleared first.
        std::fill(out.begin(), out.end(), 0);
        for (int x = 0; x < width; ++x) out[x / 2] |= static_cast<uint8_t>(x & 1 ? indexes[x] : indexes[x] << 4);
      }
      write(out.data(), rowLen);
    });
    if (rle) {
      const uint8_t endOfBitmap[2] = {0, 1};
      write(endOfBitmap, 2);
    }
  } else if (bits == 1) {
    TIEBitmap* work = &bitmap;
    TRGB palette[2] = {kBlack, kWhite};
    if (bitmap.GetPixelFormat() != ie1g) {
      // A picture of two colours keeps them as its palette. If that conversion gives nothing, the
      // palette is set back to black and white and a copy is reduced to ie1g.
      if ((copy = IEConvertTwoColorsTo1Bit(bitmap, palette[0], palette[1]))) {
        work = copy.get();
      } else {
        palette[0] = kBlack;
        palette[1] = kWhite;
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(&bitmap);
        copy->SetPixelFormat(ie1g);
        work = copy.get();
      }
    }
    writePalette(palette, 2);
    dataPosition = stream.Position();
    writeRows([&](int y) {
      std::memcpy(out.data(), work->GetScanline(y), static_cast<size_t>((width + 7) / 8));
      // For a width of 10, 0xFF00 >> 2 ends in the byte 0xC0, which keeps the two pixels in byte
      // 1.
      if (width % 8) out[width / 8] &= static_cast<uint8_t>(0xFF00 >> (width % 8));  // zero padding bits
      write(out.data(), rowLen);
    });
  } else {
    TIEBitmap& work = working(false);
    // The depth is 32 bits whenever the bitmap has alpha, even if transparency is not to be
    // handled; the fourth byte is then 255.
    TIEBitmap* alpha = bits == 32 && handleTransparency && bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    dataPosition = stream.Position();
    writeRows([&](int y) {
      const uint8_t* s = work.GetScanline(y);
      if (bits == 24) {
        std::memcpy(out.data(), s, static_cast<size_t>(width) * 3);
      } else {
        const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
        for (int x = 0; x < width; ++x) {
          std::memcpy(&out[4 * static_cast<size_t>(x)], s + 3 * x, 3);
          out[4 * static_cast<size_t>(x) + 3] = a ? a[x] : 255;
        }
      }
      write(out.data(), rowLen);
    });
  }
  if (progress.Aborted()) return;

  // The size fields, now that the lengths are known.
  const int64_t end = stream.Position();
  IEPutLE16(fileHeader, kBM);
  IEPutLE32(fileHeader + 2, static_cast<uint32_t>(end - start));
  // Offsets count from where the picture began in the stream: 14 + 40 = 54 for a 24-bit picture
  // with the 40-byte header.
  IEPutLE32(fileHeader + 10, static_cast<uint32_t>(dataPosition - start));
  stream.Position(start);
  write(fileHeader, 14);
  uint8_t field[4];
  IEPutLE16(field, static_cast<uint32_t>(bits));
  // The bit count is 10 bytes into the 12-byte header and 14 bytes into the others, behind the 14
  // bytes of the file header.
  stream.Position(start + 14 + (core ? 10 : 14));
  write(field, 2);
  if (!core) {
    IEPutLE32(field, static_cast<uint32_t>(end - dataPosition));
    stream.Position(start + 14 + 20);
    write(field, 4);
  }
  // Leaves the stream behind the picture, so that further data can follow it.
  stream.Position(end);
  if (!progress.Aborted()) report.Report(100);
}
