/*
 * Connects libjpeg to the program's streams, abort flags and progress record. The setup functions
 * install callbacks for errors, input and output; the wrappers then make one step of library calls
 * each and turn a fatal library error into a false result. The error manager has to be in place
 * before the create call, and the source or destination is attached after it, since creating
 * clears the rest of the struct. The last functions limit what a file may cost in rows, scans and
 * memory, and report progress.
 */
#include "ieimage/codecs/jpeg/jpegglue.h"

#include <algorithm>
#include <cmath>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iesetup.h"
#include "platform/exception.h"
#include "platform/sysinfo.h"

#include <jerror.h>

// The functions below that call the library keep only plain values in their
// frames: the error manager jumps back to their setjmp.

namespace {

// The library requires that this does not return. The jump lands in the wrapper that armed
// err->jump last, so library calls that can fail belong inside such a wrapper. The cast relies on
// pub being the first member.
void JPEGErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJPEGErrorMgr*>(cinfo->err);
  if (err->abortFlag) *err->abortFlag = true;
  std::longjmp(err->jump, 1);
}

void JPEGEmitMessage(j_common_ptr cinfo, int level) {
  // Level -1 marks a corrupt-data warning, after which decoding goes on; trace messages have
  // levels from 0 and are dropped.
  if (level == -1) ++reinterpret_cast<TJPEGErrorMgr*>(cinfo->err)->warnings;
}

void JPEGOutputMessage(j_common_ptr) {}
void JPEGFormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

// Replaces the library's own reset, which it calls when an image starts, so that the warning count
// is per image. The abort flag is left as it is.
void JPEGResetErrorMgr(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJPEGErrorMgr*>(cinfo->err);
  err->warnings = 0;
  err->pub.msg_code = 0;
}

// ---- source manager
void InitSource(j_decompress_ptr cinfo) { reinterpret_cast<TJPEGSourceMgr*>(cinfo->src)->startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TJPEGSourceMgr*>(cinfo->src);
  int64_t n = 0;
  bool failed = false;
  try {
    // A C++ exception must not pass through the library's C frames, so it is caught here and noted
    // in failed.
    n = src->stream->Read(src->buffer, sizeof src->buffer);
  } catch (const Exception&) {
    failed = true;
  }
  if (n <= 0) {
    // Only an empty stream or a failed read aborts. Data that merely stop early give a warning,
    // and the rows decoded so far remain usable.
    if ((src->startOfFile || failed) && src->abortFlag) *src->abortFlag = true;
    // The data ended before the image did: warn, as the library's own file
    // source does, and hand over a fake end of image.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  src->startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  // With 100 bytes buffered, a skip of 300 drops those, refills and steps 200 into the new block.
  // Past the end of the stream each refill still supplies the 2 bytes of the fake marker, so the
  // loop ends.
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// ---- destination manager
void WriteOut(TJPEGDestMgr* dest, size_t count) {
  int64_t written = 0;
  try {
    written = dest->stream->Write(dest->buffer, static_cast<int64_t>(count));
  } catch (const Exception&) {
    written = -1;
  }
  // The library is not told of the failure and goes on compressing; callers have to test the flag
  // themselves.
  if (written != static_cast<int64_t>(count) && dest->abortFlag) *dest->abortFlag = true;
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJPEGDestMgr*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJPEGDestMgr*>(cinfo->dest);
  // The library calls this with the buffer full and its free_in_buffer not reliable, so the whole
  // buffer is written whatever that field says.
  WriteOut(dest, sizeof dest->buffer);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TJPEGDestMgr*>(cinfo->dest);
  const size_t used = sizeof dest->buffer - dest->pub.free_in_buffer;
  if (used > 0) WriteOut(dest, used);
}

}  // namespace

void JPEGErrorSetup(TJPEGErrorMgr& err, bool* abortFlag) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = JPEGErrorExit;
  err.pub.emit_message = JPEGEmitMessage;
  err.pub.output_message = JPEGOutputMessage;
  err.pub.format_message = JPEGFormatMessage;
  err.pub.reset_error_mgr = JPEGResetErrorMgr;
  err.warnings = 0;
  err.abortFlag = abortFlag;
}

void JPEGStreamSourceSetup(j_decompress_ptr cinfo, TJPEGSourceMgr& src, TStream& stream, bool* abortFlag) {
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = nullptr;
  // Zero bytes make the library call FillInputBuffer for its first byte. Since that reads whole
  // blocks, the stream usually ends up beyond the image's last byte.
  src.pub.bytes_in_buffer = 0;
  src.stream = &stream;
  src.abortFlag = abortFlag;
  cinfo->src = &src.pub;
}

void JPEGStreamDestSetup(j_compress_ptr cinfo, TJPEGDestMgr& dest, TStream& stream, bool* abortFlag) {
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  dest.stream = &stream;
  dest.abortFlag = abortFlag;
  cinfo->dest = &dest.pub;
}

// A macro because setjmp is valid only while the function that called it is still running: a
// helper function would leave a dead frame to jump to. Each wrapper arms it anew for the same
// reason.
#define JPEG_GUARD(cinfo) \
  if (setjmp(reinterpret_cast<TJPEGErrorMgr*>((cinfo)->err)->jump)) return false

bool JPEGCreateDecompress(j_decompress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_create_decompress(cinfo);
  return true;
}

bool JPEGCreateCompress(j_compress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_create_compress(cinfo);
  return true;
}

bool JPEGSaveMarkers(j_decompress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  // A marker's length field has 16 bits, so the limit 0xFFFF keeps every marker whole. This has to
  // run before JPEGReadHeader, which passes the markers.
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  for (int code = JPEG_APP0; code <= JPEG_APP0 + 15; ++code) jpeg_save_markers(cinfo, code, 0xFFFF);
  return true;
}

bool JPEGReadHeader(j_decompress_ptr cinfo, bool requireImage, int* result) {
  JPEG_GUARD(cinfo);
  *result = jpeg_read_header(cinfo, requireImage ? TRUE : FALSE);
  return true;
}

bool JPEGStartDecompress(j_decompress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_start_decompress(cinfo);
  return true;
}

bool JPEGReadScanline(j_decompress_ptr cinfo, JSAMPROW row) {
  JPEG_GUARD(cinfo);
  return jpeg_read_scanlines(cinfo, &row, 1) == 1;
}

bool JPEGFinishDecompress(j_decompress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  // Finishing before the last row was read is an error to the library, so a decode cut short
  // returns false here.
  jpeg_finish_decompress(cinfo);
  return true;
}

bool JPEGCompressSetup(j_compress_ptr cinfo, J_COLOR_SPACE fileSpace, int quality, bool progressive) {
  JPEG_GUARD(cinfo);
  // The defaults depend on the input colour space set beforehand and overwrite the other settings,
  // so they come first. The progressive script is built from the file's colour space and component
  // count and so comes last.
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, fileSpace);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  return true;
}

bool JPEGStartCompress(j_compress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool JPEGWriteMarker(j_compress_ptr cinfo, int code, const JOCTET* data, unsigned int length) {
  JPEG_GUARD(cinfo);
  jpeg_write_marker(cinfo, code, data, length);
  return true;
}

bool JPEGWriteScanline(j_compress_ptr cinfo, JSAMPROW row) {
  JPEG_GUARD(cinfo);
  return jpeg_write_scanlines(cinfo, &row, 1) == 1;
}

bool JPEGFinishCompress(j_compress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_finish_compress(cinfo);
  return true;
}

void JPEGReportRow(TIEProgressRecord& progress, int& lastPercent) {
  ++progress.Counter;
  if (!progress.Callback) return;
  // At 0.1 percent per unit, counts 6 to 14 all round to 1, and the callback runs once for them.
  const int percent = static_cast<int>(std::nearbyint(progress.Counter * progress.PercentPerUnit));
  if (percent != lastPercent) {
    lastPercent = percent;
    progress.Callback(progress.Sender, percent);
  }
}

bool JPEGDataTooShort(j_decompress_ptr cinfo, int64_t streamBytes) {
  // The 64-bit values keep width x height x 3 from overflowing. The test asks for half a bit per 8
  // x 8 block: 8000 x 8000 pixels are 1,000,000 blocks, so fewer than 62,500 bytes are too short.
  // Arithmetic coding can go below that and is exempt.
  const int64_t width = cinfo->image_width, height = cinfo->image_height;
  return !cinfo->arith_code && width * height * 3 > IECodecFreeBytes &&
         (width + 7) / 8 * ((height + 7) / 8) / 16 > streamBytes;
}

void JPEGScanLimitMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kJPEGMaxScans) return;
  // error_exit jumps to the wrapper whose library call led here, which then returns false.
  cinfo->err->msg_code = JERR_BAD_PROGRESSION;
  cinfo->err->error_exit(cinfo);
}

std::string JPEGMemoryRefusal(j_decompress_ptr cinfo, int64_t pixelBytes) {
  if (!jpeg_has_multiple_scans(cinfo)) return {};
  // A file of several scans makes the library hold every coefficient at once, 128 bytes per block.
  // At 8000 x 8000 with 4:2:0 sampling that is 128,000,000 bytes for the first component and
  // 32,000,000 for each of the other two, on top of pixelBytes. The block counts are known only
  // once the header is read.
  int64_t needed = pixelBytes;
  for (int ci = 0; ci < cinfo->num_components; ++ci)
    needed += int64_t{cinfo->comp_info[ci].width_in_blocks} * cinfo->comp_info[ci].height_in_blocks *
              static_cast<int64_t>(sizeof(JBLOCK));
  // A limit of 0 or more replaces the system's figure; a negative one means to ask the system.
  const int64_t available = IEMaxDecoderMemory >= 0 ? IEMaxDecoderMemory : SysAvailableMemory();
  if (needed <= available) return {};
  return "not enough memory to decode the " + std::to_string(cinfo->image_width) + " x " +
         std::to_string(cinfo->image_height) + " progressive JPEG: it needs " + std::to_string(needed >> 20) +
         " MB, " + std::to_string(std::max<int64_t>(available, 0) >> 20) + " MB are available";
}
