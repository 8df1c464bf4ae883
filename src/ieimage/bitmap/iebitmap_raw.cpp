// TIEBitmap: the raw form, the library's own lossless serialisation of one
// bitmap (layer records, undo copies, the layers stream, the clipboard).
//
//   "TIEBITMAPRAW", version (0), P, P palette entries (b, g, r), W, H, format,
//   full, quantize colours, range min, range max, 4 channel offsets, offsets on,
//   contrast, row alignment, H rows of R bytes, alpha flag, [H alpha rows of
//   A bytes, alpha full]. Little-endian; A is the row length of W 8-bit pixels.
#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"

namespace {

constexpr char kMagic[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kHeaderFixed = 76;  // everything but the palette and the rows

// A stream over a caller's block of fixed size.
class TBlockStream : public TCustomMemoryStream {
public:
  TBlockStream(const void* block, int64_t size) { SetPointer(static_cast<uint8_t*>(const_cast<void*>(block)), size); }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
};

int64_t AlphaRowLen(int width) { return IEBitmapRowLen(width, 8, 32); }

}  // namespace

int64_t TIEBitmap::GetRawSize() {
  int64_t size = kHeaderFixed + 3 * FPaletteLen + FRowLen * FHeight;
  if (FAlphaChannel) size += AlphaRowLen(FWidth) * FHeight + 1;
  return size;
}

void TIEBitmap::SaveRawToStream(void* buffer) {
  TBlockStream block(buffer, GetRawSize());
  SaveRawToStream(block);
}

void TIEBitmap::SaveRawToStream(TStream& stream) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    // Grow a memory stream once, when the memory is there.
    const int64_t end = memory->Position() + GetRawSize();
    if (end > memory->Size() && end - memory->Size() < IEGetPhysicalMemory(true)) memory->SetSize(end);
  }
  stream.WriteBuffer(kMagic, 12);
  stream.WriteValue<int32_t>(0);
  stream.WriteValue<int32_t>(FPaletteLen);
  if (FPaletteLen > 0) stream.WriteBuffer(FPalette.data(), 3 * FPaletteLen);
  stream.WriteValue<int32_t>(FWidth);
  stream.WriteValue<int32_t>(FHeight);
  stream.WriteValue<uint8_t>(FPixelFormat);
  stream.WriteValue<uint8_t>(FFull ? 1 : 0);
  stream.WriteValue<int32_t>(FQuantizeColors);
  stream.WriteValue<double>(FRangeMin);
  stream.WriteValue<double>(FRangeMax);
  for (int32_t v : FChannelOffset) stream.WriteValue<int32_t>(v);
  stream.WriteValue<uint8_t>(FChannelOffsetOn ? 1 : 0);
  stream.WriteValue<int32_t>(FContrast);
  stream.WriteValue<int32_t>(FRowAlign);
  {
    TIEAccessScope read(*this, iedRead);
    for (int y = 0; y < FHeight; ++y) stream.WriteBuffer(GetScanline(y), FRowLen);
  }
  stream.WriteValue<uint8_t>(FAlphaChannel ? 1 : 0);
  if (!FAlphaChannel) return;
  // The alpha rows at the image's size: an alpha channel of another size or
  // alignment is cut or padded with 0, so that the loader reads what it expects.
  TIEBitmap& alpha = *FAlphaChannel;
  const int64_t a = AlphaRowLen(FWidth);
  std::vector<uint8_t> row(static_cast<size_t>(a), 0);
  TIEAccessScope read(alpha, iedRead);
  for (int y = 0; y < FHeight; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y < alpha.FHeight && alpha.FPixelFormat == ie8g)
      std::memcpy(row.data(), alpha.GetScanline(y), static_cast<size_t>(std::min(a, alpha.FRowLen)));
    stream.WriteBuffer(row.data(), a);
  }
  stream.WriteValue<uint8_t>(alpha.FFull ? 1 : 0);
}

bool TIEBitmap::LoadRawFromStream(const void* buffer, int64_t size) {
  if (!buffer || size < 0) return false;
  TBlockStream block(buffer, size);
  return LoadRawFromStream(block);
}

bool TIEBitmap::LoadRawFromStream(TStream& stream) {
  try {
    return LoadRaw(stream);
  } catch (const EStreamError&) {
    return false;  // a stream that ends early
  }
}

bool TIEBitmap::LoadRaw(TStream& stream) {
  char magic[12];
  stream.ReadBuffer(magic, 12);
  if (std::memcmp(magic, kMagic, 12) != 0) return false;
  if (stream.ReadValue<int32_t>() < 0) return false;  // any version >= 0 has this layout
  const int32_t paletteLen = stream.ReadValue<int32_t>();
  if (paletteLen < 0 || paletteLen > 256) return false;
  std::vector<TRGB> palette(static_cast<size_t>(paletteLen));
  if (paletteLen > 0) stream.ReadBuffer(palette.data(), 3 * paletteLen);
  const int32_t width = stream.ReadValue<int32_t>();
  const int32_t height = stream.ReadValue<int32_t>();
  const uint8_t format = stream.ReadValue<uint8_t>();
  const uint8_t full = stream.ReadValue<uint8_t>();
  const int32_t quantizeColors = stream.ReadValue<int32_t>();
  const double rangeMin = stream.ReadValue<double>();
  const double rangeMax = stream.ReadValue<double>();
  int32_t channelOffset[4];
  for (int32_t& v : channelOffset) v = stream.ReadValue<int32_t>();
  const uint8_t channelOffsetOn = stream.ReadValue<uint8_t>();
  const int32_t contrast = stream.ReadValue<int32_t>();
  const int32_t rowAlign = stream.ReadValue<int32_t>();
  if (width < 1 || height < 1 || format < ie1g || format >= IEPixelFormatCount || full > 1 || channelOffsetOn > 1)
    return false;
  if (rowAlign != 8 && rowAlign != 16 && rowAlign != 32 && rowAlign != 64) return false;

  // The rows and the alpha flag must be there before any storage is asked for.
  const int64_t rowLen = IEBitmapRowLen(width, IEPixelFormatBits[format], rowAlign);
  const int64_t remaining = stream.Size() - stream.Position();
  if (rowLen <= 0 || rowLen > (remaining - 1) / height) return false;

  TIEBitmap loaded;
  loaded.FMinFileSize = FMinFileSize;
  loaded.FLocation = FLocation == ieTBitmap ? ieMemory : FLocation;
  loaded.FRowAlign = rowAlign;
  if (!loaded.Allocate(width, height, static_cast<TIEPixelFormat>(format))) return false;
  loaded.SetPaletteLen(paletteLen);
  std::copy(palette.begin(), palette.end(), loaded.FPalette.begin());
  {
    TIEAccessScope write(loaded, iedWrite);
    for (int y = 0; y < height; ++y) stream.ReadBuffer(loaded.GetScanline(y), rowLen);
  }
  const uint8_t hasAlpha = stream.ReadValue<uint8_t>();
  if (hasAlpha > 1) return false;
  if (hasAlpha) {
    const int64_t a = AlphaRowLen(width);
    if (a > (stream.Size() - stream.Position() - 1) / height) return false;
    TIEBitmap* alpha = loaded.GetAlphaChannel();
    if (!alpha || alpha->IsEmpty()) return false;
    {
      TIEAccessScope write(*alpha, iedWrite);
      for (int y = 0; y < height; ++y) stream.ReadBuffer(alpha->GetScanline(y), a);
    }
    const uint8_t alphaFull = stream.ReadValue<uint8_t>();
    if (alphaFull > 1) return false;
    alpha->FFull = alphaFull != 0;
  }

  loaded.MoveContentTo(*this);
  FFull = full != 0;
  FQuantizeColors = quantizeColors;
  FRangeMin = rangeMin;
  FRangeMax = rangeMax;
  std::copy(channelOffset, channelOffset + 4, FChannelOffset);
  FChannelOffsetOn = channelOffsetOn != 0;
  FContrast = contrast;
  return true;
}
