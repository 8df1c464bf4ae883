// PNG reader over libpng.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/codecs/png/pngguard.h"
#include "ieimage/codecs/png/pnginflate.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/iebandpipe.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"

namespace {

// The stream libpng reads, and the last chunk header it read: where
// png_read_info stops, the first IDAT's. ToNextHeader counts the bytes
// before the next header (the signature, or the rest of a chunk and its CRC),
// Left those the stream holds after what libpng read (-1: not known); Ended
// is set by a read past the stream's end (a file cut short).
struct TPNGSource {
  TStream* Stream;
  uint8_t Header[8];
  int64_t ToNextHeader = 8;
  int64_t Left = -1;
  bool Ended = false;
};

// Hands libpng the stream's bytes; a short read or a stream error is a
// libpng error, and so is a chunk other than image data longer than the rest
// of the stream, before libpng makes room for it (it would take a declared
// length of up to 2 GB). Image data, which libpng reads a block at a time,
// are read as far as they go.
void PNGReadData(png_structp png, png_bytep data, size_t length) {
  auto* source = static_cast<TPNGSource*>(png_get_io_ptr(png));
  int64_t got = -1;
  try {
    got = source->Stream->Read(data, static_cast<int64_t>(length));
  } catch (...) {
  }
  if (got != static_cast<int64_t>(length)) {
    source->Ended = got >= 0;
    png_error(png, "short read");
  }
  if (source->Left >= 0) source->Left = std::max<int64_t>(source->Left - got, 0);
  if (source->ToNextHeader > 0) {
    source->ToNextHeader = std::max<int64_t>(source->ToNextHeader - static_cast<int64_t>(length), 0);
    return;
  }
  if (length != 8) return;
  std::memcpy(source->Header, data, 8);
  const int64_t declared = int64_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3];
  if (source->Left >= 0 && declared + 4 > source->Left && std::memcmp(data + 4, "IDAT", 4) != 0) {
    source->Ended = true;
    png_error(png, "chunk longer than the file");
  }
  source->ToNextHeader = declared + 4;
}

struct TPNGReadRecords {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TPNGReadRecords() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// How rows travel from libpng to the bitmap.
enum TPNGRowPath {
  rpStraight,  // into the bitmap's row
  rpPalette,   // palette indexes, one a byte: their colours to the row, tRNS to the alpha channel
  rpBGRA,      // blue, green, red, alpha bytes: colour to the row, alpha to the alpha channel
  rpRGBA64,    // little-endian red, green, blue, alpha words: colour to an ieRGB48 row, alpha's high byte
};

// Dots per inch of a pHYs value in pixels per metre (0 when the file gives none).
int32_t DotsPerInch(png_uint_32 perMetre) { return static_cast<int32_t>(std::nearbyint(perMetre / 100.0 * 2.54)); }

// bKGD as 8-bit colour: palette files give the entry's colour, gray spreads
// over the three channels, lower depths are scaled up and 16-bit samples keep
// their high byte.
TRGB BackgroundColor(const png_color_16& c, int colorType, int depth) {
  if (colorType == PNG_COLOR_TYPE_PALETTE)
    return TRGB{static_cast<uint8_t>(c.blue), static_cast<uint8_t>(c.green), static_cast<uint8_t>(c.red)};
  const auto eight = [depth](unsigned v) -> uint8_t {
    if (depth == 16) return static_cast<uint8_t>(v >> 8);
    const unsigned top = (1u << depth) - 1;
    return static_cast<uint8_t>(std::min(v, top) * 255 / top);
  };
  if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    const uint8_t g = eight(c.gray);
    return TRGB{g, g, g};
  }
  return TRGB{eight(c.blue), eight(c.green), eight(c.red)};
}

// An interlaced pass only writes its own pixels into the row it is given: the
// row is first put together from what the earlier passes left in the bitmap.
void GatherRow(TPNGRowPath path, const uint8_t* color, const uint8_t* alpha, uint8_t* buffer, int width) {
  if (path == rpBGRA) {
    for (int x = 0; x < width; ++x, color += 3, buffer += 4) {
      std::memcpy(buffer, color, 3);
      buffer[3] = alpha[x];
    }
  } else {
    for (int x = 0; x < width; ++x, color += 6, buffer += 8) {
      std::memcpy(buffer, color, 6);
      buffer[6] = buffer[7] = alpha[x];
    }
  }
}

void ScatterRow(TPNGRowPath path, const uint8_t* buffer, uint8_t* color, uint8_t* alpha, int width) {
  if (path == rpBGRA) {
    for (int x = 0; x < width; ++x, color += 3, buffer += 4) {
      std::memcpy(color, buffer, 3);
      alpha[x] = buffer[3];
    }
  } else {
    for (int x = 0; x < width; ++x, color += 6, buffer += 8) {
      std::memcpy(color, buffer, 6);
      alpha[x] = buffer[7];
    }
  }
}

// The colours (and tRNS opacities) of a row of palette indexes; false when
// an index lies beyond the palette (libpng lets such files pass).
bool MapPaletteRow(const uint8_t* indexes, const std::vector<TRGB>& colors, const png_byte* opacities,
                   int opacityCount, uint8_t* row, uint8_t* alpha, int width) {
  const auto largest = static_cast<uint8_t>(colors.size() - 1);  // 0..255
  TRGB* out = reinterpret_cast<TRGB*>(row);
  for (int x = 0; x < width; ++x) {
    const uint8_t i = indexes[x];
    if (i > largest) return false;
    out[x] = colors[i];
    if (alpha) alpha[x] = i < opacityCount ? opacities[i] : 255;
  }
  return true;
}

// Where the decoded rows go: the bitmap, or the bands of a pipe to a writer
// on another thread, each passed on once full (rows then come in order).
class TPNGRowTarget {
public:
  TPNGRowTarget(TIEBitmap& bitmap, TIEBandPipe* bands) : FBitmap(bitmap), FBands(bands) {
    if (FBands) FBand = &FBands->Band();
  }
  // The bitmap, or the band being filled.
  TIEBitmap& Image() { return FBand ? *FBand : FBitmap; }
  // Row y of the picture, and after it its alpha row (the alpha channel is
  // made when absent, and marked as not full: see below).
  uint8_t* Row(int y) {
    if (!FBand) return FBitmap.GetScanline(y);
    if (y - FTop == FBand->GetHeight()) {
      FBands->Pass(FBand->GetHeight());
      FBand = &FBands->Band();
      FTop = y;
    }
    return FBand->GetScanline(y - FTop);
  }
  uint8_t* AlphaRow(int y) {
    TIEBitmap* alpha = Image().GetAlphaChannel();
    alpha->SetFull(false);
    return alpha->GetScanline(y - FTop);
  }
  // After the last row (height rows in all): the band being filled goes on.
  void Close(int height) {
    if (FBand && height > FTop) FBands->Pass(height - FTop);
  }

private:
  TIEBitmap& FBitmap;
  TIEBandPipe* FBands;
  TIEBitmap* FBand = nullptr;
  int FTop = 0;  // the picture's row at the band's top
};

// The rows of a file without interlace whose 8-bit rows libpng would give
// as they are, swapped to blue first or gray spread over three channels, by
// ISA-L's inflate; nullptr for libpng's own reading.
std::unique_ptr<TPNGInflatedRows> InflatedRows(png_structp png, png_infop info, TPNGSource& source, int colorType,
                                               int depth, int passes, bool transparency, bool native,
                                               int64_t rowBytes) {
  constexpr png_uint_32 kIDAT = 0x49444154;
  if (passes != 1 || depth != 8 || png_get_io_chunk_type(png) != kIDAT ||
      std::memcmp(source.Header + 4, "IDAT", 4) != 0)
    return nullptr;
  int channels = 1;
  TPNGInflatedLayout layout = TPNGInflatedLayout::AsIs;
  if (colorType == PNG_COLOR_TYPE_RGB && !transparency) {
    channels = 3, layout = TPNGInflatedLayout::SwapRB3;
  } else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    channels = 4, layout = TPNGInflatedLayout::SwapRB4;
  } else if (colorType == PNG_COLOR_TYPE_GRAY && !native && !transparency) {
    layout = TPNGInflatedLayout::GrayToBGR;
  } else if (colorType != PNG_COLOR_TYPE_PALETTE && !(colorType == PNG_COLOR_TYPE_GRAY && native)) {
    return nullptr;
  }
  const png_uint_32 width = png_get_image_width(png, info);
  const int64_t given = int64_t{width} * (layout == TPNGInflatedLayout::GrayToBGR ? 3 : channels);
  if (given != rowBytes) return nullptr;
  const TPNGChunkLimits limits{png_get_chunk_malloc_max(png), png_get_valid(png, info, PNG_INFO_PLTE) != 0};
  return std::make_unique<TPNGInflatedRows>(*source.Stream, source.Header, layout, static_cast<int>(width), channels,
                                            limits);
}

void ReadPNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
             bool parametersOnly, TIEBandPipe* pipe) {
  TPNGReadRecords r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorHandler, PNGWarningHandler);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.info) return progress.Abort();
  png_structp png = r.png;
  png_infop info = r.info;
  TPNGSource source{&stream, {}};
  try {
    source.Left = stream.Size() - stream.Position();
  } catch (...) {
  }
  png_set_read_fn(png, &source, PNGReadData);
  if (!PNGGuarded(png, [&] { png_read_info(png, info); })) return progress.Abort();

  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

  params.PNG_TEXTKEYWORDS.clear();
  params.PNG_TEXTSTRINGS.clear();
  png_textp texts = nullptr;
  const int textCount = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < textCount; ++i) {
    const std::string key = texts[i].key ? texts[i].key : "", text = texts[i].text ? texts[i].text : "";
    if (key == kPNGXMPKeyword && texts[i].compression >= PNG_ITXT_COMPRESSION_NONE) {
      params.XMP_INFO = text;
      continue;
    }
    params.PNG_TEXTKEYWORDS.push_back(key);
    params.PNG_TEXTSTRINGS.push_back(text);
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background)) params.PNG_BACKGROUND = BackgroundColor(*background, colorType, depth);
  png_charp profileName = nullptr;
  int profileCompression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &profileName, &profileCompression, &profile, &profileLength))
    params.GetInputICCProfile()->LoadFromBuffer(profile, profileLength);

  // The pixel format, and the transformations that deliver its rows.
  const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
  const bool gray = !(colorType & PNG_COLOR_MASK_COLOR);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const bool nativeColor16 = depth == 16 && (colorType & PNG_COLOR_MASK_COLOR);
  const bool native = params.ISNATIVEPIXELFORMAT &&
                      (((depth == 8 || depth == 16) && (colorType == PNG_COLOR_TYPE_GRAY || palette)) || nativeColor16);
  TIEPixelFormat format = ie24RGB;
  if (native)
    format = palette ? ie8p : colorType == PNG_COLOR_TYPE_GRAY ? (depth == 8 ? ie8g : ie16g) : ieRGB48;
  else if (depth == 1 && colorType == PNG_COLOR_TYPE_GRAY && !transparency)
    format = ie1g;
  int passes = 1;
  const bool prepared = PNGGuarded(png, [&] {
    if (native) {
      if (depth == 16) png_set_swap(png);
    } else if (palette) {
      png_set_packing(png);
    } else if (format == ie24RGB) {
      if (depth < 8) png_set_expand(png);
      if (depth == 16) png_set_strip_16(png);
      if (gray) png_set_gray_to_rgb(png);
      png_set_bgr(png);
      png_set_tRNS_to_alpha(png);
    }
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
  });
  if (!prepared) return progress.Abort();

  params.SetImageCount(1);
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(width);
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(height);
  params.BITSPERSAMPLE = depth;
  params.SAMPLESPERPIXEL = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                           : colorType == PNG_COLOR_TYPE_RGB      ? 3
                           : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                   : 1;
  const int32_t dpiX = DotsPerInch(png_get_x_pixels_per_meter(png, info));
  const int32_t dpiY = DotsPerInch(png_get_y_pixels_per_meter(png, info));
  params.SetDpiX(dpiX ? dpiX : IEDefaultDPIX);
  params.SetDpiY(dpiY ? dpiY : IEDefaultDPIY);
  // EXIF data: the TIFF block of a JPEG's EXIF segment, without its "Exif"
  // head. As in a JPEG, the file's own resolution (pHYs) is the image's and
  // the EXIF values stay as they are; without one the EXIF resolution stands.
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength > 0) {
    std::vector<uint8_t> payload(6 + size_t{exifLength});
    std::memcpy(payload.data(), "Exif\0", 6);
    std::memcpy(payload.data() + 6, exif, exifLength);
    const int32_t x = params.DPIX, y = params.DPIY;
    if (IELoadEXIFFromMarker(payload.data(), static_cast<int64_t>(payload.size()), params))
      IESettleEXIFResolution(params, dpiX && dpiY, x, y);
  }
  params.FreeColorMap();
  png_colorp entries = nullptr;
  int entryCount = 0;
  if (palette && png_get_PLTE(png, info, &entries, &entryCount))
    for (int i = 0; i < entryCount; ++i)
      params.COLORMAP.push_back(TRGB{entries[i].blue, entries[i].green, entries[i].red});
  params.PNG_INTERLACED = interlace != PNG_INTERLACE_NONE;
  if (parametersOnly) return;

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const int channels = png_get_channels(png, info);
  const TPNGRowPath path = palette && !native ? rpPalette
                        : channels < 4     ? rpStraight
                        : format == ieRGB48 ? rpRGBA64
                                            : rpBGRA;
  // Deflate packs at most 1,032 bytes into one: a big image whose header asks
  // for more than the rest of the stream can hold (at half that rate, as the
  // other decoders weigh it) is refused before its buffer is allocated. No
  // pixel cap beyond libpng's own.
  const int64_t fileRowBytes = (int64_t{w} * params.SAMPLESPERPIXEL * depth + 7) / 8 + 1;
  if ((IEBitmapRowLen(w, IEPixelFormatBits[format], 32) * h > IECodecFreeBytes &&
       fileRowBytes * h / 1032 / 2 > stream.Size() - stream.Position()) ||
      (palette && params.COLORMAP.empty()))
    return progress.Abort();
  // Rows without interlace are final as they come: they go in bands to the
  // writer at the other end of the pipe when it takes them, and no bitmap is made.
  TIEBandPipe* bands = pipe && passes == 1 && format == ie24RGB && pipe->Begin(w, h, format) ? pipe : nullptr;
  if (!bands && !bitmap.Allocate(w, h, format)) return progress.Abort();
  TPNGRowTarget rows(bitmap, bands);
  const auto rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  const int64_t pathBytes = path == rpPalette ? w : path == rpBGRA ? 4 * int64_t{w} : 8 * int64_t{w};
  if (path == rpStraight ? rowBytes > rows.Image().GetRowLen() : rowBytes != pathBytes) return progress.Abort();
  if (format == ie8p) {
    bitmap.SetPaletteLen(1 << depth);
    std::copy(params.COLORMAP.begin(), params.COLORMAP.end(), bitmap.GetPaletteBuffer());
  }
  png_bytep opacities = nullptr;
  int opacityCount = 0;
  if (path == rpPalette) png_get_tRNS(png, info, &opacities, &opacityCount, nullptr);
  // Passes of an interlaced palette file accumulate in an image of indexes.
  std::vector<uint8_t> buffer(path == rpStraight                 ? 0
                              : path == rpPalette && passes > 1 ? static_cast<size_t>(w) * h
                                                                : static_cast<size_t>(rowBytes));
  const bool opacity = path == rpBGRA || path == rpRGBA64 || opacityCount > 0;
  TIEBitmap* alpha = opacity && !bands ? bitmap.GetAlphaChannel() : nullptr;
  // Pixels no pass reaches, in a file cut short, stay blank (black, opaque).
  if (passes > 1) {
    bitmap.Fill(0);
    if (alpha) alpha->Fill(255);
  }
  // The passes write opacities below 255 behind Fill's back: the channel is
  // marked as not full only now, or its writers would take it for opaque.
  if (alpha) alpha->SetFull(false);
  // Colours go through the file's profile when colour management is on; with
  // interlacing only once a row is complete (in the last pass).
  const TIEICC* inputProfile = params.ICC_INPUT.get();
  const bool manage = format == ie24RGB && IEColorManagementOn && inputProfile && inputProfile->IsValid();
  std::unique_ptr<TPNGInflatedRows> inflated =
      InflatedRows(png, info, source, colorType, depth, passes, transparency, native, rowBytes);

  progress.PercentPerUnit = 100.0 / (static_cast<double>(h) * passes);
  progress.Counter = 0;
  int reported = -1;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < h; ++y) {
      uint8_t* row = rows.Row(y);
      uint8_t* alphaRow = opacity ? rows.AlphaRow(y) : nullptr;
      uint8_t* target = path == rpStraight                 ? row
                        : path == rpPalette && passes > 1 ? buffer.data() + static_cast<size_t>(y) * w
                                                          : buffer.data();
      if ((path == rpBGRA || path == rpRGBA64) && passes > 1) GatherRow(path, row, alphaRow, target, w);
      if (inflated ? !inflated->Read(target) : !PNGGuarded(png, [&] { png_read_row(png, target, nullptr); })) {
        // A file cut short keeps the rows (or the passes) read, when there
        // are any; the rows below them are blank.
        if (!(inflated ? inflated->Ended() : source.Ended) || (pass == 0 && y == 0)) return progress.Abort();
        params.LOAD_DAMAGE = IECodecCutNote(true, passes > 1 ? 0 : 1, y, h);
        for (int below = y; passes == 1 && below < h; ++below) {
          std::memset(rows.Row(below), 0, static_cast<size_t>(rows.Image().GetRowLen()));
          if (opacity)
            std::memset(rows.AlphaRow(below), 255, static_cast<size_t>(rows.Image().GetAlphaChannel()->GetRowLen()));
        }
        rows.Close(h);
        return;
      }
      if (path == rpBGRA || path == rpRGBA64) ScatterRow(path, target, row, alphaRow, w);
      const bool complete = pass == passes - 1;
      if (path == rpPalette && !MapPaletteRow(target, params.COLORMAP, opacities, opacityCount, row, alphaRow, w))
        return progress.Abort();
      if (format == ie8p && complete && *std::max_element(row, row + w) >= params.COLORMAPCOUNT())
        return progress.Abort();
      if (manage && complete) IEConvertColorRowHook(row, 1, row, 1, w, &params);
      ++progress.Counter;
      if (progress.Callback) {
        const int percent = static_cast<int>(std::nearbyint(progress.Counter * progress.PercentPerUnit));
        if (percent != reported) progress.Callback(progress.Sender, reported = percent);
      }
      if (progress.Aborted()) return;
    }
  rows.Close(h);
  if (inflated ? !inflated->Finish() : !PNGGuarded(png, [&] { png_read_end(png, nullptr); })) {
    if (inflated ? inflated->Ended() : source.Ended)
      params.LOAD_DAMAGE = "the file ends before the chunk that closes a PNG; the picture was read whole";
    else
      progress.Abort();
  }
}

}  // namespace

void ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly, TIEBandPipe* bands) {
  try {
    ReadPNG(stream, bitmap, params, progress, parametersOnly, bands);
  } catch (...) {
    progress.Abort();
  }
  // The rows passed end with the reading: whole unless it failed.
  if (bands) bands->End(!progress.Aborted());
  // A transform made for this image is released: its colours are now converted.
  if (params.ICC_INPUT && params.ICC_INPUT->IsTransforming()) params.ICC_INPUT->FreeTransform();
}

bool IsPNGStream(TStream& stream) {
  png_byte signature[4] = {};
  return IEPeekBytes(stream, signature, 4) == 4 && png_sig_cmp(signature, 0, 4) == 0;
}
