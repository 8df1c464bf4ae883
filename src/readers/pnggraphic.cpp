/*
 * Decodes PNG streams into bitmaps of 1, 4, 8, 24 or 32 bits. ReadImageProperties parses the
 * header; LoadFromStream then goes back behind the signature and walks the chunks itself,
 * gathering the IDAT data in one buffer and noting palette, gamma, background and transparency on
 * the way. Only after that is the bitmap set up and filled, the data inflated in one go, and each
 * row unfiltered and converted through FColors. SetupColorDepth has to come before the chunk walk,
 * because gAMA handling looks at the target format it chose.
 */
#include "readers/pnggraphic.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "ieimage/codecs/png/pnginflate.h"
#include "readers/decoders.h"

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t PngGet32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t PngGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Chunk types compare without case (bit 5 of each letter cleared).
bool TypeIs(const char type[4], const char* name) {
  for (int i = 0; i < 4; ++i)
    if ((type[i] & ~0x20) != (name[i] & ~0x20)) return false;
  return true;
}

// The Adam7 passes: first row, first column, row step, column step, pixel mask.
struct TPass {
  int Row, Column, RowStep, ColumnStep;
  uint8_t Mask;
};
// The mask's top bit stands for the first of eight columns: 0x22 is 00100010, columns 2 and 6,
// which agrees with that pass's first column 2 and column step 4.
constexpr TPass kPasses[7] = {{0, 0, 8, 8, 0x80}, {0, 4, 8, 8, 0x08}, {4, 0, 8, 4, 0x88}, {0, 2, 4, 4, 0x22},
                              {2, 0, 4, 2, 0xAA}, {0, 1, 2, 2, 0x55}, {1, 0, 2, 1, 0xFF}};

// A sample of the file's depth as 8 bits.
uint8_t Scaled(uint16_t v, int depth) {
  // The factors stretch the range to the full byte: 3 * 85 = 255 and 15 * 17 = 255. Of 16 bits the
  // high byte is kept, so 0x1234 gives 0x12.
  switch (depth) {
    case 1: return v ? 255 : 0;
    case 2: return static_cast<uint8_t>((v & 3) * 85);
    case 4: return static_cast<uint8_t>((v & 15) * 17);
    case 16: return static_cast<uint8_t>(v >> 8);
    default: return static_cast<uint8_t>(v);
  }
}

}  // namespace

// One chunk: its header, then its data and CRC read on demand.
struct TPNGGraphic::TChunk {
  // Counts the data alone, neither the type nor the CRC, which is why Skip adds 4.
  uint32_t Length = 0;
  char Type[4] = {};
  std::vector<uint8_t> Data;

  bool ReadHeader(TStream& stream) {
    uint8_t b[8];
    if (stream.Read(b, 8) != 8) return false;
    Length = PngGet32(b);
    std::memcpy(Type, b + 4, 4);
    return true;
  }
  // The data and the CRC over type and data.
  void ReadData(TStream& stream) {
    // The length comes from the file, so it is compared with what is left before the buffer grows;
    // a false length of 4 GB raises the error without being allocated.
    if (Length > BytesLeft(stream)) throw EReadError("Stream read error");
    Data.resize(Length);
    stream.ReadBuffer(Data.data(), Length);
    uint8_t crc[4];
    stream.ReadBuffer(crc, 4);
    uLong sum = crc32(0, reinterpret_cast<const Bytef*>(Type), 4);
    sum = crc32(sum, Data.data(), Length);
    if (sum != PngGet32(crc)) RaiseInvalidGraphicFmt(gs::CRCError, gs::PNGName);
  }
  // The sum is made in 64 bits, since a length near 2^32 would wrap when the 4 is added. The CRC
  // of a skipped chunk goes unchecked.
  void Skip(TStream& stream) const { stream.Seek(int64_t{Length} + 4, soCurrent); }
  // An upper-case first letter (bit 5 clear) marks a chunk that a reader must understand: PLTE is
  // critical, tIME is not.
  bool Critical() const { return (Type[0] & 0x20) == 0; }
};

bool TPNGGraphic::CanLoadStream(TStream& stream) const {
  const int64_t at = stream.Position();
  uint8_t b[8];
  const bool ok = BytesLeft(stream) > 8 && stream.Read(b, 8) == 8 && std::memcmp(b, kSignature, 8) == 0;
  stream.Position(at);
  return ok;
}

bool TPNGGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  FSourceStream = &stream;
  uint8_t signature[8];
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) return false;
  TChunk chunk;
  // IHDR has to come first and hold at least 13 bytes, because d[0] to d[12] are read below.
  if (!chunk.ReadHeader(stream) || !TypeIs(chunk.Type, "IHDR") || chunk.Length < 13) return false;
  FProperties.Flags = ifBigEndian;
  chunk.ReadData(stream);
  const uint8_t* d = chunk.Data.data();
  const uint32_t width = PngGet32(d), height = PngGet32(d + 4);
  // Keeps both sides within a positive int, the type LoadFromStream casts them to.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  FProperties.ImageWidth = width;
  FProperties.ImageHeight = height;
  FProperties.CompressionKind = d[10] == 0 ? ckLZ77 : ckUnknown;
  FProperties.SampleBits = d[8];
  FProperties.SampleCount = 1;
  switch (d[9]) {
    case 0: FProperties.Scheme = csGray; break;
    case 2: FProperties.Scheme = csRGB, FProperties.SampleCount = 3; break;
    case 3: FProperties.Scheme = csIndexed; break;
    case 4: FProperties.Scheme = csGrayAlpha; break;
    case 6: FProperties.Scheme = csRGBA, FProperties.SampleCount = 4; break;
    default: FProperties.Scheme = csUnknown;
  }
  // Gray with alpha keeps a SampleCount of 1, so its second sample is counted here: at 8 bits it
  // gives 16, RGBA gives 32.
  FProperties.PixelBits = static_cast<uint8_t>(d[8] * (d[9] == 4 ? 2 : FProperties.SampleCount));
  FProperties.FilterMethod = d[11];
  FProperties.IsInterlaced = d[12] != 0;
  FProperties.AlphaPresent = d[9] == 4 || d[9] == 6;
  FProperties.ChannelCount = d[9];  // the colour type, for the load
  // Of the later chunks only the gamma is wanted, so the walk ends at the first usable gAMA. A
  // chunk to be skipped that runs past the stream's end stops the search, but the header read so
  // far still counts.
  while (chunk.ReadHeader(stream) && !TypeIs(chunk.Type, "IEND")) {
    if (TypeIs(chunk.Type, "gAMA") && chunk.Length >= 4) {
      chunk.ReadData(stream);
      // The file stores gamma times 100000: 45455 becomes 0.45455.
      FProperties.Gamma = static_cast<float>(PngGet32(chunk.Data.data()) / 100000.0);
      break;
    }
    if (int64_t{chunk.Length} + 4 > BytesLeft(stream)) break;
    chunk.Skip(stream);
  }
  return true;
}

// Chooses the conversion for a colour type and depth, and sets FFilterBytes, the distance in bytes
// to the pixel on the left that the row filters refer to. 16-bit samples come out as 8 bits and
// 2-bit ones as 4; RGB is turned to blue first. For 16-bit RGB the distance is 16 * 3 / 8 = 6;
// where several pixels share a byte it is 1. A pair that matches no branch raises an exception.
void TPNGGraphic::SetupColorDepth(int colorType, int d) {
  const auto setup = [&](TColorScheme source, int samples, TColorScheme target, int targetSamples, int targetBits) {
    FColors.SourceColorScheme(source);
    FColors.SourceSamplesPerPixel(samples);
    FColors.SourceBitsPerSample(d);
    FColors.TargetColorScheme(target);
    FColors.TargetSamplesPerPixel(targetSamples);
    FColors.TargetBitsPerSample(targetBits);
  };
  const bool depth8or16 = d == 8 || d == 16;
  if (colorType == 0 && (d == 1 || d == 2 || d == 4 || depth8or16)) {
    setup(csGray, 1, csGray, 1, d == 2 ? 4 : d == 16 ? 8 : d);
    FFilterBytes = (d + 7) / 8;
  } else if (colorType == 2 && depth8or16) {
    setup(csRGB, 3, csBGR, 3, 8);
    FFilterBytes = d * 3 / 8;
  } else if (colorType == 3 && (d == 1 || d == 2 || d == 4 || d == 8)) {
    setup(csIndexed, 1, csIndexed, 1, d == 2 ? 4 : d);
    FFilterBytes = 1;
  } else if (colorType == 4 && depth8or16) {
    setup(csGrayAlpha, 2, csIndexed, 1, 8);  // gray and alpha samples; the alpha is dropped
    FFilterBytes = d * 2 / 8;
  } else if (colorType == 6 && depth8or16) {
    setup(csRGBA, 4, csBGRA, 4, 8);
    FFilterBytes = d * 4 / 8;
  } else {
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PNGName);
  }
}

void TPNGGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PNGName);
  // The properties pass has moved the stream on, so it returns to just behind the 8 signature
  // bytes and IHDR is read once more by the chunk below.
  stream.Position(FStreamStart + 8);
  StageStart(gs::Preparing);
  FTransparentColor = -1;
  FBackgroundColor = 0xFFFFFF;
  const int colorType = FProperties.ChannelCount, depth = FProperties.SampleBits;
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  TChunk chunk;
  chunk.ReadHeader(stream);
  chunk.ReadData(stream);
  // 16-bit samples are stored high byte first.
  FColors.SourceFlags = cfSwapBytes;
  if (FProperties.CompressionKind != ckLZ77)
    RaiseInvalidGraphicFmt(gs::UnsupportedFeature, gs::CompressionScheme, gs::PNGName);
  SetupColorDepth(colorType, depth);
  // Samples stored for each pixel, alpha included; SampleCount would give 1 for gray with alpha
  // and make the rows too short.
  const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  const int64_t rowBytes = (width * depth * channels + 7) / 8;
  // Compressed data are rarely below 1/1000 of the pixels.
  // (in floating point: a hostile header's product does not fit 64 bits)
  const double leastData = static_cast<double>(rowBytes) * static_cast<double>(height) / 1000.0;
  // Comes before the buffers that are sized from the header's sides. Converting a double beyond
  // the range of int64_t is undefined, hence the cut at 9.0e18, just under INT64_MAX.
  CheckImageSize(width, height, FProperties.PixelBits,
                 leastData >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(leastData), BytesLeft(stream), gs::PNGName);

  TPalette palette;
  std::vector<uint8_t> compressed;
  bool imageSeen = false;
  while (chunk.ReadHeader(stream)) {
    if (TypeIs(chunk.Type, "IEND")) break;
    if (TypeIs(chunk.Type, "IDAT")) {
      if (imageSeen) {  // IDAT chunks that do not follow each other
        chunk.Skip(stream);
        continue;
      }
      chunk.ReadData(stream);
      compressed.insert(compressed.end(), chunk.Data.begin(), chunk.Data.end());
      // The following IDAT chunks belong to it.
      while (chunk.ReadHeader(stream) && TypeIs(chunk.Type, "IDAT")) {
        chunk.ReadData(stream);
        compressed.insert(compressed.end(), chunk.Data.begin(), chunk.Data.end());
      }
      imageSeen = true;
      stream.Seek(-8, soCurrent);  // the chunk after them is read by the loop
      continue;
    }
    if (TypeIs(chunk.Type, "PLTE")) {
      // Three bytes an entry and at most 256 entries make 768.
      if (chunk.Length % 3 != 0 || chunk.Length > 768) RaiseInvalidGraphicFmt(gs::InvalidPalette, gs::PNGName);
      chunk.ReadData(stream);
      // In the other colour types a palette is only a suggestion: its CRC is checked and its
      // colours are dropped.
      if (colorType == 3)
        palette = FColors.CreateColorPalette({chunk.Data.data()}, pdInterleaved8Triple, chunk.Length / 3, false);
    } else if (TypeIs(chunk.Type, "gAMA")) {
      chunk.ReadData(stream);
      if (chunk.Length >= 4) {
        // Only samples become brighter or darker: palette indices and
        // gray levels of fewer than 8 bits are taken as they are.
        if (FColors.TargetBitsPerSample() == 8 && FColors.TargetColorScheme() != csIndexed) {
          FColors.SetGamma(static_cast<float>(PngGet32(chunk.Data.data()) / 100000.0), 2.2f);
          FColors.TargetFlags |= cfApplyGamma;
          FProperties.Flags |= ifGammaApplied;
        }
      }
    } else if (TypeIs(chunk.Type, "bKGD")) {
      chunk.ReadData(stream);
      const uint8_t* d = chunk.Data.data();
      if ((colorType == 0 || colorType == 4) && chunk.Length >= 2) {
        // bKGD and tRNS hold 16 bits a sample whatever the image's depth. At 4 bits a gray of 5
        // gives 5 * 17 = 85, or 0x55, and the colour 0x555555.
        const uint32_t v = Scaled(PngGet16(d), depth);
        FBackgroundColor = v | v << 8 | v << 16;
      } else if ((colorType == 2 || colorType == 6) && chunk.Length >= 6) {
        FBackgroundColor = Scaled(PngGet16(d), depth) | Scaled(PngGet16(d + 2), depth) << 8 | Scaled(PngGet16(d + 4), depth) << 16;
      } else if (colorType == 3 && chunk.Length >= 1 && d[0] < palette.size()) {
        // The index was tested against the palette read so far, so a bKGD ahead of PLTE leaves the
        // background white.
        const TRGBQuad q = palette[d[0]];
        FBackgroundColor = q.rgbRed | q.rgbGreen << 8 | q.rgbBlue << 16;
      }
    } else if (TypeIs(chunk.Type, "tRNS")) {
      chunk.ReadData(stream);
      const uint8_t* d = chunk.Data.data();
      if (colorType == 0 && chunk.Length >= 2) {
        const uint32_t v = Scaled(PngGet16(d), depth);
        FTransparentColor = v | v << 8 | v << 16;
      } else if (colorType == 2 && chunk.Length >= 6) {
        FTransparentColor =
            Scaled(PngGet16(d), depth) | Scaled(PngGet16(d + 2), depth) << 8 | Scaled(PngGet16(d + 4), depth) << 16;
      }
    } else {
      // An unknown critical chunk may change how the pixels are to be read, so the load gives up;
      // other unknown chunks are passed over.
      if (chunk.Critical()) RaiseInvalidGraphic(gs::UnknownCriticalChunk);
      // A chunk cut short ends the walk, and the image data gathered until then are still decoded.
      if (int64_t{chunk.Length} + 4 > BytesLeft(stream)) break;
      chunk.Skip(stream);
    }
  }
  StageEnd();
  StageStart(gs::Transfering);

  // The bitmap, filled with the background.
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::PNGName);
  // The palette goes on before the fill, because the 8-bit case searches the bitmap's colour table
  // for the background.
  if (colorType == 3) ApplyPalette(palette);
  else if (colorType == 0 || colorType == 4) ApplyPalette(FColors.CreateGrayscalePalette(false));
  {
    const uint8_t r = FBackgroundColor & 0xFF, g = (FBackgroundColor >> 8) & 0xFF, b = (FBackgroundColor >> 16) & 0xFF;
    const TPixelFormat format = FBitmap.PixelFormat();
    if (format == pf24bit || format == pf32bit) {
      const int n = format == pf32bit ? 4 : 3;
      for (int y = 0; y < FBitmap.Height(); ++y)
        for (int x = 0; x < FBitmap.Width(); ++x) {
          uint8_t* p = FBitmap.Scanline(y) + n * x;
          p[0] = b, p[1] = g, p[2] = r;
          // Pixels the data do not reach are opaque.
          if (n == 4) p[3] = 255;
        }
    } else if (format == pf8bit) {
      // The nearest palette entry.
      int best = 0, bestDistance = 1 << 30;
      const auto& table = FBitmap.ColorTable();
      for (size_t i = 0; i < table.size(); ++i) {
        // The largest possible distance is 3 * 255 * 255 = 195075, far below the starting 1 << 30,
        // so the first entry replaces it. Between equal distances the lower index stays.
        const int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        if (dr * dr + dg * dg + db * db < bestDistance) best = static_cast<int>(i), bestDistance = dr * dr + dg * dg + db * db;
      }
      for (int y = 0; y < FBitmap.Height(); ++y) std::memset(FBitmap.Scanline(y), best, static_cast<size_t>(width));
    }
  }

  // Every row of every pass, inflated as one stream.
  const size_t bpp = static_cast<size_t>(std::max(FFilterBytes, 1));
  struct TRows {
    int First, Step, Column, ColumnStep;
    uint8_t Mask;
    int64_t Length;  // bytes after the filter byte
  };
  std::vector<TRows> passes;
  if (!FProperties.IsInterlaced) {
    passes.push_back({0, 1, 0, 1, 0xFF, rowBytes});
  } else {
    for (const TPass& p : kPasses) {
      // A pass without pixels has no bytes in the stream, not even filter bytes, and must not be
      // counted. An image 3 pixels wide has no second pass, which begins at column 4.
      if (p.Column >= width || p.Row >= height) continue;
      // Rounds up: with a width of 10, first column 4 and step 8 it is (10 + 8 - 4 - 1) / 8 = 1,
      // column 4 alone.
      const int64_t pixels = (width + p.ColumnStep - p.Column - 1) / p.ColumnStep;
      passes.push_back({p.Row, p.RowStep, p.Column, p.ColumnStep, p.Mask, (pixels * depth * channels + 7) / 8});
    }
  }
  int64_t total = 0;
  // The rows of a pass are counted in the same way, and each has one filter byte in front of its
  // pixels.
  for (const TRows& p : passes) total += ((height - p.First + p.Step - 1) / p.Step) * (p.Length + 1);
  std::vector<uint8_t> raw(static_cast<size_t>(total), 0);
  int64_t produced = 0;
  {
    TLZ77Decoder decoder(Z_SYNC_FLUSH, false);
    decoder.DecodeInit();
    const uint8_t* s = compressed.data();
    uint8_t* d = raw.data();
    decoder.Decode(s, d, static_cast<int64_t>(compressed.size()), total);
    // Decode moves d past what it wrote, so the distance from the start is the number of bytes
    // produced.
    produced = d - raw.data();
    if (decoder.Failed()) RaiseInvalidGraphicFmt(gs::CompressionError, gs::PNGName);
    // A stream that reaches its proper end with too few bytes is an error, while one that is
    // merely cut off keeps the rows it gave.
    if (decoder.StreamEnded() && produced < total) RaiseInvalidGraphicFmt(gs::ExtraCompressedData, gs::PNGName);
  }

  // Rows the data do not reach keep the background.
  int64_t at = 0;
  for (const TRows& p : passes) {
    // Filters refer to the row above in the same pass, and above a pass's first row they expect
    // zeros; so each pass starts with a fresh row.
    std::vector<uint8_t> previous(static_cast<size_t>(p.Length + 1), 0);
    for (int64_t y = p.First; y < height; y += p.Step) {
      if (at + p.Length + 1 > produced) break;
      uint8_t* row = raw.data() + at;
      PNGUnfilterRow(row[0], row + 1, previous.data() + 1, static_cast<size_t>(p.Length), bpp);  // unknown types: as they are
      // Copied after the filter is undone, because the next row's filter works from restored
      // bytes, not from coded ones.
      std::memcpy(previous.data(), row, static_cast<size_t>(p.Length + 1));
      at += p.Length + 1;
      // A pass row holds only its pixels: the mask places them at their columns.
      const uint8_t* source = row + 1;
      // The width is that of the whole bitmap row, not of the pass; the mask chooses the columns
      // that receive pixels.
      FColors.ConvertRow({source}, FBitmap.Scanline(static_cast<int>(y)), static_cast<uint32_t>(width), p.Mask);
      // Of an interlaced image only the last pass, the one with mask 0xFF, reports its rows; the
      // earlier passes would each start the count again from the top.
      if (!FProperties.IsInterlaced || p.Mask == 0xFF) RowDone(static_cast<int>(y), static_cast<int>(height));
    }
  }
  StageEnd();
}
