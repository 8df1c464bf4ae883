// JPEG reader: library set-up, colour paths, scaling, resolution, kept markers
// and the metadata taken from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegglue.h"
#include "ieimage/codecs/jpeg/jpegmarkers.h"
#include "ieimage/codecs/jpeg/jpegreduced.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"

namespace {

// How a decoded row reaches the bitmap.
enum class TRowPath {
  Direct,      // the library's row is the bitmap row (BGR into ie24RGB, gray into ie8g, CMYK into ieCMYK)
  GrayExpand,  // gray bytes widened to blue, green, red
  FirstOfTwo,  // two-component file: the first component as gray
  ColorRow,    // BGR through the colour-row hook (colour management)
  CMYKRow,     // CMYK through the colour-row hook into ie24RGB
};

// The scale denominator: fixed by JPEG_SCALE, or the largest that still gives
// at least the wanted size.
int ScaleDenominator(const TIOParamsVals& p, int width, int height) {
  switch (p.JPEG_SCALE) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 0:
      if (p.WIDTH > 0 && p.HEIGHT > 0) {
        for (int n = 3; n >= 0; --n) {
          if ((width >> n) >= p.WIDTH && (height >> n) >= p.HEIGHT) return 1 << n;
        }
      }
      return 1;
    default: return 1;
  }
}

void KeepMarkers(j_decompress_ptr cinfo, TIOParamsVals& p) {
  p.JPEG_MARKERS.Clear();
  bool firstAPP0 = true;
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstAPP0) {
      firstAPP0 = false;  // the JFIF header, which the writer makes anew
      continue;
    }
    p.JPEG_MARKERS.AddMarker(m->marker, m->data, m->data_length);
  }
  p.JPEG_MARKERS.JFIFHeader = !firstAPP0;
}

void DropAPP2Markers(TIEMarkerList& markers) {
  for (int32_t i = markers.Count() - 1; i >= 0; --i) {
    if (markers.GetMarkerType(i) == JPEG_APP0 + 2) markers.DeleteMarker(i);
  }
}

// Metadata carried by the kept markers: the first IPTC block, EXIF block and
// XMP packet. A JFIF density of 1 x 1 means "no real resolution": the EXIF
// resolution stands instead; any other density wins over the EXIF one.
void LoadMarkerMetadata(TIOParamsVals& p, TIEBitmap& bitmap, bool paramsOnly) {
  const TIEMarkerList& markers = p.JPEG_MARKERS;
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) == JPEG_APP0 + 13 &&
        p.IPTC_RECORDS.LoadFromBuffer(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
      break;
  }
  const int32_t jfifX = p.DPIX, jfifY = p.DPIY;
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) != JPEG_APP0 + 1 ||
        !IELoadEXIFFromMarker(markers.GetMarkerData(i), markers.GetMarkerLength(i), p))
      continue;
    IESettleEXIFResolution(p, !(jfifX == 1 && jfifY == 1), jfifX, jfifY);
    if (p.JPEG_ENABLEADJUSTORIENTATION && !paramsOnly) {
      IEAdjustOrientation(bitmap, p.EXIF_ORIENTATION);
      p.SetEXIF_Orientation(1);
    }
    break;
  }
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) == JPEG_APP0 + 1 &&
        IEGetXMPPacket(markers.GetMarkerData(i), markers.GetMarkerLength(i))) {
      IELoadXMPFromMarker(markers.GetMarkerData(i), markers.GetMarkerLength(i), p);
      break;
    }
  }
}

}  // namespace

int ReadJPEGStream(TStream& stream, TStream* tables, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly, bool rawColor, bool metadata, bool invertCMYK,
                   bool endProfile, bool loadProfile, int rowLimit, bool nativeFormat, bool storedRGB) {
  TIOParamsVals& p = params;
  if (tables == &stream) tables = nullptr;

  if (p.JPEG_GETEXIFTHUMBNAIL) {
    // The EXIF thumbnail in place of the image, when the file has one.
    if (p.EXIF_THUMBNAIL) p.EXIF_THUMBNAIL->FreeImage(true);
    p.JPEG_GETEXIFTHUMBNAIL = false;
    const int wantedWidth = p.WIDTH, wantedHeight = p.HEIGHT;
    const int64_t start = stream.Position();
    ReadJPEGStream(stream, tables, bitmap, p, progress, true, rawColor, true, invertCMYK, endProfile, false, -1,
                   p.ISNATIVEPIXELFORMAT);
    p.JPEG_GETEXIFTHUMBNAIL = true;
    stream.Position(start);
    if (p.EXIF_THUMBNAIL && !p.EXIF_THUMBNAIL->IsEmpty()) {
      bitmap.Assign(p.EXIF_THUMBNAIL.get());
      return 0;
    }
    p.WIDTH = p.ORIGINALWIDTH = wantedWidth;
    p.HEIGHT = p.ORIGINALHEIGHT = wantedHeight;
  }

  p.JPEG_WARNINGTOT = 0;
  p.JPEG_WARNINGCODE = 0;
  const int64_t start = FindJPEGStart(stream, true);
  if (start < 0) {
    progress.Abort();
    return 0;
  }
  stream.Position(start);
  if (loadProfile) ReadJPEGMarkers(stream, p);
  const bool managed = p.ICC_INPUT && IEColorManagementOn;

  bool localAbort = false;  // stands in for a record without an abort flag
  bool* abortFlag = progress.AbortFlag ? progress.AbortFlag : &localAbort;
  auto aborted = [&] { return *abortFlag; };

  TJPEGErrorMgr err;
  JPEGErrorSetup(err, abortFlag);
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = &err.pub;
  auto source = std::make_unique<TJPEGSourceMgr>();
  if (!JPEGCreateDecompress(&cinfo)) return 0;  // nothing to destroy
  jpeg_progress_mgr scanLimit{};
  scanLimit.progress_monitor = JPEGScanLimitMonitor;
  cinfo.progress = &scanLimit;
  struct Destroyer {
    j_decompress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&cinfo};
  std::vector<uint8_t> work;
  int rows = 0;
  bool headerRead = false;
  bool reduced = false;  // decoded by the reduced decoding, not the library's rows
  std::string refusal;  // why an image too big for the memory is not decoded

  do {
    int result = 0;
    if (tables) {
      JPEGStreamSourceSetup(&cinfo, *source, *tables, abortFlag);
      if (!JPEGReadHeader(&cinfo, false, &result) || aborted()) break;
    }
    JPEGStreamSourceSetup(&cinfo, *source, stream, abortFlag);
    if (!JPEGSaveMarkers(&cinfo) || aborted()) break;
    if (!JPEGReadHeader(&cinfo, true, &result)) {
      headerRead = true;  // markers up to the failure are kept
      break;
    }
    headerRead = true;
    if (aborted()) break;

    p.SetImageCount(1);
    p.BITSPERSAMPLE = 8;
    if (storedRGB && cinfo.jpeg_color_space == JCS_YCbCr && !cinfo.saw_Adobe_marker && !cinfo.saw_JFIF_marker)
      cinfo.jpeg_color_space = JCS_RGB;
    const J_COLOR_SPACE fileSpace = cinfo.jpeg_color_space;
    switch (fileSpace) {
      case JCS_GRAYSCALE:
        p.JPEG_COLORSPACE = 1;
        p.SAMPLESPERPIXEL = 1;
        cinfo.out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
        p.JPEG_COLORSPACE = 0;
        p.SAMPLESPERPIXEL = 3;
        cinfo.out_color_space = rawColor ? JCS_RGB : JCS_EXT_BGR;
        break;
      case JCS_YCbCr:
        p.JPEG_COLORSPACE = 2;
        p.SAMPLESPERPIXEL = 3;
        cinfo.out_color_space = rawColor ? JCS_YCbCr : JCS_EXT_BGR;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        p.JPEG_COLORSPACE = fileSpace == JCS_CMYK ? 3 : 4;
        p.SAMPLESPERPIXEL = 4;
        cinfo.out_color_space = JCS_CMYK;
        break;
      default:
        // No colour space the library can place: a two-component file is read
        // as gray from its first component; anything else is refused.
        if (cinfo.num_components != 2) *abortFlag = true;
        p.SAMPLESPERPIXEL = 1;
        cinfo.out_color_space = JCS_UNKNOWN;
        break;
    }
    if (aborted()) break;

    switch (p.JPEG_DCTMETHOD) {
      case 0: cinfo.dct_method = JDCT_ISLOW; break;
      case 1: cinfo.dct_method = JDCT_IFAST; break;
      case 2: cinfo.dct_method = JDCT_FLOAT; break;
      default: break;
    }
    if (cinfo.density_unit == 0 || cinfo.density_unit == 1) {
      p.DPIX = cinfo.X_density;
      p.DPIY = cinfo.Y_density;
    } else if (cinfo.density_unit == 2) {
      p.DPIX = static_cast<int32_t>(std::nearbyint(cinfo.X_density * 2.54));
      p.DPIY = static_cast<int32_t>(std::nearbyint(cinfo.Y_density * 2.54));
    }
    p.FreeColorMap();
    p.JPEG_PROGRESSIVE = cinfo.progressive_mode != 0;
    p.ORIGINALWIDTH = static_cast<int32_t>(cinfo.image_width);
    p.ORIGINALHEIGHT = static_cast<int32_t>(cinfo.image_height);

    const int denominator =
        ScaleDenominator(p, static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(denominator);
    p.JPEG_SCALE_USED = denominator;

    if (paramsOnly) {
      p.WIDTH = p.ORIGINALWIDTH;
      p.HEIGHT = p.ORIGINALHEIGHT;
      break;
    }

    // A big image whose header asks for more than the stream can hold.
    if (JPEGDataTooShort(&cinfo, stream.Size() - start)) {
      *abortFlag = true;
      break;
    }
    const int64_t fullWidth = cinfo.image_width, fullHeight = cinfo.image_height;
    // A progressive stream holds its coefficients beside the pixels (those
    // that stay in memory).
    {
      const bool gray = cinfo.out_color_space == JCS_GRAYSCALE || cinfo.out_color_space == JCS_UNKNOWN;
      const int bits = nativeFormat && gray ? 8 : nativeFormat && cinfo.out_color_space == JCS_CMYK ? 32 : 24;
      const int64_t pixels = IEBitmapRowLen((fullWidth + denominator - 1) / denominator, bits, 32) *
                             ((fullHeight + denominator - 1) / denominator);
      refusal = JPEGMemoryRefusal(&cinfo, pixels <= bitmap.GetMinFileSize() ? pixels : 0);
      if (!refusal.empty()) {
        *abortFlag = true;
        break;
      }
    }
    if (!JPEGStartDecompress(&cinfo) || aborted()) break;
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    p.WIDTH = width;
    p.HEIGHT = height;

    const bool grayOut = cinfo.out_color_space == JCS_GRAYSCALE || cinfo.out_color_space == JCS_UNKNOWN;
    const bool cmykOut = cinfo.out_color_space == JCS_CMYK;
    TIEPixelFormat format = ie24RGB;
    if (nativeFormat && grayOut) format = ie8g;
    if (nativeFormat && cmykOut) format = ieCMYK;
    if (!bitmap.Allocate(width, height, format)) {
      *abortFlag = true;
      break;
    }

    TRowPath path = TRowPath::Direct;
    if (cinfo.out_color_space == JCS_UNKNOWN) path = TRowPath::FirstOfTwo;
    else if (grayOut && format == ie24RGB) path = TRowPath::GrayExpand;
    else if (cmykOut && format == ie24RGB) path = TRowPath::CMYKRow;
    else if (cinfo.out_color_space == JCS_EXT_BGR && managed) path = TRowPath::ColorRow;
    const bool invertRow = cmykOut && invertCMYK;
    work.resize(static_cast<size_t>(width) * static_cast<size_t>(cinfo.output_components));

    if (rowLimit < 0 || rowLimit > height) rowLimit = height;
    progress.PercentPerUnit = 100.0 / height;
    progress.Counter = 0;
    int lastPercent = -1;
    // A shrink-on-load of a plain stream takes the faster reduced decoding;
    // when it declines part-way, the library decodes the scan from its start.
    if (denominator >= 2 && rowLimit > 0 && !invertRow && (path == TRowPath::Direct || path == TRowPath::GrayExpand) &&
        JPEGReducedFits(&cinfo)) {
      const int64_t scanStart = stream.Position() - static_cast<int64_t>(cinfo.src->bytes_in_buffer);
      const TJPEGReducedResult result = JPEGDecodeReduced(
          &cinfo, stream, [&](int y) { return path == TRowPath::Direct ? bitmap.GetScanline(y) : work.data(); },
          [&](int y) {
            if (path == TRowPath::GrayExpand) {
              uint8_t* row = bitmap.GetScanline(y);
              for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = work[x];
            }
            ++rows;
            JPEGReportRow(progress, lastPercent);
            return !aborted() && rows < rowLimit;
          });
      if (result != TJPEGReducedResult::Declined) {
        reduced = true;
        if (rows < rowLimit) *abortFlag = true;  // stopped by the abort
        break;
      }
      stream.Position(scanStart);
      cinfo.src->bytes_in_buffer = 0;
      cinfo.src->next_input_byte = nullptr;
      rows = 0;
      progress.Counter = 0;
      lastPercent = -1;
    }
    while (static_cast<int>(cinfo.output_scanline) < height && rows < rowLimit) {
      const int y = static_cast<int>(cinfo.output_scanline);
      uint8_t* row = bitmap.GetScanline(y);
      uint8_t* target = path == TRowPath::Direct && !invertRow ? row : work.data();
      if (!JPEGReadScanline(&cinfo, target)) break;
      switch (path) {
        case TRowPath::Direct:
          if (invertRow) {
            for (int i = 0; i < width * 4; ++i) row[i] = static_cast<uint8_t>(255 - work[i]);
          }
          break;
        case TRowPath::GrayExpand:
          for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = work[x];
          break;
        case TRowPath::FirstOfTwo:
          if (format == ie8g) {
            for (int x = 0; x < width; ++x) row[x] = work[2 * x];
          } else {
            for (int x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = work[2 * x];
          }
          break;
        case TRowPath::ColorRow:
          IEConvertColorRowHook(work.data(), 1, row, 1, width, &p);
          break;
        case TRowPath::CMYKRow:
          if (invertRow) {
            for (uint8_t& v : work) v = static_cast<uint8_t>(255 - v);
          }
          IEConvertColorRowHook(work.data(), 2, row, 1, width, &p);
          break;
      }
      ++rows;
      JPEGReportRow(progress, lastPercent);
      if (aborted()) break;
    }
    if (rows < rowLimit) *abortFlag = true;
  } while (false);

  if (headerRead) KeepMarkers(&cinfo, p);
  if (endProfile && managed && p.ICC_INPUT->IsTransforming()) {
    p.ICC_INPUT->FreeTransform();
    DropAPP2Markers(p.JPEG_MARKERS);
  }
  if (!aborted() && !paramsOnly && !reduced) {
    err.abortFlag = nullptr;  // errors while finishing do not count
    JPEGFinishDecompress(&cinfo);
  }
  if (err.warnings != 0) {
    p.JPEG_WARNINGTOT = err.warnings;
    p.JPEG_WARNINGCODE = err.pub.msg_code;
  }
  if (metadata) LoadMarkerMetadata(p, bitmap, paramsOnly);
  if (!refusal.empty()) throw EIEJpegException(refusal);
  return rows;
}
