// Icon and cursor reader, icon writer.
#include "ieimage/codecs/ico.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/bmp.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/ieresample.h"

namespace {

// The file starts with 6 bytes (a zero word, the type, the image count), followed by one 16-byte
// entry per image.
constexpr int64_t kIcoHeaderSize = 6;
constexpr int64_t kEntrySize = 16;
constexpr int kInfoSize = 40;
// The eight bytes every PNG file starts with, by which ReadIcon tells a PNG entry from a bitmap
// header.
constexpr uint8_t kPNGSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

// The directory test shared by icons (type 1) and cursors (type 2).
bool IsIconDirectory(TStream& stream, uint16_t type) {
  const int64_t available = stream.Size() - stream.Position();
  // Header and one entry take 6 + 16 = 22 bytes, and at least one byte of image must follow.
  if (available < 23) return false;
  uint8_t header[kIcoHeaderSize];
  if (IEPeekBytes(stream, header, kIcoHeaderSize) != kIcoHeaderSize || IEGetLE16(header) != 0 ||
      IEGetLE16(header + 2) != type || IEGetLE16(header + 4) == 0)
    return false;
  const int64_t count = IEGetLE16(header + 4);
  // The count is a 16-bit field, so the directory is at most 6 + 65535 * 16 = 1048566 bytes.
  const int64_t size = kIcoHeaderSize + count * kEntrySize;
  if (available < size) return false;
  std::vector<uint8_t> file(static_cast<size_t>(size));
  // Peeking again starts at the header, so entry i lies at 6 + 16 * i in file.
  if (IEPeekBytes(stream, file.data(), size) != size) return false;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + kIcoHeaderSize + i * kEntrySize;
    const int64_t entryEnd = kIcoHeaderSize + (i + 1) * kEntrySize;
    // An entry needs a zero fourth byte, some data, and an offset not before its own end: at least
    // 22 for the first entry, 38 for the second.
    if (entry[3] != 0 || IEGetLE32(entry + 8) == 0 || IEGetLE32(entry + 12) < entryEnd) return false;
  }
  return true;
}

// Rows are padded to whole 32-bit words: 17 pixels at 4 bits are 68 bits, which take 3 words or 12
// bytes.
int64_t XorRowLen(int64_t width, int bits) { return ((width * bits + 31) >> 5) << 2; }
// One bit per pixel with the same padding: 33 pixels take 8 bytes.
int64_t AndRowLen(int64_t width) { return ((width + 31) >> 5) << 2; }

// Bits per pixel of a directory entry's colour count (0: none).
int BitsOfColourCount(int colours) { return colours == 0 ? 0 : colours <= 2 ? 1 : colours <= 16 ? 4 : 8; }

// What the directory says of the image to read.
struct TIconEntry {
  int Width = 0, Height = 0;  // the entry's size bytes (cursors: 0 read as 256)
  int Colours = 0;
  int Bits = 0;
  int64_t Offset = 0;
};

// Decodes the bitmap entry at the stream's position (its 40-byte header
// already in info) into bitmap and mask.
void DecodeDIB(TStream& stream, const uint8_t* info, const TIconEntry& entry, bool cursor, TIEBitmap& bitmap,
               TIOParamsVals& params, bool parametersOnly, TIEProgressRecord& progress,
               std::unique_ptr<TIEMask>& mask, bool noMask) {
  const int64_t headerWidth = static_cast<int32_t>(IEGetLE32(info + 4));
  // The header's height counts the colour rows and the AND rows together, so a 32-pixel icon
  // states 64.
  const int64_t headerHeight = static_cast<int32_t>(IEGetLE32(info + 8)) / 2;
  const auto dpi = [](const uint8_t* field, int fallback) {
    const int32_t ppm = static_cast<int32_t>(IEGetLE32(field));
    // Pixels per metre to dots per inch: 3780 gives 37.8 * 2.54 = 96.01, so 96. Zero and negative
    // values take the fallback.
    return ppm > 0 ? static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54)) : fallback;
  };
  params.SetDpiX(dpi(info + 24, IEDefaultDPIX));
  params.SetDpiY(dpi(info + 28, IEDefaultDPIY));

  // The header's depth comes first, then the directory's. For a cursor the entry has no depth, as
  // those bytes hold the hotspot, so its colour count stands in: 16 colours mean 4 bits. With no
  // source left the read is aborted.
  int bits = IEGetLE16(info + 14);
  if (bits == 0) bits = cursor ? BitsOfColourCount(entry.Colours) : entry.Bits;
  if (bits == 0) bits = BitsOfColourCount(entry.Colours);
  if (bits == 0) {
    progress.Abort();
    return;
  }
  // A 24-bit icon is reported as 3 samples of 8 bits and a 32-bit one as 4, whereas a cursor
  // reports its whole depth as one sample.
  params.BITSPERSAMPLE = cursor || bits <= 8 ? bits : 8;
  params.SAMPLESPERPIXEL = cursor || bits <= 8 ? 1 : bits == 32 ? 4 : 3;

  int64_t width = entry.Width ? entry.Width : headerWidth;
  int64_t height = entry.Height ? entry.Height : headerHeight;
  // For icons the header wins over a differing directory width, provided both its sides lie
  // between 1 and 2047: an entry of 32 with a header of 48 x 48 is read as 48 x 48.
  if (!cursor && entry.Width != 0 && entry.Width != headerWidth && headerWidth > 0 && headerWidth < 2048 &&
      headerHeight > 0 && headerHeight < 2048) {
    width = headerWidth;
    height = headerHeight;
  }

  params.FreeColorMap();
  int colours = 0;
  if (cursor) {
    // The count is a single byte, so 255 is taken as 256. A count of 0 falls back on the depth: 4
    // bits give 16 colours.
    colours = entry.Colours == 255 ? 256 : entry.Colours ? entry.Colours : bits <= 8 ? 1 << bits : 0;
  } else if (bits <= 8) {
    colours = 1 << bits;
  }
  TRGB palette[256] = {};
  if (colours > 0 && colours <= 256) {
    // Four bytes per colour, the fourth dropped. The table starts as zeros, so colours cut off by
    // a short stream come out black. Reading it also brings the stream to the colour rows.
    uint8_t table[1024] = {};
    stream.Read(table, 4 * colours);
    for (int i = 0; i < colours; ++i) palette[i] = TRGB{table[4 * i], table[4 * i + 1], table[4 * i + 2]};
    params.COLORMAP.assign(palette, palette + colours);
  }
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
  // The parameters are complete here, the colour map included, and no pixel memory has been taken.
  if (parametersOnly) return;

  const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
  const bool native = !cursor && params.ISNATIVEPIXELFORMAT;
  if (!known) {
    // Only an icon asked for in its native pixel format raises an exception; other reads of such a
    // depth abort.
    if (native) throw EInvalidGraphic("Unsupported pixel format");
    progress.Abort();
    return;
  }
  // 1 bit stays ie1g. Depths 4 and 8 keep their indexes only for a native icon, with 4-bit indexes
  // widened to a byte each; the rest becomes 24-bit colour.
  const TIEPixelFormat format = bits == 1 ? ie1g : native && bits <= 8 ? ie8p : ie24RGB;
  const int64_t xorRow = XorRowLen(width, bits), andRow = AndRowLen(width);
  const int64_t available = stream.Size() - stream.Position();
  // The sides and the byte counts are tested before anything is allocated from them, since they
  // come straight from the file.
  if (!IECodecSidesOK(width, height) ||
      !IECodecSizeOK(IEBitmapRowLen(width, IEPixelFormatBits[format], 32) * height, xorRow * height, available) ||
      !bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    progress.Abort();
    return;
  }
  bitmap.Fill(0);
  if (format == ie8p) {
    bitmap.SetPaletteLen(1 << bits);
    std::copy_n(palette, 1 << bits, bitmap.GetPaletteBuffer());
  }
  std::unique_ptr<TIEMask> made;
  if (!noMask) {
    // The caller's mask object is reused when there is one. It starts at 255, opaque, and the loop
    // below clears transparent pixels to 0. If it cannot be allocated, the picture is read without
    // a mask.
    made = mask ? std::move(mask) : std::make_unique<TIEMask>();
    if (made->Allocate(static_cast<int>(width), static_cast<int>(height), 8)) made->Fill(255);
    else made.reset();
  }
  const TRGB background = cursor ? params.CUR_BACKGROUND : params.ICO_BACKGROUND;
  const int w = static_cast<int>(width), h = static_cast<int>(height);

  // The colour rows, bottom-up, as they are in the file: a stream that ends
  // early is read as far as it goes.
  std::vector<uint8_t> xorRows(static_cast<size_t>(xorRow * h), 0);
  // A negative result counts as nothing read; rows that were not read stay 0.
  const int64_t gotXor = std::max<int64_t>(stream.Read(xorRows.data(), static_cast<int64_t>(xorRows.size())), 0);
  // The AND rows: for 24 and 32 bits only when all of them are there.
  std::vector<uint8_t> andRows;
  const int64_t andSize = andRow * h;
  bool andRead = false;
  // At up to 8 bits a partly present AND mask is still used, its missing rest reading as opaque.
  // It is ignored when the colour rows were cut short, because the AND rows follow them.
  if (bits <= 8 || stream.Size() - stream.Position() >= andSize) {
    andRows.assign(static_cast<size_t>(andSize), 0);
    andRead = gotXor == static_cast<int64_t>(xorRows.size()) && stream.Read(andRows.data(), andSize) > 0;
  }
  // Takes the row as numbered in the file, bottom row first; a set bit means transparent.
  const auto transparent = [&](int fileRow, int x) {
    return andRead && IEGetBitAt(andRows.data() + fileRow * andRow, x);
  };

  TIECodecProgress report(progress);
  bool alphaAllZero = true;
  for (int r = 0; r < h && !progress.Aborted(); ++r) {
    // File row 0 is the bottom line: with h = 32 it goes to scanline 31.
    const int y = h - 1 - r;
    const uint8_t* s = xorRows.data() + r * xorRow;
    uint8_t* d = bitmap.GetScanline(y);
    TRGB* out = reinterpret_cast<TRGB*>(d);
    uint8_t* m = made ? made->GetScanline(y) : nullptr;
    switch (bits) {
      case 1: {
        std::memcpy(d, s, static_cast<size_t>((w + 7) / 8));
        // A transparent pixel shows its colour bit XORed with the background. Over white, bit 0
        // becomes white and bit 1 black; over any other background the bit stays as it is.
        const bool flip = background == TRGB{255, 255, 255};
        for (int x = 0; x < w; ++x)
          if (transparent(r, x)) {
            if (m) m[x] = 0;
            IESetBitAt(d, x, IEGetBitAt(d, x) != flip);
          }
        break;
      }
      case 4:
      case 8:
        for (int x = 0; x < w; ++x) {
          // At 4 bits the left pixel is in the high half of the byte: 0x2F gives index 2 for an
          // even x and 15 for the odd one after it.
          const uint8_t index = bits == 8 ? s[x] : x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4;
          const bool clear = transparent(r, x);
          // An indexed picture keeps the index under transparent pixels, leaving only the mask to
          // mark them, while a 24-bit one gets the background colour.
          if (format == ie8p) d[x] = index;
          else out[x] = clear ? background : palette[index];
          if (m && clear) m[x] = 0;
        }
        break;
      case 24:
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
        if (m)
          for (int x = 0; x < w; ++x) m[x] = transparent(r, x) ? 0 : 255;
        break;
      default:
        for (int x = 0; x < w; ++x) {
          // The fourth byte goes to the mask as alpha. Whether any of them differs from 0 is noted
          // for the pass after the loop.
          out[x] = TRGB{s[4 * x], s[4 * x + 1], s[4 * x + 2]};
          if (m) m[x] = s[4 * x + 3];
          alphaAllZero = alphaAllZero && s[4 * x + 3] == 0;
        }
        break;
    }
    report.Report(static_cast<int>(int64_t{r + 1} * 100 / h));
  }
  // The quotient counts whole rows: 1000 bytes of 96-byte rows are 10 rows, the eleventh being
  // incomplete.
  if (gotXor < static_cast<int64_t>(xorRows.size()))
    params.LOAD_DAMAGE = IECodecCutRowsNote(true, gotXor / xorRow, h, false);
  // 32-bit images whose fourth bytes are all 0 take the AND mask.
  if (bits == 32 && alphaAllZero && made)
    for (int r = 0; r < h; ++r) {
      // The loop above has set this mask to 0 throughout, which would hide the picture. If no AND
      // rows were read, transparent is false for each pixel and the mask becomes opaque.
      uint8_t* m = made->GetScanline(h - 1 - r);
      for (int x = 0; x < w; ++x) m[x] = transparent(r, x) ? 0 : 255;
    }
  if (made) {
    made->ComputeFull();
    made->SyncBounds();
    // An icon whose mask hides nothing comes back without one; a cursor keeps its mask.
    if (!cursor && made->GetFull()) made.reset();
  }
  mask = std::move(made);
}

// The shared reader; cursor: the cursor rules.
void ReadIcon(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
              TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask, bool noMask, bool cursor) {
  // Entry offsets count from here, so an icon may lie in the middle of a larger stream.
  const int64_t start = stream.Position();
  TIconEntry entry;
  // A resource holds one image without the directory. For a cursor the two hotspot words come
  // before the bitmap header.
  if (params.ISRESOURCE) {
    if (cursor) {
      uint8_t hot[4];
      if (stream.Read(hot, 4) != 4) {
        progress.Abort();
        return;
      }
      params.CUR_XHOTSPOT = IEGetLE16(hot);
      params.CUR_YHOTSPOT = IEGetLE16(hot + 2);
    }
  } else {
    uint8_t header[kIcoHeaderSize];
    if (stream.Read(header, kIcoHeaderSize) != kIcoHeaderSize) {
      progress.Abort();
      return;
    }
    if (!cursor && IEGetLE16(header) == 0x4D42) {  // "BM": a bitmap file
      stream.Position(start);
      ReadBMPStream(stream, bitmap, stream.Size() - start, params, progress, parametersOnly, false, mask, noMask);
      return;
    }
    const int count = IEGetLE16(header + 4);
    const int index = cursor ? params.CUR_IMAGEINDEX : params.ICO_IMAGEINDEX;
    // An index outside the directory returns without an abort, the bitmap left untouched.
    if (index < 0 || index >= count) return;
    std::vector<uint8_t> directory(static_cast<size_t>(count) * kEntrySize);
    if (stream.Read(directory.data(), static_cast<int64_t>(directory.size())) !=
        static_cast<int64_t>(directory.size())) {
      progress.Abort();
      return;
    }
    if (!cursor) {
      // Clears what an earlier read left. Only the first 16 images are listed in these arrays.
      std::fill(std::begin(params.ICO_IMAGESIZES), std::end(params.ICO_IMAGESIZES), TIOIconSize{});
      std::fill(std::begin(params.ICO_IMAGEBITS), std::end(params.ICO_IMAGEBITS), 0);
      for (int i = 0; i < std::min(count, 16); ++i) {
        const uint8_t* e = directory.data() + i * kEntrySize;
        // A size byte of 0 leaves the slot cleared but does not close the gap, so slot i still
        // means directory entry i.
        if (e[0] == 0 || e[1] == 0) continue;
        params.ICO_IMAGESIZES[i] = {e[0], e[1]};
        const int bits = IEGetLE16(e + 6);
        // Without a stated depth the colour count decides, 16 giving 4 bits; with neither, 24 is
        // reported.
        params.ICO_IMAGEBITS[i] = bits ? bits : e[2] ? BitsOfColourCount(e[2]) : 24;
      }
    }
    const uint8_t* e = directory.data() + index * kEntrySize;
    entry.Width = e[0];
    entry.Height = e[1];
    if (cursor) {
      // A byte cannot hold 256, which is written as 0.
      entry.Width = entry.Width ? entry.Width : 256;
      entry.Height = entry.Height ? entry.Height : 256;
      // In a cursor's entry these two words are the hotspot; in an icon's entry the second one is
      // the depth.
      params.CUR_XHOTSPOT = IEGetLE16(e + 4);
      params.CUR_YHOTSPOT = IEGetLE16(e + 6);
    }
    entry.Colours = e[2];
    entry.Bits = cursor ? 0 : IEGetLE16(e + 6);
    entry.Offset = IEGetLE32(e + 12);
    stream.Position(start + entry.Offset);
  }

  uint8_t info[kInfoSize];
  const int64_t got = stream.Read(info, kInfoSize);
  // Needs 8 bytes only, not the 40 of a bitmap header, so the length test for that header comes
  // after this one.
  if (!cursor && got >= 8 && std::memcmp(info, kPNGSignature, 8) == 0) {
    // A PNG entry is decoded whole, also when only the parameters are asked for.
    stream.Seek(-got, soCurrent);
    ReadPNGStream(stream, bitmap, params, progress, false);
    return;
  }
  if (got != kInfoSize) {
    progress.Abort();
    return;
  }
  if (params.ISRESOURCE) {
    // The height is halved for the AND rows, as in DecodeDIB.
    const int32_t w = static_cast<int32_t>(IEGetLE32(info + 4)), h = static_cast<int32_t>(IEGetLE32(info + 8)) / 2;
    if (!cursor) {
      params.SetImageIndex(0);
      params.ICO_IMAGESIZES[0] = {w, h};
    }
    entry.Width = 0;  // the header's size
    entry.Height = 0;
  }
  DecodeDIB(stream, info, entry, cursor, bitmap, params, parametersOnly, progress, mask, noMask);
}

}  // namespace

bool IsICOStream(TStream& stream) { return IsIconDirectory(stream, 1); }
bool IsCURStream(TStream& stream) { return IsIconDirectory(stream, 2); }

// Peeks at the count without testing the type, so the caller should know that this is an icon. A
// stream shorter than the header gives 0.
int32_t CountICOImages(TStream& stream) {
  uint8_t header[kIcoHeaderSize];
  return IEPeekBytes(stream, header, kIcoHeaderSize) == kIcoHeaderSize ? IEGetLE16(header + 4) : 0;
}

void ReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
  ReadIcon(stream, bitmap, params, parametersOnly, progress, mask, noMask, false);
}

void ReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask, bool noMask) {
  ReadIcon(stream, bitmap, params, parametersOnly, progress, mask, noMask, true);
}

// ---- writing

namespace {

// The bitmap entry of one image: header, palette, colour rows, AND rows.
void WriteDIBEntry(TStream& stream, TIEBitmap& source, int bits, bool fullPalette, int dpiX, int dpiY,
                   TIEProgressRecord& progress) {
  const int w = source.GetWidth(), h = source.GetHeight();
  // The rows come from an ie1g image for 1 bit, from the picture itself for
  // an ie8p picture keeping its indexes, and from an ie24RGB one otherwise.
  const bool ownIndexes = fullPalette && bits == 8 && source.GetPixelFormat() == ie8p;
  // Holds the converted picture when one is needed, so it must live as long as work is used.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* work = ownIndexes ? &source : &IECodecBitmapAs(source, bits == 1 ? ie1g : ie24RGB, copy);
  // Taken from the source and not from work, which may be a converted copy.
  TIEBitmap* alpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
  const int64_t xorRow = XorRowLen(w, bits), andRow = AndRowLen(w);

  uint8_t info[kInfoSize] = {};
  IEPutLE32(info, kInfoSize);
  IEPutLE32(info + 4, static_cast<uint32_t>(w));
  // Twice the height, for the colour rows and the AND rows; DecodeDIB halves it again.
  IEPutLE32(info + 8, static_cast<uint32_t>(2 * h));
  IEPutLE16(info + 12, 1);
  IEPutLE16(info + 14, static_cast<uint32_t>(bits));
  if (fullPalette) {
    const int64_t colourRows = bits == 32 ? 0 : h * xorRow;
    IEPutLE32(info + 20, static_cast<uint32_t>(bits <= 8 ? colourRows + int64_t{w} * h / 8 : colourRows));
  } else if (bits <= 8) {
    // A 32 x 32 image at 4 bits gives 32 * (16 + 4) = 640. On this path the field stays 0 at 24
    // and 32 bits.
    IEPutLE32(info + 20, static_cast<uint32_t>(h * (xorRow + andRow)));
  }
  // The reverse of DecodeDIB's conversion: 96 dpi gives 3780 pixels per metre, which reads back as
  // 96.
  IEPutLE32(info + 24, static_cast<uint32_t>(std::nearbyint(dpiX / 2.54 * 100)));
  IEPutLE32(info + 28, static_cast<uint32_t>(std::nearbyint(dpiY / 2.54 * 100)));
  std::vector<uint8_t> out(info, info + kInfoSize);

  // Palettes: black and white, or black for transparent pixels and quantized colours.
  TRGB palette[256] = {};
  std::unique_ptr<TIEQuantizer> quantizer;
  int entries = 0;
  if (bits == 1) {
    entries = 2;
    palette[1] = TRGB{255, 255, 255};
  } else if (ownIndexes) {
    entries = 256;
    // A palette shorter than 256 is filled up with black.
    for (int i = 0; i < std::min(source.GetPaletteLen(), 256); ++i) palette[i] = source.GetPaletteColor(i);
  } else if (bits <= 8) {
    entries = 1 << bits;
    // Without a full palette entry 0 stays black for the transparent pixels.
    const int reserved = fullPalette ? 0 : 1;
    // At 4 bits with an entry reserved, the quantizer gets 15 colours, stored from palette[1] on.
    // Its indexes start at 0, so the row loop adds 1 to them.
    quantizer = std::make_unique<TIEQuantizer>(*work, palette + reserved, entries - reserved);
  }
  // Blue, green, red and a zero byte, the order in which DecodeDIB reads the table.
  for (int i = 0; i < entries; ++i) out.insert(out.end(), {palette[i].b, palette[i].g, palette[i].r, 0});

  // One buffer serves both kinds of row, so it has the longer length. It is cleared for each row,
  // which keeps the padding at 0.
  std::vector<uint8_t> row(static_cast<size_t>(std::max(xorRow, andRow)));
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* s = work->GetScanline(y);
    const TRGB* pixels = reinterpret_cast<const TRGB*>(s);
    const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
    switch (bits) {
      case 1:
        std::memcpy(row.data(), s, static_cast<size_t>((w + 7) / 8));
        // Clears the bits beyond the width: for w = 10 the shift gives 0x3FC0, whose low byte 0xC0
        // keeps the two leftmost bits.
        if (w % 8) row[w / 8] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
        break;
      case 4:
      case 8:
        if (ownIndexes) {
          std::memcpy(row.data(), s, static_cast<size_t>(w));
          break;
        }
        for (int x = 0; x < w; ++x) {
          // Without a full palette, any pixel that is not fully opaque takes the reserved black
          // entry 0. With one, transparency is left to the AND rows alone.
          const int index = fullPalette ? quantizer->RGBIndex(pixels[x])
                            : a && a[x] < 255 ? 0
                                              : quantizer->RGBIndex(pixels[x]) + 1;
          // Two 4-bit pixels share a byte, the even one in the high half. They are ORed in, which
          // relies on the row having been cleared.
          if (bits == 8) row[x] = static_cast<uint8_t>(index);
          else row[x / 2] |= static_cast<uint8_t>(index << (x & 1 ? 0 : 4));
        }
        break;
      case 24: std::memcpy(row.data(), s, static_cast<size_t>(w) * 3); break;
      default:
        for (int x = 0; x < w; ++x) {
          std::memcpy(&row[4 * static_cast<size_t>(x)], pixels + x, 3);
          // A picture without an alpha channel is written as opaque.
          row[4 * static_cast<size_t>(x) + 3] = a ? a[x] : 255;
        }
        break;
    }
    out.insert(out.end(), row.begin(), row.begin() + xorRow);
  }
  // The AND rows come after all the colour rows, also bottom-up. One bit cannot express partial
  // transparency, so alpha from 0 to 254 sets it. Without an alpha channel the rows are all 0.
  for (int y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    if (const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr)
      for (int x = 0; x < w; ++x)
        if (a[x] < 255) IESetBitAt(row.data(), x, true);
    out.insert(out.end(), row.begin(), row.begin() + andRow);
  }
  // The entry is assembled in memory and goes out in one write.
  IECodecWrite(stream, progress, out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace

void WriteIconImages(TStream& stream, const std::vector<TIEIconImage>& images, int dpiX, int dpiY,
                     TIEProgressRecord& progress) {
  const int n = static_cast<int>(images.size());
  // The header's count is a 16-bit field.
  if (n < 1 || n > 65535) {
    progress.Abort();
    return;
  }
  for (const TIEIconImage& image : images) {
    const int w = image.Bitmap ? image.Bitmap->GetWidth() : 0, h = image.Bitmap ? image.Bitmap->GetHeight() : 0;
    if (w < 1 || h < 1 || w > 256 || h > 256) {
      progress.Abort();  // the directory holds sizes of 1 to 256
      return;
    }
  }
  TIECodecProgress report(progress);
  // Offsets in the directory are relative to this position, as ReadIcon expects.
  const int64_t start = stream.Position();
  uint8_t header[kIcoHeaderSize] = {0, 0, 1, 0};
  IEPutLE16(header + 4, static_cast<uint32_t>(n));
  // Written blank first to hold its place, because the size and offset of an entry are known only
  // after its image has been written.
  std::vector<uint8_t> directory(static_cast<size_t>(n) * kEntrySize, 0);
  IECodecWrite(stream, progress, header, kIcoHeaderSize);
  IECodecWrite(stream, progress, directory.data(), static_cast<int64_t>(directory.size()));
  for (int i = 0; i < n && !progress.Aborted(); ++i) {
    report.Report(static_cast<int>(std::nearbyint(i * 100.0 / n)));
    const TIEIconImage& image = images[i];
    TIEBitmap& b = *image.Bitmap;
    const int64_t offset = stream.Position();
    int bits = image.Bits;
    if (image.PNG) {
      // A PNG entry is written from 24-bit colour, with the alpha channel passed along as a mask.
      TIOParamsVals pngParams;
      pngParams.BITSPERSAMPLE = 8;
      pngParams.SAMPLESPERPIXEL = 3;
      pngParams.SetDpiX(dpiX);
      pngParams.SetDpiY(dpiY);
      std::unique_ptr<TIEBitmap> copy;
      TIEBitmap* work = &IECodecBitmapAs(b, ie24RGB, copy);
      std::unique_ptr<TIEMask> mask;
      if (b.HasAlphaChannel()) {
        mask = std::make_unique<TIEMask>();
        b.GetAlphaChannel()->CopyToTIEMask(*mask);
      }
      WritePNGStream(stream, *work, pngParams, progress, mask.get());
      // The directory states 32 bits for a PNG entry, whatever depth the image asked for.
      bits = 32;
    } else {
      WriteDIBEntry(stream, b, bits, image.FullPalette, dpiX, dpiY, progress);
    }
    // The size is measured from the stream, so the image writers must leave the position at the
    // end of their data.
    const int64_t size = stream.Position() - offset;
    uint8_t* e = directory.data() + i * kEntrySize;
    // A side of 256 becomes 0 in the cast, which is how the directory expresses it.
    e[0] = static_cast<uint8_t>(b.GetWidth());
    e[1] = static_cast<uint8_t>(b.GetHeight());
    if (bits <= 8) {
      // 4 bits give 16. 8 bits would give 256, too much for a byte, so 255 is stored, which
      // BitsOfColourCount turns back into 8. The depth field stays 0 here.
      e[2] = static_cast<uint8_t>(std::min(1 << bits, 255));
    } else {
      IEPutLE16(e + 4, 1);
      IEPutLE16(e + 6, static_cast<uint32_t>(bits));
    }
    IEPutLE32(e + 8, static_cast<uint32_t>(size));
    IEPutLE32(e + 12, static_cast<uint32_t>(offset - start));
  }
  // After an abort the directory in the stream stays blank.
  if (progress.Aborted()) return;
  const int64_t end = stream.Position();
  stream.Position(start + kIcoHeaderSize);
  IECodecWrite(stream, progress, directory.data(), static_cast<int64_t>(directory.size()));
  // Back to the end, so that whatever the caller writes next follows the icon.
  stream.Position(end);
}

void WriteICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    const TIOIconSize* sizes, const int32_t* bits, int count) {
  params.FreeColorMap();
  if (bitmap.GetPixelFormat() != ie24RGB) {
    params.BITSPERSAMPLE = 1;
    params.SAMPLESPERPIXEL = 1;
  }
  // Owns the scaled pictures. The images list holds only plain pointers to them, so this must
  // outlive the call to WriteIconImages.
  std::vector<std::unique_ptr<TIEBitmap>> copies;
  std::vector<TIEIconImage> images;
  for (int i = 0; i < count; ++i) {
    const int w = sizes[i].Width, h = sizes[i].Height;
    if (w < 1 || h < 1 || w > 256 || h > 256 || bitmap.IsEmpty()) {
      // One bad size gives up the whole icon, before a byte of it has been written.
      progress.Abort();
      return;
    }
    int depth = bits[i];
    // Depths the writer has no form for are raised to 24, for example 2 or 16; 1, 4, 8 and 32
    // stay.
    if (depth == 2 || depth == 3 || (depth >= 5 && depth != 8 && depth != 32)) depth = 24;
    if (depth <= 0) {
      const int spp = params.SAMPLESPERPIXEL, bps = params.BITSPERSAMPLE;
      // An unstated depth follows the params: 3 samples of 8 bits give 24, 4 give 32, a single
      // sample of 1 or 4 bits keeps its depth, and other combinations give 8.
      depth = spp == 3 && bps == 8 ? 24 : spp == 4 && bps == 8 ? 32 : spp == 1 && bps == 1 ? 1 : spp == 1 && bps == 4 ? 4 : 8;
    }
    const bool oneBit = bitmap.GetPixelFormat() == ie1g;
    // The filters leave a target of one pixel's source as it was allocated:
    // that pixel is stretched over the icon instead.
    const bool onePixel = bitmap.GetWidth() < 2 && bitmap.GetHeight() < 2;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Allocate(w, h, oneBit ? ie1g : ie24RGB);
    // A picture that already has the icon's size is copied without resampling.
    if (w == bitmap.GetWidth() && h == bitmap.GetHeight()) copy->Assign(&bitmap);
    else IEResampleBitmap(bitmap, *copy, oneBit || onePixel ? rfNone : rfFastLinear, nullptr, nullptr);
    images.push_back({copy.get(), depth, false});
    copies.push_back(std::move(copy));
  }
  WriteIconImages(stream, images, params.DPIX, params.DPIY, progress);
}
