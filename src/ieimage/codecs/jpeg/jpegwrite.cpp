// JPEG writer: options from the record, kept markers written back, rows in
// blue, green, red order straight from the bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegahead.h"
#include "ieimage/codecs/jpeg/jpegglue.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ioparams.h"

namespace {

JDIMENSION Density(int32_t dpi, int fallback) {
  return static_cast<JDIMENSION>(std::clamp(dpi != 0 ? dpi : fallback, 1, 65535));
}

}  // namespace

// Leaves cinfo started with the kept markers written, so the caller's next library call must be
// the first row. cmykIn tells the caller which rows to feed: four-byte CMYK when true, three-byte
// blue, green, red otherwise. False means a library step failed and the details are in cinfo's
// error manager.
bool JPEGStartFromParams(j_compress_ptr cinfo, TIOParamsVals& p, int width, int height, bool& cmykIn) {
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_EXT_BGR;
  J_COLOR_SPACE fileSpace = JCS_RGB;
  switch (p.JPEG_COLORSPACE) {
    case 1: fileSpace = JCS_GRAYSCALE; break;
    case 2: fileSpace = JCS_YCbCr; break;
    case 3: fileSpace = JCS_CMYK; break;
    case 4: fileSpace = JCS_YCCK; break;
    default: break;
  }
  // YCCK also takes CMYK rows; the library does that last conversion itself.
  cmykIn = fileSpace == JCS_CMYK || fileSpace == JCS_YCCK;
  if (cmykIn) {
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_CMYK;
  }

  // Input size and colour space must be set before this call, while the sampling factors below
  // must follow it: comp_info is null in the cleared struct until the setup fills it.
  if (!JPEGCompressSetup(cinfo, fileSpace, p.JPEG_QUALITY, p.JPEG_PROGRESSIVE)) return false;
  cinfo->density_unit = 1;
  cinfo->X_density = static_cast<UINT16>(Density(p.DPIX, IEDefaultDPIX));
  cinfo->Y_density = static_cast<UINT16>(Density(p.DPIY, IEDefaultDPIY));
  switch (p.JPEG_DCTMETHOD) {
    case 0: cinfo->dct_method = JDCT_ISLOW; break;
    case 1: cinfo->dct_method = JDCT_IFAST; break;
    case 2: cinfo->dct_method = JDCT_FLOAT; break;
    default: break;
  }
  cinfo->optimize_coding = p.JPEG_OPTIMALHUFFMAN ? TRUE : FALSE;
  cinfo->smoothing_factor = std::clamp(p.JPEG_SMOOTH, 0, 100);
  if (fileSpace == JCS_YCbCr) {
    // Luma factors, horizontal then vertical, against chroma fixed at 1 x 1: 0 gives 4:2:2, 1
    // gives 4:2:0, 2 gives 4:4:4. With 1, a 16 x 16 pixel block holds four luma blocks and one of
    // each chroma. Larger values keep the luma factors of the setup.
    static constexpr int kSampling[3][2] = {{2, 1}, {2, 2}, {1, 1}};
    if (p.JPEG_CROMASUBSAMPLING <= 2) {
      cinfo->comp_info[0].h_samp_factor = kSampling[p.JPEG_CROMASUBSAMPLING][0];
      cinfo->comp_info[0].v_samp_factor = kSampling[p.JPEG_CROMASUBSAMPLING][1];
    }
    for (int c = 1; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
  }
  // The library turns this header on by itself only for gray and YCbCr; without it the density set
  // above would not be stored.
  if (fileSpace == JCS_CMYK) cinfo->write_JFIF_header = TRUE;
  // A camera's file without a JFIF header stays without one: its EXIF block
  // (which holds the resolution) keeps its place right behind the start.
  else if (p.EXIF_HASEXIF && !p.JPEG_MARKERS.JFIFHeader) cinfo->write_JFIF_header = FALSE;
  if (!JPEGStartCompress(cinfo)) return false;

  TIEMarkerList& markers = p.JPEG_MARKERS;
  // Markers must go between the start and the first row, as the library writes the frame and scan
  // headers with that row. The sort reorders the caller's own list.
  markers.Sort();
  for (int32_t i = 0; i < markers.Count(); ++i) {
    const int code = markers.GetMarkerType(i);
    if (code == JPEG_APP0 + 14) continue;  // the library writes its own Adobe marker
    if (!JPEGWriteMarker(cinfo, code, markers.GetMarkerData(i), static_cast<unsigned int>(markers.GetMarkerLength(i))))
      return false;
  }
  return true;
}

// Unusable input or an unusable scan raises the abort flag, while library failures in the
// row-by-row route throw EIEJpegException.
void WriteJPEGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                     TJPEGScanAhead* ahead) {
  TIOParamsVals& p = params;
  bool localAbort = false;
  // Gives the code below a flag to test even when the caller supplied none.
  bool* abortFlag = progress.AbortFlag ? progress.AbortFlag : &localAbort;
  // The rows went to the scan encoded ahead, not into the bitmap.
  const bool streamed = ahead && bitmap.IsEmpty() && ahead->Streamed();
  if (!streamed && (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)) {
    *abortFlag = true;
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = &bitmap;
  if (!streamed && bitmap.GetPixelFormat() != ie24RGB) {
    // Converting a copy leaves the caller's bitmap in its own pixel format.
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(&bitmap);
    if (!copy->SetPixelFormat(ie24RGB)) {
      *abortFlag = true;
      return;
    }
    image = copy.get();
  }
  const int width = streamed ? ahead->Width() : image->GetWidth();
  const int height = streamed ? ahead->Height() : image->GetHeight();
  if (streamed && (width <= 0 || height <= 0)) {  // not encoded whole
    if (const int reason = ahead->SystemError())
      throw Exception(std::string("the image could not be written: ") + std::strerror(reason));
    *abortFlag = true;
    return;
  }

  TJPEGErrorMgr err;
  JPEGErrorSetup(err, abortFlag);
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = &err.pub;
  auto dest = std::make_unique<TJPEGDestMgr>();
  if (!JPEGCreateCompress(&cinfo)) throw EIEJpegException(IEJpegMessageText(err.pub.msg_code, err.pub.msg_parm.i, 8));
  // Declared after err and dest, so it runs before they are destroyed, on every return or throw
  // below.
  struct Destroyer {
    j_compress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_compress(cinfo); }
  } destroyer{&cinfo};
  JPEGStreamDestSetup(&cinfo, *dest, stream, abortFlag);
  bool cmykIn = false;
  bool failed = !JPEGStartFromParams(&cinfo, p, width, height, cmykIn);

  // The scan encoded ahead with the same coding: the library writes the
  // headers (its first row's call, whose pixels go no further), the scan is
  // copied.
  if (streamed) {
    if (failed || *abortFlag || cmykIn || !ahead->Fits(&cinfo)) {
      *abortFlag = true;
      return;
    }
    std::vector<uint8_t> headerRow(static_cast<size_t>(width) * 3);
    failed = !JPEGWriteScanline(&cinfo, headerRow.data());
    if (!failed) {
      // Flushes the headers so the copied scan lands behind them, and frees the buffer for
      // CopyScan to reuse. The library has seen only one row, so jpeg_finish_compress would fail
      // here and is not called.
      cinfo.dest->term_destination(&cinfo);
      if (!*abortFlag && !ahead->CopyScan(stream, dest->buffer, sizeof dest->buffer)) *abortFlag = true;
      progress.PercentPerUnit = 100.0 / height;
      progress.Counter = 0;
      int lastPercent = -1;
      for (int y = 0; y < height; ++y) JPEGReportRow(progress, lastPercent);
      return;
    }
  }

  if (!streamed && !failed && !*abortFlag) {
    std::vector<uint8_t> work(cmykIn ? static_cast<size_t>(width) * 4 : 0);
    progress.PercentPerUnit = 100.0 / height;
    progress.Counter = 0;
    int lastPercent = -1;
    // At 400 rows each one counts for 0.25 percent. An abort ends the loop without an exception
    // and skips the finish, leaving the stream with a partial file.
    for (int y = 0; y < height && !failed && !*abortFlag; ++y) {
      uint8_t* row = image->GetScanline(y);
      if (cmykIn) {
        IEConvertColorRowHook(row, 1, work.data(), 2, width, &p);
        row = work.data();
      }
      failed = !JPEGWriteScanline(&cinfo, row);
      JPEGReportRow(progress, lastPercent);
    }
  }
  if (!failed && !*abortFlag) failed = !JPEGFinishCompress(&cinfo);
  // Also reached when the header row of the streamed route failed.
  if (failed) throw EIEJpegException(IEJpegMessageText(err.pub.msg_code, err.pub.msg_parm.i, 8));
}
