// PCX reader and writer.
#include "ieimage/codecs/pcx.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/ieresample.h"

namespace {

constexpr int kPcxHeaderSize = 128;
constexpr int kPaletteSize = 768;

// Plane lines out of the image data, raw or run-length coded; a run that does
// not end with a line goes on in the next one.
class TPCXLineDecoder {
public:
  // Keeps a reference to data, so the vector must outlive the decoder.
  TPCXLineDecoder(const std::vector<uint8_t>& data, bool rle) : FData(data), FRLE(rle) {}
  // count bytes into line; what the data no longer have is zero.
  void Line(uint8_t* line, int64_t count) {
    int64_t i = 0;
    if (!FRLE) {
      const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(FData.size()) - FPos);
      if (n > 0) std::memcpy(line, FData.data() + FPos, static_cast<size_t>(n));
      FPos += std::max<int64_t>(n, 0);
      i = std::max<int64_t>(n, 0);
    } else {
      while (i < count) {
        if (FRun == 0) {
          if (FPos >= static_cast<int64_t>(FData.size())) break;
          const uint8_t b = FData[FPos++];
          // The bytes C3 41 give a run of three 41. A count byte of C0 gives a run of 0: its value
          // byte is used up and nothing is put out. When the data end right after a count byte,
          // the run's value is 0.
          if (b >= 192) {
            FRun = b & 63;
            FValue = FPos < static_cast<int64_t>(FData.size()) ? FData[FPos++] : 0;
            continue;
          }
          line[i++] = b;
          continue;
        }
        // Only what fits the line is set; the rest stays in FRun for the next call. With a run of
        // 5 and room for 2, the next line starts with the other 3.
        const int64_t n = std::min<int64_t>(FRun, count - i);
        std::memset(line + i, FValue, static_cast<size_t>(n));
        i += n;
        FRun -= static_cast<int>(n);
      }
    }
    if (i < count) {
      std::memset(line + i, 0, static_cast<size_t>(count - i));
      FShort = true;
    }
  }
  // True once a line went past the end of the data.
  bool Short() const { return FShort; }

private:
  const std::vector<uint8_t>& FData;
  bool FRLE;
  int64_t FPos = 0;
  int FRun = 0;
  uint8_t FValue = 0;
  bool FShort = false;
};

}  // namespace

int64_t EncodePCXRLE(std::vector<uint8_t>& dest, const uint8_t* source, int64_t count, int64_t first,
                     int64_t stride) {
  const size_t before = dest.size();
  const auto at = [&](int64_t i) { return source[first + i * stride]; };
  // Each pass puts out one run. A run stops at 63 because the count has six bits: 70 bytes of 05
  // become FF 05 C7 05, that is 63 and then 7.
  for (int64_t i = 0; i < count;) {
    const uint8_t v = at(i);
    int64_t run = 1;
    while (i + run < count && run < 63 && at(i + run) == v) ++run;
    // A single byte of 192 or more needs a count too, or it would be read as one: C8 goes out as
    // C1 C8.
    if (run > 1 || v >= 192) dest.push_back(static_cast<uint8_t>(192 + run));
    dest.push_back(v);
    i += run;
  }
  if (count & 1) dest.push_back(0);
  return static_cast<int64_t>(dest.size() - before);
}

void ReadPCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int64_t size,
                   TIEProgressRecord& progress, bool parametersOnly) {
  TIECodecProgress report(progress);
  const int64_t start = stream.Position();
  // A size larger than what is left of the stream is cut to it, so the palette position, counted
  // from the end, stays inside the stream.
  size = std::min(size, stream.Size() - start);
  uint8_t h[kPcxHeaderSize];
  if (size < kPcxHeaderSize || stream.Read(h, kPcxHeaderSize) != kPcxHeaderSize || h[0] != 10 || h[3] > 8 || h[2] > 1) {
    progress.Abort();
    return;
  }
  const int bits = h[3], planes = h[65];
  // The window's corners are both inside the image: 0 to 639 is 640 pixels. Reversed corners give
  // zero or less, which the record shows as 0.
  const int64_t width = int64_t{IEGetLE16(h + 8)} - IEGetLE16(h + 4) + 1;
  const int64_t height = int64_t{IEGetLE16(h + 10)} - IEGetLE16(h + 6) + 1;
  const int64_t bytesPerLine = IEGetLE16(h + 66);
  params.SetImageCount(1);
  int dpiX = IEGetLE16(h + 12), dpiY = IEGetLE16(h + 14);
  // One missing value replaces both, so a stated resolution is never paired with a default one.
  if (dpiX == 0 || dpiY == 0) dpiX = IEDefaultDPIX, dpiY = IEDefaultDPIY;
  params.SetDpiX(dpiX);
  params.SetDpiY(dpiY);

  // The 256-colour palette: the last 768 bytes, only behind the image data,
  // after a byte 12 (which not every writer puts there).
  TRGB header[16], trailing[256] = {};
  for (int i = 0; i < 16; ++i) header[i] = TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};
  bool paletteMarked = false;
  if (planes == 1 && bits > 4 && size - kPaletteSize - 1 >= kPcxHeaderSize) {
    uint8_t p[kPaletteSize + 1];
    stream.Position(start + size - kPaletteSize - 1);
    if (stream.Read(p, kPaletteSize + 1) == kPaletteSize + 1) {
      // The colours are taken with or without the marker. The flag matters only for a cut file,
      // where it decides whether these bytes can be believed to be a palette.
      paletteMarked = p[0] == 12;
      for (int i = 0; i < 256; ++i) trailing[i] = TRGB{p[1 + 3 * i + 2], p[1 + 3 * i + 1], p[1 + 3 * i]};
    }
    // Back to the byte after the header, where the image data are read from further down.
    stream.Position(start + kPcxHeaderSize);
  }

  params.BITSPERSAMPLE = bits;
  params.SAMPLESPERPIXEL = planes;
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(std::max<int64_t>(width, 0));
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(std::max<int64_t>(height, 0));
  params.PCX_VERSION = h[1];
  params.PCX_COMPRESSION = h[2];
  params.FreeColorMap();
  if (bits == 8 && planes == 1) {
    params.COLORMAP.assign(trailing, trailing + 256);
  } else if (bits == 1 && planes == 4) {
    // Four planes of one bit make a 4-bit index, so the record shows one sample of 4 bits with 16
    // colours, not the planes of the file.
    params.COLORMAP.assign(header, header + 16);
    params.BITSPERSAMPLE = 4;
    params.SAMPLESPERPIXEL = 1;
  } else if (planes == 1 && (bits == 1 || bits == 2 || bits == 4)) {
    params.COLORMAP.assign(header, header + (1 << bits));
  }
  // This comes before the layout check, so asking for the parameters alone also works for a layout
  // that cannot be decoded.
  if (parametersOnly) return;

  const bool packed = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  const bool bitPlanes = bits == 1 && planes >= 2 && planes <= 4;
  const bool rgb = bits == 8 && planes == 3;
  if (!packed && !bitPlanes && !rgb) {
    params.LOAD_FAILREASON = "Invalid color format in PCX file.";  // a layout this reader does not decode
    progress.Abort();
    return;
  }
  const TIEPixelFormat format = bits == 1 && planes == 1 ? ie1g : ie24RGB;
  // Each plane line holds at least the bits of its pixels; a shorter stated
  // length leaves the pixels past it black.
  const int64_t needed = (width * bits + 7) / 8;
  const int64_t lineLen = std::max(bytesPerLine, needed);
  const int64_t dataSize = size - kPcxHeaderSize;
  const int64_t lines = bytesPerLine * planes * std::max<int64_t>(height, 0);
  // Dividing by 32 and not 31.5 keeps this a lower bound, so a tightly coded image is not taken
  // for a short one: 3200 bytes of lines ask for at least 100.
  const int64_t minData = h[2] ? lines / 32 : lines;  // a run codes at most 63 bytes in two
  if (!IECodecSidesOK(width, height) ||
      !IECodecSizeOK(IEBitmapRowLen(width, IEPixelFormatBits[format], 32) * height, minData, dataSize) ||
      !bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    progress.Abort();
    return;
  }
  // Reading stops early in a cut file, and the rows after that point keep this fill.
  bitmap.Fill(0);
  const std::vector<uint8_t> data = IEReadBytesUpTo(stream, dataSize);
  if (data.empty()) {
    progress.Abort();  // a header without image data
    return;
  }
  TPCXLineDecoder decoder(data, h[2] == 1);
  std::vector<uint8_t> line(static_cast<size_t>(lineLen * planes), 0);
  const TRGB* colours = bits == 8 ? trailing : header;
  // Bits of a 1-bit image are white where set, unless its palette says the reverse.
  const bool invert1 = format == ie1g && header[0] == TRGB{255, 255, 255} && header[1] == TRGB{0, 0, 0};
  for (int y = 0; y < height && !progress.Aborted(); ++y) {
    report.Report(static_cast<int>(int64_t{y} * 100 / height));
    for (int p = 0; p < planes; ++p) {
      decoder.Line(line.data() + p * lineLen, bytesPerLine);
      std::fill(line.begin() + p * lineLen + bytesPerLine, line.begin() + (p + 1) * lineLen, 0);
    }
    uint8_t* row = bitmap.GetScanline(y);
    TRGB* out = reinterpret_cast<TRGB*>(row);
    const uint8_t* s = line.data();
    if (format == ie1g) {
      std::memcpy(row, s, static_cast<size_t>((width + 7) / 8));
      if (invert1)
        for (int64_t i = 0; i < (width + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    } else if (rgb) {
      // The three planes lie one after another in line, lineLen apart, in the order red, green,
      // blue; TRGB is built with blue first.
      for (int64_t x = 0; x < width; ++x) out[x] = TRGB{s[2 * lineLen + x], s[lineLen + x], s[x]};
    } else if (bitPlanes) {
      for (int64_t x = 0; x < width; ++x) {
        int index = 0;
        // Plane p gives bit p of the colour index, and the leftmost pixel is the highest bit of a
        // byte. Pixel 10 is bit 5 of byte 1; set in planes 0 and 2 alone, it takes colour 5.
        for (int p = 0; p < planes; ++p) index |= (s[p * lineLen + x / 8] >> (7 - x % 8) & 1) << p;
        out[x] = header[index];
      }
    } else {
      const int perByte = 8 / bits, mask = (1 << bits) - 1;
      for (int64_t x = 0; x < width; ++x) {
        // The leftmost pixel has the highest bits. With 2 bits, pixel 5 is the second of byte 1
        // and is shifted down by 4; with 8 bits the shift is 0.
        const int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
        out[x] = colours[(s[x / perByte] >> shift) & mask];
      }
    }
    // Tested after the row is stored, so the part of it that was read is kept, with zeros behind.
    // Rows 0 to y - 1 are the whole ones, hence y in the note.
    if (decoder.Short()) {  // a cut file: the rows above were read whole
      params.LOAD_DAMAGE = IECodecCutRowsNote(true, y, height, true);
      // Its colours went with its end, unless the palette is in the header.
      if (bits == 8 && planes == 1 && !paletteMarked) {
        params.LOAD_FAILREASON = "damaged: the file ends before its palette";
        progress.Abort();
      }
      break;
    }
  }
}

void WritePCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  // A side of 65536 still fits, as the window stores the side less one.
  if (width < 1 || height < 1 || width > 65536 || height > 65536) {
    progress.Abort();  // the window holds 16-bit coordinates
    return;
  }
  TIECodecProgress report(progress);
  const auto write = [&](const void* p, int64_t n) { IECodecWrite(stream, progress, p, n); };
  params.SAMPLESPERPIXEL = std::min(params.SAMPLESPERPIXEL, 3);
  // Depths this writer has no layout for are written with 24 bits.
  int total = params.BITSPERSAMPLE == 1 ? 1 : params.BITSPERSAMPLE * params.SAMPLESPERPIXEL;
  // BITSPERSAMPLE 8 with one sample gives 8 and a 256-colour palette; 2 with one sample gives 2,
  // which becomes 24.
  if (total != 1 && total != 4 && total != 8) total = 24;

  uint8_t h[kPcxHeaderSize] = {};
  h[0] = 10;
  h[1] = static_cast<uint8_t>(params.PCX_VERSION);
  const bool rle = params.PCX_COMPRESSION != 0;
  h[2] = rle ? 1 : 0;
  IEPutLE16(h + 8, static_cast<uint32_t>(width - 1));
  IEPutLE16(h + 10, static_cast<uint32_t>(height - 1));
  IEPutLE16(h + 12, static_cast<uint32_t>(params.DPIX));
  IEPutLE16(h + 14, static_cast<uint32_t>(params.DPIY));
  const auto putHeaderColour = [&](int i, TRGB c) {
    h[16 + 3 * i] = c.r;
    h[17 + 3 * i] = c.g;
    h[18 + 3 * i] = c.b;
  };

  // A 1-bit image of one or two colours keeps them in the header palette;
  // an ie1g image and one reduced from more colours are black and white.
  std::unique_ptr<TIEBitmap> copy;
  TRGB colour0{0, 0, 0}, colour1{255, 255, 255};
  if (total == 1 && bitmap.GetPixelFormat() != ie1g) copy = IEConvertTwoColorsTo1Bit(bitmap, colour0, colour1);
  // The bitmap may be a conversion held by copy, so copy has to live until the last row is
  // written.
  TIEBitmap* work = copy ? copy.get() : &IECodecBitmapAs(bitmap, total == 1 ? ie1g : ie24RGB, copy);
  TRGB palette[256] = {};
  std::unique_ptr<TIEQuantizer> quantizer;
  int64_t count = 0;  // bytes of a plane line's pixels
  int planes = 1;
  if (total == 1) {
    putHeaderColour(0, colour0);
    putHeaderColour(1, colour1);
    h[3] = 1;
    count = (width + 7) / 8;
  } else {
    if (total == 24) {
      h[3] = 8;
      planes = 3;
      count = width;
    } else {
      h[3] = static_cast<uint8_t>(total);
      // The palette array is read only after the quantizer has been built with it: here for the
      // header, at the end for the 256 colours.
      quantizer = std::make_unique<TIEQuantizer>(*work, palette, total == 4 ? 16 : 256);
      if (total == 4)
        for (int i = 0; i < 16; ++i) putHeaderColour(i, palette[i]);
      count = total == 4 ? (width + 1) / 2 : width;
    }
  }
  // Plane lines have an even length: 5 pixels of 4 bits take 3 bytes and are stored in 4.
  const int64_t bytesPerLine = count + (count & 1);
  // This depends on the depth as well as the width: 65535 pixels fail with 24 bits, as 65536 bytes
  // a plane line, while 65536 pixels of 1 bit need only 8192.
  if (bytesPerLine > 65535) {
    progress.Abort();  // a plane line's length is a 16-bit field too
    return;
  }
  h[65] = static_cast<uint8_t>(planes);
  IEPutLE16(h + 66, static_cast<uint32_t>(bytesPerLine));
  IEPutLE16(h + 68, planes == 3 ? 0 : 1);
  write(h, kPcxHeaderSize);

  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine * planes));
  std::vector<uint8_t> coded;
  for (int y = 0; y < height && !progress.Aborted(); ++y) {
    report.Report(static_cast<int>(int64_t{y} * 100 / height));
    // The 4-bit case puts its pixels in with OR, and the padding byte is not set by any case, so
    // the last row must be cleared first.
    std::fill(line.begin(), line.end(), 0);
    const uint8_t* s = work->GetScanline(y);
    const TRGB* pixels = reinterpret_cast<const TRGB*>(s);
    if (total == 1) {
      std::memcpy(line.data(), s, static_cast<size_t>(count));
      // Clears the unused low bits of the last byte. With a width of 10, FF00 shifted by 2 ends in
      // C0, which keeps the two pixels left over.
      if (width % 8) line[count - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    } else if (total == 4) {
      // Two pixels share a byte, the even one in the high half.
      for (int x = 0; x < width; ++x)
        line[x / 2] |= static_cast<uint8_t>(quantizer->RGBIndex(pixels[x]) << (x & 1 ? 0 : 4));
    } else if (total == 8) {
      for (int x = 0; x < width; ++x) line[x] = static_cast<uint8_t>(quantizer->RGBIndex(pixels[x]));
    } else {
      for (int x = 0; x < width; ++x) {
        line[x] = pixels[x].r;
        line[bytesPerLine + x] = pixels[x].g;
        line[2 * bytesPerLine + x] = pixels[x].b;
      }
    }
    if (rle) {
      coded.clear();
      // Each plane line is coded by its own call, so no run crosses into the next. The coder adds
      // the padding byte itself, hence count and not bytesPerLine.
      for (int p = 0; p < planes; ++p) EncodePCXRLE(coded, line.data() + p * bytesPerLine, count, 0, 1);
      write(coded.data(), static_cast<int64_t>(coded.size()));
    } else {
      write(line.data(), static_cast<int64_t>(line.size()));
    }
  }
  // The palette has to be the last thing written, as the reader finds it by counting back from the
  // end.
  if (total == 8 && !progress.Aborted()) {
    uint8_t p[1 + kPaletteSize];
    p[0] = 12;
    for (int i = 0; i < 256; ++i) {
      p[1 + 3 * i] = palette[i].r;
      p[2 + 3 * i] = palette[i].g;
      p[3 + 3 * i] = palette[i].b;
    }
    write(p, sizeof p);
  }
  if (quantizer) params.COLORMAP.assign(palette, palette + (total == 4 ? 16 : 256));
}
