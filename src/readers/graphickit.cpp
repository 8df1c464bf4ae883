/*
 * Gives readers their shared steps: weighing a header's size, creating the bitmap and its palette,
 * reporting progress row by row, and unpacking bytes in place. CheckImageSize belongs before
 * SetupBitmap, which does not limit the size itself. ApplyPalette and StageStart come after
 * SetupBitmap, since they use the new bitmap's colour table and width. StageStart sets the
 * progress area, RowDone moves it down, and StageEnd reports it where it stopped.
 */
#include "readers/graphickit.h"

#include <algorithm>
#include <cstring>

#include "ieimage/codecs/codeccommon.h"

void TGraphicKitGraphic::AssignTo(TBitmap& dest) const {
  IECopyVclBitmap(FBitmap, dest);
  dest.ColorTable() = FBitmap.ColorTable();
  if (FBitmap.Empty()) dest.SetSize(0, 0);
}

bool TGraphicKitGraphic::TakeBitmap(TBitmap& dest) {
  dest = std::move(FBitmap);
  // A moved-from bitmap need not be empty, so a fresh one replaces it.
  FBitmap = TBitmap();
  return true;
}

void TGraphicKitGraphic::Assign(const TGraphicKitGraphic& source) {
  FProperties = source.FProperties;
  source.AssignTo(FBitmap);
}

bool TGraphicKitGraphic::CanLoadFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return CanLoadStream(stream);
}

bool TGraphicKitGraphic::ReadImageProperties(TStream&, uint32_t) {
  FProperties = TImageProperties{};
  FProperties.Gamma = 1.0f;
  return false;
}

void TGraphicKitGraphic::CheckImageSize(int64_t width, int64_t height, int bitsPerPixel, int64_t minDataBytes,
                                        int64_t availableBytes, const char* formatName, bool whole) {
  // Each side is limited before the product is formed, so width * height is at most 2^56 and
  // cannot overflow.
  if (width < 1 || height < 1 || width > kGraphicMaxPixels || height > kGraphicMaxPixels ||
      width * height > kGraphicMaxPixels)
    RaiseInvalidGraphicFmt(gs::InvalidImage, formatName);
  // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, which makes 8 units or 32
  // bytes. A depth below 1 counts as 1.
  const int64_t rowBytes = (width * std::max(bitsPerPixel, 1) + 31) / 32 * 4;
  if (!IECodecSparseSizeOK(rowBytes * height, minDataBytes, availableBytes, whole))
    RaiseInvalidGraphicFmt(gs::InvalidImage, formatName);
}

void TGraphicKitGraphic::SetupBitmap(int width, int height, const char* formatName) {
  // The converters write whole bytes of 8-bit samples or packed indices:
  // the bitmap's rows must hold what they write.
  const TPixelFormat format = FColors.GetPixelFormat(1);
  // These formats need 8-bit target samples; 1-bit and 4-bit bitmaps hold packed indices and skip
  // that test.
  const bool bytes = format == pf8bit || format == pf24bit || format == pf32bit;
  if (format == pfCustom || format == pfDevice || format == pf15bit || format == pf16bit ||
      (bytes && FColors.TargetBitsPerSample() != 8))
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, formatName);
  FBitmap = TBitmap();
  FBitmap.SetPixelFormat(format);
  FBitmap.SetSize(width, height);
}

void TGraphicKitGraphic::ApplyPalette(const TPalette& palette) {
  auto& table = FBitmap.ColorTable();
  // A 16-entry palette on a 256-entry table fills 16 entries and zeroes the other 240; a longer
  // palette loses its tail.
  const size_t n = std::min(table.size(), palette.size());
  std::copy(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(n), table.begin());
  std::fill(table.begin() + static_cast<std::ptrdiff_t>(n), table.end(), TRGBQuad{});
}

void TGraphicKitGraphic::StageStart(const char* message) {
  FProgressArea = TRect{0, 0, FBitmap.Width(), 1};
  Progress(psStarting, 0, false, FProgressArea, message);
}

void TGraphicKitGraphic::StageEnd() { Progress(psEnding, 0, false, FProgressArea, ""); }

void TGraphicKitGraphic::RowDone(int y, int height) {
  if (!OnProgress) return;
  // The product is 64-bit because y * 100 passes the int range above row 21474836. Row 50 of 200
  // reports 25, and the last row 99.
  Progress(psRunning, height > 0 ? static_cast<int>(int64_t{y} * 100 / height) : 0, true, FProgressArea, "");
  ++FProgressArea.Top;
  ++FProgressArea.Bottom;
}

void TGraphicKitGraphic::ReleaseImage() {
  FBitmap = TBitmap();
  FDamage.clear();
}

void RaiseInvalidGraphic(const std::string& message) { throw EInvalidGraphic(message); }

void RaiseInvalidGraphicFmt(const char* pattern, const std::string& a, const std::string& b) {
  throw EInvalidGraphic(gs::Format(pattern, a, b));
}

void SwapWords(void* values, size_t count) {
  auto* p = static_cast<uint8_t*>(values);
  for (size_t i = 0; i < count; ++i, p += 2) std::swap(p[0], p[1]);
}

void SwapLongs(void* values, size_t count) {
  auto* p = static_cast<uint8_t*>(values);
  for (size_t i = 0; i < count; ++i, p += 4) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
}

uint32_t SwapLong(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

namespace {
void UndoDifference(uint8_t* row, size_t count, size_t pixelBytes) {
  // Runs left to right, since each byte adds its already restored neighbour, modulo 256: 3-byte
  // pixels 10,20,30 and 1,2,255 give 11,22,29 for the second. The first pixel is stored as it is.
  for (size_t i = pixelBytes; i < count * pixelBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - pixelBytes]);
}
}  // namespace

void UndoHorizontalDifference1(uint8_t* row, size_t count) { UndoDifference(row, count, 1); }
void UndoHorizontalDifference3(uint8_t* row, size_t count) { UndoDifference(row, count, 3); }
void UndoHorizontalDifference4(uint8_t* row, size_t count) { UndoDifference(row, count, 4); }

std::vector<uint8_t> ReadUpTo(TStream& stream, int64_t count) {
  // Clamped before the buffer is allocated, so a huge count from a header costs no more than the
  // stream still holds, and a negative one gives an empty result.
  count = std::clamp<int64_t>(count, 0, BytesLeft(stream));
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  const int64_t got = count > 0 ? stream.Read(bytes.data(), count) : 0;
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  return bytes;
}

int64_t BytesLeft(TStream& stream) { return std::max<int64_t>(0, stream.Size() - stream.Position()); }

void UpsamplePlane(int64_t w, int64_t h, int64_t stride, uint8_t* p) {
  if (w < 1 || h < 1) return;
  // Rows go bottom up and columns right to left because source and target overlap: row r spreads
  // to row 2r, so nothing is overwritten before it is read. A row 10,20 becomes 10,15,20,20.
  for (int64_t r = h - 1; r >= 0; --r) {
    const uint8_t* s = p + r * stride;
    uint8_t* t = p + 2 * r * stride;
    t[2 * w - 1] = s[w - 1];
    t[2 * w - 2] = s[w - 1];
    for (int64_t x = w - 2; x >= 0; --x) {
      t[2 * x + 1] = static_cast<uint8_t>((s[x] + s[x + 1] + 1) / 2);
      t[2 * x] = s[x];
    }
  }
  // The odd rows still hold old data and are filled from the finished even rows above and below.
  // The last two columns have no right neighbour and average vertically only.
  for (int64_t j = 0; j + 1 < h; ++j) {
    const uint8_t* a = p + 2 * j * stride;
    const uint8_t* b = a + 2 * stride;
    uint8_t* t = p + (2 * j + 1) * stride;
    for (int64_t x = 0; x + 1 < w; ++x) {
      t[2 * x] = static_cast<uint8_t>((a[2 * x] + b[2 * x] + 1) / 2);
      t[2 * x + 1] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 2] + b[2 * x] + b[2 * x + 2] + 2) / 4);
    }
    for (int64_t x = 2 * w - 2; x < 2 * w; ++x) t[x] = static_cast<uint8_t>((a[x] + b[x] + 1) / 2);
  }
  std::memcpy(p + (2 * h - 1) * stride, p + (2 * h - 2) * stride, static_cast<size_t>(2 * w));
}
