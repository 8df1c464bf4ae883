#include "ieimage/codecs/metafilewriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "platform/exception.h"

namespace {

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr int kPixelsPerInch = 96;

class TRecord {
public:
  void U16(uint32_t v) { FBytes.push_back(uint8_t(v)), FBytes.push_back(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void Write(TStream& stream) const { stream.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size())); }

private:
  std::vector<uint8_t> FBytes;
};

// A 24-bit bitmap of the image's pixels from Left, Top on.
struct TDib {
  int Width, Height;
  uint64_t RowBytes, Bits;  // padded row, all rows
  int Left = 0, Top = 0;
  TDib(int w, int h) : Width(w), Height(h), RowBytes((uint64_t(w) * 3 + 3) / 4 * 4), Bits(RowBytes * uint64_t(h)) {}
  // BITMAPINFOHEADER of a bottom-up 24-bit picture.
  void Header(TRecord& r) const {
    r.U32(40), r.U32(uint32_t(Width)), r.U32(uint32_t(Height));
    r.U16(1), r.U16(24), r.U32(0), r.U32(uint32_t(Bits));
    r.U32(3780), r.U32(3780);  // 96 pixels per inch
    r.U32(0), r.U32(0);
  }
  // The rows from the bottom, blue, green, red, padded to 4 bytes.
  void Rows(TStream& stream, TIEBitmap& image) const {
    std::vector<uint8_t> row(RowBytes, 0);
    for (int y = Height - 1; y >= 0; --y) {
      std::memcpy(row.data(), image.GetScanline(Top + y) + size_t(Left) * 3, size_t(Width) * 3);
      stream.WriteBuffer(row.data(), static_cast<int64_t>(RowBytes));
    }
  }
};

void WriteWMF(TStream& stream, TIEBitmap& image, const TDib& dib) {
  if (dib.Width > 32767 || dib.Height > 32767)
    throw Exception("a Windows metafile holds at most 32767 x 32767 pixels");
  const uint64_t dibWords = (40 + dib.Bits) / 2;
  const uint64_t stretchWords = 3 + 2 + 9 + dibWords;  // size, function, operation, 9 values, the DIB
  const uint64_t totalWords = 9 + 5 + 5 + stretchWords + 3;
  if (totalWords > 0xFFFFFFFFu) throw Exception("the image is too large for a Windows metafile");
  TRecord r;
  // Placeable header: the box in pixels at 96 units per inch.
  r.U32(0x9AC6CDD7), r.U16(0);
  r.U16(0), r.U16(0), r.U16(uint32_t(dib.Width)), r.U16(uint32_t(dib.Height));
  r.U16(kPixelsPerInch), r.U32(0);
  const uint32_t box[] = {0x9AC6CDD7 & 0xFFFF, 0x9AC6CDD7 >> 16, 0, 0, 0, uint32_t(dib.Width), uint32_t(dib.Height),
                          kPixelsPerInch, 0, 0};
  uint32_t sum = 0;
  for (uint32_t word : box) sum ^= word;
  r.U16(sum);
  // Header: in memory, version 3.
  r.U16(1), r.U16(9), r.U16(0x0300), r.U32(uint32_t(totalWords)), r.U16(0), r.U32(uint32_t(stretchWords)), r.U16(0);
  r.U32(5), r.U16(0x020B), r.U16(0), r.U16(0);                                            // SetWindowOrg 0, 0
  r.U32(5), r.U16(0x020C), r.U16(uint32_t(dib.Height)), r.U16(uint32_t(dib.Width));      // SetWindowExt
  r.U32(uint32_t(stretchWords)), r.U16(0x0F43), r.U32(kSrcCopy), r.U16(0);               // StretchDIB, RGB colours
  for (int v : {dib.Height, dib.Width, 0, 0, dib.Height, dib.Width, 0, 0}) r.U16(uint32_t(v));  // source, then target
  dib.Header(r);
  r.Write(stream);
  dib.Rows(stream, image);
  TRecord end;
  end.U32(3), end.U16(0);
  end.Write(stream);
}

// libemf2svg, the reader of enhanced metafiles here and in other programs,
// takes bitmaps of at most 4096 pixels a side: a larger image is written as
// tiles of that size, one stretched-DIB record each.
constexpr int kEMFTileSide = 4096;

void WriteEMF(TStream& stream, TIEBitmap& image, const TDib& dib) {
  constexpr uint32_t kHeaderSize = 108, kStretchFixed = 80, kEOFSize = 20;
  std::vector<TDib> tiles;
  for (int top = 0; top < dib.Height; top += kEMFTileSide)
    for (int left = 0; left < dib.Width; left += kEMFTileSide) {
      TDib tile(std::min(kEMFTileSide, dib.Width - left), std::min(kEMFTileSide, dib.Height - top));
      tile.Left = left, tile.Top = top;
      tiles.push_back(tile);
    }
  uint64_t total = kHeaderSize + kEOFSize;
  for (const TDib& tile : tiles) total += kStretchFixed + 40 + tile.Bits;
  if (total > 0xFFFFFFFFu) throw Exception("the image is too large for an enhanced metafile");
  const auto hundredthsOfMm = [](int pixels) { return uint32_t((int64_t(pixels) * 2540 + kPixelsPerInch / 2) / kPixelsPerInch); };
  TRecord r;
  r.U32(1), r.U32(kHeaderSize);
  r.U32(0), r.U32(0), r.U32(uint32_t(dib.Width - 1)), r.U32(uint32_t(dib.Height - 1));  // bounds, inclusive
  r.U32(0), r.U32(0), r.U32(hundredthsOfMm(dib.Width)), r.U32(hundredthsOfMm(dib.Height));  // frame
  r.U32(0x464D4520), r.U32(0x10000), r.U32(uint32_t(total)), r.U32(uint32_t(tiles.size() + 2));
  r.U16(1), r.U16(0);                    // handles (the reserved one), reserved
  r.U32(0), r.U32(0), r.U32(0);          // no description, no palette
  r.U32(1920), r.U32(960);               // the reference device: 96 pixels per inch ...
  r.U32(508), r.U32(254);                // ... over these millimetres
  r.U32(0), r.U32(0), r.U32(0);          // no pixel format, no OpenGL
  r.U32(508000), r.U32(254000);          // the device in micrometres
  r.Write(stream);
  for (const TDib& tile : tiles) {
    const uint64_t stretchSize = kStretchFixed + 40 + tile.Bits;
    const uint32_t right = uint32_t(tile.Left + tile.Width - 1), bottom = uint32_t(tile.Top + tile.Height - 1);
    TRecord s;
    s.U32(81), s.U32(uint32_t(stretchSize));  // StretchDIBits
    s.U32(uint32_t(tile.Left)), s.U32(uint32_t(tile.Top)), s.U32(right), s.U32(bottom);
    s.U32(uint32_t(tile.Left)), s.U32(uint32_t(tile.Top)), s.U32(0), s.U32(0);  // target and source corners
    s.U32(uint32_t(tile.Width)), s.U32(uint32_t(tile.Height));
    s.U32(kStretchFixed), s.U32(40), s.U32(kStretchFixed + 40), s.U32(uint32_t(tile.Bits));
    s.U32(0), s.U32(kSrcCopy), s.U32(uint32_t(tile.Width)), s.U32(uint32_t(tile.Height));
    tile.Header(s);
    s.Write(stream);
    tile.Rows(stream, image);
  }
  TRecord end;
  end.U32(14), end.U32(kEOFSize), end.U32(0), end.U32(16), end.U32(kEOFSize);
  end.Write(stream);
}

}  // namespace

void WriteMetafileStream(TStream& stream, TIEBitmap& image, bool enhanced) {
  if (image.IsEmpty()) throw Exception("there is no image to write");
  TIEBitmap* source = &image;
  std::unique_ptr<TIEBitmap> copy;
  if (image.GetPixelFormat() != ie24RGB) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&image);
    if (!copy->SetPixelFormat(ie24RGB)) throw Exception("the image cannot be made 24-bit");
    source = copy.get();
  }
  const TDib dib(source->GetWidth(), source->GetHeight());
  if (enhanced) WriteEMF(stream, *source, dib);
  else WriteWMF(stream, *source, dib);
}
