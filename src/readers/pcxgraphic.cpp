/*
 * Recognises PCX pictures by their 128-byte header and loads them into a bitmap of 1, 4, 8 or 24
 * bits. LoadFromStream takes the checked sizes from ReadImageProperties, then reads the header
 * again for the fields that FProperties does not keep. It weighs the sizes against the data left
 * before it allots buffers, sets the palette, unpacks all lines into one buffer and converts them
 * row by row.
 */
#include "readers/pcxgraphic.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"
#include "readers/curgraph.h"
#include "readers/decoders.h"

namespace {

struct TPCXHeader {
  uint8_t Manufacturer, Version, Encoding, BitsPerPixel;
  uint16_t XMin, YMin, XMax, YMax, HRes, VRes;
  uint8_t Palette[48];
  uint8_t Planes;
  uint16_t BytesPerLine, PaletteInfo;
};

// Fields are picked from the bytes one by one, so the struct's padding and the machine's byte
// order do not matter. Byte 64, after the palette, is passed over.
bool ReadHeader(TStream& stream, TPCXHeader& h) {
  uint8_t b[128];
  if (stream.Read(b, 128) != 128) return false;
  h.Manufacturer = b[0], h.Version = b[1], h.Encoding = b[2], h.BitsPerPixel = b[3];
  h.XMin = IEGetLE16(b + 4), h.YMin = IEGetLE16(b + 6), h.XMax = IEGetLE16(b + 8), h.YMax = IEGetLE16(b + 10);
  h.HRes = IEGetLE16(b + 12), h.VRes = IEGetLE16(b + 14);
  std::memcpy(h.Palette, b + 16, 48);
  h.Planes = b[65];
  h.BytesPerLine = IEGetLE16(b + 66);
  h.PaletteInfo = IEGetLE16(b + 68);
  return true;
}

bool KnownMaker(uint8_t m) { return m == 10 || m == 205; }

}  // namespace

bool TPCXGraphic::CanLoadStream(TStream& stream) const {
  const int64_t at = stream.Position();
  TPCXHeader h{};
  const bool ok = BytesLeft(stream) > 128 && ReadHeader(stream, h) && KnownMaker(h.Manufacturer) &&
                  (h.Version == 0 || h.Version == 2 || h.Version == 3 || h.Version == 5) && h.Encoding <= 1;
  stream.Position(at);
  return ok;
}

bool TPCXGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  TPCXHeader h{};
  if (!ReadHeader(stream, h) || !KnownMaker(h.Manufacturer) || h.XMax < h.XMin || h.YMax < h.YMin) return false;
  // The corners are inclusive: 0 to 639 is 640 pixels. In 32 bits, 0 to 65535 gives 65536 instead
  // of wrapping to 0.
  FProperties.ImageWidth = uint32_t{h.XMax} - h.XMin + 1;
  FProperties.ImageHeight = uint32_t{h.YMax} - h.YMin + 1;
  FProperties.SampleCount = h.Planes;
  FProperties.SampleBits = h.BitsPerPixel;
  const unsigned pixelBits = unsigned{h.Planes} * h.BitsPerPixel;
  if (pixelBits > 255) return false;
  FProperties.PixelBits = static_cast<uint8_t>(pixelBits);
  FProperties.Scheme = pixelBits <= 8 ? csIndexed : csRGB;
  FProperties.CompressionKind = h.Encoding == 1 ? ckRLE : ckNone;
  FProperties.DpiX = h.HRes;
  FProperties.DpiY = h.VRes;
  return true;
}

void TPCXGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  // A header that does not describe a picture is a failure, not an empty image.
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PCXNameLong);
  stream.Position(FStreamStart);
  StageStart(gs::Preparing);
  TPCXHeader h{};
  if (!ReadHeader(stream, h)) throw EReadError("Stream read error");
  int64_t dataSize = BytesLeft(stream);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  const int planes = h.Planes, bits = h.BitsPerPixel;
  const bool fourPlanes = planes == 4 && bits == 1;
  const bool threePlanes = planes == 3 && bits == 8;
  if (!fourPlanes && !threePlanes && !(planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)))
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PCXName);
  // Each plane's line must hold the row's pixels.
  if (h.BytesPerLine < (width * bits + 7) / 8) RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PCXName);
  const int64_t lineSize = int64_t{planes} * h.BytesPerLine;
  // A PCX run packs at most 63 bytes into two, so a 64th of the unpacked size is a lower bound
  // that valid data exceed: 640 x 480 at 8 bits needs at least 4,800 bytes.
  const int64_t minDataBytes = h.Encoding == 1 ? lineSize * height / 64 : lineSize * height;
  CheckImageSize(width, height, fourPlanes ? 4 : planes * bits, minDataBytes, dataSize, gs::PCXName);
  // The stored lines are held whole before conversion, and a line may be far
  // longer than its pixels: that buffer is weighed against the data too.
  if (!IECodecSizeOK(lineSize * height, minDataBytes, dataSize)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PCXName);

  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.SourceBitsPerSample(bits);
  FColors.SourceSamplesPerPixel(planes);
  FColors.TargetColorScheme(threePlanes ? csBGR : csIndexed);
  // The bitmap has no 2-bit format, so such pixels are widened to 4 bits.
  FColors.TargetBitsPerSample(bits == 2 ? 4 : bits);
  FColors.TargetSamplesPerPixel(planes);
  if (fourPlanes) {
    FBitmap = TBitmap(static_cast<int>(width), static_cast<int>(height), pf4bit);
  } else {
    SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::PCXName);
  }
  const TPixelFormat format = FBitmap.PixelFormat();
  // A 256-colour palette takes the last 769 bytes, a marker and 256 triples, which must not be
  // unpacked as pixels. The lower bound of 0 keeps a short stream from giving a negative size.
  if (format == pf8bit) dataSize = std::max<int64_t>(dataSize - 769, 0);

  if (format != pf24bit) {
    // Version 3 comes first because it means a PCX without palette data: the header's 48 bytes are
    // not used then.
    if (h.Version == 3 && format != pf1bit) {
      ApplyPalette(TPalette(kStandard16Colors, kStandard16Colors + 16));
    } else if (format == pf1bit) {
      ApplyPalette(TPalette{TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
    } else if (format == pf4bit) {
      if (h.PaletteInfo == 2) {
        // This changes something only for four planes, where 4 samples of 1 bit were set. Those
        // rows are merged by hand below, so the conversion is not affected.
        FColors.TargetSamplesPerPixel(1);
        FColors.TargetBitsPerSample(4);
        ApplyPalette(FColors.CreateGrayscalePalette(false));
      } else {
        ApplyPalette(FColors.CreateColorPalette({h.Palette}, pdInterleaved8Triple, 16, false));
      }
    } else {
      const int64_t here = stream.Position();
      const int64_t end = stream.Size();
      uint8_t trailer[769];
      bool marked = false;
      // The length test keeps the palette from overlapping the header. A marked palette wins over
      // the grey setting, and the position is put back afterwards because the pixel data are read
      // from there.
      if (end - FStreamStart >= 128 + 769) {
        stream.Position(end - 769);
        marked = stream.Read(trailer, 769) == 769 && trailer[0] == 12;
      }
      if (marked) ApplyPalette(FColors.CreateColorPalette({trailer + 1}, pdInterleaved8Triple, 256, false));
      else if (h.PaletteInfo == 2) ApplyPalette(FColors.CreateGrayscalePalette(false));
      stream.Position(here);
    }
  }

  // The rows: decoded, or as stored; what the data do not reach stays zero.
  std::vector<uint8_t> rows(static_cast<size_t>(lineSize * height), 0);
  const std::vector<uint8_t> data = ReadUpTo(stream, dataSize);
  if (h.Encoding == 1) {
    TPCXRLEDecoder decoder;
    const uint8_t* s = data.data();
    uint8_t* d = rows.data();
    // The whole picture is unpacked in one call, so a run may cross from one line or plane into
    // the next.
    decoder.Decode(s, d, static_cast<int64_t>(data.size()), static_cast<int64_t>(rows.size()));
  } else if (!data.empty()) {
    std::memcpy(rows.data(), data.data(), std::min(rows.size(), data.size()));
  }
  StageEnd();
  StageStart(gs::Transfering);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* line = rows.data() + y * lineSize;
    uint8_t* out = FBitmap.Scanline(static_cast<int>(y));
    if (fourPlanes) {
      // The pixels are merged in with OR, so the row must start at zero.
      std::memset(out, 0, static_cast<size_t>((width * 4 + 7) / 8));
      for (int64_t x = 0; x < width; ++x) {
        uint8_t v = 0;
        // Plane k supplies bit k of the colour index: for x = 10 that is bit 5 of byte 1 in each
        // plane, and ones in planes 0 and 2 give 5. Even pixels go to the high half of the byte.
        for (int k = 0; k < 4; ++k)
          v |= static_cast<uint8_t>(((line[k * h.BytesPerLine + x / 8] >> (7 - x % 8)) & 1) << k);
        out[x / 2] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
      }
    } else if (threePlanes) {
      // The three planes of a row lie one after another, BytesPerLine apart, and any padding past
      // width is ignored.
      FColors.ConvertRow({line, line + h.BytesPerLine, line + 2 * h.BytesPerLine}, out, static_cast<uint32_t>(width));
    } else {
      FColors.ConvertRow({line}, out, static_cast<uint32_t>(width));
    }
    RowDone(static_cast<int>(y), static_cast<int>(height));
  }
  StageEnd();
}
