/*
 * Decodes JPEG streams held in memory into rows handed to callbacks, and compresses a bitmap into
 * a byte vector. In both directions a public function fills a job struct, zeroes the libjpeg
 * object and calls a Run function that does all the library work. A library error jumps back into
 * that Run function, which returns false, and the public function then destroys the libjpeg object
 * on success and failure alike. Results that must outlive such a jump, such as the row count, are
 * therefore kept in the job, which belongs to the caller's frame.
 */
#include "ieimage/codecs/tiff/tiffjpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/iecolorrow.h"

// libjpeg reports errors by a jump back to the frame that set it up. Between
// that frame and the library there are only C frames and the callers'
// callbacks, which have returned before the library runs again; the frames
// below hold no objects with destructors, and buffers come from the
// library's own pools, freed by jpeg_destroy.

namespace {

struct TJPEGError {
  // Must stay the first member: ErrorExit gets a pointer to this manager and casts it to the whole
  // struct to reach Jump.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJPEGError*>(cinfo->err)->Jump, 1); }
// Replaces the default handler, which prints to stderr.
void OutputMessage(j_common_ptr) {}

// Has to run before the create call, since creating the object can already raise an error.
void InstallErrors(jpeg_common_struct& cinfo, TJPEGError& error) {
  cinfo.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = ErrorExit;
  error.Manager.output_message = OutputMessage;
}

struct TDecodeJob {
  const uint8_t* Data;
  int64_t Size;
  const std::vector<uint8_t>* Tables;
  int Photometric;
  // Negative means all rows; a limit above the image height is cut to it.
  int64_t RowLimit;
  TIOParamsVals* Params;
  const std::function<bool(int, int, int)>* OnSize;
  const std::function<bool(int, const uint8_t*)>* OnRow;
  int64_t Rows;  // handed over so far
};

// Returns false after a library error.
bool RunDecode(jpeg_decompress_struct& cinfo, TJPEGError& error, TDecodeJob& job) {
  InstallErrors(*reinterpret_cast<jpeg_common_struct*>(&cinfo), error);
  if (setjmp(error.Jump)) return false;
  jpeg_create_decompress(&cinfo);
  if (!job.Tables->empty()) {
    jpeg_mem_src(&cinfo, job.Tables->data(), static_cast<unsigned long>(job.Tables->size()));
    // A tables-only stream leaves the object ready for the next source. One that holds an image
    // must be aborted first; the tables it defined stay loaded either way.
    if (jpeg_read_header(&cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) jpeg_abort_decompress(&cinfo);
  }
  jpeg_mem_src(&cinfo, job.Data, static_cast<unsigned long>(job.Size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const int components = cinfo.num_components;
  if (components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (components == 3) {
    // Photometric RGB: the samples are stored unconverted, unless the stream
    // itself says otherwise (a JFIF stream is YCbCr, an Adobe one says which).
    if (job.Photometric == 2 && !cinfo.saw_JFIF_marker && !cinfo.saw_Adobe_marker) cinfo.jpeg_color_space = JCS_RGB;
    // For stored RGB this only reorders the samples; for YCbCr libjpeg converts them as well.
    cinfo.out_color_space = JCS_EXT_BGR;
  } else if (components > 3 && job.Photometric == 2) {
    // R, G, B and extra samples (an alpha among them), stored as they are.
    cinfo.jpeg_color_space = cinfo.out_color_space = JCS_UNKNOWN;
  } else if (components == 4) {
    // libjpeg turns YCCK into CMYK itself, so the row loop sees ink values in both cases.
    cinfo.out_color_space = JCS_CMYK;
  } else {
    // Two components, or more than four without photometric 2, count as a failure.
    return false;
  }
  const bool raw = cinfo.out_color_space == JCS_UNKNOWN;
  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
  // A refusal by the callback is no error: the result is true with zero rows.
  if (!(*job.OnSize)(width, height, raw ? components : 3)) {
    jpeg_abort_decompress(&cinfo);
    return true;
  }
  const JDIMENSION stride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  // Both row buffers live in the image pool, so they are gone after the finish or abort below.
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, stride, 1);
  JSAMPARRAY bgr = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * 3, 1);
  const int64_t limit = job.RowLimit < 0 ? height : std::min<int64_t>(job.RowLimit, height);
  while (job.Rows < limit) {
    if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
    const uint8_t* row = line[0];
    if (components == 1) {
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x) bgr[0][3 * x] = bgr[0][3 * x + 1] = bgr[0][3 * x + 2] = row[x];
      row = bgr[0];
    } else if (components == 4 && !raw) {
      // Ink values into the container's CMYK (255 = no ink), then colour.
      for (JDIMENSION i = 0; i < stride; ++i) line[0][i] = static_cast<uint8_t>(255 - line[0][i]);
      IEConvertColorRowHook(line[0], 2, bgr[0], 1, cinfo.output_width, job.Params);
      row = bgr[0];
    }
    // A row the callback refuses is not counted.
    if (!(*job.OnRow)(static_cast<int>(job.Rows), row)) break;
    ++job.Rows;
  }
  // Finishing is an error while scanlines are unread, so a decode stopped early, by the limit or a
  // callback, aborts instead.
  if (job.Rows == height) jpeg_finish_decompress(&cinfo);
  else jpeg_abort_decompress(&cinfo);
  return true;
}

struct TEncodeJob {
  TIEBitmap* Bitmap;
  int Quality;
  int Mode;
  TIOParamsVals* Params;
  // Allocated by the library's memory destination and released with free in TIFFEncodeJPEG.
  unsigned char* Out;
  unsigned long OutSize;
};

bool RunEncode(jpeg_compress_struct& cinfo, TJPEGError& error, TEncodeJob& job) {
  InstallErrors(*reinterpret_cast<jpeg_common_struct*>(&cinfo), error);
  if (setjmp(error.Jump)) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job.Out, &job.OutSize);
  TIEBitmap& bitmap = *job.Bitmap;
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.GetHeight());
  switch (job.Mode) {
    case 1: cinfo.input_components = 1, cinfo.in_color_space = JCS_GRAYSCALE; break;
    case 5: cinfo.input_components = 4, cinfo.in_color_space = JCS_CMYK; break;
    default: cinfo.input_components = 3, cinfo.in_color_space = JCS_EXT_BGR; break;
  }
  // Derives its settings from in_color_space, so it follows the switch and precedes the overrides
  // below.
  jpeg_set_defaults(&cinfo);
  // Without this the default for three-component input would be YCbCr.
  if (job.Mode == 2) jpeg_set_colorspace(&cinfo, JCS_RGB);
  if (job.Mode == 5) cinfo.write_Adobe_marker = FALSE;  // plain ink values, as TIFF readers expect
  jpeg_set_quality(&cinfo, job.Quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Four bytes per pixel fit the widest case, CMYK; the other modes use part of the row.
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.image_width * 4, 1);
  const int64_t width = bitmap.GetWidth();
  while (cinfo.next_scanline < cinfo.image_height) {
    uint8_t* source = bitmap.GetScanline(static_cast<int>(cinfo.next_scanline));
    if (job.Mode == 1) {
      IEConvertColorRowHook(source, 1, line[0], 5, width, job.Params);
    } else if (job.Mode == 5) {
      IEConvertColorRowHook(source, 1, line[0], 2, width, job.Params);
      // Mirrors the decoder: a container value of 255 (no ink) is stored as 0.
      for (int64_t i = 0; i < 4 * width; ++i) line[0][i] = static_cast<uint8_t>(255 - line[0][i]);
    } else {
      std::memcpy(line[0], source, static_cast<size_t>(3 * width));
    }
    jpeg_write_scanlines(&cinfo, line, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

int64_t TIFFDecodeJPEG(const uint8_t* data, int64_t size, const std::vector<uint8_t>& tables, int photometric,
                       int64_t rowLimit, TIOParamsVals* params, const std::function<bool(int, int, int)>& onSize,
                       const std::function<bool(int, const uint8_t*)>& onRow, bool& failed) {
  failed = false;
  if (!data || size <= 0) {
    failed = true;
    return 0;
  }
  TDecodeJob job{data, size, &tables, photometric, rowLimit, params, &onSize, &onRow, 0};
  jpeg_decompress_struct cinfo;
  // Zeroing lets the destroy call below work even when creation itself failed, as it skips an
  // object with no memory manager.
  std::memset(&cinfo, 0, sizeof cinfo);
  TJPEGError error;
  failed = !RunDecode(cinfo, error, job);
  jpeg_destroy_decompress(&cinfo);
  // After a failure this still tells how many rows were delivered before the damage.
  return job.Rows;
}

bool TIFFEncodeJPEG(TIEBitmap& bitmap, int quality, int mode, TIOParamsVals* params, std::vector<uint8_t>& out) {
  out.clear();
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return false;
  // Quality is clamped to 1 to 100: 0 becomes 1 and 150 becomes 100.
  TEncodeJob job{&bitmap, quality < 1 ? 1 : quality > 100 ? 100 : quality, mode, params, nullptr, 0};
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  TJPEGError error;
  const bool ok = RunEncode(cinfo, error, job);
  jpeg_destroy_compress(&cinfo);
  if (ok && job.Out) out.assign(job.Out, job.Out + job.OutSize);
  std::free(job.Out);
  return ok;
}
