/*
 * Decodes TIFF strips one at a time with a single libjpeg decompressor that is kept between them.
 * DecodeInit creates it and feeds it the shared tables; each Decode then resets it, points it at
 * the strip's bytes, checks the header against the reader's properties and writes rows straight
 * into the caller's buffer. Because the same object is reused, the tables stay loaded from strip
 * to strip. Library failures come back as false and are thrown from here, after any note about
 * missing data has been logged.
 */
#include "readers/jpegtiffdecoder.h"

#include <algorithm>

#include "ieimage/codecs/jpeg/jpegglue.h"
#include "ieimage/io/ielog.h"

namespace {

constexpr const char* kBogusTables = "Bogus JPEG tables field.";
constexpr const char* kStripSize = "Improper JPEG strip/tile size.";
constexpr const char* kComponentCount = "Improper JPEG component count.";
constexpr const char* kPrecision = "Improper JPEG data precision.";
constexpr const char* kSampling = "Improper JPEG sampling factors.";
constexpr const char* kFractional = "Fractional JPEG scanline unsupported.";
constexpr const char* kTiled = "Tiled JPEG data are not supported.";
constexpr const char* kUnexpectedEnd = "JPEG decompression error. Unexpected end of input.";

// A source manager over bytes in memory. At their end it hands over an
// end-of-image marker and notes that the data ran out (the callbacks run
// inside the library: they only set plain fields).
struct TMemorySource {
  // Must stay the first member: FillInput casts the library's source pointer back to
  // TMemorySource.
  jpeg_source_mgr pub;
  bool ranOut = false;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// Returning TRUE with a marker in the buffer lets the library end the image instead of suspending.
// The buffer is set afresh on each call, so it may be called repeatedly.
boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<TMemorySource*>(cinfo->src);
  src->ranOut = true;
  src->pub.next_input_byte = kEndOfImage;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  // With 10 bytes left, a skip of 50 ends at the marker, while a skip of exactly 10 empties the
  // buffer and the next read calls FillInput.
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    FillInput(cinfo);
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

[[noreturn]] void RaiseCompression(const char* message) { throw EGraphicCompression(message); }

}  // namespace

// The library struct holds pointers to the other members, so the state is kept on the heap and
// never moved.
struct TTIFFJPEGDecoder::TState {
  jpeg_decompress_struct cinfo{};
  TJPEGErrorMgr err;
  TMemorySource src{};
  jpeg_progress_mgr scanLimit{};
  bool created = false;

  ~TState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  [[noreturn]] void RaiseLibrary() const {
    throw EInvalidGraphic("JPEG error #" + std::to_string(err.pub.msg_code));
  }
  void SetInput(const uint8_t* data, size_t size) {
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInput;
    src.pub.skip_input_data = SkipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    src.pub.next_input_byte = data;
    src.pub.bytes_in_buffer = size;
    src.ranOut = false;
    cinfo.src = &src.pub;
  }
  // The header of the data at hand; a warning in the log when they ran out.
  int ReadHeader(bool requireImage) {
    int result = 0;
    const bool ok = JPEGReadHeader(&cinfo, requireImage, &result);
    // Logged before the throw, so the note survives when the missing data caused the failure.
    LogEnd();
    if (!ok) RaiseLibrary();
    return result;
  }
  void LogEnd() {
    if (src.ranOut) IELogWrite(kUnexpectedEnd);
    // Cleared so that the next call logs only if the data run out again.
    src.ranOut = false;
  }
};

TTIFFJPEGDecoder::TTIFFJPEGDecoder(TImageProperties& properties) : FProperties(properties) {}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() = default;

void TTIFFJPEGDecoder::Release() { FState.reset(); }

void TTIFFJPEGDecoder::DecodeInit() {
  FState = std::make_unique<TState>();
  TState& s = *FState;
  JPEGErrorSetup(s.err, nullptr);
  s.cinfo.err = &s.err.pub;
  if (!JPEGCreateDecompress(&s.cinfo)) s.RaiseLibrary();
  s.created = true;
  s.scanLimit.progress_monitor = JPEGScanLimitMonitor;
  s.cinfo.progress = &s.scanLimit;
  const TByteArray& sub = FProperties.ChromaSubsampling;
  // Fewer than two entries count as no subsampling, 1 x 1.
  FHSampling = sub.size() >= 2 ? sub[0] : 1;
  FVSampling = sub.size() >= 2 ? sub[1] : 1;
  const TByteArray& tables = FProperties.JpegTableData;
  if (!tables.empty()) {
    s.SetInput(tables.data(), tables.size());
    // Passing false lets the library accept a stream without an image; a stream that does hold one
    // is refused as a tables field.
    if (s.ReadHeader(false) != JPEG_HEADER_TABLES_ONLY) RaiseCompression(kBogusTables);
  }
}

void TTIFFJPEGDecoder::Decode(const uint8_t*& source, uint8_t*& dest, int64_t packedSize, int64_t unpackedSize) {
  // Allows a decode without DecodeInit, or again after DecodeEnd has released the state.
  if (!FState) DecodeInit();
  TState& s = *FState;
  jpeg_decompress_struct& c = s.cinfo;
  // Returns the decompressor to idle but keeps its quantisation and Huffman tables. It is needed
  // because the previous strip may have thrown partway.
  jpeg_abort_decompress(&c);
  s.SetInput(source, static_cast<size_t>(std::max<int64_t>(packedSize, 0)));
  s.ReadHeader(true);

  // The segment this strip must hold.
  if (FProperties.Flags & ifTiled) RaiseCompression(kTiled);
  const uint32_t width = FProperties.ImageWidth;
  // The last strip may be short: 100 rows with the cursor at 96 and 16 rows per strip leave 4. A
  // cursor past the end gives 0 instead of wrapping round.
  uint32_t height = FProperties.ImageHeight > FProperties.RowCursor ? FProperties.ImageHeight - FProperties.RowCursor : 0;
  if (!FProperties.StripRows.empty()) height = std::min(height, FProperties.StripRows[0]);
  if (c.image_width != width || c.image_height != height) RaiseCompression(kStripSize);
  const bool planar = FProperties.PlanarLayout == 2;
  if (c.num_components != (planar ? 1 : FProperties.SampleCount)) RaiseCompression(kComponentCount);
  if (c.data_precision != FProperties.SampleBits) RaiseCompression(kPrecision);
  for (int i = 0; i < c.num_components; ++i) {
    const bool first = i == 0 && !planar;
    // Only the first component of interleaved data carries the subsampling factors; the others,
    // and planar data, must be 1 x 1.
    const int h = first ? FHSampling : 1, v = first ? FVSampling : 1;
    if (c.comp_info[i].h_samp_factor != h || c.comp_info[i].v_samp_factor != v) RaiseCompression(kSampling);
  }

  // Colour spaces asked for explicitly: three components as blue, green, red.
  switch (c.num_components) {
    case 1: c.jpeg_color_space = c.out_color_space = JCS_GRAYSCALE; break;
    case 3:
      c.jpeg_color_space = FProperties.Scheme == csYCbCr ? JCS_YCbCr : JCS_RGB;
      c.out_color_space = JCS_EXT_BGR;
      break;
    case 4: c.jpeg_color_space = c.out_color_space = JCS_CMYK; break;
    default: c.jpeg_color_space = c.out_color_space = JCS_UNKNOWN;
  }
  c.raw_data_out = FALSE;
  const bool started = JPEGStartDecompress(&c);
  s.LogEnd();
  if (!started) s.RaiseLibrary();

  const int64_t lineBytes = FProperties.LineBytes;
  if (lineBytes <= 0) RaiseCompression(kTiled);
  if (unpackedSize % lineBytes != 0) RaiseCompression(kFractional);
  // A scan line must fit the strip buffer's row.
  if (int64_t{c.output_width} * c.output_components > lineBytes) RaiseCompression(kStripSize);
  // The smaller of what the buffer and the strip hold: 3000 bytes at 300 per line take 10 rows,
  // even if the strip has 16.
  const int64_t rows = std::min<int64_t>(unpackedSize / lineBytes, c.output_height);
  uint8_t* row = dest;
  for (int64_t y = 0; y < rows; ++y, row += lineBytes) {
    const bool read = JPEGReadScanline(&c, row);
    s.LogEnd();
    if (!read) s.RaiseLibrary();
  }
  // libjpeg treats finishing before the last row as an error, so a partly read strip is aborted
  // instead.
  if (c.output_scanline < c.output_height) {
    jpeg_abort_decompress(&c);
    return;
  }
  const bool finished = JPEGFinishDecompress(&c);
  s.LogEnd();
  if (!finished) s.RaiseLibrary();
}

void TTIFFJPEGDecoder::DecodeEnd() { Release(); }
