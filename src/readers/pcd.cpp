/*
 * Loads one resolution of a Photo CD picture: it reads an uncompressed layer of at most 768 x 512,
 * doubles it up to the wanted size and converts the rows to BGR. LoadFromStream allots three
 * planes at the final size, and a smaller layer lies in their top left corner with the final width
 * as stride. For larger sizes DecodePlanes adds coded differences to what the planes already hold,
 * so a plane must be doubled to the layer's size before its section is read.
 */
#include "readers/pcd.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"

namespace {

constexpr int64_t kSector = 2048;

// The Huffman bit reader: a 32-bit window whose top bits are the next ones
// of the section; Take(n) moves it on by n bits, reading whole sectors.
class TPCDBits {
public:
  explicit TPCDBits(TStream& stream) : FStream(stream) {}
  uint32_t Acc = 0;
  // Shifts out n bits and refills by bytes until at least 25 are valid, enough for the 24-bit
  // marker test. FBits starts at 32 over an empty window, so the first Take(8) puts the section's
  // first byte in the lowest 8 bits. A shift by 32 would be undefined, hence the separate case.
  void Take(int n) {
    Acc = n >= 32 ? 0 : Acc << n;
    FBits -= n;
    while (FBits <= 24) {
      if (FPos >= kSector) {
        FStream.ReadBuffer(FBuffer, kSector);
        FPos = 0;
      }
      Acc |= static_cast<uint32_t>(FBuffer[FPos++]) << (24 - FBits);
      FBits += 8;
    }
  }
  // To the next row marker (23 one bits, then a zero).
  void Sync() {
    // Drops the 32 bits in the window, then moves by bytes until 12 one bits stand below the top
    // byte, and by single bits to the exact end of the run.
    Take(16);
    Take(16);
    while ((Acc & 0x00FFF000u) != 0x00FFF000u) Take(8);
    while ((Acc & 0xFFFFFF00u) != 0xFFFFFE00u) Take(1);
  }
  bool AtMarker() const { return (Acc & 0xFFFFFF00u) == 0xFFFFFE00u; }

private:
  TStream& FStream;
  uint8_t FBuffer[kSector] = {};
  int64_t FPos = kSector;
  int FBits = 32;
};

struct TPCDCode {
  uint8_t Length;
  uint8_t Key;
};

// A code table as a lookup by the window's top 16 bits (the first entry that
// matches wins); -1 where no code matches.
struct TPCDTable {
  std::vector<TPCDCode> Codes;
  std::vector<int16_t> Lookup = std::vector<int16_t>(65536, -1);
};

}  // namespace

void TPCDDecoder::DecodePlanes(const std::array<uint8_t*, 3>& planes, int64_t stride, int64_t layerWidth,
                               int64_t layerHeight, int stopRow, int tableCount) {
  TPCDBits bits(FStream);
  std::vector<TPCDTable> tables(static_cast<size_t>(tableCount));
  for (TPCDTable& table : tables) {
    bits.Take(8);
    // As long as whole bytes are taken, the newest byte is the window's lowest, so the table is
    // read there and not at the top. Count and length are stored less one.
    const unsigned count = (bits.Acc & 0xFF) + 1;
    for (unsigned e = 0; e < count; ++e) {
      bits.Take(8);
      const unsigned length = (bits.Acc & 0xFF) + 1;
      if (length > 16) return;  // a damaged table ends the decoding
      bits.Take(16);
      const unsigned code = bits.Acc & 0xFFFF;
      bits.Take(8);
      const auto index = static_cast<int16_t>(table.Codes.size());
      table.Codes.push_back({static_cast<uint8_t>(length), static_cast<uint8_t>(bits.Acc & 0xFF)});
      // Codes are left-aligned in 16 bits and fill the range that shares their prefix: length 3
      // with code 0xA000 gives span 8192, entries 0xA000 to 0xBFFF.
      const unsigned span = 1u << (16 - length);
      if (code & (span - 1)) continue;  // bits beyond the length: never matches
      for (unsigned v = code; v < code + span; ++v)
        if (table.Lookup[v] < 0) table.Lookup[v] = index;
    }
  }
  bits.Sync();
  uint8_t* target = nullptr;
  const TPCDTable* table = nullptr;
  int64_t column = 0, limit = 0;
  for (;;) {
    if (bits.AtMarker()) {
      // The top byte is now the marker's tail, followed by 2 plane bits and 13 row bits, so the
      // row starts at bit 9. Taking 8 more brings the plane to the top, and the last 16 move past
      // both fields to the first code.
      bits.Take(16);
      const int64_t row = (bits.Acc >> 9) & 8191;
      if (row == stopRow) break;
      bits.Take(8);
      const unsigned plane = bits.Acc >> 30;
      bits.Take(16);
      if (plane == 1) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PCDName);
      const size_t t = plane == 0 ? 0 : plane - 1;
      const bool luma = plane == 0;
      target = nullptr;
      if (t < tables.size() && row < layerHeight) {
        table = &tables[t];
        target = planes[luma ? 0 : plane - 1] + (luma ? row : row / 2) * stride;
        limit = luma ? layerWidth : layerWidth / 2;
        column = 0;
      } else {
        bits.Sync();  // a plane without a table or a row outside the layer
      }
      continue;
    }
    if (!table) {
      bits.Sync();
      continue;
    }
    const int16_t index = table->Lookup[bits.Acc >> 16];
    if (index < 0) {
      bits.Sync();
      continue;
    }
    const TPCDCode& code = table->Codes[static_cast<size_t>(index)];
    // Codes past the row's end are consumed but not written. The key is a signed byte: 255 means
    // -1.
    if (target && column < limit) {
      const int delta = code.Key < 128 ? code.Key : code.Key - 256;
      target[column] = ClampToByte(target[column] + delta);
    }
    ++column;
    bits.Take(code.Length);
  }
}

bool TPCDGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= 3 * kSector) return false;
  uint8_t h[kSector + 3];
  stream.ReadBuffer(h, sizeof h);
  stream.Position(start);
  return std::memcmp(h, "PCD_OPA", 7) == 0 || std::memcmp(h + kSector, "PCD", 3) == 0;
}

bool TPCDGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  uint8_t h[3 * kSector];
  stream.ReadBuffer(h, sizeof h);
  FProperties.IsOverview = std::memcmp(h, "PCD_OPA", 7) == 0;
  if (!FProperties.IsOverview && std::memcmp(h + kSector, "PCD", 3) != 0) return false;
  FProperties.Rotation = h[3586] & 3;
  const uint32_t index = FProperties.IsOverview ? 0 : std::min<uint32_t>(imageIndex, 5);
  FProperties.ImageWidth = 192u << index;
  FProperties.ImageHeight = 128u << index;
  if (FProperties.Rotation == 1 || FProperties.Rotation == 3) std::swap(FProperties.ImageWidth, FProperties.ImageHeight);
  FProperties.Scheme = csPhotoYCC;
  FProperties.SampleBits = 8;
  FProperties.SampleCount = 3;
  FProperties.PixelBits = 24;
  FProperties.CompressionKind = index > 2 ? ckPCDHuffman : ckNone;
  FProperties.PictureCount = IEGetBE16(h + 10);
  return true;
}

void TPCDGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  uint32_t index = std::min<uint32_t>(PCDSize, 5);
  if (!ReadImageProperties(stream, index)) RaiseInvalidGraphicFmt(gs::InvalidImage, gs::PCDName);
  if (FProperties.IsOverview) index = 0;
  // w and h are the uncompressed layer, W and H the final picture: for index 4, 768 x 512 and 3072
  // x 2048.
  const int64_t w = 192 << std::min<uint32_t>(index, 2), h = 128 << std::min<uint32_t>(index, 2);
  const int64_t W = 192 << index, H = 128 << index;
  FProperties.ImageWidth = static_cast<uint32_t>(W);
  FProperties.ImageHeight = static_cast<uint32_t>(H);
  CheckImageSize(W, H, 24, w * h * 3 / 2, stream.Size() - FStreamStart, gs::PCDName);
  stream.Position(FStreamStart);
  FProgressArea = TRect{0, 0, static_cast<int32_t>(W), 1};
  Progress(psStarting, 0, false, FProgressArea, gs::Preparing);
  std::vector<uint8_t> Y(static_cast<size_t>(W * H)), C1(Y.size()), C2(Y.size());
  const int64_t sector = FProperties.IsOverview ? 5 : index == 0 ? 4 : index == 1 ? 23 : 96;
  stream.Position(FStreamStart + sector * kSector);
  FColors.SourceColorScheme(csPhotoYCC);
  FColors.SourceBitsPerSample(8);
  FColors.SourceSamplesPerPixel(3);
  FColors.TargetColorScheme(csBGR);
  FColors.TargetBitsPerSample(8);
  FColors.TargetSamplesPerPixel(3);
  FColors.SetYCbCrParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);
  StageEnd();
  Progress(psStarting, 0, false, FProgressArea, gs::LoadingData);
  // Two luma rows are followed by one half-width row of each chroma plane.
  for (int64_t r = 0; r < h; r += 2) {
    stream.ReadBuffer(Y.data() + r * W, w);
    stream.ReadBuffer(Y.data() + (r + 1) * W, w);
    stream.ReadBuffer(C1.data() + r / 2 * W, w / 2);
    stream.ReadBuffer(C2.data() + r / 2 * W, w / 2);
    Progress(psRunning, static_cast<int>(r * 100 / h), false, FProgressArea, "");
  }
  StageEnd();
  Progress(psStarting, 0, false, FProgressArea, gs::Upsampling);
  if (index > 2) {
    TPCDDecoder decoder(stream);
    const std::array<uint8_t*, 3> planes{Y.data(), C1.data(), C2.data()};
    UpsamplePlane(768, 512, W, Y.data());
    UpsamplePlane(384, 256, W, C1.data());
    UpsamplePlane(384, 256, W, C2.data());
    // The layer just read ends at sector 96 + 589,824 / 2048 = 384, and four more are passed over.
    // The section there has a luma table only, so chroma gets no differences from it.
    stream.Seek(8192, soCurrent);
    decoder.DecodePlanes(planes, W, 1536, 1024, 1024, 1);
    if (index >= 4) {
      UpsamplePlane(1536, 1024, W, Y.data());
      UpsamplePlane(768, 512, W, C1.data());
      UpsamplePlane(768, 512, W, C2.data());
      // The first section's length depends on its data, so the next one is found from where the
      // decoder left the stream, 12 sectors further on.
      const int64_t sectors = (stream.Position() - FStreamStart) / kSector;
      stream.Position(FStreamStart + sectors * kSector + 24576);
      decoder.DecodePlanes(planes, W, 3072, 2048, 2048, 3);
    }
    // The largest size has no differences of its own: it is the 3072 x 2048 result doubled again.
    if (index == 5) {
      UpsamplePlane(3072, 2048, W, Y.data());
      UpsamplePlane(1536, 1024, W, C1.data());
      UpsamplePlane(1536, 1024, W, C2.data());
    }
  }
  UpsamplePlane(W / 2, H / 2, W, C1.data());
  UpsamplePlane(W / 2, H / 2, W, C2.data());
  StageEnd();
  const bool quarterTurn = FProperties.Rotation == 1 || FProperties.Rotation == 3;
  FBitmap.SetPixelFormat(pf24bit);
  FBitmap.SetSize(static_cast<int>(quarterTurn ? H : W), static_cast<int>(quarterTurn ? W : H));
  FProgressArea = TRect{0, 0, static_cast<int32_t>(quarterTurn ? H : W), 1};
  Progress(psStarting, 0, false, FProgressArea, gs::Transfering);
  std::vector<uint8_t> temporary(static_cast<size_t>(W * 3));
  for (int64_t r = 0; r < H; ++r) {
    const size_t o = static_cast<size_t>(r * W);
    if (!quarterTurn) {
      FColors.ConvertRow({Y.data() + o, C1.data() + o, C2.data() + o}, FBitmap.Scanline(static_cast<int>(r)),
                         static_cast<uint32_t>(W));
    } else {
      FColors.ConvertRow({Y.data() + o, C1.data() + o, C2.data() + o}, temporary.data(), static_cast<uint32_t>(W));
      for (int64_t x = 0; x < W; ++x) {
        // Rotation 1 turns counterclockwise: the stored top row becomes the left column, its last
        // pixel uppermost. Rotation 3 turns clockwise, and the top row becomes the right column.
        const int64_t row = FProperties.Rotation == 1 ? W - 1 - x : x;
        const int64_t column = FProperties.Rotation == 1 ? r : H - 1 - r;
        std::memcpy(FBitmap.Scanline(static_cast<int>(row)) + column * 3, temporary.data() + x * 3, 3);
      }
    }
    RowDone(static_cast<int>(r), static_cast<int>(H));
  }
  StageEnd();
}
