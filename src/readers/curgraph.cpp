/*
 * Reduces a bitmap's colours by writing it as a BMP in memory and loading that back.
 * ColorsToDIBStream picks the depth, writes the rows unchanged when the bitmap already has it, and
 * otherwise works from a 24-bit copy: 8 bits through QuantizeHistogram, 1 and 4 bits through
 * Nearest. WriteDIB lays out the file and asks a callback for one packed row at a time, numbered
 * from the top. LoadBitmapFromDIBStream replaces the caller's bitmap only as its last step, so an
 * exception before that leaves it as it was.
 */
#include "readers/curgraph.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "ieimage/codecs/codeccommon.h"
#include "readers/bitmap24.h"

// The fields run blue, green, red, so {0, 0, 128, 0} at index 1 is dark red.
const TRGBQuad kStandard16Colors[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0}, {128, 0, 0, 0},   {128, 0, 128, 0},
    {128, 128, 0, 0},   {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0}, {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0},
};

namespace {

constexpr int kMaxEntries = 2049;
// More than twice kMaxEntries, so an empty slot is always left and the search in Slot ends.
constexpr int kSlots = 5191;
// Cannot be mistaken for an entry number, since those stay below 2049.
constexpr uint16_t kEmptySlot = 65535;

struct TEntry {
  uint8_t Blue, Green, Red;
  uint32_t Count;
  uint8_t Index;
};

// The colour table of the histogram quantizer.
class TColorTable {
public:
  TColorTable() : FSlots(kSlots, kEmptySlot) { FEntries.reserve(kMaxEntries); }
  void Clear() {
    std::fill(FSlots.begin(), FSlots.end(), kEmptySlot);
    FEntries.clear();
  }
  // The slot of the colour: its entry's or the empty one where it would go.
  int Slot(uint8_t r, uint8_t g, uint8_t b) const {
    // The largest product, 510 * 510 * 510 = 132651000, fits 32 bits. For 10, 20, 30 it is 30 * 50
    // * 40 = 60000, giving slot 2899. Colours with the same values in another order share a slot,
    // and pure red, green and blue shades all start at 0, so the probing below is needed.
    int slot = static_cast<int>((uint32_t(r + g) * uint32_t(g + b) * uint32_t(r + b)) % kSlots);
    while (FSlots[slot] != kEmptySlot) {
      const TEntry& e = FEntries[FSlots[slot]];
      if (e.Red == r && e.Green == g && e.Blue == b) break;
      slot = slot + 1 == kSlots ? 0 : slot + 1;
    }
    return slot;
  }
  // Counts the colour; false when it is new and the table is full.
  bool Count(uint8_t r, uint8_t g, uint8_t b) {
    const int slot = Slot(r, g, b);
    if (FSlots[slot] != kEmptySlot) {
      ++FEntries[FSlots[slot]].Count;
      return true;
    }
    // Tested only after the lookup, so a full table still counts the colours it knows.
    if (static_cast<int>(FEntries.size()) == kMaxEntries) return false;
    FSlots[slot] = static_cast<uint16_t>(FEntries.size());
    FEntries.push_back({b, g, r, 1, 0});
    return true;
  }
  // The colour must have been counted since the last Clear; otherwise its slot is empty and names
  // no entry.
  TEntry& At(uint8_t r, uint8_t g, uint8_t b) { return FEntries[FSlots[Slot(r, g, b)]]; }
  std::vector<TEntry>& Entries() { return FEntries; }

private:
  std::vector<uint16_t> FSlots;
  std::vector<TEntry> FEntries;
};

// Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, hence 12 bytes.
int64_t DIBRowBytes(int width, int bits) { return ((int64_t(width) * bits + 31) / 32) * 4; }


// A BMP file: headers, colour table (2^bits entries for 1 to 8 bits) and
// rows bottom-up; row(y) gives the packed top-down row y.
std::unique_ptr<TMemoryStream> WriteDIB(int width, int height, int bits, const std::vector<TRGBQuad>& table,
                                        const std::function<void(int, uint8_t*)>& row) {
  const int64_t rowBytes = DIBRowBytes(width, bits);
  const int tableCount = bits <= 8 ? 1 << bits : 0;
  const int64_t offset = 14 + 40 + 4 * tableCount;
  const int64_t size = offset + rowBytes * height;
  // The zero fill matters: header fields not set below, row padding and table entries beyond the
  // given table stay 0, and the 1 and 4 bit callbacks only OR their bits in.
  std::vector<uint8_t> b(static_cast<size_t>(size), 0);
  b[0] = 'B', b[1] = 'M';
  IEPutLE32(b.data() + 2, static_cast<uint32_t>(size));
  IEPutLE32(b.data() + 10, static_cast<uint32_t>(offset));
  IEPutLE32(b.data() + 14, 40);
  IEPutLE32(b.data() + 18, static_cast<uint32_t>(width));
  IEPutLE32(b.data() + 22, static_cast<uint32_t>(height));
  IEPutLE16(b.data() + 26, 1);
  IEPutLE16(b.data() + 28, static_cast<uint32_t>(bits));
  IEPutLE32(b.data() + 34, static_cast<uint32_t>(rowBytes * height));
  for (int i = 0; i < tableCount && i < static_cast<int>(table.size()); ++i) {
    uint8_t* q = &b[54 + 4 * i];
    q[0] = table[i].rgbBlue, q[1] = table[i].rgbGreen, q[2] = table[i].rgbRed;
  }
  for (int y = 0; y < height; ++y) row(y, &b[static_cast<size_t>(offset + rowBytes * (height - 1 - y))]);
  return std::make_unique<TMemoryStream>(std::move(b));
}

// The bitmap's own BMP form.
std::unique_ptr<TMemoryStream> OwnDIB(const TBitmap& bitmap, int bits) {
  const size_t n = static_cast<size_t>((int64_t(bitmap.Width()) * bits + 7) / 8);
  return WriteDIB(bitmap.Width(), bitmap.Height(), bits, bitmap.ColorTable(),
                  [&](int y, uint8_t* out) { std::memcpy(out, bitmap.Scanline(y), n); });
}

// Compares squared distances, at most 3 * 255 * 255 = 195075. The strict test keeps the first of
// equal entries, and a count of 0 gives index 0.
int Nearest(const std::vector<TRGBQuad>& table, size_t count, uint8_t r, uint8_t g, uint8_t b) {
  int best = 0;
  int32_t bestDistance = 196608;  // above every possible distance
  for (size_t i = 0; i < count; ++i) {
    const int dr = r - table[i].rgbRed, dg = g - table[i].rgbGreen, db = b - table[i].rgbBlue;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

// Counts the colours under the masks, starting over with a coarser mask whenever they overflow the
// table. Palette entries are masked colours, so once a mask has lost its lowest bit, 255 in that
// channel becomes 254.
THistogramResult QuantizeHistogram(const std::vector<const uint8_t*>& rows, int width, int targetColors) {
  THistogramResult result;
  uint8_t& mr = result.Masks[0];
  uint8_t& mg = result.Masks[1];
  uint8_t& mb = result.Masks[2];
  TColorTable table;
  for (bool fits = false; !fits;) {
    table.Clear();
    fits = true;
    for (size_t y = 0; y < rows.size() && fits; ++y) {
      const uint8_t* p = rows[y];
      for (int x = 0; x < width; ++x, p += 3)
        if (!table.Count(p[2] & mr, p[1] & mg, p[0] & mb)) {
          fits = false;
          break;
        }
    }
    if (!fits) {
      // Each failed pass drops one low bit, in the order blue, red, green: 255, 255, 255 becomes
      // 254 in blue, then red, then green, then blue goes to 252. It ends at the latest with 4
      // bits of red and green and 3 of blue, as those 2048 colours fit the table.
      if (mr < mg) mg = static_cast<uint8_t>(mg << 1);
      else if (mr > mb) mr = static_cast<uint8_t>(mr << 1);
      else mb = static_cast<uint8_t>(mb << 1);
    }
  }
  // The most frequent colours become the palette, the first among equals.
  std::vector<TEntry>& entries = table.Entries();
  result.Palette.assign(256, TRGBQuad{128, 128, 128, 0});
  const int target = std::clamp(targetColors, 1, 256);
  int used = 0;
  for (; used < target && used < static_cast<int>(entries.size()); ++used) {
    TEntry* best = &entries[0];
    for (TEntry& e : entries)
      if (e.Count > best->Count) best = &e;
    best->Index = static_cast<uint8_t>(used);
    // A zero count marks the entry as taken. Counts start at 1, so the next round passes over it
    // and the loop below finds the colours left without a place.
    best->Count = 0;
    result.Palette[used] = TRGBQuad{best->Blue, best->Green, best->Red, 0};
  }
  // Searches only the used entries, so no colour is mapped to the gray filler.
  for (TEntry& e : entries)
    if (e.Count > 0) e.Index = static_cast<uint8_t>(Nearest(result.Palette, used, e.Red, e.Green, e.Blue));
  result.Indices.resize(rows.size() * static_cast<size_t>(width));
  uint8_t* out = result.Indices.data();
  // The masks must be those of the last pass, or At would look up colours that were not counted.
  for (const uint8_t* p : rows)
    for (int x = 0; x < width; ++x, p += 3) *out++ = table.At(p[2] & mr, p[1] & mg, p[0] & mb).Index;
  return result;
}

std::unique_ptr<TMemoryStream> ColorsToDIBStream(const TBitmap& bitmap, int colors) {
  if (bitmap.Empty()) throw EInvalidGraphic("Bitmap image is not valid");
  const int bits = colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : 24;
  // Only the depth is compared: an 8-bit bitmap asked for 100 colours keeps its table and indexes.
  if (IEVclPixelFormatBits(bitmap.PixelFormat()) == bits) return OwnDIB(bitmap, bits);

  // Works on a copy because the caller's bitmap is const. The colour table goes in before the
  // change to 24 bits, as indexed pixels have no colour without it.
  TBitmap rgb;
  IECopyVclBitmap(bitmap, rgb);
  rgb.ColorTable() = bitmap.ColorTable();
  IEVclSetPixelFormat24(rgb);
  const int width = rgb.Width(), height = rgb.Height();
  if (bits == 24) return OwnDIB(rgb, 24);

  if (bits == 8) {
    std::vector<const uint8_t*> rows;  // bottom row first, as the 24-bit DIB holds them
    for (int y = height - 1; y >= 0; --y) rows.push_back(rgb.Scanline(y));
    const THistogramResult q = QuantizeHistogram(rows, width, 256);
    // The indexes follow the rows given, bottom first, while WriteDIB asks from the top; with
    // height 4, row 0 is read from 3 * width.
    return WriteDIB(width, height, 8, q.Palette, [&](int y, uint8_t* out) {
      std::memcpy(out, q.Indices.data() + size_t(height - 1 - y) * width, static_cast<size_t>(width));
    });
  }

  // 1 and 4 bits: nearest colour of the bitmap's table or the default one.
  std::vector<TRGBQuad> table = bitmap.ColorTable();
  if (table.empty() || table.size() > (size_t(1) << bits)) {
    if (bits == 1) table = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    else table.assign(kStandard16Colors, kStandard16Colors + 16);
  }
  return WriteDIB(width, height, bits, table, [&](int y, uint8_t* out) {
    const uint8_t* p = rgb.Scanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const int index = Nearest(table, table.size(), p[2], p[1], p[0]);
      // The leftmost pixel takes the highest bits: at 1 bit, x = 10 is bit 5 of byte 1; at 4 bits,
      // an even x takes the high half. An index fits its bits because the table has at most 2^bits
      // entries.
      if (bits == 1) out[x >> 3] |= static_cast<uint8_t>(index << (7 - (x & 7)));
      else out[x >> 1] |= static_cast<uint8_t>(index << ((x & 1) ? 0 : 4));
    }
  });
}

void LoadBitmapFromDIBStream(TStream& stream, TBitmap& bitmap) {
  uint8_t header[54];
  if (stream.Read(header, 54) != 54 || header[0] != 'B' || header[1] != 'M' || IEGetLE32(header + 14) < 40)
    throw EInvalidGraphic("Bitmap image is not valid");
  // The BMP may begin anywhere in the stream, so later positions are counted from here.
  const int64_t start = stream.Position() - 54;
  const int32_t width = static_cast<int32_t>(IEGetLE32(header + 18)), height = static_cast<int32_t>(IEGetLE32(header + 22));
  const int bits = IEGetLE16(header + 28);
  const uint32_t offset = IEGetLE32(header + 10);
  // pfDevice stands for a depth that is not supported and is refused below, together with a height
  // of 0 or less and any compression.
  TPixelFormat format = bits == 1 ? pf1bit : bits == 4 ? pf4bit : bits == 8 ? pf8bit : bits == 24 ? pf24bit : pfDevice;
  const int64_t rowBytes = DIBRowBytes(width, bits);
  if (format == pfDevice || width <= 0 || height <= 0 || IEGetLE32(header + 30) != 0 ||
      start + offset + rowBytes * height > stream.Size())
    throw EInvalidGraphic("Bitmap image is not valid");
  TBitmap result(width, height, format);
  const int tableCount = bits <= 8 ? 1 << bits : 0;
  std::vector<uint8_t> table(4 * tableCount);
  // The table follows the info header, whose length is read from the file because it may exceed 40
  // bytes.
  stream.Position(start + 14 + IEGetLE32(header + 14));
  if (tableCount) stream.ReadBuffer(table.data(), 4 * tableCount);
  for (int i = 0; i < tableCount; ++i)
    result.ColorTable()[i] = TRGBQuad{table[4 * i], table[4 * i + 1], table[4 * i + 2], 0};
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  // File rows are padded and may differ in length from the bitmap's. The loop reads the whole file
  // row to stay aligned but copies only what both hold.
  const size_t keep = static_cast<size_t>(std::min<int64_t>(rowBytes, result.RowLen()));
  stream.Position(start + offset);
  for (int r = 0; r < height; ++r) {
    stream.ReadBuffer(row.data(), rowBytes);
    std::memcpy(result.Scanline(height - 1 - r), row.data(), keep);
  }
  bitmap = std::move(result);
}

// Does nothing for a null bitmap or a count below 1; an empty bitmap raises the exception of
// ColorsToDIBStream.
void ReduceBitmapColors(TBitmap* bitmap, int colors) {
  if (!bitmap || colors <= 0) return;
  std::unique_ptr<TMemoryStream> stream = ColorsToDIBStream(*bitmap, colors);
  stream->Position(0);
  LoadBitmapFromDIBStream(*stream, *bitmap);
}
