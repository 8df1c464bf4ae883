// TIEBitmap: pixel access, palette, alpha channel, whole-image tests,
// rectangle copies and copies from the other image holders.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedibbitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"

// ---- pixels

TRGB TIEBitmap::GetPixelAsRGB(int x, int y) {
  // Coordinates are not checked, so the caller must keep x and y inside the bitmap.
  const uint8_t* row = GetScanline(y);
  auto gray = [](uint8_t v) { return TRGB{v, v, v}; };
  switch (FPixelFormat) {
    case ie1g: return gray(IEGetBitAt(row, x) ? 255 : 0);
    case ie8p: return GetPaletteColor(row[x]);
    case ie8g: return gray(row[x]);
    // The high byte of the word, as in a row read without a value window.
    case ie16g: return gray(row[2 * x + 1]);
    case ie24RGB: return GetPixel_ie24RGB(x, y);
    case ie32f: {
      float v;
      std::memcpy(&v, row + 4 * x, 4);
      // Held inside 0..1 (values outside would wrap).
      return gray(static_cast<uint8_t>(std::clamp(std::trunc(v * 255.0f), 0.0f, 255.0f)));
    }
    case ieCMYK: return IECMYKToRGB(GetPixel_ieCMYK(x, y));
    case ieRGB48: {
      const TRGB48 p = GetPixel_ieRGB48(x, y);
      return TRGB{static_cast<uint8_t>(p.b >> 8), static_cast<uint8_t>(p.g >> 8), static_cast<uint8_t>(p.r >> 8)};
    }
    case ieCIELab: return IECIELabToRGB(GetPixel_ieCIELab(x, y));
    case ie32RGB: return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    default: return TRGB{};
  }
}

// ---- palette

void TIEBitmap::SetPaletteLen(int count) {
  count = std::clamp(count, 0, 256);
  // Storage goes straight to 256 entries whatever the count, so code that fills the whole table
  // has room; FPaletteLen alone says how many are in use.
  if (count > 0 && FPalette.size() != 256) FPalette.resize(256);
  FPaletteLen = count;
}

TRGB TIEBitmap::GetPaletteColor(int index) const {
  // An index outside the used entries gives the default TRGB, which lets GetPixelAsRGB pass pixel
  // values unchecked.
  return index >= 0 && index < FPaletteLen ? FPalette[static_cast<size_t>(index)] : TRGB{};
}

void TIEBitmap::SetPaletteColor(int index, uint32_t packedRGB) {
  if (index < 0 || index >= FPaletteLen) return;
  // Blue is in the low byte and red in the third, the reverse of a TColor: 0xFF0000 is red here.
  const TRGB c{static_cast<uint8_t>(packedRGB), static_cast<uint8_t>(packedRGB >> 8),
               static_cast<uint8_t>(packedRGB >> 16)};
  FPalette[static_cast<size_t>(index)] = c;
  // The TBitmap has a colour table of its own, possibly shorter than the palette, so the entry is
  // repeated there if it exists.
  if (FLocation == ieTBitmap && FVclBitmap && index < static_cast<int>(FVclBitmap->ColorTable().size()))
    FVclBitmap->ColorTable()[static_cast<size_t>(index)] = TRGBQuad{c.b, c.g, c.r, 0};
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* target) {
  auto* t = dynamic_cast<TIEBitmap*>(target);
  // Copying onto itself has to stop here, because the clearing below would erase the palette about
  // to be copied.
  if (!t || t == this) return;
  // The target is reset first, so a source without a palette leaves it with none and with the
  // colour count back at 256.
  t->FPalette.clear();
  t->FPaletteLen = 0;
  t->FQuantizeColors = 256;
  if (FPaletteLen > 0) {
    t->FPalette = FPalette;
    t->FPaletteLen = FPaletteLen;
    t->FQuantizeColors = FQuantizeColors;
    t->UpdateVclPalette();
  }
}

void TIEBitmap::UpdateVclPalette() {
  if (FLocation != ieTBitmap || !FVclBitmap || FPaletteLen == 0) return;
  auto& table = FVclBitmap->ColorTable();
  // The shorter of the two tables sets the limit; extra entries on either side are left alone.
  const size_t n = std::min(table.size(), static_cast<size_t>(FPaletteLen));
  for (size_t i = 0; i < n; ++i) table[i] = TRGBQuad{FPalette[i].b, FPalette[i].g, FPalette[i].r, 0};
}

// ---- alpha channel

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (FIsAlpha) return nullptr;
  // The channel is made on first request, so merely asking for it creates one. Code that wants to
  // know whether it exists must test FAlphaChannel instead.
  if (!FAlphaChannel) FAlphaChannel = CreateAlpha(FWidth, FHeight, FLocation);
  return FAlphaChannel.get();
}

void TIEBitmap::AttachAlphaChannel(std::unique_ptr<TIEBitmap> alpha) {
  if (FIsAlpha) return;  // an alpha channel has none of its own
  // If the caller wrapped the channel this bitmap already owns, two unique_ptrs hold one object;
  // letting go of the parameter keeps it from being deleted on return.
  if (alpha && alpha.get() == FAlphaChannel.get()) {
    (void)alpha.release();  // already ours
    return;
  }
  // Marked before it is adopted, so GetAlphaChannel on it returns null instead of making a channel
  // for the channel.
  if (alpha) alpha->FIsAlpha = true;
  FAlphaChannel = std::move(alpha);
}

void TIEBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (FIsAlpha || !FAlphaChannel) return;
  // Blending is done for ie24RGB with an ie8g channel; in other cases the channel is removed and
  // the pixels stay as they are.
  if (merge && FPixelFormat == ie24RGB && FAlphaChannel->GetPixelFormat() == ie8g) {
    const TRGB bg = IETColor2TRGB(background);
    // The channel may differ in size from the image, so only the common area is blended.
    const int rows = std::min(FHeight, FAlphaChannel->FHeight);
    const int cols = std::min(FWidth, FAlphaChannel->FWidth);
    TIEAccessScope readAlpha(*FAlphaChannel, iedRead);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* a = FAlphaChannel->GetScanline(y);
      uint8_t* p = GetScanline(y);
      for (int x = 0; x < cols; ++x, p += 3) {
        // Listed in the byte order of the row. Alpha 255 keeps the pixel and 0 gives the
        // background: a black pixel at alpha 128 over white becomes 255 + (0 - 255) * 128 / 255 =
        // 127.
        const uint8_t bgc[3] = {bg.b, bg.g, bg.r};
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(bgc[c] + std::nearbyint((p[c] - bgc[c]) * a[x] / 255.0));
      }
    }
  }
  FAlphaChannel.reset();
}

uint8_t TIEBitmap::GetAlpha(int x, int y) {
  if (FIsAlpha) return GetPixel_ie8(x, y);
  // Even a read creates the channel if the image had none.
  return GetAlphaChannel()->GetPixel_ie8(x, y);
}

void TIEBitmap::SetAlpha(int x, int y, uint8_t value) {
  if (FIsAlpha) {
    SetPixel_ie8(x, y, value);
    return;
  }
  GetAlphaChannel()->SetPixel_ie8(x, y, value);
  if (value < 255) FFull = false;
}

// ---- whole-image tests

namespace {
// The pixel bytes of a row and the mask of its last byte's pixel bits.
struct TRowBits {
  int64_t bytes;
  uint8_t lastMask;
};
TRowBits RowBits(int width, int bitCount) {
  // Ten 1-bit pixels make 10 bits: 2 bytes, with 2 bits used in the last, so the mask is 0xC0.
  // When the bits fill whole bytes the mask is 0xFF.
  const int64_t bits = static_cast<int64_t>(width) * bitCount;
  const int rest = static_cast<int>(bits & 7);
  return TRowBits{(bits + 7) / 8, static_cast<uint8_t>(rest ? 0xFF << (8 - rest) : 0xFF)};
}
}  // namespace

void TIEBitmap::ComputeFull() {
  // Cleared at the start so that each early return below leaves the right answer.
  FFull = false;
  if (IsEmpty()) return;
  const TRowBits rb = RowBits(FWidth, FBitCount);
  TIEAccessScope read(*this, iedRead);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int64_t i = 0; i + 1 < rb.bytes; ++i)
      if (row[i] != 255) return;
    // The last byte is compared through the mask, as the bits after the final pixel are padding
    // and may hold anything.
    if ((row[rb.bytes - 1] & rb.lastMask) != rb.lastMask) return;
  }
  FFull = true;
}

bool TIEBitmap::IsAllZero() {
  const TRowBits rb = RowBits(FWidth, FBitCount);
  TIEAccessScope read(*this, iedRead);
  // A bitmap without pixels counts as all zero. The test of rb.bytes keeps the index of the last
  // byte from going negative.
  for (int y = 0; y < FHeight && rb.bytes > 0; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int64_t i = 0; i + 1 < rb.bytes; ++i)
      if (row[i] != 0) return false;
    if (row[rb.bytes - 1] & rb.lastMask) return false;
  }
  return true;
}

bool TIEBitmap::IsGrayscale() {
  TIEAccessScope read(*this, iedRead);
  switch (FPixelFormat) {
    case ie8p:
      // The palette alone decides: one coloured entry within FPaletteLen gives false even if no
      // pixel uses it.
      for (int i = 0; i < FPaletteLen; ++i)
        if (FPalette[i].r != FPalette[i].g || FPalette[i].g != FPalette[i].b) return false;
      return true;
    case ie24RGB:
    case ie32RGB: {
      // Both formats start with the same three components; the fourth byte of ie32RGB is stepped
      // over and not compared.
      const int step = FPixelFormat == ie24RGB ? 3 : 4;
      for (int y = 0; y < FHeight; ++y) {
        const uint8_t* p = GetScanline(y);
        for (int x = 0; x < FWidth; ++x, p += step)
          if (p[0] != p[1] || p[1] != p[2]) return false;
      }
      return true;
    }
    case ieRGB48:
      for (int y = 0; y < FHeight; ++y)
        for (int x = 0; x < FWidth; ++x) {
          // Compared at the full 16 bits, so a difference in the low bytes alone already counts as
          // colour.
          const TRGB48 p = GetPixel_ieRGB48(x, y);
          if (p.r != p.g || p.g != p.b) return false;
        }
      return true;
    default:
      // Other formats (ieCMYK and ieCIELab included) count as gray.
      return true;
  }
}

// ---- rectangles

namespace {
struct TRectCopy {
  int sx, sy, fx, fy, w, h;
};
// The clipping of CopyRectTo; false when nothing remains. A rectangle that
// reaches outside either bitmap loses the part outside on both sides, so every
// pixel lands where it was asked to go.
bool ClipRectCopy(int sw, int sh, int tw, int th, int srcX, int srcY, int dstX, int dstY, int w, int h,
                  TRectCopy& r) {
  if (sw < 1 || sh < 1 || tw < 1 || th < 1) return false;
  auto clip = [](int64_t& src, int64_t& dst, int64_t& len, int64_t srcLen, int64_t dstLen) {
    // The largest overhang on either side is cut from both: src -3, dst 5 and len 10 become src 0,
    // dst 8 and len 7. The 64-bit values keep the negations and differences from overflowing for
    // extreme int arguments.
    const int64_t before = std::max<int64_t>({0, -src, -dst});
    src += before;
    dst += before;
    len -= before;
    len = std::min({len, srcLen - src, dstLen - dst});
  };
  int64_t sx = srcX, sy = srcY, fx = dstX, fy = dstY, cw = w, ch = h;
  clip(sx, fx, cw, sw, tw);
  clip(sy, fy, ch, sh, th);
  if (cw <= 0 || ch <= 0) return false;
  r = {static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(fx), static_cast<int>(fy),
       static_cast<int>(cw), static_cast<int>(ch)};
  return true;
}
}  // namespace

void TIEBitmap::CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height) {
  const TIEPixelFormat sf = FPixelFormat, tf = target.FPixelFormat;
  const bool bits = sf == ie1g && tf == ie1g;
  const bool expand = sf == ie1g && tf == ie24RGB;
  // Accepted are equal formats and ie1g to ie24RGB; any other pair returns without copying.
  if (!bits && !expand && (sf != tf || sf == ieNull)) return;
  TRectCopy r;
  if (!ClipRectCopy(FWidth, FHeight, target.FWidth, target.FHeight, srcX, srcY, dstX, dstY, width, height, r))
    return;
  // This is 0 for ie1g, so byte offsets may be used only in the last branch below.
  const int64_t bpp = FBitCount / 8;
  std::vector<uint8_t> sameRow;  // a row of this bitmap, copied when it is also the target
  for (int y = 0; y < r.h; ++y) {
    const uint8_t* s = GetScanline(r.sy + y);
    if (&target == this) {
      // Source and target may be the same row here, and the bit copy would then read bits it has
      // already replaced.
      sameRow.assign(s, s + FRowLen);
      s = sameRow.data();
    }
    uint8_t* d = target.GetScanline(r.fy + y);
    if (bits) {
      IECopyBits(d, s, r.fx, r.sx, r.w, FRowLen);
    } else if (expand) {
      // Each bit becomes three equal bytes, white or black.
      for (int x = 0; x < r.w; ++x) std::memset(d + 3 * (r.fx + x), IEGetBitAt(s, r.sx + x) ? 255 : 0, 3);
    } else {
      std::memmove(d + bpp * r.fx, s + bpp * r.sx, static_cast<size_t>(bpp * r.w));
    }
  }
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                                 int height) {
  // Either side may itself be an alpha channel or an image that has one; an image without a
  // channel gets one here.
  TIEBitmap* sa = FIsAlpha ? this : GetAlphaChannel();
  TIEBitmap* ta = target.FIsAlpha ? &target : target.GetAlphaChannel();
  if (!sa || !ta || sa == ta || sa->FPixelFormat != ie8g || ta->FPixelFormat != ie8g) return;
  TRectCopy r;
  // Clipped to the sizes of the two channels, since those are the rows being read and written.
  if (!ClipRectCopy(sa->FWidth, sa->FHeight, ta->FWidth, ta->FHeight, srcX, srcY, dstX, dstY, width, height, r))
    return;
  for (int y = 0; y < r.h; ++y) {
    const uint8_t* s = sa->GetScanline(r.sy + y) + r.sx;
    uint8_t* d = ta->GetScanline(r.fy + y) + r.fx;
    // The higher alpha wins, so merging never lowers a value: 40 and 200 give 200 whichever side
    // holds them.
    for (int x = 0; x < r.w; ++x) d[x] = std::max(d[x], s[x]);
  }
  if (ta != &target) ta->FFull = false;
}

// ---- other holders

void TIEBitmap::CopyFromVclBitmap(const TBitmap& vcl) {
  const TPixelFormat pf = vcl.PixelFormat();
  // These two name no definite pixel layout to read, so the bitmap is left unchanged.
  if (pf == pfDevice || pf == pfCustom) return;
  const int w = vcl.Width(), h = vcl.Height();
  const auto& table = vcl.ColorTable();
  // Packs blue into the low byte, as SetPaletteColor expects. Table entries at or past FPaletteLen
  // are ignored there.
  auto installTable = [&] {
    for (size_t i = 0; i < table.size(); ++i)
      SetPaletteColor(static_cast<int>(i), table[i].rgbBlue | (table[i].rgbGreen << 8) | (table[i].rgbRed << 16));
  };
  // 5- and 6-bit channels widened by repeating their high bits (white stays white).
  auto widen5 = [](unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  // For example 63 gives 252 | 3 = 255, where a plain shift would stop at 252.
  auto widen6 = [](unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
  // A 1-bit bitmap that is not monochrome becomes ie8p, so the two colours of its table are kept
  // as palette entries.
  const bool mono = pf == pf1bit && vcl.Monochrome();
  TIEPixelFormat format = pf == pf1bit ? (mono ? ie1g : ie8p)
                          : (pf == pf4bit || pf == pf8bit) ? ie8p
                          : pf == pf32bit                   ? ie32RGB
                                                            : ie24RGB;
  if (!Allocate(w, h, format)) return;
  if (format == ie8p) installTable();
  TIEAccessScope writeOnly(*this, iedWrite);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = vcl.Scanline(y);
    uint8_t* d = GetScanline(y);
    switch (pf) {
      case pf1bit:
        // The two holders may pad their rows differently, so the shorter length limits the copy.
        if (mono) std::memcpy(d, s, static_cast<size_t>(std::min(FRowLen, vcl.RowLen())));
        else
          for (int x = 0; x < w; ++x) d[x] = IEGetBitAt(s, x) ? 1 : 0;
        break;
      case pf4bit:
        // The left pixel of each pair is in the high half of the byte: 0x3A gives 3, then 10.
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
        break;
      case pf15bit:
      case pf16bit:
        for (int x = 0; x < w; ++x, d += 3) {
          const unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
          if (pf == pf15bit) {
            // The 15-bit layout has five bits for each channel with red on top, so 0x7C00 is pure
            // red.
            d[2] = widen5((v >> 10) & 31);
            d[1] = widen5((v >> 5) & 31);
          } else {
            // In 16 bits green has six bits, which puts red at bit 11 and makes 0xF800 pure red.
            d[2] = widen5(v >> 11);
            d[1] = widen6((v >> 5) & 63);
          }
          d[0] = widen5(v & 31);
        }
        break;
      default:
        // The remaining depths, 8, 24 and 32 bits, have the same row layout on both sides and are
        // copied as bytes.
        std::memcpy(d, s, static_cast<size_t>(std::min(FRowLen, vcl.RowLen())));
        break;
    }
  }
  FFull = false;
}

void TIEBitmap::CopyFromDibBitmap(TIEDibbitmap* dib) {
  if (!dib) return;
  const int bits = dib->GetBitCount();
  // Eight-bit rows are taken as gray levels, and no palette is read. Depths other than 1, 8 and 24
  // leave this bitmap as it was.
  const TIEPixelFormat format = bits == 1 ? ie1g : bits == 8 ? ie8g : bits == 24 ? ie24RGB : ieNull;
  if (format == ieNull || !Allocate(dib->GetWidth(), dib->GetHeight(), format)) return;
  TIEAccessScope writeOnly(*this, iedWrite);
  // Copies no more than the shorter row holds, in case the row lengths differ.
  const int64_t n = std::min(FRowLen, dib->GetRowLen());
  for (int y = 0; y < FHeight; ++y) std::memcpy(GetScanline(y), dib->GetScanline(y), static_cast<size_t>(n));
}
