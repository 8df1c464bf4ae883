// GIF reader and one-frame writer.
#include "ieimage/codecs/gif/gif.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/gif/gifframe.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"

namespace {

// Turns one chosen frame of a GIF stream into a bitmap with an optional mask, and a bitmap into a
// complete one-frame GIF. Reading walks the blocks in file order: control data waits until the
// wanted frame's descriptor arrives, then the pixel indexes are decoded into a buffer, looked up
// in a colour table and stored. The walk then continues to count frames and gather comments.
// Writing reduces the bitmap to indexes and a palette first, then emits header, table, control
// block, descriptor, pixel data, comments and trailer in that order. Failures mostly travel
// through the progress record's abort flag, which is tested between steps.
constexpr TRGB kGifBlack{0, 0, 0};
constexpr TRGB kGifWhite{255, 255, 255};

bool ReadAll(TStream& stream, void* buffer, int64_t count) { return stream.Read(buffer, count) == count; }

// Skips data sub-blocks up to the terminator or the end of the stream.
void SkipSubBlocks(TStream& stream, int64_t size) {
  // Testing the position before each length byte ends the loop when a length points past the end
  // of a cut file.
  uint8_t length = 0;
  while (stream.Position() < size && stream.Read(&length, 1) == 1 && length != 0) stream.Seek(length, soCurrent);
}

// A colour table of 2^bits entries read in file order, held in memory order
// and padded to 256 entries (black).
struct TGIFTable {
  // Holds 256 entries whatever the table size, so any byte can be used as an index: one beyond
  // Count() finds black instead of reading outside the array.
  TRGB Entry[256] = {};
  int Bits = 0;
  int Count() const { return 1 << Bits; }
  void Read(TStream& stream, int bits) {
    Bits = bits;
    // 768 bytes hold the largest table, 256 entries of three bytes; callers pass 1 to 8 bits.
    uint8_t raw[768] = {};
    stream.Read(raw, 3 * Count());  // a table cut by the end keeps black entries
    // The file stores red, green, blue, while TRGB begins with blue, hence the reversed offsets.
    for (int i = 0; i < Count(); ++i) Entry[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  }
  // For frames without any table: a gray ramp from black to white.
  void Ramp(int bits) {
    Bits = bits;
    for (int i = 0; i < Count(); ++i) {
      // Dividing by Count() - 1 makes the last entry full white: 2 bits give 0, 85, 170, 255. With
      // at least one bit the divisor is not zero.
      const auto v = static_cast<uint8_t>(i * 255 / (Count() - 1));
      Entry[i] = TRGB{v, v, v};
    }
  }
};

// Fills bitmap (and mask) from the frame's index buffer.
void StoreFrame(const std::vector<uint8_t>& indexes, int width, int height, const TGIFTable& table,
                TIEBitmap& bitmap, TIEMask* mask, int transparentIndex) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format == ie8p) {
    // The length is set before the palette buffer is fetched and filled with that many entries.
    bitmap.SetPaletteLen(table.Count());
    std::copy(table.Entry, table.Entry + table.Count(), bitmap.GetPaletteBuffer());
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = indexes.data() + static_cast<int64_t>(y) * width;
    uint8_t* row = bitmap.GetScanline(y);
    switch (format) {
      case ie1g:
        // The row is cleared first because the loop below can set bits but not clear them; a width
        // of 10 takes 2 bytes.
        std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. An index other than 1
        // stays 0, black.
        for (int x = 0; x < width; ++x)
          if (source[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case ie8p: std::memcpy(row, source, static_cast<size_t>(width)); break;
      default: {
        TRGB* out = reinterpret_cast<TRGB*>(row);
        for (int x = 0; x < width; ++x) out[x] = table.Entry[source[x]];
      }
    }
    // The mask arrives filled with 255, so the transparent pixels are the ones that need writing.
    if (mask) {
      uint8_t* m = mask->GetScanline(y);
      for (int x = 0; x < width; ++x)
        if (source[x] == transparentIndex) m[x] = 0;
    }
  }
}

}  // namespace

// The record's own hook takes precedence over the library-wide one. The result is null when
// neither is set, so callers test it before calling.
TIEGIFLZWDecompressHook IEGIFDecoder(const TIOParamsVals& params) {
  return params.GIF_LZWDECOMPRESS ? params.GIF_LZWDECOMPRESS : IEGIFLZWDecompressHook;
}
// Same precedence as for decoding; a null result makes the writers give up.
TIEGIFLZWCompressHook IEGIFEncoder(const TIOParamsVals& params) {
  return params.GIF_LZWCOMPRESS ? params.GIF_LZWCOMPRESS : IEGIFLZWCompressHook;
}

void ReadGIFStream(TStream& source, TIEBitmap& bitmap, int32_t& numImages, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool parametersOnly, std::unique_ptr<TIEMask>& mask, bool noMask) {
  if (progress.Aborted()) return;
  TIECodecProgress report(progress);
  report.Report(0);
  // Many small reads: through a block buffer, the source following it at the end.
  TIEFollowedReadStream stream(source, 65536);

  const int64_t size = stream.Size();
  // Zeroed so that a frame with no control extension ahead of it gets no transparency, no delay
  // and disposal 0.
  uint8_t control[4] = {};  // packed byte, delay (2 bytes), transparent index of the wanted frame

  uint8_t header[13];
  if (!ReadAll(stream, header, 13) || std::memcmp(header, "GIF", 3) != 0) {
    progress.Abort();
    return;
  }
  params.GIF_VERSION.assign(reinterpret_cast<const char*>(header), 6);
  params.GIF_WINWIDTH = IEGetLE16(header + 6);
  params.GIF_WINHEIGHT = IEGetLE16(header + 8);
  params.GIF_RATIO = header[12];
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.SAMPLESPERPIXEL = 1;
  TGIFTable global;
  // Bit 7 of the packed byte announces a global table and the low three bits give its size less
  // one: 0x87 means 8 bits, 256 entries. Without the flag, the same bits size the gray ramp.
  const bool hasGlobal = header[10] & 0x80;
  if (hasGlobal) {
    global.Read(stream, (header[10] & 7) + 1);
    params.GIF_BACKGROUND = global.Entry[header[11]];
  } else {
    global.Ramp((header[10] & 7) + 1);
  }
  // A stream with nothing behind the header and table is an error; the abort also keeps the loop
  // below from starting.
  if (stream.Position() >= size) progress.Abort();

  int32_t frame = 0;
  const int32_t wanted = params.GIF_IMAGEINDEX;
  bool decoded = false, ended = false;  // the wanted frame was decoded; the file ended before its trailer
  // Each turn handles one block. The loop runs on past the wanted frame so that the frame count
  // and the comments cover the blocks behind it too.
  while (!progress.Aborted()) {
    uint8_t introducer = 0;
    if (stream.Read(&introducer, 1) != 1) {
      ended = true;
      break;
    }
    if (stream.Position() >= size) break;  // the trailer
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      uint8_t label = 0;
      if (stream.Read(&label, 1) != 1) break;
      // While frame equals wanted, the frames before it have been passed and its own descriptor
      // has not, so this control block belongs to it. If several stand there, the last one wins.
      // Control blocks of other frames are skipped below.
      if (label == 0xF9 && frame == wanted) {
        uint8_t block[6] = {};  // size byte (not tested), 4 data bytes, terminator
        stream.Read(block, 6);
        // Copies the packed byte, the two delay bytes and the transparent index, leaving out the
        // size byte.
        std::memcpy(control, block + 1, 4);
      } else if (label == 0xFE) {
        uint8_t length = 0;
        while (stream.Position() < size && stream.Read(&length, 1) == 1 && length != 0) {
          // A sub-block holds at most 255 bytes, so the zeroed buffer stays terminated. Each
          // sub-block becomes an entry of its own, cut at its first zero byte.
          char text[256] = {};
          stream.Read(text, length);
          if (text[0] != 0) params.GIF_COMMENTTEXTS.emplace_back(text, strnlen(text, length));
        }
      } else {
        SkipSubBlocks(stream, size);
      }
      continue;
    }
    if (introducer != 0x2C) continue;  // stray bytes

    // Left, top, width and height as 16-bit little-endian values, then the packed byte with the
    // local table and interlace flags.
    uint8_t descriptor[9];
    if (!ReadAll(stream, descriptor, 9)) break;
    TGIFTable local;
    const bool hasLocal = descriptor[8] & 0x80;
    if (hasLocal) local.Read(stream, (descriptor[8] & 7) + 1);
    // Other frames are passed over undecoded: the code size byte is stepped over, then the
    // sub-blocks. Their local table has to be read first to reach that byte.
    if (frame != wanted) {
      stream.Seek(1, soCurrent);  // minimum code size
      SkipSubBlocks(stream, size);
      ++frame;
      continue;
    }

    report.Report(30);
    if (progress.Aborted()) break;
    const TGIFTable& table = hasLocal ? local : global;
    const int width = IEGetLE16(descriptor + 4), height = IEGetLE16(descriptor + 6);
    const bool interlaced = descriptor[8] & 0x40;
    const int transparentIndex = control[3];
    params.GIF_TRANSPCOLOR = table.Entry[transparentIndex];
    params.GIF_XPOS = IEGetLE16(descriptor);
    params.GIF_YPOS = IEGetLE16(descriptor + 2);
    params.WIDTH = params.ORIGINALWIDTH = width;
    params.HEIGHT = params.ORIGINALHEIGHT = height;
    params.GIF_DELAYTIME = IEGetLE16(control + 1);
    params.GIF_TRANSPARENT = control[0] & 1;
    params.GIF_INTERLACED = interlaced;
    // Bits 2 to 4 of the packed byte: 0x09 gives disposal 2, with bit 0 marking transparency.
    params.GIF_DISPOSAL = (control[0] >> 2) & 7;

    std::vector<uint8_t> indexes;
    if (!parametersOnly) {
      if (width == 0 || height == 0) break;  // nothing to decode: the walk ends here
      const int64_t pixels = static_cast<int64_t>(width) * height;
      // Tested before the index buffer is allocated, so that a tiny file cannot demand a huge one.
      // pixels / 2730 is the least data that could fill the frame: 1000 x 1000 pixels need about
      // 366 bytes.
      if (!IECodecSidesOK(width, height) ||
          !IECodecSizeOK(pixels * 4, pixels / IEGIFPixelsPerLZWByte, size - stream.Position())) {
        progress.Abort();
        break;
      }
      try {
        // Pixels start at index 0, which is what remains where the data run out early.
        indexes.assign(static_cast<size_t>(pixels), 0);
      } catch (const std::bad_alloc&) {
        break;
      }
      const int64_t before = stream.Position();
      // Our own decoder tells how many pixels came; a frame they do not fill
      // is kept with a note.
      int64_t filled = pixels;
      // Starts from a full count because a foreign hook reports none; a shortfall is noted only
      // for the built-in decoder.
      if (const TIEGIFLZWDecompressHook decode = IEGIFDecoder(params)) {
        if (decode == GIFLZWDecompress)
          filled = GIFLZWDecompressCounted(stream, height, width, interlaced, indexes.data());
        else
          decode(stream, height, width, interlaced, indexes.data());
      }
      // A position that has not moved means no data were consumed, which also covers the case of
      // no decoder at all.
      if (stream.Position() == before) {
        progress.Abort();
        break;
      }
      decoded = true;
      if (filled < pixels)
        params.LOAD_DAMAGE = IECodecCutNote(stream.Position() >= size, interlaced ? 0 : 1, filled / width, height);
      report.Report(70);
      if (progress.Aborted()) break;
    } else {
      // Steps over the data as for an unwanted frame, so the walk can go on counting.
      stream.Seek(1, soCurrent);
      SkipSubBlocks(stream, size);
    }

    params.COLORMAP.assign(table.Entry, table.Entry + table.Count());
    params.BITSPERSAMPLE = table.Bits;

    if (!parametersOnly) {
      // The order matters: StoreFrame sets a bit for index 1, which has to mean white. A
      // white-then-black table takes one of the colour formats instead.
      const bool blackAndWhite = table.Bits == 1 && table.Entry[0] == kGifBlack && table.Entry[1] == kGifWhite;
      if (!blackAndWhite && (width > 65000 || height > 65000) && size - stream.Position() < 2000) {
        progress.Abort();
        break;
      }
      const TIEPixelFormat format = blackAndWhite ? ie1g : params.ISNATIVEPIXELFORMAT ? ie8p : ie24RGB;
      // Allocated after decoding, so a frame that fails to decode leaves the caller's bitmap as it
      // was.
      if (!bitmap.Allocate(width, height, format)) {
        progress.Abort();
        break;
      }
      TIEMask* frameMask = nullptr;
      // If the mask cannot be allocated, the picture is still stored, without one.
      if (!noMask && params.GIF_TRANSPARENT) {
        if (!mask) mask = std::make_unique<TIEMask>();
        if (mask->Allocate(width, height, 8)) {
          mask->Fill(255);
          frameMask = mask.get();
        }
      }
      StoreFrame(indexes, width, height, table, bitmap, frameMask, transparentIndex);
      if (frameMask) {
        // The transparent flag may be set although no pixel uses the index; the mask is then
        // dropped, so an empty mask means fully opaque.
        frameMask->ComputeFull();
        if (frameMask->GetFull()) mask.reset();
      }
    }
    // Moving past wanted also keeps later control blocks and descriptors from overwriting the
    // fields just stored.
    ++frame;
  }
  // Added only when decoding left no note of its own, so a more specific damage message is not
  // replaced.
  if (ended && decoded && params.LOAD_DAMAGE.empty() && !progress.Aborted())
    params.LOAD_DAMAGE = "the file ends before the trailer that closes a GIF; the picture was read whole";
  params.SetImageCount(frame);
  numImages = frame;
  if (!progress.Aborted()) report.Report(100);
}

// ---- writing

bool IEPrepareGIFFrame(TIEBitmap& bitmap, TIOParamsVals& params, bool forInsertion, TGIFFramePixels& frame) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  // Width and height are written as 16-bit fields, hence the upper limit.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return false;
  frame.Width = width;
  frame.Height = height;
  try {
    frame.Indexes.assign(static_cast<size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  TIEBitmap* const alpha = bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  // An alpha channel also switches on GIF_TRANSPARENT in the caller's record, because the control
  // block is written from that record later.
  frame.Transparent = alpha != nullptr;
  if (frame.Transparent) params.GIF_TRANSPARENT = true;

  // The working image: the bitmap itself, or a copy in a format written here.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* work = &bitmap;
  // Conversion works on a copy so the caller's bitmap keeps its format. work points into copy,
  // which has to live until the indexes and palette are done.
  const auto convertedCopy = [&](TIEPixelFormat format) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&bitmap);
    copy->SetPixelFormat(format);
    work = copy.get();
  };
  const int requested = std::clamp<int>(params.BITSPERSAMPLE, 1, 8);
  bool oneBit = false;
  TRGB colour0 = kGifBlack, colour1 = kGifWhite;  // of a two-colour frame
  // One bit is used for a 1-bit bitmap or one with a two-colour conversion. Otherwise a one-frame
  // file is forced to black and white, while an inserted frame keeps its colours and takes 8 bits
  // below.
  if (requested == 1) {
    if (bitmap.GetPixelFormat() == ie1g) {
      oneBit = true;
    } else if ((copy = IEConvertTwoColorsTo1Bit(bitmap, colour0, colour1))) {
      work = copy.get();
      oneBit = true;
    } else if (!forInsertion) {
      // The failed two-colour attempt was handed both variables, so they are set back to match the
      // black and white conversion.
      colour0 = kGifBlack, colour1 = kGifWhite;
      convertedCopy(ie1g);
      oneBit = true;
    }
  }
  if (oneBit) {
    // Two bits when pixels may be transparent: the two colours and the reserved entry.
    frame.Bits = frame.Transparent ? 2 : 1;
  } else {
    // The reserved entry of a transparent frame takes one bit more, so the
    // colours keep all the entries of the depth asked for.
    frame.Bits = requested == 1 ? 8 : std::min(8, requested + (frame.Transparent ? 1 : 0));
    // The pixel loop below reads just these two formats besides one-bit rows.
    if (work->GetPixelFormat() != ie8p && work->GetPixelFormat() != ie24RGB) convertedCopy(ie24RGB);
  }
  // With alpha the last entry is kept back: 4 bits asked become 5, giving 31 colours and reserved
  // index 31. At 8 bits there is no room to grow, so 255 colours remain.
  frame.Colors = (1 << frame.Bits) - (frame.Transparent ? 1 : 0);
  const int reserved = frame.Colors;  // meaningful only with transparency

  std::unique_ptr<TIEQuantizer> quantizer;
  if (oneBit) {
    frame.Palette[0] = colour0;
    frame.Palette[1] = colour1;
  } else {
    // Limited to frame.Colors, which leaves the reserved entry out. One-bit frames have no
    // quantizer, so later code must not reach for it.
    quantizer = std::make_unique<TIEQuantizer>(*work, frame.Palette, frame.Colors);
  }
  const bool indexed = work->GetPixelFormat() == ie8p;
  const TRGB* ownPalette = indexed ? work->GetPaletteBuffer() : nullptr;
  // An index outside the bitmap's own palette is looked up as black; one inside it but beyond
  // frame.Colors is matched by its colour.
  const int ownCount = indexed ? work->GetPaletteLen() : 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = frame.Indexes.data() + static_cast<int64_t>(y) * width;
    const uint8_t* row = work->GetScanline(y);
    if (oneBit) {
      for (int x = 0; x < width; ++x) out[x] = IEGetBitAt(row, x);
    } else if (indexed) {
      // Own indexes where the table holds them; others by their colour.
      for (int x = 0; x < width; ++x)
        out[x] = row[x] < frame.Colors ? row[x]
                                       : static_cast<uint8_t>(quantizer->RGBIndex(
                                             row[x] < ownCount ? ownPalette[row[x]] : TRGB{}));
    } else {
      const TRGB* pixels = reinterpret_cast<const TRGB*>(row);
      for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(quantizer->RGBIndex(pixels[x]));
    }
    // Runs after the colour indexes are set and overwrites them. GIF has no partial transparency,
    // so alpha 254 already becomes fully transparent.
    if (alpha) {
      const uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < width; ++x)
        if (a[x] < 255) out[x] = static_cast<uint8_t>(reserved);
    }
  }
  // No visible pixel uses this entry, so it can carry the record's transparent colour, which the
  // reader recovers through the transparent index.
  if (frame.Transparent) frame.Palette[reserved] = params.GIF_TRANSPCOLOR;

  const bool rgbWork = !oneBit && work->GetPixelFormat() == ie24RGB;
  // The nearest-colour search covers two entries for one-bit frames, since a transparent one has a
  // four-entry table with only the first two holding picture colours.
  const auto indexOf = [&](TRGB colour) {
    return rgbWork ? quantizer->RGBIndex(colour) : IEFindNearestColor(frame.Palette, oneBit ? 2 : frame.Colors, colour);
  };
  frame.BackgroundIndex = indexOf(params.GIF_BACKGROUND);
  // Without alpha this is the index nearest to the transparent colour; if the caller set
  // GIF_TRANSPARENT, pixels with that index become see-through.
  frame.TransparentIndex = frame.Transparent ? reserved : indexOf(params.GIF_TRANSPCOLOR);
  return true;
}

// Writes the layout the reader takes apart: packed byte, delay, transparent index. Disposal 2 with
// transparency packs to 9, and the untouched last byte is the terminator.
void IEWriteGIFControl(TStream& stream, bool& abortFlag, const TIOParamsVals& params, int transparentIndex) {
  uint8_t block[8] = {0x21, 0xF9, 4};
  block[3] = static_cast<uint8_t>((params.GIF_TRANSPARENT ? 1 : 0) | ((params.GIF_DISPOSAL & 7) << 2));
  IEPutLE16(block + 4, static_cast<uint32_t>(params.GIF_DELAYTIME));
  block[6] = static_cast<uint8_t>(transparentIndex);
  IEStreamWriteChecked(stream, abortFlag, block, 8);
}

// Writes all 2^Bits entries, the reserved one included, because the size field in the header or
// descriptor promises exactly that many.
void IEWriteGIFTable(TStream& stream, bool& abortFlag, const TGIFFramePixels& frame) {
  uint8_t table[768];
  const int count = 1 << frame.Bits;
  for (int i = 0; i < count; ++i) {
    table[3 * i] = frame.Palette[i].r;
    table[3 * i + 1] = frame.Palette[i].g;
    table[3 * i + 2] = frame.Palette[i].b;
  }
  IEStreamWriteChecked(stream, abortFlag, table, 3 * count);
}

// The caller supplies the packed byte: a one-frame file passes at most the interlace flag, while
// an inserted frame also announces a local table, which must then follow directly.
void IEWriteGIFDescriptor(TStream& stream, bool& abortFlag, const TIOParamsVals& params, const TGIFFramePixels& frame,
                          uint8_t packed) {
  uint8_t block[10] = {0x2C};
  IEPutLE16(block + 1, static_cast<uint32_t>(params.GIF_XPOS));
  IEPutLE16(block + 3, static_cast<uint32_t>(params.GIF_YPOS));
  IEPutLE16(block + 5, static_cast<uint32_t>(frame.Width));
  IEPutLE16(block + 7, static_cast<uint32_t>(frame.Height));
  block[9] = packed;
  IEStreamWriteChecked(stream, abortFlag, block, 10);
}

void WriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  if (progress.Aborted()) return;
  TIECodecProgress report(progress);
  report.Report(0);
  bool failed = false;  // a short write
  TGIFFramePixels frame;
  // The false argument makes a 1-bit request produce a one-bit frame whatever the bitmap's
  // colours.
  if (!IEPrepareGIFFrame(bitmap, params, false, frame)) {
    progress.Abort();
    return;
  }
  report.Report(30);
  if (progress.Aborted()) return;

  uint8_t header[13] = {};
  const std::string& version = params.GIF_VERSION;
  // The length is tested first because six characters are copied; anything unsuitable becomes
  // GIF89a.
  std::memcpy(header, version.size() >= 6 && version.compare(0, 3, "GIF") == 0 ? version.data() : "GIF89a", 6);
  IEPutLE16(header + 6, static_cast<uint32_t>(frame.Width));
  IEPutLE16(header + 8, static_cast<uint32_t>(frame.Height));
  // The global table flag, then Bits - 1 as colour resolution and as table size: 8 bits give 0xF7.
  header[10] = static_cast<uint8_t>(0x80 | ((frame.Bits - 1) << 4) | (frame.Bits - 1));
  header[11] = static_cast<uint8_t>(frame.BackgroundIndex);
  IEStreamWriteChecked(stream, failed, header, 13);
  IEWriteGIFTable(stream, failed, frame);
  IEWriteGIFControl(stream, failed, params, frame.TransparentIndex);
  IEWriteGIFDescriptor(stream, failed, params, frame, params.GIF_INTERLACED ? 0x40 : 0);
  // One test serves the four writes above, which share the failed flag.
  if (failed) progress.Abort();
  report.Report(70);
  if (progress.Aborted()) return;

  const TIEGIFLZWCompressHook encode = IEGIFEncoder(params);
  if (!encode) {
    progress.Abort();
    return;
  }
  // Receives the same Bits as the table, since the indexes run up to 2^Bits - 1.
  encode(stream, frame.Height, frame.Width, params.GIF_INTERLACED, frame.Indexes.data(), frame.Bits);
  frame.Indexes = {};

  // Every comment line as sub-blocks of at most 255 bytes; empty lines have none.
  std::vector<uint8_t> comments{0x21, 0xFE};
  for (const std::string& line : params.GIF_COMMENTTEXTS)
    for (size_t at = 0; at < line.size(); at += 255) {
      // A line of 600 characters becomes pieces of 255, 255 and 90, which the reader returns as
      // three separate texts.
      const size_t n = std::min<size_t>(255, line.size() - at);
      comments.push_back(static_cast<uint8_t>(n));
      comments.insert(comments.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                      line.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
  // Closes the comment extension; with no text at all it is still written, as an empty one.
  comments.push_back(0);
  comments.push_back(0x3B);
  IEStreamWriteChecked(stream, failed, comments.data(), static_cast<int64_t>(comments.size()));
  if (failed) progress.Abort();
  if (!progress.Aborted()) report.Report(100);
}
