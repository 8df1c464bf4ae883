/*
 * Reads portable maps into bitmaps of 1, 8 or 24 bits. ReadImageProperties parses the header
 * through a TReader and leaves the form (1 to 6) in FormatVersion, the maximum in FMaxValue and
 * the pixels' offset in DirectoryOffset. LoadFromStream seeks to that offset and starts a second
 * TReader, because the first has read ahead of the header. Samples are scaled to 8 bits in a row
 * buffer and then stored, whereas bitmap forms keep their single bits.
 */
#include "readers/ppmgraphic.h"

#include <algorithm>
#include <cstring>

namespace {

[[noreturn]] void EndOfData() { RaiseInvalidGraphicFmt(gs::StreamReadError, gs::PPMName); }

}  // namespace

// Characters of the file from the graphic's start.
struct TPPMGraphic::TReader {
  TStream& Stream;
  uint8_t Buffer[4096];
  // Bytes held in Buffer, and the next one to hand out. The stream stands Count - Index bytes
  // ahead of the reader: with 4096 read and 15 used, the reader's place is 4096 - 4081 = 15.
  int64_t Count = 0, Index = 0;

  explicit TReader(TStream& stream) : Stream(stream) {}
  bool More() {
    if (Index < Count) return true;
    Count = std::max<int64_t>(Stream.Read(Buffer, sizeof Buffer), 0);
    Index = 0;
    return Count > 0;
  }
  uint8_t Get() {
    if (!More()) EndOfData();
    return Buffer[Index++];
  }
  // The next pixel of a plain bitmap: one digit, white space and comments
  // before it skipped (the format needs no space between such digits).
  bool Bit(uint32_t& value) {
    for (;;) {
      if (!More()) return false;
      const uint8_t c = Buffer[Index++];
      if (c == '#') {
        while (More() && Buffer[Index] != '\n' && Buffer[Index] != '\r') ++Index;
      } else if (c == '0' || c == '1') {
        value = c - '0';
        return true;
      } else if (c >= '2' && c <= '9') {
        // Another digit cannot be a pixel and ends the reading; any other character is passed over
        // like white space.
        return false;
      }
    }
  }
  // The next number: white space and comments ("#" to the line's end) before
  // it are skipped, the character after it is taken. False at the end.
  bool Number(uint32_t& value) {
    uint8_t c;
    for (;;) {
      if (!More()) return false;
      c = Buffer[Index++];
      if (c == '#') {
        while (More() && Buffer[Index] != '\n' && Buffer[Index] != '\r') ++Index;
      } else if (c >= '0' && c <= '9') {
        break;
      }
    }
    uint64_t v = c - '0';
    while (More() && Buffer[Index] >= '0' && Buffer[Index] <= '9') {
      // Capped at every digit, so a long run of digits cannot wrap round to a small number:
      // 99999999999 reads as 4294967295.
      v = std::min<uint64_t>(v * 10 + (Buffer[Index++] - '0'), 0xFFFFFFFFu);
    }
    // Exactly one character is taken. In the binary forms the pixels follow it at once, and a
    // first sample of 0x20 must not be lost as a space.
    if (More()) ++Index;  // the separator
    value = static_cast<uint32_t>(v);
    return true;
  }
};

bool TPPMGraphic::CanLoadStream(TStream& stream) const {
  const int64_t at = stream.Position();
  uint8_t b[2] = {};
  const bool ok = BytesLeft(stream) > 10 && stream.Read(b, 2) == 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
  stream.Position(at);
  return ok;
}

bool TPPMGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  FProperties.CompressionKind = ckNone;
  uint8_t magic[2] = {};
  if (stream.Read(magic, 2) != 2 || magic[0] != 'P') return false;
  if (magic[1] < '1' || magic[1] > '6') return false;
  TReader in(stream);
  const int kind = magic[1] - '0';
  uint32_t width = 0, height = 0, maxValue = 1;
  if (!in.Number(width) || !in.Number(height)) return false;
  // P1 and P4 have no maximum in their header and keep the 1 set above.
  if (kind != 1 && kind != 4 && !in.Number(maxValue)) return false;
  if (maxValue == 0 || maxValue > 65535) return false;
  FMaxValue = maxValue;
  FProperties.ImageWidth = width;
  FProperties.ImageHeight = height;
  FProperties.SampleCount = kind == 3 || kind == 6 ? 3 : 1;
  // A maximum of 255 still fits one byte, 256 makes every sample two bytes.
  FProperties.SampleBits = kind == 1 || kind == 4 ? 1 : maxValue > 255 ? 16 : 8;
  FProperties.Scheme = kind == 3 || kind == 6 ? csRGB : csIndexed;
  FProperties.PixelBits = static_cast<uint8_t>(FProperties.SampleCount * FProperties.SampleBits);
  // Where the pixels begin, from the graphic's start.
  FProperties.DirectoryOffset = static_cast<uint32_t>(stream.Position() - (in.Count - in.Index) - FStreamStart);
  FProperties.FormatVersion = static_cast<uint32_t>(kind);
  return true;
}

void TPPMGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  // Set ahead of the header, because DirectoryOffset is measured from it.
  FStreamStart = stream.Position();
  FSourceStream = &stream;
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PortableMapName);
  const int kind = static_cast<int>(FProperties.FormatVersion);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  const bool text = kind <= 3;
  const int samples = FProperties.SampleCount;
  const int sampleBytes = FProperties.SampleBits > 8 ? 2 : 1;
  const int64_t binaryRow = kind == 4 ? (width + 7) / 8 : width * samples * sampleBytes;
  stream.Position(FStreamStart + FProperties.DirectoryOffset);
  // Text pixels take at least two characters each. Sides beyond the limit
  // are refused; capped here, the estimate cannot overflow.
  const int64_t w = std::min(width, kGraphicMaxPixels + 1), h = std::min(height, kGraphicMaxPixels + 1);
  // At 10 by 4 pixels P4 needs 2 * 4 = 8 bytes, and P6 with a maximum of 255 needs 10 * 3 * 4 =
  // 120.
  const int64_t leastData = text ? w * h * samples * 2 : (kind == 4 ? (w + 7) / 8 : w * samples * sampleBytes) * h;
  CheckImageSize(width, height, kind == 1 || kind == 4 ? 1 : samples * 8, leastData, BytesLeft(stream),
                 gs::PortableMapName);

  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.TargetColorScheme(kind == 3 || kind == 6 ? csBGR : csIndexed);
  FColors.SourceSamplesPerPixel(samples);
  FColors.TargetSamplesPerPixel(samples);
  // FColors converts no rows here. Two-byte samples are already down to 8 bits when they reach the
  // bitmap, so 8 holds for them too.
  FColors.SourceBitsPerSample(kind == 1 || kind == 4 ? 1 : 8);
  FColors.TargetBitsPerSample(kind == 1 || kind == 4 ? 1 : 8);
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::PortableMapName);
  // In P1 and P4 a set bit is black, so their palette runs from white to black and the bits can be
  // stored unchanged.
  if (kind != 3 && kind != 6) ApplyPalette(FColors.CreateGrayscalePalette(kind == 1 || kind == 4));

  StageStart(gs::Transfering);
  TReader in(stream);
  const uint32_t maxValue = FMaxValue;
  const auto scale = [maxValue](uint32_t v) {
    // Samples above the maximum count as the maximum. Adding half of it rounds to the nearest: 50
    // of 100 gives (12750 + 50) / 100 = 128.
    if (v > maxValue) v = maxValue;
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxValue / 2) / maxValue);
  };
  std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(binaryRow, 1)));
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* out = FBitmap.Scanline(static_cast<int>(y));
    if (kind == 1) {
      std::memset(out, 0, static_cast<size_t>((width + 7) / 8));
      for (int64_t x = 0; x < width; ++x) {
        uint32_t v;
        if (!in.Bit(v)) EndOfData();
        // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        if (v & 1) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    } else if (text) {
      for (int64_t x = 0; x < width * samples; ++x) {
        uint32_t v;
        if (!in.Number(v)) EndOfData();
        row[static_cast<size_t>(x)] = scale(v);
      }
    } else {
      for (int64_t i = 0; i < binaryRow; ++i) row[static_cast<size_t>(i)] = in.Get();
      if (kind == 4) {
        std::memcpy(out, row.data(), static_cast<size_t>(binaryRow));
      } else {
        // Scaled in place: two-byte sample i is read from bytes 2i and 2i + 1 and written to byte
        // i, never ahead of the reading, so no unread sample is overwritten.
        for (int64_t i = 0; i < width * samples; ++i)
          row[static_cast<size_t>(i)] =
              sampleBytes == 2 ? scale(uint32_t{row[2 * i]} << 8 | row[2 * i + 1]) : scale(row[static_cast<size_t>(i)]);
      }
    }
    if (kind == 2 || kind == 5) {
      std::memcpy(out, row.data(), static_cast<size_t>(width));
    } else if (kind == 3 || kind == 6) {
      // The file holds red first, the bitmap blue first.
      for (int64_t x = 0; x < width; ++x) {
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
    }
    RowDone(static_cast<int>(y), static_cast<int>(height));
  }
  StageEnd();
}
