/*
 * Loads Targa images into FBitmap and writes them from it. On loading, ReadImageProperties fills
 * FProperties from the header; LoadFromStream reads the header again for the fields it needs
 * itself, checks the size, sets up bitmap and palette, and copies rows byte for byte, after
 * decoding the whole pixel stream when it is run-length coded. The stream is consumed strictly in
 * order: header, the IdLength bytes, colour map, pixels. WriteTarga goes the other way with
 * FBitmap, which Assign can replace, and encodes one row at a time.
 */
#include "readers/targagraphic.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"
#include "readers/bitmap24.h"
#include "readers/decoders.h"

namespace {

constexpr const char* kTargaName = "Targa";

struct TTargaHeader {
  uint8_t IdLength, ColorMapType, ImageType;
  uint16_t ColorMapStart, ColorMapLength;
  uint8_t ColorMapEntrySize;
  uint16_t XOrigin, YOrigin, Width, Height;
  uint8_t PixelSize, Descriptor;
};

bool ReadHeader(TStream& stream, TTargaHeader& h) {
  // Fields are picked out of the bytes one by one, since they are little-endian and the struct may
  // be padded. The initialiser order must match the declaration order. On a short read h stays as
  // it was.
  uint8_t b[18];
  if (stream.Read(b, 18) != 18) return false;
  h = {b[0], b[1], b[2], IEGetLE16(b + 3), IEGetLE16(b + 5), b[7], IEGetLE16(b + 8), IEGetLE16(b + 10), IEGetLE16(b + 12), IEGetLE16(b + 14),
       b[16], b[17]};
  return true;
}

bool KnownType(uint8_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }

}  // namespace

bool TTargaGraphic::CanLoadStream(TStream& stream) const {
  // Targa data has no signature at its start, so the test is whether several header fields hold
  // plausible values together. The position is restored either way.
  const int64_t at = stream.Position();
  TTargaHeader h{};
  const bool ok = BytesLeft(stream) > 18 && ReadHeader(stream, h) && (h.ImageType <= 3 || KnownType(h.ImageType)) &&
                  h.ColorMapType <= 1 &&
                  (h.ColorMapEntrySize == 15 || h.ColorMapEntrySize == 16 || h.ColorMapEntrySize == 24 ||
                   h.ColorMapEntrySize == 32) &&
                  (h.PixelSize == 8 || h.PixelSize == 15 || h.PixelSize == 16 || h.PixelSize == 24 || h.PixelSize == 32);
  stream.Position(at);
  return ok;
}

bool TTargaGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  TTargaHeader h{};
  if (!ReadHeader(stream, h)) return false;
  TImageProperties& p = FProperties;
  p.ImageWidth = h.Width;
  p.ImageHeight = h.Height;
  p.SampleBits = 8;
  switch (h.PixelSize) {
    case 8:
      // Depth 8 serves gray and mapped images alike; the image type decides.
      p.Scheme = h.ImageType == 3 || h.ImageType == 11 ? csGray : csIndexed;
      p.SampleCount = 1;
      break;
    case 15:
    case 16:
      p.Scheme = csRGB;
      p.SampleBits = 5;
      p.SampleCount = 3;
      break;
    case 24:
      p.Scheme = csRGB;
      p.SampleCount = 3;
      break;
    case 32:
      p.Scheme = csRGBA;
      p.SampleCount = 4;
      break;
    default:
      // LoadFromStream takes a count of zero as a depth it cannot show.
      p.Scheme = csUnknown;
      p.SampleCount = 0;
  }
  p.PixelBits = h.PixelSize;
  p.CompressionKind = h.ImageType >= 9 ? ckRLE : ckNone;
  p.RowsBottomUp = (h.Descriptor & 0x20) == 0;
  return true;
}

void TTargaGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  ReadImageProperties(stream, 0);
  // Back to the header, which is read again because FProperties lacks the IdLength and colour map
  // fields.
  stream.Position(FStreamStart);
  StageStart(gs::Preparing);
  TTargaHeader h{};
  if (!ReadHeader(stream, h)) throw EReadError("Stream read error");
  // Types without rows and depths without a pixel format hold no picture.
  if (!KnownType(h.ImageType) || FProperties.SampleCount == 0) RaiseInvalidGraphicFmt(gs::InvalidImage, kTargaName);
  const bool topFirst = (h.Descriptor & 0x20) != 0;
  stream.Seek(h.IdLength, soCurrent);

  // Rounded up to whole bytes: 15-bit pixels take (15 + 7) / 8 = 2.
  const int bytesPerPixel = (h.PixelSize + 7) / 8;
  const int64_t rowSize = int64_t{h.Width} * bytesPerPixel;
  const bool compressed = h.ImageType >= 9;
  // A run packet fills at most 128 pixels with two bytes or more.
  CheckImageSize(h.Width, h.Height, h.PixelSize,
                 compressed ? 2 * ((int64_t{h.Width} * h.Height + 127) / 128) : rowSize * h.Height, BytesLeft(stream),
                 kTargaName);

  // No row passes through FColors here: source and target have the same sample width and the rows
  // are copied as they are.
  FColors.SourceSamplesPerPixel(FProperties.SampleCount);
  FColors.TargetSamplesPerPixel(FProperties.SampleCount);
  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.SourceFlags = 0;
  FColors.TargetColorScheme(FProperties.Scheme == csIndexed || FProperties.Scheme == csGray ? FProperties.Scheme
                                                                                           : csBGR);
  FColors.SourceBitsPerSample(FProperties.SampleBits);
  FColors.TargetBitsPerSample(FProperties.SampleBits);
  SetupBitmap(h.Width, h.Height, kTargaName);

  const bool gray = h.ImageType == 3 || h.ImageType == 11;
  const int64_t mapBytes = int64_t{h.ColorMapLength} * ((h.ColorMapEntrySize + 7) / 8);
  if (gray) {
    ApplyPalette(FColors.CreateGrayscalePalette(false));
    if (h.ColorMapType == 1) stream.Seek(mapBytes, soCurrent);
  } else if (h.ColorMapType == 1) {
    // The whole map is read, even past 256 entries, so that the stream ends up at the first pixel.
    std::vector<uint8_t> map(static_cast<size_t>(mapBytes));
    stream.ReadBuffer(map.data(), mapBytes);
    const unsigned count = std::min<unsigned>(h.ColorMapLength, 256);
    if (h.ColorMapEntrySize == 24 || h.ColorMapEntrySize == 32) {
      ApplyPalette(FColors.CreateColorPalette({map.data()},
                                              h.ColorMapEntrySize == 24 ? pdInterleaved8Triple : pdInterleaved8Quad,
                                              count, true));
    } else if (h.ColorMapEntrySize == 15 || h.ColorMapEntrySize == 16) {
      TPalette palette(count);
      for (unsigned i = 0; i < count; ++i) {
        // Five bits per colour become the top five of a byte: v = 0x7C00 gives red 0x7C00 >> 7 =
        // 248, with green and blue 0.
        const uint16_t v = IEGetLE16(map.data() + 2 * i);
        palette[i] = TRGBQuad{static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>((v & 0x3E0) >> 2),
                              static_cast<uint8_t>((v & 0x7C00) >> 7), 0};
      }
      ApplyPalette(palette);
    }
  }

  StageEnd();
  StageStart(gs::Transfering);
  // The shorter length bounds the copy, so neither the row buffer nor the scanline is overrun.
  const size_t copy = static_cast<size_t>(std::min<int64_t>(rowSize, FBitmap.RowLen()));
  auto target = [&](int64_t i) { return FBitmap.Scanline(static_cast<int>(topFirst ? i : h.Height - 1 - i)); };
  if (!compressed) {
    std::vector<uint8_t> row(static_cast<size_t>(rowSize));
    for (int64_t i = 0; i < h.Height; ++i) {
      stream.ReadBuffer(row.data(), rowSize);
      std::memcpy(target(i), row.data(), copy);
      RowDone(static_cast<int>(i), h.Height);
    }
  } else {
    // Packets may cross row ends: the pixel stream is decoded as one.
    const std::vector<uint8_t> packed = ReadUpTo(stream, BytesLeft(stream));
    // Zeroed, so pixels the packets do not reach stay 0.
    std::vector<uint8_t> pixels(static_cast<size_t>(rowSize * h.Height), 0);
    TTargaRLEDecoder decoder(h.PixelSize);
    const uint8_t* s = packed.data();
    uint8_t* d = pixels.data();
    // Decode moves s past the bytes it used. With 1000 bytes read and 900 used, the seek below
    // goes back by 100.
    decoder.Decode(s, d, static_cast<int64_t>(packed.size()), static_cast<int64_t>(pixels.size()));
    // Reading continues after the bytes the pixels took.
    stream.Seek(static_cast<int64_t>(s - packed.data()) - static_cast<int64_t>(packed.size()), soCurrent);
    for (int64_t i = 0; i < h.Height; ++i) {
      std::memcpy(target(i), pixels.data() + i * rowSize, copy);
      RowDone(static_cast<int>(i), h.Height);
    }
  }
  StageEnd();
}

void TTargaGraphic::Assign(const TBitmap& bitmap) {
  IECopyVclBitmap(bitmap, FBitmap);
  FBitmap.ColorTable() = bitmap.ColorTable();
  if (bitmap.Empty()) FBitmap.SetSize(0, 0);
}

void TTargaGraphic::SaveToStream(TStream& stream) { WriteTarga(stream, true); }

void TTargaGraphic::WriteTarga(TStream& stream, bool compressed) {
  StageStart(gs::Preparing);
  if (FBitmap.Empty()) return;
  // 1 and 4-bit bitmaps are widened to one byte per pixel.
  if (FBitmap.PixelFormat() == pf1bit || FBitmap.PixelFormat() == pf4bit) {
    const int bits = IEVclPixelFormatBits(FBitmap.PixelFormat());
    TBitmap wide(FBitmap.Width(), FBitmap.Height(), pf8bit);
    // Needs a table in wide at least as long as the source's.
    std::copy(FBitmap.ColorTable().begin(), FBitmap.ColorTable().end(), wide.ColorTable().begin());
    for (int y = 0; y < FBitmap.Height(); ++y) {
      const uint8_t* s = FBitmap.Scanline(y);
      uint8_t* d = wide.Scanline(y);
      // The leftmost pixel is in the highest bits: at 1 bit, x = 10 is byte 1 shifted right by 5;
      // at 4 bits, x = 5 is the low half of byte 2.
      for (int x = 0; x < FBitmap.Width(); ++x)
        d[x] = bits == 1 ? (s[x >> 3] >> (7 - (x & 7))) & 1 : (x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4;
    }
    // The widened bitmap replaces FBitmap for good, so after saving the graphic holds 8-bit
    // pixels.
    FBitmap = std::move(wide);
  } else if (FBitmap.PixelFormat() == pfDevice || FBitmap.PixelFormat() == pfCustom) {
    IEVclSetPixelFormat24(FBitmap);
  }
  int bytesPerPixel = 3;
  switch (FBitmap.PixelFormat()) {
    case pf8bit: bytesPerPixel = 1; break;
    case pf15bit:
    case pf16bit: bytesPerPixel = 2; break;
    case pf32bit: bytesPerPixel = 4; break;
    default: break;
  }
  const bool mapped = bytesPerPixel == 1;
  const uint16_t width = static_cast<uint16_t>(FBitmap.Width()), height = static_cast<uint16_t>(FBitmap.Height());
  // Must come before the narrowed sizes are used: 70000 would have become 4464.
  if (FBitmap.Width() > 65535 || FBitmap.Height() > 65535)
    throw EInvalidGraphicOperation("A Targa image is at most 65535 pixels wide and high");
  uint8_t header[18] = {};
  header[1] = mapped ? 1 : 0;
  header[2] = static_cast<uint8_t>(compressed ? (mapped ? 9 : 10) : (mapped ? 1 : 2));
  if (mapped) {  // without a colour map its fields stay empty
    header[5] = 0;
    header[6] = 1;  // 256 entries
    header[7] = 24;
  }
  header[12] = width & 0xFF, header[13] = width >> 8;
  header[14] = height & 0xFF, header[15] = height >> 8;
  header[16] = static_cast<uint8_t>(bytesPerPixel * 8);
  header[17] = 0x20;  // rows are written top first
  stream.WriteBuffer(header, 18);
  if (mapped) {
    // Always 768 bytes, as the header promises 256 entries; those the table lacks stay black.
    uint8_t map[256 * 3] = {};
    const auto& table = FBitmap.ColorTable();
    for (size_t i = 0; i < std::min<size_t>(table.size(), 256); ++i) {
      map[3 * i] = table[i].rgbBlue;
      map[3 * i + 1] = table[i].rgbGreen;
      map[3 * i + 2] = table[i].rgbRed;
    }
    stream.WriteBuffer(map, sizeof map);
  }
  const int64_t rowSize = int64_t{width} * bytesPerPixel;
  StageEnd();
  StageStart(gs::Transfering);
  TTargaRLEDecoder encoder(static_cast<uint32_t>(bytesPerPixel * 8));
  // Room for the worst case, a packet byte before every pixel: at most 2 * rowSize bytes, since a
  // pixel has at least one byte.
  std::vector<uint8_t> buffer(static_cast<size_t>(2 * rowSize + 2));
  for (int y = 0; y < height; ++y) {
    if (compressed) {
      uint32_t stored = 0;
      // Encoding row by row keeps packets from crossing row ends.
      encoder.Encode(FBitmap.Scanline(y), buffer.data(), width, stored);
      stream.WriteBuffer(buffer.data(), stored);
    } else {
      // Only rowSize bytes: padding at the end of a scanline does not belong in the file.
      stream.WriteBuffer(FBitmap.Scanline(y), rowSize);
    }
    RowDone(y, height);
  }
  StageEnd();
}
