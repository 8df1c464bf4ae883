/*
 * Reads the first raster layer of a Paint Shop Pro stream as a chain of nested blocks, each with a
 * header that gives its id and length. LoadFromStream has ReadImageProperties parse the
 * attributes, prepares the bitmap and then walks the top-level blocks, applying palettes and
 * handing a layer block to LoadFirstRasterLayer, which calls ReadChannel for each channel.
 * Channels land in four planes that are merged into bitmap rows at the end.
 * FProperties.FormatVersion must be set before a block header is read, because header size and
 * layout depend on it, and FPlaneRowBytes before a channel is read.
 */
#include "readers/psp.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"
#include "readers/decoders.h"

namespace {

constexpr int kFileHeaderSize = 36;
constexpr int kAttributesSize = 42;
constexpr char kPspSignature[] = "Paint Shop Pro Image File";
constexpr size_t kSignatureLength = sizeof kPspSignature - 1;

// The match ignores letter case. The signature characters are cast to unsigned char because
// tolower is undefined for negative values other than EOF.
bool SignatureMatches(const uint8_t* h) {
  for (size_t i = 0; i < kSignatureLength; ++i)
    if (std::tolower(h[i]) != std::tolower(static_cast<unsigned char>(kPspSignature[i]))) return false;
  return true;
}

uint32_t Read32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return IEGetLE32(b);
}
uint16_t Read16(TStream& s) {
  uint8_t b[2];
  s.ReadBuffer(b, 2);
  return IEGetLE16(b);
}

}  // namespace

// Only peeks: the position is put back, so the same stream can go on to LoadFromStream. The
// version, a little-endian word at offset 32, must be at least 3.
bool TPSPGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= kFileHeaderSize) return false;
  uint8_t h[kFileHeaderSize];
  stream.ReadBuffer(h, kFileHeaderSize);
  stream.Position(start);
  return SignatureMatches(h) && IEGetLE16(h + 32) >= 3;
}

// On failure the result keeps Valid false and End 0, and bytes may already have been consumed, so
// callers must test Valid before using End.
TPSPGraphic::TBlockHeader TPSPGraphic::ReadBlockHeader(TStream& stream) const {
  TBlockHeader header;
  // The length is the last four bytes of either header form: offset 10 of 14 bytes in version 3,
  // offset 6 of 10 bytes later.
  const int size = FProperties.FormatVersion == 3 ? 14 : 10;
  uint8_t h[14];
  if (BytesLeft(stream) < size || stream.Read(h, size) != size || h[0] != '~') return header;
  header.Valid = true;
  header.Id = IEGetLE16(h + 4);
  header.DataStart = stream.Position();
  // The sum is made in 64 bits and cut to the stream size, so End lies between DataStart and the
  // end of the stream. Jumping to End therefore never goes backwards, which is what lets the block
  // loops finish.
  header.End = std::min<int64_t>(header.DataStart + IEGetLE32(h + size - 4), stream.Size());
  return header;
}

bool TPSPGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[kFileHeaderSize];
  if (stream.Read(h, kFileHeaderSize) != kFileHeaderSize || !SignatureMatches(h) || IEGetLE16(h + 32) < 3)
    return false;
  FProperties.FormatVersion = IEGetLE16(h + 32);
  const TBlockHeader block = ReadBlockHeader(stream);
  if (!block.Valid) return false;
  // From version 4 on, the attributes are preceded by a four-byte chunk size, which is not needed
  // here.
  if (FProperties.FormatVersion >= 4) stream.Seek(4, soCurrent);
  uint8_t a[kAttributesSize];
  if (stream.Read(a, kAttributesSize) != kAttributesSize) return false;
  stream.Position(block.End);
  const int32_t width = static_cast<int32_t>(IEGetLE32(a)), height = static_cast<int32_t>(IEGetLE32(a + 4));
  const unsigned depth = IEGetLE16(a + 19);
  // Depth has to fit the eight-bit property fields. Zero sizes pass this test; only negative ones
  // are refused.
  if (width < 0 || height < 0 || depth > 255) return false;
  // Depth 24 means three separate 8-bit planes, while other depths are one plane whose samples are
  // the whole pixel. For those, the byte at offset 27 chooses gray over indexed.
  if (depth == 24) {
    FProperties.SampleBits = 8;
    FProperties.SampleCount = 3;
    FProperties.Scheme = csRGB;
  } else {
    FProperties.SampleBits = static_cast<uint8_t>(depth);
    FProperties.SampleCount = 1;
    FProperties.Scheme = a[27] != 0 ? csGray : csIndexed;
  }
  FProperties.PixelBits = static_cast<uint8_t>(depth);
  FProperties.ImageWidth = static_cast<uint32_t>(width);
  FProperties.ImageHeight = static_cast<uint32_t>(height);
  switch (IEGetLE16(a + 17)) {
    case 0: FProperties.CompressionKind = ckNone; break;
    case 1: FProperties.CompressionKind = ckRLE; break;
    case 2: FProperties.CompressionKind = ckLZ77; break;
    case 3: FProperties.CompressionKind = ckJPEG; break;
    default: FProperties.CompressionKind = ckUnknown; break;
  }
  double resolution;
  // Copied bytewise because offset 8 of a byte buffer need not be aligned for a double.
  std::memcpy(&resolution, a + 8, 8);
  if (!std::isfinite(resolution)) resolution = 0;
  // Unit 2 is per centimetre: a stored 100 becomes 254 dots per inch. Other units are taken over
  // unchanged.
  FProperties.DpiX = static_cast<float>(a[16] == 2 ? resolution * 2.54 : resolution);
  FProperties.DpiY = FProperties.DpiX;
  return true;
}

// Reads one channel block and leaves the stream at its end, whether the data was decoded or passed
// over. Throws when the block header is invalid or the data is cut short.
void TPSPGraphic::ReadChannel(TStream& stream, std::vector<std::vector<uint8_t>>& planes) {
  const TBlockHeader channel = ReadBlockHeader(stream);
  if (!channel.Valid) throw EReadError("Stream read error");
  const bool chunked = FProperties.FormatVersion >= 4;
  const int64_t chunkStart = stream.Position();
  const uint32_t chunkSize = chunked ? Read32(stream) : 0;
  const uint32_t compressed = Read32(stream), uncompressed = Read32(stream);
  const uint16_t bitmapType = Read16(stream), channelType = Read16(stream);
  // The chunk size counts from its own first byte, and the fields read so far take 4 + 4 + 4 + 2 +
  // 2 = 16 bytes. A smaller value would move the stream back into them, so it is ignored; a larger
  // one skips fields added after them.
  if (chunked && chunkSize >= 16) stream.Position(chunkStart + chunkSize);
  const int64_t height = FProperties.ImageHeight;
  const int64_t planeBytes = FPlaneRowBytes * height;
  // Only the image's own bitmap (type 0) fills the planes; masks are passed over.
  if (bitmapType == 0 && channelType <= 3) {
    // A channel that declares less than a full plane is refused. One that declares more is
    // accepted, but output stops at planeBytes.
    if (uncompressed < planeBytes) RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PSPName);
    std::vector<uint8_t>& plane = planes[channelType];
    // Zero filling gives defined samples where the data yields fewer bytes than the plane holds.
    plane.assign(static_cast<size_t>(planeBytes), 0);
    const std::vector<uint8_t> data = ReadUpTo(stream, compressed);
    if (data.size() < compressed) throw EReadError("Stream read error");
    const uint8_t* source = data.data();
    uint8_t* dest = plane.data();
    switch (FProperties.CompressionKind) {
      case ckNone: std::memcpy(dest, source, std::min<size_t>(data.size(), plane.size())); break;
      case ckRLE: {
        TPSPRLEDecoder decoder;
        decoder.Decode(source, dest, static_cast<int64_t>(data.size()), planeBytes);
        break;
      }
      // Only deflate gets here, since LoadFromStream has already refused JPEG and unknown
      // compression.
      default: {
        TLZ77Decoder decoder(Z_FINISH, false);
        decoder.DecodeInit();
        decoder.Decode(source, dest, static_cast<int64_t>(data.size()), planeBytes);
        // The end state is fetched before DecodeEnd closes the decoder, and the exception waits
        // until after it, so the decoder is closed on this error path too.
        const bool ended = decoder.StreamEnded();
        decoder.DecodeEnd();
        if (!ended) throw EGraphicCompression(gs::LZ77Error);  // cut or damaged data
        break;
      }
    }
  }
  stream.Position(channel.End);
}

bool TPSPGraphic::LoadFirstRasterLayer(TStream& stream, int64_t blockEnd,
                                       std::vector<std::vector<uint8_t>>& planes) {
  const bool chunked = FProperties.FormatVersion >= 4;
  while (stream.Position() < blockEnd) {
    StageStart(gs::LoadingData);
    const TBlockHeader layer = ReadBlockHeader(stream);
    if (!layer.Valid || layer.Id != 4) return false;
    uint8_t info[115];
    if (!chunked) {
      stream.Seek(256, soCurrent);
      stream.ReadBuffer(info, sizeof info);
      // In version 3 only layer type 0 counts as raster; the chunked form below also accepts type
      // 1. Other layers are skipped through their End and the search goes on.
      if (info[0] != 0) {
        stream.Position(layer.End);
        continue;
      }
    } else {
      const int64_t chunkStart = stream.Position();
      const uint32_t chunkSize = Read32(stream);
      // The length word is read before the seek starts, so the skip over the name begins just
      // after that word.
      stream.Seek(Read16(stream), soCurrent);
      stream.ReadBuffer(info, sizeof info);
      stream.Position(chunkStart + chunkSize);
      if (info[0] > 1) {
        stream.Position(layer.End);
        continue;
      }
    }
    const int64_t bitmapChunk = stream.Position();
    const uint32_t bitmapChunkSize = chunked ? Read32(stream) : 0;
    Read16(stream);  // bitmap count
    const uint16_t channels = Read16(stream);
    if (chunked) stream.Position(bitmapChunk + bitmapChunkSize);
    // The count comes from the file, so the layer's end bounds the loop as well.
    for (unsigned c = 0; c < channels && stream.Position() < layer.End; ++c) ReadChannel(stream, planes);
    return true;
  }
  return false;
}

void TPSPGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PSPName);
  if (FProperties.CompressionKind == ckJPEG || FProperties.CompressionKind == ckUnknown)
    RaiseInvalidGraphicFmt(gs::UnsupportedFeature, gs::CompressionScheme, gs::PSPName);
  const unsigned depth = FProperties.PixelBits;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PSPName);
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes. In a 24-bit image this is
  // the row of one colour plane, so it equals the width.
  FPlaneRowBytes = (width * FProperties.SampleBits + 7) / 8;
  const int64_t planeBytes = FPlaneRowBytes * height;
  // Deflate shrinks data at most about 1000 times, the run-length code 63 times.
  const int64_t minData = FProperties.CompressionKind == ckNone ? planeBytes
                          : FProperties.CompressionKind == ckRLE ? planeBytes / 63
                                                                  : planeBytes / 1032;
  // For 1000 x 1000 pixels at 8 bits the least data is 1000000 bytes uncompressed, 15873
  // run-length coded and 968 deflated.
  CheckImageSize(width, height, static_cast<int>(depth), minData, stream.Size() - FStreamStart, gs::PSPName);
  StageStart(gs::Preparing);
  const bool colour = FProperties.Scheme == csRGB;
  FColors.SourceFlags = 0;
  FColors.SourceBitsPerSample(FProperties.SampleBits);
  FColors.TargetBitsPerSample(FProperties.SampleBits);
  FColors.SourceSamplesPerPixel(FProperties.SampleCount);
  FColors.TargetSamplesPerPixel(FProperties.SampleCount);
  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.TargetColorScheme(colour ? csBGR : FProperties.Scheme);
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::PSPName);
  if (FProperties.Scheme == csGray) ApplyPalette(FColors.CreateGrayscalePalette(false));
  StageEnd();
  stream.Position(FStreamStart + kFileHeaderSize);
  // Steps over the attributes block, which ReadImageProperties has already found valid.
  stream.Position(ReadBlockHeader(stream).End);
  // The index is the channel type stored in the file, so ReadChannel can use it directly. A plane
  // that stays empty marks a channel that was not found.
  std::vector<std::vector<uint8_t>> planes(4);  // composite, red, green, blue
  bool loaded = false;
  while (BytesLeft(stream) > 0) {
    const TBlockHeader block = ReadBlockHeader(stream);
    if (!block.Valid) break;
    if (block.Id == 2) {
      if (FProperties.FormatVersion >= 4) Read32(stream);
      // The cap at 256 bounds the buffer whatever count the file states; entries beyond it are
      // passed over by the jump to the block's end.
      const unsigned count = std::min<unsigned>(Read32(stream), 256);
      std::vector<uint8_t> entries(static_cast<size_t>(count) * 4);
      stream.ReadBuffer(entries.data(), static_cast<int64_t>(entries.size()));
      // Each entry takes four bytes, hence the quad layout and the buffer of count * 4.
      if (count > 0) ApplyPalette(FColors.CreateColorPalette({entries.data()}, pdInterleaved8Quad, count, true));
    } else if (block.Id == 3 && !loaded) {
      loaded = LoadFirstRasterLayer(stream, block.End, planes);
    }
    // Realigns to the next block however much of this one was read. The walk goes on after the
    // layer is loaded, so a palette stored behind the layers is still applied.
    stream.Position(block.End);
  }
  if (!loaded) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PSPName);
  const int needed[] = {1, 2, 3};
  if (colour) {
    // Colour needs planes 1 to 3 and the other schemes need plane 0. Checking here keeps the row
    // loop from taking offsets into empty vectors.
    for (int k : needed)
      if (planes[static_cast<size_t>(k)].empty()) RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PSPName);
  } else if (planes[0].empty()) {
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::PSPName);
  }
  StageEnd();
  StageStart(gs::Transfering);
  for (int64_t y = 0; y < height; ++y) {
    const size_t offset = static_cast<size_t>(FPlaneRowBytes * y);
    uint8_t* row = FBitmap.Scanline(static_cast<int>(y));
    if (colour)
      FColors.ConvertRow({planes[1].data() + offset, planes[2].data() + offset, planes[3].data() + offset}, row,
                         static_cast<uint32_t>(width));
    else
      FColors.ConvertRow({planes[0].data() + offset}, row, static_cast<uint32_t>(width));
    RowDone(static_cast<int>(y), static_cast<int>(height));
  }
  StageEnd();
}
