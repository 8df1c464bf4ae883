/*
 * Decodes SGI images into a bitmap, one file row at a time. LoadFromStream has ReadImageProperties
 * turn the 512-byte header into FProperties, reads the row tables of a run-length file, weighs the
 * claimed size against the stream, then sets up FColors and the bitmap. After that ReadRow fetches
 * each channel's row into a plane buffer, and FColors converts the planes into a scanline. ReadRow
 * depends on FSourceStream, FStreamStart, FProperties and, for run-length data, FRowStart and
 * FRowSize, so these must be filled before its first call.
 */
#include "readers/sgi.h"

#include <algorithm>
#include <memory>

#include "ieimage/codecs/codeccommon.h"
#include "readers/decoders.h"

namespace {
constexpr int kSgiHeaderSize = 512;
}

// Peeks at six bytes and puts the position back, so other readers can probe the same stream. A
// stream holding no more than the header is refused.
bool TSGIGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= kSgiHeaderSize) return false;
  uint8_t h[6];
  stream.ReadBuffer(h, 6);
  stream.Position(start);
  const unsigned dimension = IEGetBE16(h + 4);
  return IEGetBE16(h) == 474 && (h[3] == 1 || h[3] == 2) && dimension >= 1 && dimension <= 3;
}

bool TSGIGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[kSgiHeaderSize];
  if (stream.Read(h, kSgiHeaderSize) != kSgiHeaderSize || IEGetBE16(h) != 474) return false;
  const unsigned bytes = h[3], channels = IEGetBE16(h + 10);
  // SampleCount is a byte, hence the limit of 255 channels.
  if ((bytes != 1 && bytes != 2) || channels == 0 || channels > 255) return false;
  FProperties.Flags = ifBigEndian;
  FProperties.SampleBits = static_cast<uint8_t>(bytes * 8);
  FProperties.ImageWidth = IEGetBE16(h + 6);
  FProperties.ImageHeight = IEGetBE16(h + 8);
  FProperties.SampleCount = static_cast<uint8_t>(channels);
  FProperties.Scheme = channels == 3 ? csRGB : channels == 4 ? csRGBA : csIndexed;
  FProperties.AlphaPresent = channels == 4;
  // Capped because the field is a byte: 16 channels of 16 bits make 256, stored as 255.
  FProperties.PixelBits = static_cast<uint8_t>(std::min<unsigned>(255, bytes * 8 * channels));
  FProperties.CompressionKind = h[2] == 1 ? ckRLE : ckNone;
  return true;
}

TIECodecRowRead TSGIGraphic::ReadRow(int64_t r, int k, uint8_t* plane, int64_t rowBytes) {
  TStream& s = *FSourceStream;
  const int64_t height = FProperties.ImageHeight;
  if (FProperties.CompressionKind != ckRLE) {
    // Channels follow one another as full planes: with 100 rows, row 3 of channel 2 is row 203
    // after the header, counted from 0.
    s.Position(FStreamStart + kSgiHeaderSize + (r + k * height) * rowBytes);
    const int64_t got = s.Read(plane, rowBytes);
    return got == rowBytes ? rrWhole : got > 0 ? rrPart : rrNone;
  }
  const size_t i = static_cast<size_t>(k * height + r);
  s.Position(FStreamStart + FRowStart[i]);
  const std::vector<uint8_t> packed = ReadUpTo(s, FRowSize[i]);
  TSGIRLEDecoder decoder(FProperties.SampleBits);
  const uint8_t* source = packed.data();
  decoder.Decode(source, plane, static_cast<int64_t>(packed.size()), rowBytes);
  return static_cast<int64_t>(packed.size()) == int64_t{FRowSize[i]} ? rrWhole : packed.empty() ? rrNone : rrPart;
}

void TSGIGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FSourceStream = &stream;
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::SGIName);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  const int bytes = FProperties.SampleBits / 8;
  const bool colour = FProperties.Scheme != csIndexed;
  const int channels = colour ? FProperties.SampleCount : 1;  // gray files show their first channel
  const int64_t rowBytes = width * bytes;
  const int64_t available = stream.Size() - FStreamStart - kSgiHeaderSize;
  const bool rle = FProperties.CompressionKind == ckRLE;
  if (rle) {
    const size_t entries = static_cast<size_t>(height) * FProperties.SampleCount;
    // Each entry takes 8 bytes, 4 in either table, so 100 rows of 3 channels need 2400. Checking
    // first keeps a false height from causing a huge allocation.
    if (static_cast<int64_t>(entries) * 8 > available) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::SGIName);
    stream.Position(FStreamStart + kSgiHeaderSize);
    FRowStart.assign(entries, 0);
    FRowSize.assign(entries, 0);
    stream.ReadBuffer(FRowStart.data(), static_cast<int64_t>(entries) * 4);
    stream.ReadBuffer(FRowSize.data(), static_cast<int64_t>(entries) * 4);
    for (size_t i = 0; i < entries; ++i) {
      FRowStart[i] = SwapLong(FRowStart[i]);
      FRowSize[i] = SwapLong(FRowSize[i]);
    }
  }
  // Run-length rows: the offset and length of each row of each channel, and
  // at least a count and a sample for every 127 samples of a row. Rows may
  // share their data: a file whose table points every row at data inside it,
  // long enough for a row, is whole.
  const int64_t runs = (width + 126) / 127;
  // Table offsets count from the start of the image, header included, so the limit does too.
  const int64_t fileBytes = stream.Size() - FStreamStart;
  bool whole = rle;
  for (size_t i = 0; whole && i < FRowStart.size(); ++i)
    whole = FRowSize[i] >= bytes * 2 * runs && int64_t{FRowStart[i]} + FRowSize[i] <= fileBytes;
  // The least size the file must have: the tables cover all channels in the file, the row data
  // only those loaded.
  CheckImageSize(width, height, channels == 4 ? 32 : channels == 3 ? 24 : 8,
                 rle ? height * (FProperties.SampleCount * 8 + channels * bytes * 2 * runs)
                     : rowBytes * height * channels,
                 available, gs::SGIName, whole);
  StageStart(gs::Preparing);
  FColors.SourceFlags = cfSwapBytes;
  FColors.SourceBitsPerSample(FProperties.SampleBits);
  FColors.TargetBitsPerSample(8);
  FColors.SourceSamplesPerPixel(channels);
  FColors.TargetSamplesPerPixel(channels);
  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.TargetColorScheme(FProperties.Scheme == csRGB ? csBGR : FProperties.Scheme == csRGBA ? csBGRA : csIndexed);
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::SGIName);
  if (!colour) ApplyPalette(FColors.CreateGrayscalePalette(false));
  StageEnd();
  StageStart(gs::Transfering);
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(channels), std::vector<uint8_t>(static_cast<size_t>(rowBytes)));
  // Four slots suffice: channels is 1, or 3 or 4 for colour.
  const void* pointers[4] = {};
  for (int k = 0; k < channels; ++k) pointers[k] = planes[static_cast<size_t>(k)].data();
  std::vector<TIECodecRowRead> rowRead(static_cast<size_t>(height));  // from the bottom
  for (int64_t r = 0; r < height; ++r) {
    int whole = 0, some = 0;
    for (int k = 0; k < channels; ++k) {
      // Clearing first leaves zeros where a row falls short, instead of samples of the row before.
      std::fill(planes[static_cast<size_t>(k)].begin(), planes[static_cast<size_t>(k)].end(), 0);
      const TIECodecRowRead read = ReadRow(r, k, planes[static_cast<size_t>(k)].data(), rowBytes);
      whole += read == rrWhole;
      some += read != rrNone;
    }
    // Two of three channels whole and one absent gives rrPart; rrNone needs all channels absent.
    rowRead[static_cast<size_t>(r)] = whole == channels ? rrWhole : some > 0 ? rrPart : rrNone;
    // File rows run upwards, so row 0 of a 100-row image goes to scanline 99.
    FColors.ConvertRow(pointers, channels, FBitmap.Scanline(static_cast<int>(height - 1 - r)),
                       static_cast<uint32_t>(width));
    RowDone(static_cast<int>(r), static_cast<int>(height));
  }
  StageEnd();
  FDamage = IECodecRowsReadNote(rowRead, false);
  FRowStart.clear();
  FRowSize.clear();
}
