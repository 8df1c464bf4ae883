// The WBMP picture.
#include "readers/wbmpimage.h"

#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/wbmp.h"
#include "ieimage/core/iestreams.h"
#include "readers/graphic.h"

namespace {

const char* const kInvalid = "Cannot load image. Invalid or unexpected WBMP image format.";

// Rounds up to whole bytes, since each row starts on a byte of its own: 8 pixels take 1 byte, 9
// take 2.
int64_t RowBytes(int64_t width) { return (width + 7) / 8; }

int64_t HeaderInt(TStream& stream) {
  const int64_t v = ReadWBMPInt(stream);
  // A negative result marks an integer that could not be read; it becomes the exception here, so
  // callers see only values from 0 up.
  if (v < 0) throw EInvalidGraphic(kInvalid);
  return v;
}

// Whether a colour is nearer white than black (a tie goes to black).
bool White(int r, int g, int b) { return r + g + b > 382; }

// Row y of any plain bitmap as one bit a pixel, set for white.
void PackRow(const TBitmap& bitmap, int y, uint8_t* out) {
  const int width = bitmap.Width();
  const uint8_t* s = bitmap.Scanline(y);
  const auto& table = bitmap.ColorTable();
  const auto entry = [&](size_t i) {
    // An index past the end of the colour table counts as black instead of reading outside it.
    if (i >= table.size()) return false;
    return White(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
  };
  // The loop below only sets bits, so the row must start as zeros; the unused bits of the last
  // byte stay 0 too.
  std::memset(out, 0, static_cast<size_t>(RowBytes(width)));
  for (int x = 0; x < width; ++x) {
    bool white = false;
    switch (bitmap.PixelFormat()) {
      case pf1bit: white = entry(IEGetBitAt(s, x)); break;
      // Two pixels share a byte, the even x in the high four bits.
      case pf4bit: white = entry(x & 1 ? s[x / 2] & 15 : s[x / 2] >> 4); break;
      case pf8bit: white = entry(s[x]); break;
      case pf15bit:
      case pf16bit: {
        const unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
        // Channels are shifted up to the 8-bit scale that White expects: full white in 5-5-5 gives
        // 3 * 248 = 744, well over 382. Green has six bits in the 16-bit form, hence the shift by
        // 2.
        white = bitmap.PixelFormat() == pf15bit
                    ? White(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3)
                    : White(((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3);
        break;
      }
      // Pixels are stored blue, green, red, so the offsets run backwards.
      case pf24bit: white = White(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
      case pf32bit: white = White(s[4 * x + 2], s[4 * x + 1], s[4 * x]); break;
      default: break;
    }
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
    if (white) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

// The header of a type-0 file, checked against the bytes after it, which
// the stream is left at.
void ReadHeader(TStream& stream, int64_t& width, int64_t& height) {
  // The declarators are initialised from left to right, which keeps the two reads in file order.
  const int64_t type = HeaderInt(stream), fixedHeader = HeaderInt(stream);
  // Type 0 is the only black and white type, and it has no extension headers
  // (they would be read as the size).
  if (type != 0 || fixedHeader != 0) throw EInvalidGraphic(kInvalid);
  width = HeaderInt(stream);
  height = HeaderInt(stream);
  // Checked before a caller allocates anything for the claimed size. A zero width or height
  // passes, and the callers handle it as an empty picture.
  if (width > 0 && height > 0 && !IEWBMPDataCanFill(width, height, stream.Size() - stream.Position()))
    throw EInvalidGraphic(kInvalid);
}

}  // namespace

void TWBMPFile::LoadFromStream(TStream& stream) {
  int64_t width, height;
  ReadHeader(stream, width, height);
  Data = IEReadBytesUpTo(stream, stream.Size() - stream.Position());
  Type = 0;
  FixedHeader = 0;
  // The header integers have at most four bytes of seven bits each, so the casts to 32 bits lose
  // nothing.
  Width = static_cast<int32_t>(width);
  Height = static_cast<int32_t>(height);
}

std::string LoadWBMPBitmap(TStream& stream, TIEBitmap& bitmap) {
  int64_t width, height;
  ReadHeader(stream, width, height);
  // Freed only after the header was accepted: when ReadHeader raises, the bitmap keeps its old
  // picture.
  bitmap.FreeImage(true);
  if (width <= 0 || height <= 0) return {};
  if (!bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), ie1g))
    throw EOutOfMemory("not enough memory for the picture");
  const int64_t rowBytes = RowBytes(width);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    const int64_t got = std::max<int64_t>(stream.Read(row, rowBytes), 0);  // rows past the data stay black
    // Clears what the read did not fill, both missing pixels and the padding up to the full row
    // length.
    std::memset(row + got, 0, static_cast<size_t>(bitmap.GetRowLen() - got));
    // The data ended inside or before this row. With 10 rows and a short row 3, rows 4 to 9 are
    // cleared here and the note is given y = 3, the number of whole rows read.
    if (got < rowBytes) {
      for (int below = y + 1; below < bitmap.GetHeight(); ++below)
        std::memset(bitmap.GetScanline(below), 0, static_cast<size_t>(bitmap.GetRowLen()));
      return IECodecCutRowsNote(true, y, height, true);
    }
  }
  return {};
}

void TWBMPFile::SaveToStream(TStream& stream) const {
  std::vector<uint8_t> header;
  for (const uint32_t v : {uint32_t{Type}, uint32_t{FixedHeader}, static_cast<uint32_t>(Width),
                           static_cast<uint32_t>(Height)}) {
    const std::vector<uint8_t> bytes = IEWBMPIntBytes(v);
    header.insert(header.end(), bytes.begin(), bytes.end());
  }
  stream.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  if (!Data.empty()) stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TWBMPImage::LoadFromStream(TStream& stream) {
  // Loaded into a local first, so a file that raises leaves the current picture and its bitmap
  // untouched. Dropping the bitmap afterwards makes GetBitmap build from the new data.
  TWBMPFile file;
  file.LoadFromStream(stream);
  FFile = std::move(file);
  FBitmap.reset();
}

void TWBMPImage::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(stream);
}

TBitmap& TWBMPImage::GetBitmap() {
  if (!FBitmap) {
    auto bitmap = std::make_unique<TBitmap>(std::max(FFile.Width, 0), std::max(FFile.Height, 0), pf1bit);
    const int64_t rowBytes = RowBytes(bitmap->Width());
    for (int y = 0; rowBytes > 0 && y < bitmap->Height(); ++y) {
      const int64_t at = rowBytes * y;
      // Limits the copy to the bytes that exist. With 5 bytes of data and 2 a row, row 2 starts at
      // 4 and gets 1 byte; row 3 starts at 6, where the difference of -1 is clamped to 0.
      const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FFile.Data.size()) - at, 0, rowBytes);
      if (n > 0) std::memcpy(bitmap->Scanline(y), FFile.Data.data() + at, static_cast<size_t>(n));
    }
    FBitmap = std::move(bitmap);
  }
  return *FBitmap;
}

void TWBMPImage::SaveToStream(TStream& stream) {
  const TBitmap& bitmap = GetBitmap();
  // Tested before FFile is changed, so a refused size leaves the file's values as they were.
  if (bitmap.Width() > IEWBMPMaxInt || bitmap.Height() > IEWBMPMaxInt)
    throw EInvalidGraphic("WBMP images hold at most 268435455 pixels a side.");
  const int64_t rowBytes = RowBytes(bitmap.Width());
  FFile.Width = bitmap.Width();
  FFile.Height = bitmap.Height();
  FFile.Data.assign(static_cast<size_t>(rowBytes * bitmap.Height()), 0);
  for (int y = 0; rowBytes > 0 && y < bitmap.Height(); ++y) PackRow(bitmap, y, FFile.Data.data() + rowBytes * y);
  // The picture is black and white from now on: the bitmap becomes the one
  // bit a pixel that was written.
  if (!bitmap.Monochrome()) {
    // This destroys the object that the reference above names, so nothing after it may use bitmap.
    // GetBitmap then rebuilds from the rows just packed into FFile.
    FBitmap.reset();
    GetBitmap();
  }
  FFile.SaveToStream(stream);
}

void TWBMPImage::SaveToFile(const std::string& fileName) {
  // The whole file is built in memory first; if SaveToStream raises, the file on disk has not been
  // touched.
  TMemoryStream bytes;
  SaveToStream(bytes);
  WriteFileBytesAtomic(fileName, bytes.Memory(), static_cast<size_t>(bytes.Size()));
}

void TWBMPImage::Assign(const TWBMPImage& source) {
  if (&source == this) return;
  FFile.Width = source.FFile.Width;
  FFile.Height = source.FFile.Height;
  FFile.Data = source.FFile.Data;
}

void TWBMPImage::Assign(const TBitmap& source) {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  // The source may be this image's own bitmap, handed out by GetBitmap; then there is nothing to
  // copy.
  if (FBitmap.get() != &source) *FBitmap = source;
}

void TWBMPImage::AssignTo(TBitmap& dest) const { dest = FBitmap ? *FBitmap : TBitmap(); }

void TWBMPImage::SaveToClipboardFormat(TIEClipboard& clipboard) {
  if (GetEmpty()) return;
  // The DIB has to be placed before SaveToStream, which may replace the bitmap by its black and
  // white version; this way the clipboard gets the colours.
  PlaceBitmapOnClipboard(clipboard, GetBitmap());
  TMemoryStream file;
  SaveToStream(file);
  const auto* bytes = static_cast<const uint8_t*>(file.Memory());
  if (!clipboard.SetData(iecfWBMP, std::vector<uint8_t>(bytes, bytes + file.Size())))
    throw EInvalidGraphicOperation("Could not save to the clipboard");
}

void TWBMPImage::LoadFromClipboardFormat(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data) {
  if (format == iecfWBMP) {
    data = ClipboardDataOf(clipboard, format, std::move(data));
    TIEMemStream stream(data.data(), static_cast<int64_t>(data.size()));
    LoadFromStream(stream);
    return;
  }
  TBitmap bitmap;
  // Decoded into a local bitmap, so data that are refused leave the current picture alone.
  if (format != iecfDIB || !BitmapFromClipboardDIB(ClipboardDataOf(clipboard, format, std::move(data)), bitmap))
    throw EInvalidGraphicOperation("Unknown clipboard format");
  Assign(bitmap);
}

void TWBMPImage::SetWidth(int) { throw EInvalidGraphicOperation("Invalid operation: Change size."); }
void TWBMPImage::SetHeight(int) { throw EInvalidGraphicOperation("Invalid operation: Change size."); }
