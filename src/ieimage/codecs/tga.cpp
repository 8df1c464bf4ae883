// Targa reader and writer.
#include "ieimage/codecs/tga.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/codecinput.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/ieresample.h"

namespace {

// Reads and writes Targa images with their colour maps, run-length packets, alpha and the
// extension area found through the footer. The reader takes the footer first, goes back for
// header, descriptor text and map, then has TTGADecoder turn the file's rows into colours and
// alpha, which it places by the descriptor's direction bits. The writer picks the output depth
// from params and alphaMask, prepares a work image and palette, and sends out header, map, rows,
// extension area and footer in that order. Both directions report through the progress record, and
// the reader also fills params.
constexpr int kTgaHeaderSize = 18;
constexpr int kExtensionSize = 495;
constexpr int kFooterSize = 26;
constexpr char kSignature[18] = "TRUEVISION-XFILE.";  // with its 0 byte

bool DepthOK(int depth) { return depth == 1 || depth == 8 || depth == 16 || depth == 24 || depth == 32; }

// Text of a fixed field up to its first 0 byte.
std::string FieldText(const uint8_t* p, size_t size) {
  // An empty vector may hand over a null pointer, which memchr must not get even for a size of 0.
  if (size == 0) return {};
  const void* zero = std::memchr(p, 0, size);
  return std::string(reinterpret_cast<const char*>(p), zero ? static_cast<const uint8_t*>(zero) - p : size);
}

// A 5-5-5 word as a colour, each field times 8.
TRGB Word555(uint32_t v) {
  // Blue is in the low five bits and the top bit is ignored. The largest field, 31, becomes 248,
  // so white comes out as 248, 248, 248.
  return TRGB{static_cast<uint8_t>((v & 31) << 3), static_cast<uint8_t>(((v >> 5) & 31) << 3),
              static_cast<uint8_t>(((v >> 10) & 31) << 3)};
}

// Leaves the stream position moved, so the caller must go back before it reads the header. If the
// area cannot be read whole, params keeps the defaults set earlier.
void ReadExtensionArea(TStream& stream, int64_t at, TIOParamsVals& params) {
  uint8_t e[kExtensionSize];
  stream.Position(at);
  if (stream.Read(e, kExtensionSize) != kExtensionSize) return;
  params.TGA_AUTHOR = FieldText(e + 2, 41);
  const int month = IEGetLE16(e + 367), day = IEGetLE16(e + 369), year = IEGetLE16(e + 371);
  const int hour = IEGetLE16(e + 373), minute = IEGetLE16(e + 375), second = IEGetLE16(e + 377);
  // A date left at zero or out of range keeps the caller's default. Days that their month does not
  // have, such as 31 February, pass here and are stopped by date.ok().
  if (month && day && year && year < 2500 && month < 13 && day < 32 && hour < 24 && minute < 60 && second < 60) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (date.ok())
      params.TGA_DATE = static_cast<double>((sys_days{date} - IODayZero).count()) +
                        (hour * 3600 + minute * 60 + second) / 86400.0;
  }
  params.TGA_IMAGENAME = FieldText(e + 379, 41);
  params.TGA_BACKGROUND = TRGB{e[473], e[472], e[471]};
  const auto ratio = [&](int offset, double& value) {
    const int num = IEGetLE16(e + offset), den = IEGetLE16(e + offset + 2);
    // A zero in either half means no value given, and the default stays; this also avoids the
    // division by zero.
    if (num && den) value = static_cast<double>(num) / den;
  };
  ratio(474, params.TGA_ASPECTRATIO);
  ratio(478, params.TGA_GAMMA);
}

// Decodes pixel values into rows: palette indexes, 5-5-5 words (gray and
// alpha bytes in a gray file), blue-green-red (and alpha) bytes; run-length
// packets may run on into the next row.
class TTGADecoder {
public:
  // Keeps references to the input, the palette and its alpha, which must outlive the decoder. The
  // palette needs 256 entries, as an index byte is used without a check.
  TTGADecoder(TIECodecInput& in, int depth, bool rle, const TRGB* palette, const uint8_t* paletteAlpha, bool gray)
      : FIn(in), FDepth(depth), FBytes(depth == 1 ? 1 : depth / 8), FRLE(rle), FGray(gray), FPalette(palette),
        FPaletteAlpha(paletteAlpha) {}

  // One row of width pixels: 1-bit rows into bits, others into colours and alpha.
  void Row(int width, uint8_t* bits, TRGB* colours, uint8_t* alpha) {
    // One-bit pixels are handled eight at a time: a value is then a whole byte, also inside
    // run-length packets.
    const int values = FDepth == 1 ? (width + 7) / 8 : width;
    if (!FRLE) {
      FRaw.resize(static_cast<size_t>(values) * FBytes);
      FIn.Bytes(FRaw.data(), static_cast<int64_t>(FRaw.size()));
      for (int i = 0; i < values; ++i) Put(FRaw.data() + static_cast<size_t>(i) * FBytes, i, bits, colours, alpha);
      return;
    }
    for (int i = 0; i < values;) {
      // FCount, FRun and FValue outlive the call, so rows must be asked for in file order. With
      // rows of 100 values, a packet of 128 gives 100 to the first and 28 to the next, and no new
      // header is read in between.
      if (FCount == 0) {
        const uint8_t header = FIn.Byte();
        // The top bit marks a run and the low seven bits hold the count less one: 0x83 is one
        // value repeated four times, 0x03 is four values that follow singly.
        FRun = header & 0x80;
        FCount = (header & 0x7F) + 1;
        if (FRun) FIn.Bytes(FValue, FBytes);
      }
      const int take = std::min(FCount, values - i);
      for (int k = 0; k < take; ++k, ++i) {
        if (!FRun) FIn.Bytes(FValue, FBytes);
        Put(FValue, i, bits, colours, alpha);
      }
      FCount -= take;
    }
  }

private:
  void Put(const uint8_t* v, int i, uint8_t* bits, TRGB* colours, uint8_t* alpha) {
    switch (FDepth) {
      case 1: bits[i] = v[0]; break;
      case 8:
        colours[i] = FPalette[v[0]];
        // Where a depth has no alpha, the alpha array is left alone and keeps the 255 the caller
        // put there.
        if (FPaletteAlpha) alpha[i] = FPaletteAlpha[v[0]];
        break;
      case 16:
        if (FGray) {
          colours[i] = TRGB{v[0], v[0], v[0]};
          alpha[i] = v[1];
        } else {
          colours[i] = Word555(IEGetLE16(v));
        }
        break;
      case 24: colours[i] = TRGB{v[0], v[1], v[2]}; break;
      default:
        colours[i] = TRGB{v[0], v[1], v[2]};
        alpha[i] = v[3];
        break;
    }
  }

  TIECodecInput& FIn;
  int FDepth, FBytes;
  bool FRLE, FGray;
  const TRGB* FPalette;
  const uint8_t* FPaletteAlpha;
  std::vector<uint8_t> FRaw;
  int FCount = 0;  // pixels left in the carried packet
  bool FRun = false;
  uint8_t FValue[4] = {};
};

}  // namespace

bool IsTGAStream(TStream& stream) {
  uint8_t header[kTgaHeaderSize];
  if (IEPeekBytes(stream, header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
  const uint8_t type = header[2];
  const uint8_t depth = header[16];
  // The header has no magic number, so a file is recognised by plausible fields: types 1 to 3 are
  // plain, 9 to 11 the same three run-length coded. Depth 4 counts as Targa here although
  // ReadTGAStream then aborts on it.
  const bool typeOK = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  return typeOK && (DepthOK(depth) || depth == 4) && header[1] < 2 && IEGetLE16(header + 12) != 0 &&
         IEGetLE16(header + 14) != 0;
}

void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly, std::unique_ptr<TIEMask>& mask, bool withoutAlpha) {
  TIECodecProgress report(progress);
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();

  // Footer and extension area.
  params.TGA_AUTHOR.clear();
  params.TGA_IMAGENAME.clear();
  {
    const int64_t now = static_cast<int64_t>(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())
                                                 .time_since_epoch()
                                                 .count());
    params.TGA_DATE = static_cast<double>(
        now + (std::chrono::sys_days{std::chrono::year{1970} / 1 / 1} - IODayZero).count());
  }
  params.TGA_BACKGROUND = TRGB{};
  params.TGA_ASPECTRATIO = 1.0;
  params.TGA_GAMMA = 2.2;
  if (size - start >= kTgaHeaderSize + kFooterSize) {
    uint8_t footer[kFooterSize];
    // The footer is sought at the very end of the stream, while the offset it holds counts from
    // start.
    stream.Position(size - kFooterSize);
    if (stream.Read(footer, kFooterSize) == kFooterSize && std::memcmp(footer + 8, kSignature, 18) == 0) {
      const int64_t extension = IEGetLE32(footer);
      // The whole area has to lie inside the stream; an offset of 0 means there is none.
      if (extension != 0 && extension <= size - start - kExtensionSize)
        ReadExtensionArea(stream, start + extension, params);
    }
  }

  // The footer search has moved the position, and header, descriptor, map and pixels are read in
  // sequence from here.
  stream.Position(start);
  uint8_t h[kTgaHeaderSize];
  if (stream.Read(h, kTgaHeaderSize) != kTgaHeaderSize) {
    progress.Abort();
    return;
  }
  params.TGA_XPOS = IEGetLE16(h + 8);
  params.TGA_YPOS = IEGetLE16(h + 10);
  const int type = h[2], depth = h[16], descriptor = h[17];
  // Depth 4 has no defined layout: such files are refused, not shown undecoded.
  if (!((type >= 1 && type <= 3) || (type >= 9 && type <= 11)) || !DepthOK(depth)) {
    progress.Abort();
    return;
  }
  TIECodecInput in(stream);
  std::vector<uint8_t> id(h[0]);
  in.Bytes(id.data(), h[0]);
  params.TGA_DESCRIPTOR = FieldText(id.data(), id.size());

  TRGB palette[256];
  uint8_t paletteAlpha[256];
  std::fill(std::begin(paletteAlpha), std::end(paletteAlpha), 255);
  bool hasPaletteAlpha = false;
  // A stand-by palette of eight reds, eight greens and four blues for indexes that the file's map
  // does not set. Index 255 gives 64 * 3 + 60 = 252 for blue and 32 * 7 + 28 = 252 for the other
  // two.
  for (int i = 0; i < 256; ++i)
    palette[i] = TRGB{static_cast<uint8_t>(64 * (i % 4) + 60), static_cast<uint8_t>(32 * ((i / 4) % 8) + 28),
                      static_cast<uint8_t>(32 * (i / 32) + 28)};
  const int mapFirst = IEGetLE16(h + 3), mapLength = IEGetLE16(h + 5), mapBits = h[7];
  params.FreeColorMap();
  // The map is consumed whenever the header announces one, even for true-colour pixels, because
  // the pixel data starts after it.
  if (h[1] == 1) {
    const int entryBytes = (mapBits + 7) / 8;
    const bool known = mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32;
    for (int i = 0; i < mapLength; ++i) {
      uint8_t e[4] = {};
      if (!known) {
        // Skipped rather than read: mapBits can be as large as 255, which makes 32 bytes, and e
        // holds 4.
        in.Skip(entryBytes);
        continue;
      }
      in.Bytes(e, entryBytes);
      const int at = mapFirst + i;
      // The loop goes on instead of ending, since the bytes of the remaining entries must still be
      // consumed. A map with first index 16 and length 16 fills entries 16 to 31.
      if (at >= 256) continue;  // entries past the 256th are not kept
      palette[at] = mapBits <= 16 ? Word555(IEGetLE16(e)) : TRGB{e[0], e[1], e[2]};
      if (mapBits == 32) {
        paletteAlpha[at] = e[3];
        hasPaletteAlpha = true;
      }
    }
    params.COLORMAP.assign(palette, palette + std::min(mapLength, 256));
    params.TGA_GRAYLEVEL = false;
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i) palette[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    params.TGA_GRAYLEVEL = true;
  } else if (depth == 1) {
    palette[0] = TRGB{0, 0, 0};
    palette[1] = TRGB{255, 255, 255};
  }
  params.TGA_COMPRESSED = type >= 9;

  const int width = IEGetLE16(h + 12), height = IEGetLE16(h + 14);
  params.WIDTH = params.ORIGINALWIDTH = width;
  params.HEIGHT = params.ORIGINALHEIGHT = height;
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.SetImageCount(1);
  // Sixteen bits of a gray file are a gray byte and an alpha byte.
  const bool grayAlpha = depth == 16 && (type == 3 || type == 11);
  switch (depth) {
    case 1: params.BITSPERSAMPLE = 1; params.SAMPLESPERPIXEL = 1; break;
    case 8: params.BITSPERSAMPLE = 8; params.SAMPLESPERPIXEL = 1; break;
    case 16:
      // Five bits for each of three samples in a colour word; in a gray file, two samples of eight
      // bits.
      params.BITSPERSAMPLE = grayAlpha ? 8 : 5;
      params.SAMPLESPERPIXEL = grayAlpha ? 2 : 3;
      break;
    case 24: params.BITSPERSAMPLE = 8; params.SAMPLESPERPIXEL = 3; break;
    default: params.BITSPERSAMPLE = 8; params.SAMPLESPERPIXEL = 4; break;
  }
  // Up to here the bitmap and the caller's mask are untouched.
  if (parametersOnly) return;

  const TIEPixelFormat format = depth == 1 ? ie1g : ie24RGB;
  const bool rle = type >= 9;
  // Raw rows take depth / 8 bytes a pixel; a run-length packet of 128 pixels at least two.
  const int64_t pixels = int64_t{width} * height;
  const int64_t minData = rle ? 2 * ((pixels + 127) / 128) : (depth == 1 ? (width + 7) / 8 * int64_t{height} : pixels * (depth / 8));
  // The tests run left to right and stop at the first failure, so sizes that do not pass are
  // refused before Allocate takes memory for them.
  if (!IECodecSidesOK(width, height) ||
      !IECodecSizeOK(IEBitmapRowLen(width, IEPixelFormatBits[format], 32) * height, minData,
                     size - stream.Position()) ||
      !bitmap.Allocate(width, height, format)) {
    progress.Abort();
    return;
  }
  // Rows that a cut file does not reach stay zero.
  bitmap.Fill(0);

  std::unique_ptr<TIEMask> made;
  if (!withoutAlpha && (depth == 32 || grayAlpha || (mapBits == 32 && h[1] == 1))) {
    // The caller's mask object is used again if there is one. It starts opaque, and if its memory
    // cannot be had the image is loaded without alpha rather than aborted.
    made = mask ? std::move(mask) : std::make_unique<TIEMask>();
    if (made->Allocate(width, height, 8)) made->Fill(255);
    else made.reset();
  }
  TTGADecoder decoder(in, depth, rle, palette, hasPaletteAlpha ? paletteAlpha : nullptr, grayAlpha);
  std::vector<TRGB> colours(static_cast<size_t>(width));
  std::vector<uint8_t> alpha(static_cast<size_t>(width), 255);
  std::vector<uint8_t> bits(static_cast<size_t>((width + 7) / 8));
  const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
  for (int done = 0; done < height && !progress.Aborted(); ++done) {
    // Rows are stored bottom first unless bit 0x20 is set: in an image of 100 rows, the first one
    // read is then row 99.
    const int y = topDown ? done : height - 1 - done;
    decoder.Row(width, bits.data(), colours.data(), alpha.data());
    uint8_t* row = bitmap.GetScanline(y);
    if (depth == 1) {
      if (rightToLeft) {
        // Mirrored bit by bit, as the padding rules out reversing bytes: for width 10, pixel 0
        // comes from bit 9, and the six unused bits must not move into the row.
        for (int x = 0; x < width; ++x) IESetBitAt(row, x, IEGetBitAt(bits.data(), width - 1 - x));
      } else {
        std::memcpy(row, bits.data(), bits.size());
      }
    } else {
      if (rightToLeft) {
        std::reverse(colours.begin(), colours.end());
        std::reverse(alpha.begin(), alpha.end());
      }
      // Relies on TRGB being three bytes in the order of an ie24RGB scanline.
      std::memcpy(row, colours.data(), colours.size() * 3);
      if (made) std::memcpy(made->GetScanline(y), alpha.data(), alpha.size());
    }
    report.Report(static_cast<int>(int64_t{done + 1} * 100 / height));
    // Tested after the row is stored, so the part of a cut row that was read is shown too. The row
    // index done equals the number of whole rows before it: a cut in the 41st row gives 40.
    if (in.Short()) {
      // A cut file shows what it holds, and says so; one without a whole row
      // holds nothing.
      if (done == 0) progress.Abort();
      else params.LOAD_DAMAGE = IECodecCutRowsNote(true, done, height, topDown);
      break;
    }
  }
  if (made) {
    // The bounds are brought up to date before IsEmpty is asked. A mask found empty is dropped,
    // and the caller then receives a null one, as for an image without alpha.
    made->SyncBounds();
    if (made->IsEmpty()) made.reset();
    else made->SetFull(false);
  }
  mask = std::move(made);
}

// ---- writing

namespace {

// The run-length packets of one row of count values of n bytes each: runs
// of 2 to 128 equal values, raw packets of at most 127; packets end with the row.
void PackRow(const uint8_t* row, int count, int n, std::vector<uint8_t>& out) {
  const auto same = [&](int a, int b) { return std::memcmp(row + a * n, row + b * n, n) == 0; };
  for (int p = 0; p < count;) {
    // Rows 5 6 7 7 7 become the raw packet 1, 5, 6 and the run 130, 7.
    int run = 1;
    while (p + run < count && run < 128 && same(p, p + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(128 + run - 1));
      out.insert(out.end(), row + p * n, row + (p + 1) * n);
      p += run;
      continue;
    }
    // The value at p differs from the next one or is the last, so it goes in unseen. The packet
    // then grows until the next value starts a run, which the outer loop packs on its own.
    int k = 1;
    while (p + k < count && k < 127 && (p + k + 1 >= count || !same(p + k, p + k + 1))) ++k;
    out.push_back(static_cast<uint8_t>(k - 1));
    out.insert(out.end(), row + p * n, row + (p + k) * n);
    p += k;
  }
}

void PutText(uint8_t* field, const std::string& text) {
  // At most 40 bytes go into a field of 41. The field must be zeroed beforehand, since the 0 that
  // ends the text is not written here.
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 40));
}

void PutRatio(uint8_t* field, double value) {
  // Stored as ten-thousandths: 1.5 becomes 15000 over 10000. The 16-bit numerator caps the ratio
  // at 6.5535; a value below 0.0001 is stored as 0, which the reader takes as not given.
  const double scaled = std::trunc(value * 10000);
  IEPutLE16(field, static_cast<uint32_t>(std::clamp(scaled, 0.0, 65535.0)));
  IEPutLE16(field + 2, 10000);
}

}  // namespace

void WriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    TIEMask* alphaMask) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if ((format != ie24RGB && format != ie1g) || width < 1 || height < 1) return;
  if (width > 65535 || height > 65535) {
    progress.Abort();  // the header holds 16-bit sizes
    return;
  }
  TIECodecProgress report(progress);
  const auto write = [&](const void* p, int64_t n) { IECodecWrite(stream, progress, p, n); };
  const int64_t start = stream.Position();

  // The output depth, and the image its rows come from. Indexes are 8-bit:
  // 1- and 4-bit Targa pixels are read by few. A transparent image keeps its
  // alpha in 32 bits whatever depth was asked for.
  int depth = 24;
  int colours = 0;  // of a colour map or gray levels (8-bit output)
  const bool oneSample = params.SAMPLESPERPIXEL == 1 && !alphaMask;
  if (oneSample && (params.BITSPERSAMPLE == 1 || params.BITSPERSAMPLE == 4 || params.BITSPERSAMPLE == 8)) {
    depth = 8;
    // Gives 2, 16 or 256 colours, with indexes stored in whole bytes in each case.
    colours = 1 << params.BITSPERSAMPLE;
  } else {
    depth = alphaMask ? 32 : 24;
    // Changes the caller's params as well: an image with alpha is written without run-length
    // packets. This has to come before rle is read from the field below.
    if (alphaMask) params.TGA_COMPRESSED = false;
  }
  TRGB palette[256] = {};
  // Owns a converted image if one is made; work points to it or to bitmap, so copy must live until
  // the last row is written.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* work = nullptr;
  if (colours == 2) {
    // Two colours (or black and white): a map of those two.
    palette[0] = TRGB{0, 0, 0};
    palette[1] = TRGB{255, 255, 255};
    if (bitmap.GetPixelFormat() != ie1g) copy = IEConvertTwoColorsTo1Bit(bitmap, palette[0], palette[1]);
    work = copy ? copy.get() : &IECodecBitmapAs(bitmap, ie1g, copy);
  } else {
    work = &IECodecBitmapAs(bitmap, ie24RGB, copy);
  }
  // With fewer than 256 levels asked for, gray output falls back to a colour map.
  const bool gray = depth == 8 && params.TGA_GRAYLEVEL && colours == 256;
  const bool rle = params.TGA_COMPRESSED;

  std::unique_ptr<TIEQuantizer> quantizer;
  // Fills the palette from the image's colours, so it has to come before COLORMAP and the map in
  // the file are taken from it.
  if (colours > 2) quantizer = std::make_unique<TIEQuantizer>(*work, palette, colours);
  if (depth == 8) params.COLORMAP.assign(palette, palette + colours);

  const std::string descriptor = params.TGA_DESCRIPTOR.substr(0, 254);
  uint8_t h[kTgaHeaderSize] = {};
  // The length includes the closing 0 byte. Cutting the text to 254 characters keeps the sum
  // within 255, the most this one byte can hold; an empty text is written as a length of 1.
  h[0] = static_cast<uint8_t>(descriptor.size() + 1);
  const bool mapped = depth == 8 && !gray;
  h[1] = mapped ? 1 : 0;
  // Gives 1, 2 or 3 for mapped, true-colour and gray pixels, and 9, 10 or 11 for the same
  // run-length coded.
  h[2] = static_cast<uint8_t>((gray ? 3 : mapped ? 1 : 2) + (rle ? 8 : 0));
  if (mapped) {
    IEPutLE16(h + 5, static_cast<uint32_t>(colours));
    h[7] = 24;
  }
  IEPutLE16(h + 8, static_cast<uint32_t>(params.TGA_XPOS));
  IEPutLE16(h + 10, static_cast<uint32_t>(params.TGA_YPOS));
  IEPutLE16(h + 12, static_cast<uint32_t>(width));
  IEPutLE16(h + 14, static_cast<uint32_t>(height));
  h[16] = static_cast<uint8_t>(depth);
  // 0x20 says that rows run from the top down, as the loop below writes them; the 8 added for
  // depth 32 is the number of alpha bits.
  h[17] = static_cast<uint8_t>(depth == 32 ? 0x28 : 0x20);
  write(h, kTgaHeaderSize);
  std::vector<uint8_t> block(descriptor.begin(), descriptor.end());
  block.push_back(0);
  // The map follows the descriptor text directly, in the order the reader consumes them.
  if (mapped)
    for (int i = 0; i < colours; ++i) block.insert(block.end(), {palette[i].b, palette[i].g, palette[i].r});
  write(block.data(), static_cast<int64_t>(block.size()));

  const int bytes = depth / 8;
  const int64_t rowBytes = int64_t{width} * bytes;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  std::vector<uint8_t> packed;
  for (int y = 0; y < height && !progress.Aborted(); ++y) {
    const uint8_t* s = work->GetScanline(y);
    // Holds for ie24RGB rows. In the two-colour case work is ie1g, and the row is read through s
    // instead.
    const TRGB* pixels = reinterpret_cast<const TRGB*>(s);
    switch (depth) {
      case 8:
        if (colours == 2) {
          for (int x = 0; x < width; ++x) row[x] = IEGetBitAt(s, x) ? 1 : 0;
          break;
        }
        for (int x = 0; x < width; ++x) {
          const int index = quantizer->RGBIndex(pixels[x]);
          // A gray file has no map, so the level of the palette entry is stored in place of its
          // index.
          row[x] = gray ? static_cast<uint8_t>(IEGrayLevel(palette[index])) : static_cast<uint8_t>(index);
        }
        break;
      case 24: std::memcpy(row.data(), s, row.size()); break;
      default: {
        // The mask must cover the bitmap's full width and height, as its rows are read without a
        // check of its size.
        const uint8_t* a = alphaMask->GetScanline(y);
        const bool bits1 = alphaMask->GetBitsPerPixel() == 1;
        for (int x = 0; x < width; ++x) {
          std::memcpy(&row[4 * static_cast<size_t>(x)], pixels + x, 3);
          // A 1-bit mask is widened to 0 or 255; otherwise a byte is taken for each pixel as it
          // is.
          row[4 * static_cast<size_t>(x) + 3] = bits1 ? (IEGetBitAt(a, x) ? 255 : 0) : a[x];
        }
        break;
      }
    }
    if (rle) {
      packed.clear();
      // Each row is packed by itself, so no packet crosses into the next one, although TTGADecoder
      // could follow it.
      PackRow(row.data(), width, bytes, packed);
      write(packed.data(), static_cast<int64_t>(packed.size()));
    } else {
      write(row.data(), rowBytes);
    }
    report.Report(static_cast<int>(int64_t{y + 1} * 100 / height));
  }
  // An aborted file ends after its last row, without extension area and footer.
  if (progress.Aborted()) return;

  // Extension area and footer.
  uint8_t e[kExtensionSize] = {};
  IEPutLE16(e, kExtensionSize);
  PutText(e + 2, params.TGA_AUTHOR);
  {
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time fraction positive for dates before IODayZero
    // too.
    const double days = std::floor(params.TGA_DATE);
    const year_month_day date{IODayZero + std::chrono::days{static_cast<int64_t>(days)}};
    // A fraction of 0.75 gives 64800 seconds, written as 18, 0 and 0. The remainder by 86400 is
    // for a fraction that rounds up to a full day, which would otherwise give hour 24.
    const int seconds = static_cast<int>(std::nearbyint((params.TGA_DATE - days) * 86400)) % 86400;
    const uint32_t fields[6] = {static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                static_cast<uint32_t>(static_cast<int>(date.year())), uint32_t(seconds / 3600),
                                uint32_t(seconds / 60 % 60), uint32_t(seconds % 60)};
    for (int i = 0; i < 6; ++i) IEPutLE16(e + 367 + 2 * i, fields[i]);
  }
  PutText(e + 379, params.TGA_IMAGENAME);
  e[471] = params.TGA_BACKGROUND.r;
  e[472] = params.TGA_BACKGROUND.g;
  e[473] = params.TGA_BACKGROUND.b;
  PutRatio(e + 474, params.TGA_ASPECTRATIO);
  PutRatio(e + 478, params.TGA_GAMMA);
  // Taken before the area is written and counted from start, so the offset also holds for an image
  // that begins in the middle of a stream.
  const int64_t extension = stream.Position() - start;
  write(e, kExtensionSize);
  uint8_t footer[kFooterSize] = {};
  IEPutLE32(footer, static_cast<uint32_t>(extension));
  std::memcpy(footer + 8, kSignature, 18);
  // The footer has to be the last thing written, since the reader looks for it in the final 26
  // bytes.
  write(footer, kFooterSize);
}
