/*
 * Decodes the image data that follow the sections of a PSD file. ReadImageProperties checks the
 * header and steps over three length-prefixed sections to reach the compression word;
 * LoadFromStream returns to the end of the header and walks them again, this time picking up the
 * palette. The channels the colour scheme needs are read one after another as whole planes, raw or
 * PackBits, and only then does FColors weave them together row by row, since a pixel's samples lie
 * a plane apart.
 */
#include "readers/psd.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"
#include "readers/decoders.h"

namespace {

// The fields end with the two-byte colour mode at offset 24; the sections start right after it.
constexpr int kHeaderSize = 26;

uint32_t ReadBE32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return IEGetBE32(b);
}

// The channels the scheme converts (gray and indexed: the first only).
int NeededChannels(TColorScheme scheme) {
  switch (scheme) {
    case csRGB: case csCIELab: return 3;
    case csRGBA: case csCMYK: return 4;
    default: return 1;
  }
}

}  // namespace

bool TPSDGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= kHeaderSize) return false;
  uint8_t h[6];
  stream.ReadBuffer(h, 6);
  stream.Position(start);
  char sig[5] = {};
  for (int i = 0; i < 4; ++i) sig[i] = static_cast<char>(std::toupper(h[i]));
  return std::strcmp(sig, "8BPS") == 0 && IEGetBE16(h + 4) == 1;
}

bool TPSDGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[kHeaderSize];
  if (stream.Read(h, kHeaderSize) != kHeaderSize || std::memcmp(h, "8BPS", 4) != 0) return false;
  const unsigned channels = IEGetBE16(h + 12), bits = IEGetBE16(h + 22);
  // Both values go into 8-bit fields, so larger ones are refused rather than cut.
  if (channels > 255 || bits > 255) return false;
  FMode = IEGetBE16(h + 24);
  FProperties.Flags = ifBigEndian;
  FProperties.SampleBits = static_cast<uint8_t>(bits);
  FProperties.ChannelCount = static_cast<uint8_t>(channels);
  FProperties.SampleCount = static_cast<uint8_t>(std::min(channels, 4u));
  // Held to 255 to fit its byte: a stated depth of 255 with 4 samples would make 1020.
  FProperties.PixelBits = static_cast<uint8_t>(std::min(255u, bits * FProperties.SampleCount));
  switch (FMode) {
    // In bitmap mode a set bit is black; the flag later makes the gray palette run from white to
    // black.
    case 0: FProperties.Scheme = csGray; FProperties.Flags |= ifMinIsWhite; break;
    case 1: case 8: FProperties.Scheme = csGray; break;
    case 2: FProperties.Scheme = csIndexed; break;
    // Every count but 3 is treated as RGBA. With 5 channels the fifth is passed over; with 2 the
    // load refuses the image, because the scheme needs 4.
    case 3: case 7: FProperties.Scheme = channels == 3 ? csRGB : csRGBA; break;
    case 4: FProperties.Scheme = csCMYK; break;
    case 9: FProperties.Scheme = csCIELab; break;
    default: FProperties.Scheme = csUnknown; break;
  }
  FProperties.ImageHeight = IEGetBE32(h + 14);
  FProperties.ImageWidth = IEGetBE32(h + 18);
  // Each section starts with its length. LoadFromStream seeks by the same lengths without testing
  // them again, so it depends on this check.
  for (int section = 0; section < 3; ++section) {
    const uint32_t length = ReadBE32(stream);
    if (static_cast<int64_t>(length) > BytesLeft(stream)) return false;
    stream.Seek(length, soCurrent);
  }
  uint8_t compression[2];
  stream.ReadBuffer(compression, 2);
  FProperties.CompressionKind = IEGetBE16(compression) == 1 ? ckPackBits : ckNone;
  return true;
}

void TPSDGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PSDName);
  const TColorScheme scheme = FProperties.Scheme;
  const int needed = NeededChannels(scheme);
  const int bits = FProperties.SampleBits;
  const bool bitmapMode = FMode == 0;
  // Every scheme needs its channels; bitmap mode is 1 bit, the others 8 or 16.
  if (scheme == csUnknown || FProperties.ChannelCount < needed || (bitmapMode ? bits != 1 : bits != 8 && bits != 16))
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PSDName);
  // The header's sides may be large enough to overflow the byte counts of
  // the image: they are weighed at most one past the largest image, which
  // CheckImageSize refuses.
  const int64_t width = std::min<int64_t>(FProperties.ImageWidth, kGraphicMaxPixels + 1);
  const int64_t height = std::min<int64_t>(FProperties.ImageHeight, kGraphicMaxPixels + 1);
  const int64_t rowBytes = (width * bits + 7) / 8;
  const bool packbits = FProperties.CompressionKind == ckPackBits;
  // Measured from the graphic's start, header and sections included, so the check is a lower limit
  // only. A packed row of 300 bytes counts (300 + 127) / 128 = 3 runs of 2 bytes plus its 2-byte
  // length, 8 in all.
  const int64_t available = stream.Size() - FStreamStart;
  // PackBits rows: a 2-byte length each, two bytes for every 128 bytes (a run).
  CheckImageSize(width, height, needed == 1 ? (bitmapMode ? 1 : 8) : needed * 8,
                 packbits ? height * needed * 2 + (rowBytes + 127) / 128 * 2 * height * needed
                          : rowBytes * height * needed,
                 available, gs::PSDName);
  stream.Position(FStreamStart + kHeaderSize);
  StageStart(gs::Preparing);
  FColors.SourceFlags = cfSwapBytes;
  FColors.SourceBitsPerSample(bits);
  // 16-bit samples come out as 8; bitmap mode stays at 1.
  FColors.TargetBitsPerSample(bits == 16 ? 8 : bits);
  const int samples = needed;
  FColors.SourceSamplesPerPixel(samples);
  // The four inks of CMYK become three colours.
  FColors.TargetSamplesPerPixel(scheme == csCMYK ? 3 : samples);
  FColors.SourceColorScheme(scheme);
  switch (scheme) {
    case csRGB: case csCMYK: FColors.TargetColorScheme(csBGR); break;
    case csRGBA: FColors.TargetColorScheme(csBGRA); break;
    case csCIELab:
      FColors.TargetColorScheme(csBGR);
      FColors.SourceFlags |= cfLabByteRange | cfLabChromaOffset;
      break;
    default: FColors.TargetColorScheme(scheme); break;
  }
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::PSDName);
  // Colour mode data: the palette of an indexed image.
  const uint32_t modeLength = ReadBE32(stream);
  if (scheme == csIndexed) {
    const std::vector<uint8_t> data = ReadUpTo(stream, modeLength);
    // The table holds all reds, then all greens, then all blues: 768 bytes give 256 of each.
    // Counting from the bytes really read keeps the three pointers inside a shorter table.
    const size_t third = data.size() / 3;
    if (third > 0)
      ApplyPalette(FColors.CreateColorPalette({data.data(), data.data() + third, data.data() + 2 * third},
                                              pdPlanar8Triple, static_cast<unsigned>(third), false));
  } else {
    stream.Seek(modeLength, soCurrent);
    if (scheme == csGray) ApplyPalette(FColors.CreateGrayscalePalette(FProperties.Flags & ifMinIsWhite));
  }
  stream.Seek(ReadBE32(stream), soCurrent);
  // The added 2 passes over the compression word, which is already known; in 64 bits the sum
  // cannot wrap.
  stream.Seek(int64_t{ReadBE32(stream)} + 2, soCurrent);
  const size_t channels = FProperties.ChannelCount;
  std::vector<uint32_t> lengths;
  if (packbits) {
    // The row lengths of every channel stand before the first packed byte, so those of unneeded
    // channels must be read as well to reach the data: 100 rows in 5 channels take 1000 bytes.
    std::vector<uint8_t> table(static_cast<size_t>(height) * channels * 2);
    stream.ReadBuffer(table.data(), static_cast<int64_t>(table.size()));
    lengths.resize(table.size() / 2);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = IEGetBE16(table.data() + 2 * i);
  }
  StageEnd();
  StageStart(needed == 1 ? gs::Transfering : gs::LoadingData);
  // The needed channels, each a plane of height rows of rowBytes; the others are passed over.
  const int64_t planeBytes = rowBytes * height;
  std::vector<uint8_t> planes(static_cast<size_t>(planeBytes) * needed, 0);
  TPackbitsRLEDecoder decoder;
  for (int k = 0; k < needed; ++k) {
    uint8_t* plane = planes.data() + static_cast<size_t>(planeBytes) * k;
    if (!packbits) {
      stream.ReadBuffer(plane, planeBytes);
      continue;
    }
    int64_t total = 0;
    // Row r of channel k is entry k * height + r: with 100 rows, row 5 of channel 2 is entry 205.
    for (int64_t r = 0; r < height; ++r) total += lengths[static_cast<size_t>(k * height + r)];
    const std::vector<uint8_t> packed = ReadUpTo(stream, total);
    // The rows below step through the packed data by these lengths, so all of them have to be
    // there.
    if (static_cast<int64_t>(packed.size()) < total) throw EReadError("Stream read error");
    const uint8_t* source = packed.data();
    for (int64_t r = 0; r < height; ++r) {
      const int64_t length = lengths[static_cast<size_t>(k * height + r)];
      // Decode works on copies of the pointers. The source moves on by the length in the table,
      // not by what the decoder used, so a damaged row does not shift the rows after it.
      const uint8_t* rowSource = source;
      uint8_t* dest = plane + rowBytes * r;
      decoder.Decode(rowSource, dest, length, rowBytes);
      source += length;
    }
  }
  // The file stores inks inverted, 255 meaning none. Turning over each byte is right for 16-bit
  // samples too, as it equals 65535 minus the sample.
  if (scheme == csCMYK)
    for (uint8_t& b : planes) b = static_cast<uint8_t>(255 - b);
  if (needed > 1) {
    StageEnd();
    StageStart(gs::Transfering);
  }
  const void* pointers[4] = {};
  for (int64_t y = 0; y < height; ++y) {
    // Points at row y of each plane: with 10-byte rows and 1000-byte planes, row 3 of channel 2
    // starts at 2000 + 30 = 2030. Pointers beyond the needed channels stay null.
    for (int k = 0; k < needed; ++k) pointers[k] = planes.data() + static_cast<size_t>(planeBytes) * k + rowBytes * y;
    FColors.ConvertRow(pointers, needed, FBitmap.Scanline(static_cast<int>(y)), static_cast<uint32_t>(width));
    RowDone(static_cast<int>(y), static_cast<int>(height));
  }
  StageEnd();
}
