// PNG writer over libpng.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/codecs/png/pngdeflate.h"
#include "ieimage/codecs/png/pngguard.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"

namespace {

struct TPNGWriteTarget {
  TStream* Stream;
  TIEProgressRecord* Progress;
};

// A short write (or a stream error) sets the abort flag; the row loop then stops.
void PNGWriteData(png_structp png, png_bytep data, size_t length) {
  auto* target = static_cast<TPNGWriteTarget*>(png_get_io_ptr(png));
  int64_t written = -1;
  try {
    written = target->Stream->Write(data, static_cast<int64_t>(length));
  } catch (...) {
  }
  if (written != static_cast<int64_t>(length)) target->Progress->Abort();
}

void PNGFlushData(png_structp) {}

struct TPNGWriteRecords {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TPNGWriteRecords() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

[[noreturn]] void FailCreating(TIEProgressRecord& progress) {
  progress.Abort();
  throw EInvalidGraphic("Error on creating PNG");
}

// How a file row is made from the image (and the mask).
enum TRowKind {
  rkAsIs,         // the image's row: ie1g bits, ie8p indices, ie24RGB (bgr), ieRGB48 (swapped)
  rkIndex,        // the quantizer's index of each ie24RGB pixel
  rkMaskedIndex,  // index + 1 where the mask is 255, else the transparent entry 0
  rkGray8,        // gray levels of ie8g, ie16g, gray ie24RGB or gray-palette ie8p
  rkGray16,       // the same as big-endian 16-bit samples
  rkBGRA,         // ie24RGB and the mask
  rkRGBA64,       // ieRGB48 and the mask (alpha v x 257), little-endian words (swapped)
};

// A copy of source in another pixel format (nullptr when it cannot be had).
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelFormat format) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->SetBWConversion(source.GetBWConversion());
  if (!copy->Allocate(source.GetWidth(), source.GetHeight(), format)) return nullptr;
  copy->ConvertFrom(source);
  copy->RemoveAlphaChannel(false, 0);
  return copy;
}

// The opacity of the pixels, 8-bit (or 1-bit), 255 opaque: a mask, or a
// bitmap's own 8-bit alpha channel read where it is.
class TOpacity {
public:
  TOpacity(TIEMask* mask, TIEBitmap* channel) : FMask(mask), FChannel(channel) {}
  explicit operator bool() const { return FMask || FChannel; }
  TIEBitmap* Channel() const { return FChannel; }
  int GetWidth() const { return FMask ? FMask->GetWidth() : FChannel->GetWidth(); }
  int GetHeight() const { return FMask ? FMask->GetHeight() : FChannel->GetHeight(); }
  int GetBitsPerPixel() const { return FMask ? FMask->GetBitsPerPixel() : 8; }
  const uint8_t* GetScanline(int y) { return FMask ? FMask->GetScanline(y) : FChannel->GetScanline(y); }
  bool GetFull() const { return FMask ? FMask->GetFull() : FChannel->GetFull(); }
  void ComputeFull() { FMask ? FMask->ComputeFull() : FChannel->ComputeFull(); }

private:
  TIEMask* FMask;
  TIEBitmap* FChannel;
};

// Whether a mask holds opacities between fully transparent and opaque.
bool HasGradedAlpha(TOpacity& mask) {
  if (mask.GetBitsPerPixel() != 8 || mask.GetFull()) return false;
  for (int y = 0; y < mask.GetHeight(); ++y) {
    const uint8_t* m = mask.GetScanline(y);
    for (int x = 0; x < mask.GetWidth(); ++x)
      if (m[x] != 0 && m[x] != 255) return true;
  }
  return false;
}

// The usable keywords of tEXt: libpng refuses those without a printable Latin-1 character.
bool UsableKeyword(const std::string& keyword) {
  return std::any_of(keyword.begin(), keyword.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u > 32 && u <= 126) || u >= 161;
  });
}

uint32_t PixelsPerMetre(int32_t dpi) { return static_cast<uint32_t>(std::nearbyint(dpi * 100.0 / 2.54)); }

// Builds the file's rows, one at a time, into its own buffer.
class TRowBuilder {
public:
  TRowBuilder(TRowKind kind, TIEBitmap& image, TOpacity* mask, TIEQuantizer* quantizer, int64_t rowBytes)
      : FKind(kind), FImage(image), FMask(mask), FQuantizer(quantizer), FWidth(image.GetWidth()),
        FRow(static_cast<size_t>(rowBytes)), FAlpha(mask ? static_cast<size_t>(FWidth) : 0) {
    const TIEPixelFormat format = image.GetPixelFormat();
    // Gray levels (16-bit) and palette indexes of the 256 values of a one-byte pixel.
    for (int v = 0; v < 256; ++v) {
      const TRGB color = format == ie8p ? image.GetPaletteColor(v) : TRGB{uint8_t(v), uint8_t(v), uint8_t(v)};
      FLevels[v] = static_cast<uint16_t>(color.r * 257);
      if (kind == rkMaskedIndex) FIndexes[v] = static_cast<uint8_t>(quantizer->RGBIndex(color) + 1);
    }
  }

  const uint8_t* Row(int y) {
    uint8_t* source = FImage.GetScanline(y);
    if (FKind == rkAsIs) return source;
    if (FMask) MaskRow(y);
    uint8_t* out = FRow.data();
    const TIEPixelFormat format = FImage.GetPixelFormat();
    switch (FKind) {
      case rkIndex:
        IndexRow(source, out, 0);
        break;
      case rkMaskedIndex:
        if (format == ie24RGB) {
          IndexRow(source, out, 1);
        } else {
          const int step = format == ie16g ? 2 : 1, high = format == ie16g ? 1 : 0;
          for (int x = 0; x < FWidth; ++x) out[x] = FIndexes[source[x * step + high]];
        }
        for (int x = 0; x < FWidth; ++x)
          if (FAlpha[x] != 255) out[x] = 0;
        break;
      case rkGray8:
      case rkGray16: {
        const bool wide = FKind == rkGray16;
        for (int x = 0; x < FWidth; ++x) {
          uint16_t level;
          switch (format) {
            case ie16g: level = static_cast<uint16_t>(source[2 * x] | source[2 * x + 1] << 8); break;
            case ie24RGB: level = static_cast<uint16_t>(source[3 * x + 2] * 257); break;
            default: level = FLevels[source[x]]; break;
          }
          if (wide) {
            out[2 * x] = static_cast<uint8_t>(level >> 8);
            out[2 * x + 1] = static_cast<uint8_t>(level);
          } else {
            out[x] = static_cast<uint8_t>(level >> 8);
          }
        }
        break;
      }
      case rkBGRA:
        for (int x = 0; x < FWidth; ++x) {
          std::memcpy(out + 4 * x, source + 3 * x, 3);
          out[4 * x + 3] = FAlpha[x];
        }
        break;
      case rkRGBA64:
        for (int x = 0; x < FWidth; ++x) {
          std::memcpy(out + 8 * x, source + 6 * x, 6);
          out[8 * x + 6] = out[8 * x + 7] = FAlpha[x];
        }
        break;
      case rkAsIs: break;
    }
    return out;
  }

private:
  // The quantizer's index (+ offset) of each ie24RGB pixel, remembering the last colour.
  void IndexRow(const uint8_t* source, uint8_t* out, int offset) {
    TRGB last{};
    int index = -1;
    for (int x = 0; x < FWidth; ++x, source += 3) {
      const TRGB color{source[0], source[1], source[2]};
      if (index < 0 || !(color == last)) index = FQuantizer->RGBIndex(last = color) + offset;
      out[x] = static_cast<uint8_t>(index);
    }
  }

  // The mask's opacity of row y; pixels outside the mask are opaque.
  void MaskRow(int y) {
    std::fill(FAlpha.begin(), FAlpha.end(), uint8_t{255});
    if (y >= FMask->GetHeight()) return;
    const uint8_t* m = FMask->GetScanline(y);
    const int n = std::min(FWidth, FMask->GetWidth());
    if (FMask->GetBitsPerPixel() == 8)
      std::memcpy(FAlpha.data(), m, static_cast<size_t>(n));
    else
      for (int x = 0; x < n; ++x) FAlpha[x] = IEGetBitAt(m, x) ? 255 : 0;
  }

  TRowKind FKind;
  TIEBitmap& FImage;
  TOpacity* FMask;
  TIEQuantizer* FQuantizer;
  int FWidth;
  std::vector<uint8_t> FRow;
  std::vector<uint8_t> FAlpha;
  uint16_t FLevels[256];
  uint8_t FIndexes[256] = {};
};

void WritePNG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
              TOpacity opacity) {
  TOpacity* alphaMask = opacity ? &opacity : nullptr;
  TPNGWriteRecords r;
  r.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorHandler, PNGWarningHandler);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.info) FailCreating(progress);
  png_structp png = r.png;
  png_infop info = r.info;
  TPNGWriteTarget target{&stream, &progress};
  png_set_write_fn(png, &target, PNGWriteData, PNGFlushData);
  // libpng's soft errors only drop what they concern: a profile that does not
  // suit the file's colour type (or that libpng finds damaged) is left out.
  png_set_benign_errors(png, 1);

  // The image to write, the file's layout and how its rows are made.
  const int samples = params.SAMPLESPERPIXEL;
  int bits = params.BITSPERSAMPLE;
  if (samples == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  const TRGB background = params.PNG_BACKGROUND;
  TIEBitmap* image = &bitmap;
  std::unique_ptr<TIEBitmap> temporary;
  const auto writeFrom = [&](std::unique_ptr<TIEBitmap> copy) {
    if (!copy) {
      progress.Abort();
      return false;
    }
    temporary = std::move(copy);
    image = temporary.get();
    return true;
  };
  std::unique_ptr<TIEQuantizer> quantizer;
  TRGB palette[256] = {};
  int paletteCount = 0;
  bool transparentZero = false;
  int colorType = PNG_COLOR_TYPE_RGB, depth = 8;
  TRowKind kind = rkAsIs;
  png_color_16 bKGD{};
  // A mask said to be opaque is looked at: opacities below 255 are never dropped on its word.
  if (alphaMask && alphaMask->GetFull()) alphaMask->ComputeFull();
  // Graded opacity does not fit a palette with one transparent entry, nor do
  // the exact levels of a gray image fit beside it: such images are written
  // with an alpha channel. A transparent two-colour image takes the palette.
  const bool transparent = alphaMask && !alphaMask->GetFull();
  const bool alphaChannel = samples == 1 && transparent && (bitmap.IsGrayscale() || HasGradedAlpha(*alphaMask));
  if (samples == 1 && bits == 1 && !transparent) {
    TRGB color0{0, 0, 0}, color1{255, 255, 255};
    if (format != ie1g) {
      std::unique_ptr<TIEBitmap> twoColors = IEConvertTwoColorsTo1Bit(bitmap, color0, color1);
      if (!twoColors) color0 = TRGB{0, 0, 0}, color1 = TRGB{255, 255, 255};
      if (!writeFrom(twoColors ? std::move(twoColors) : ConvertedCopy(bitmap, ie1g))) return;
    }
    depth = 1;
    if (color0 == TRGB{0, 0, 0} && color1 == TRGB{255, 255, 255}) {
      colorType = PNG_COLOR_TYPE_GRAY;
      bKGD.gray = IEGrayLevel(background) >= 128 ? 1 : 0;
    } else {
      // Two colours other than black and white: a palette of one bit.
      colorType = PNG_COLOR_TYPE_PALETTE;
      palette[0] = color0;
      palette[1] = color1;
      paletteCount = 2;
      bKGD.index = IEGrayLevel(background) >= 128 ? 1 : 0;
    }
  } else if (samples == 1 && !alphaChannel) {
    if (format != ie8p && format != ie8g && format != ie16g && format != ie24RGB &&
        !writeFrom(ConvertedCopy(bitmap, ie24RGB)))
      return;
    if (alphaMask) {
      // Entry 0 is the background, fully transparent; the image's colours follow.
      quantizer = std::make_unique<TIEQuantizer>(*image, palette + 1, 255);
      palette[0] = background;
      paletteCount = 256;
      transparentZero = true;
      colorType = PNG_COLOR_TYPE_PALETTE;
      kind = rkMaskedIndex;
      bKGD.index = 0;
    } else {
      quantizer = std::make_unique<TIEQuantizer>(*image, palette, 256);
      if (quantizer->GetGray()) {
        colorType = PNG_COLOR_TYPE_GRAY;
        depth = bits;
        kind = bits == 16 ? rkGray16 : rkGray8;
        bKGD.gray = static_cast<png_uint_16>(IEGrayLevel(background) * (bits == 16 ? 257 : 1));
      } else {
        // A palette holds 8-bit indexes, whatever depth was asked for.
        colorType = PNG_COLOR_TYPE_PALETTE;
        paletteCount = 256;
        kind = image->GetPixelFormat() == ie8p ? rkAsIs : rkIndex;
        bKGD.index = static_cast<png_byte>(quantizer->RGBIndex(background));
      }
    }
  } else {
    if (format == ieRGB48) depth = 16;
    else if (format != ie24RGB && !writeFrom(ConvertedCopy(bitmap, ie24RGB))) return;
    const bool alpha = alphaMask && !alphaMask->GetFull();
    colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    if (alpha) kind = depth == 16 ? rkRGBA64 : rkBGRA;
    const int scale = depth == 16 ? 257 : 1;
    bKGD.red = static_cast<png_uint_16>(background.r * scale);
    bKGD.green = static_cast<png_uint_16>(background.g * scale);
    bKGD.blue = static_cast<png_uint_16>(background.b * scale);
  }
  const int width = image->GetWidth(), height = image->GetHeight();

  std::vector<png_color> plte(static_cast<size_t>(paletteCount));
  for (int i = 0; i < paletteCount; ++i) plte[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
  png_byte transparentIndex = 0;
  std::vector<png_text> texts;
  const size_t textCount = std::min(params.PNG_TEXTKEYWORDS.size(), params.PNG_TEXTSTRINGS.size());
  for (size_t i = 0; i < textCount; ++i) {
    std::string& keyword = params.PNG_TEXTKEYWORDS[i];
    std::string& text = params.PNG_TEXTSTRINGS[i];
    if (!UsableKeyword(keyword) || keyword == kPNGXMPKeyword) continue;  // the XMP packet follows below
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = keyword.data();
    t.text = text.data();
    t.text_length = text.size();
    texts.push_back(t);
  }
  // The XMP packet as its international text, uncompressed as XMP readers
  // expect; the EXIF data as an eXIf chunk (a TIFF block, as in a JPEG
  // behind "Exif" and two zero bytes).
  std::string xmpKeyword = kPNGXMPKeyword;
  if (!params.XMP_INFO.empty()) {
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = xmpKeyword.data();
    t.text = params.XMP_INFO.data();
    t.itxt_length = params.XMP_INFO.size();
    texts.push_back(t);
  }
  const std::vector<uint8_t> exif = params.EXIF_HASEXIF ? IEBuildEXIFBlock(params, false) : std::vector<uint8_t>();
  const TIEICC* profile = params.ICC_INPUT.get();
  const bool writeProfile = profile && profile->GetRawLength() > 0 && !profile->GetApplied();
  const bool resolution = params.DPIX > 0 && params.DPIY > 0;
  int filter = -1;
  switch (params.PNG_FILTER) {
    case 0: filter = PNG_FILTER_NONE; break;
    case 1: filter = PNG_FILTER_SUB; break;
    case 2: filter = PNG_FILTER_PAETH; break;
  }
  const int level = std::clamp<int32_t>(params.PNG_COMPRESSION, 0, 9);
  const bool interlaced = params.PNG_INTERLACED;
  int passes = 1;
  const bool started = PNGGuarded(png, [&] {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (paletteCount) png_set_PLTE(png, info, plte.data(), paletteCount);
    if (transparentZero) png_set_tRNS(png, info, &transparentIndex, 1, nullptr);
    if (resolution) png_set_pHYs(png, info, PixelsPerMetre(params.DPIX), PixelsPerMetre(params.DPIY), PNG_RESOLUTION_METER);
    if (filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_set_bKGD(png, info, &bKGD);
    png_set_compression_level(png, level);
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    if (!exif.empty() && exif.size() <= PNG_UINT_31_MAX)
      png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    if (writeProfile)
      png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile->GetRaw(),
                   static_cast<png_uint_32>(profile->GetRawLength()));
    png_write_info(png, info);
    if (colorType & PNG_COLOR_MASK_COLOR) {
      if (depth == 16) png_set_swap(png);
      else png_set_bgr(png);
    }
    passes = png_set_interlace_handling(png);
  });
  if (!started) FailCreating(progress);

  TIEAccessScope readOnly(*image, iedRead);
  std::optional<TIEAccessScope> alphaReadOnly;
  if (alphaMask && alphaMask->Channel()) alphaReadOnly.emplace(*alphaMask->Channel(), iedRead);
  const size_t rowBytes = png_get_rowbytes(png, info);
  TRowBuilder rows(kind, *image, alphaMask, quantizer.get(), static_cast<int64_t>(rowBytes));
  progress.PercentPerUnit = 100.0 / (static_cast<double>(height) * passes);
  progress.Counter = 0;
  const auto rowDone = [&] {
    ++progress.Counter;
    if (progress.Callback)
      progress.Callback(progress.Sender, static_cast<int>(std::nearbyint(progress.Counter * progress.PercentPerUnit)));
  };
  // Rows without filter and interlace are coded in pieces on the cores.
  if (passes == 1 && filter == PNG_FILTER_NONE && PNGDataInPiecesFits(height, rowBytes, level)) {
    // What png_set_bgr and png_set_swap above do to the rows of RGB and RGBA.
    const bool rgb = colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const TPNGRowSwap swap = !rgb ? TPNGRowSwap::None
                             : depth == 16 ? TPNGRowSwap::Words
                             : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? TPNGRowSwap::BGRA
                                                                     : TPNGRowSwap::BGR;
    if (WritePNGDataInPieces(png, height, rowBytes, level, swap, [&](int y) { return rows.Row(y); }, rowDone, progress))
      return;
  }
  for (int pass = 0; pass < passes && !progress.Aborted(); ++pass)
    for (int y = 0; y < height && !progress.Aborted(); ++y) {
      const uint8_t* row = rows.Row(y);
      if (!PNGGuarded(png, [&] { png_write_row(png, row); })) FailCreating(progress);
      rowDone();
    }
  if (!progress.Aborted() && !PNGGuarded(png, [&] { png_write_end(png, info); })) FailCreating(progress);
}

}  // namespace

void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    TIEMask* alphaMask) {
  WritePNG(stream, bitmap, params, progress, TOpacity(alphaMask, nullptr));
}

void WritePNGStreamWithAlpha(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEBitmap* channel = bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  if (!channel || channel->GetPixelFormat() == ie8g)
    return WritePNG(stream, bitmap, params, progress, TOpacity(nullptr, channel));
  TIEMask mask;  // other channels as a mask of their gray levels
  channel->CopyToTIEMask(mask);
  WritePNG(stream, bitmap, params, progress, TOpacity(&mask, nullptr));
}
