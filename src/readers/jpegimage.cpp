/*
 * Holds a picture as compressed JPEG bytes, as a decoded bitmap or as both, and makes the missing
 * side when it is asked for. Loading stores the bytes and parses just the header; the first
 * request for pixels runs the decode and keeps its bitmap, while saving encodes if there are no
 * bytes yet. The bytes sit in a block that copies share, so loading and encoding start a new block
 * instead of writing into one that another image may hold. The guarded library calls return false
 * on an error, and the caller turns that into EJPEG once control is back in C++ code.
 */
#include "readers/jpegimage.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstring>

#include "ieimage/codecs/jpeg/jpegglue.h"
#include "readers/bitmap24.h"
#include "readers/graphickit.h"

TJPEGSettings JPEGDefaults;

namespace {

// JPEGStartup reads this for the default depth and GetPalette reads it at each call, so a later
// change reaches GetPalette at once but JPEGDefaults only when JPEGStartup runs again.
int gScreenBits = 24;

// Leaves 20 of the 256 table entries free of the quantiser's colours; TakeColorMap keeps those
// black.
constexpr int kQuantizedColors = 236;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);

// For use after a guarded call has returned false: the exception then starts in C++ code and does
// not have to cross the library's C frames.
[[noreturn]] void RaiseJPEG(const TJPEGErrorMgr& err) {
  throw EJPEG("JPEG error #" + std::to_string(err.pub.msg_code));
}

// libjpeg's output size at 1/2^shift: the size divided and rounded up.
int ScaledSize(int size, int shift) { return (size + (1 << shift) - 1) >> shift; }
// Pulls a shift outside 0 to 3 to the nearer end: 5 gives 3 (1/8), -2 gives 0 (full size).
int ClampedShift(int shift) { return shift < 0 ? 0 : shift > 3 ? 3 : shift; }

// Library calls of the pass-by-pass decode, each in a frame of its own that
// holds no C++ object (the error manager jumps back into it).
#define JPEG_GUARD(cinfo) \
  if (setjmp(reinterpret_cast<TJPEGErrorMgr*>((cinfo)->err)->jump)) return false

// On false, *read keeps the value the caller gave it. On true it may be lower than count, so
// callers go on from output_scanline and do not assume a full group.
bool JPEGReadRows(j_decompress_ptr cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* read) {
  // The jump target is set again in each wrapper, because jumping into a frame that has already
  // returned is undefined.
  JPEG_GUARD(cinfo);
  *read = jpeg_read_scanlines(cinfo, rows, count);
  return true;
}

// Opens one output pass in buffered-image mode; the pass must be closed with JPEGFinishOutput
// before another is opened.
bool JPEGStartOutput(j_decompress_ptr cinfo, int scan) {
  JPEG_GUARD(cinfo);
  jpeg_start_output(cinfo, scan);
  return true;
}

bool JPEGFinishOutput(j_decompress_ptr cinfo) {
  JPEG_GUARD(cinfo);
  jpeg_finish_output(cinfo);
  return true;
}

#undef JPEG_GUARD

// Compression state that is destroyed on every way out.
struct TCompress {
  jpeg_compress_struct cinfo{};
  TJPEGErrorMgr err;
  TJPEGDestMgr dest;
  // Set once creation has succeeded, so that the destructor never hands the library a struct it
  // did not set up.
  bool created = false;
  ~TCompress() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// The library's progress, read between calls (no callback of ours runs
// inside the library).
struct TProgressMgr {
  jpeg_progress_mgr pub{};
  static void Monitor(j_common_ptr cinfo) { JPEGScanLimitMonitor(cinfo); }
  // Finished passes plus the done part of the current one, over all passes. With 1 of 2 passes
  // complete and the counter at 50 of 200, (0.25 + 1) * 100 / 2 gives 62. A zero pass limit counts
  // as no progress and a zero total as one pass, so neither is divided by.
  int Percent() const {
    const int total = std::max(pub.total_passes, 1);
    const double pass = pub.pass_limit > 0 ? double(pub.pass_counter) / double(pub.pass_limit) : 0.0;
    return std::clamp(static_cast<int>((pass + pub.completed_passes) * 100.0 / total), 0, 100);
  }
};

// The library struct points at err and progress inside this same object, so it must not be copied
// or moved once Open has run.
struct TDecompress {
  jpeg_decompress_struct cinfo{};
  TJPEGErrorMgr err;
  TJPEGSourceMgr src;
  TProgressMgr progress;
  bool created = false;
  // A decompressor over the stream with the stream's header read.
  void Open(TStream& in) {
    // The error manager goes in before creation, because creating the decompressor can already
    // fail and report through it.
    JPEGErrorSetup(err, nullptr);
    cinfo.err = &err.pub;
    if (!JPEGCreateDecompress(&cinfo)) RaiseJPEG(err);
    created = true;
    JPEGStreamSourceSetup(&cinfo, src, in, nullptr);
    // libjpeg's create call clears the struct apart from the error manager and client data, so
    // progress can be attached only after it.
    progress.pub.progress_monitor = TProgressMgr::Monitor;
    cinfo.progress = &progress.pub;
    int result = 0;
    if (!JPEGReadHeader(&cinfo, true, &result)) RaiseJPEG(err);
  }
  ~TDecompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The colour map libjpeg quantised to, as the bitmap's colour table (gray
// entries for one-component output, black beyond the map).
void TakeColorMap(const jpeg_decompress_struct& c, TBitmap& bitmap) {
  std::vector<TRGBQuad>& table = bitmap.ColorTable();
  // The table gets its full 256 entries whatever the map's size, so any 8-bit index in a row finds
  // an entry.
  table.assign(256, TRGBQuad{});
  if (!c.colormap) return;
  const int count = std::min(c.actual_number_of_colors, 256);
  for (int i = 0; i < count; ++i) {
    TRGBQuad& q = table[i];
    // A one-component map has just its first row; the other two must not be read.
    if (c.out_color_components == 1) {
      q.rgbRed = q.rgbGreen = q.rgbBlue = c.colormap[0][i];
    } else {
      q.rgbRed = c.colormap[0][i];
      q.rgbGreen = c.colormap[1][i];
      q.rgbBlue = c.colormap[2][i];
    }
  }
}

// Reads every row of one output pass, reporting progress at most every 500 ms.
void ReadAllRows(TDecompress& d, TBitmap& bitmap, const std::function<void(int)>& progress,
                 std::chrono::steady_clock::time_point& lastReport) {
  jpeg_decompress_struct& c = d.cinfo;
  // The number of rows the library prefers to deliver in one call, with at least one so that the
  // loop can advance.
  const int group = std::max(c.rec_outbuf_height, 1);
  std::vector<JSAMPROW> rows(static_cast<size_t>(group));
  while (c.output_scanline < c.output_height) {
    const int first = static_cast<int>(c.output_scanline);
    // The last group may be shorter: 10 rows in groups of 4 are asked for as 4, 4 and 2, so no
    // pointer is taken beyond the bitmap. The pointers are rebuilt from output_scanline each
    // round, so a short read simply resumes at the next row.
    const int count = std::min<int>(group, bitmap.Height() - first);
    for (int i = 0; i < count; ++i) rows[i] = bitmap.Scanline(first + i);
    JDIMENSION read = 0;
    if (!JPEGReadRows(&c, rows.data(), static_cast<JDIMENSION>(count), &read)) RaiseJPEG(d.err);
    if (read == 0) break;  // the data ended: the rest stays as it is
    const auto now = std::chrono::steady_clock::now();
    // The time of the last report belongs to the caller, so the interval carries on across the
    // passes of one decode.
    if (now - lastReport >= kProgressInterval) {
      lastReport = now;
      progress(d.progress.Percent());
    }
  }
}

}  // namespace

void JPEGSetScreenBits(int bitsPerPixel) { gScreenBits = bitsPerPixel; }
int JPEGScreenBits() { return gScreenBits; }
// Images copy the defaults when constructed, so this changes the depth of later images only. A
// 16-bit screen gives 24.
void JPEGStartup() { JPEGDefaults.OutputBits = gScreenBits <= 8 ? 8 : 24; }

std::vector<TRGBQuad> JPEGHalftonePalette() {
  // Takes red, green, blue and stores them in the quad's own order: blue, green, red, reserved.
  auto rgb = [](uint8_t r, uint8_t g, uint8_t b) { return TRGBQuad{b, g, r, 0}; };
  std::vector<TRGBQuad> p;
  p.reserve(256);
  // The static colours the system keeps at both ends of an 8-bit palette.
  for (const TRGBQuad& q : {rgb(0, 0, 0), rgb(128, 0, 0), rgb(0, 128, 0), rgb(128, 128, 0), rgb(0, 0, 128),
                            rgb(128, 0, 128), rgb(0, 128, 128), rgb(192, 192, 192), rgb(192, 220, 192),
                            rgb(166, 202, 240)})
    p.push_back(q);
  // Blue varies fastest, so a cube colour sits at 10 + 36r + 6g + b: levels 1, 2, 3 give entry 61,
  // which is (51, 102, 153).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back(rgb(static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)));
  // Grays between the cube's levels.
  for (int i = 1; i <= 20; ++i) {
    // Runs from 12 (i = 1) to 242 (i = 20), so black and white are not repeated. These 20 bring
    // the table to 246 entries, and the last 10 static colours complete 256.
    const uint8_t v = static_cast<uint8_t>(i * 255 / 21);
    p.push_back(rgb(v, v, v));
  }
  for (const TRGBQuad& q : {rgb(255, 251, 240), rgb(160, 160, 164), rgb(128, 128, 128), rgb(255, 0, 0),
                            rgb(0, 255, 0), rgb(255, 255, 0), rgb(0, 0, 255), rgb(255, 0, 255), rgb(0, 255, 255),
                            rgb(255, 255, 255)})
    p.push_back(q);
  return p;
}

// NewData makes FData non-null from the start; the other methods dereference it without a check.
TJPEGImage::TJPEGImage() : TJPEGSettings(JPEGDefaults) { NewData(); }

// Replaces the block instead of clearing it, since copies may share it. The cached scaled size
// described the old data and goes too; FBitmap is left for the caller, as EncodeBitmap still needs
// it.
void TJPEGImage::NewData() {
  FData = std::make_shared<TJPEGData>();
  FScaledWidth = FScaledHeight = -1;
}

void TJPEGImage::Changed() {
  if (OnChange) OnChange(*this);
}

// Settings and the palette set with SetPalette are not taken over, so the target may decode the
// same bytes differently from the source.
void TJPEGImage::Assign(const TJPEGImage& source) {
  FData = source.FData;
  FBitmap = source.FBitmap ? IECloneVclBitmap(*source.FBitmap) : nullptr;
  if (FBitmap) FBitmap->ColorTable() = source.FBitmap->ColorTable();
  FScaledWidth = FScaledHeight = -1;
}

void TJPEGImage::Assign(const TBitmap& source) {
  NewData();
  FBitmap = IECloneVclBitmap(source);
  FBitmap->ColorTable() = source.ColorTable();
}

void TJPEGImage::AssignTo(TBitmap& dest) const {
  // Decoding on demand fills FBitmap, hence the cast: even on a const picture this may run a full
  // decode, report progress and throw.
  const TBitmap& decoded = const_cast<TJPEGImage*>(this)->DecodedBitmap();
  IECopyVclBitmap(decoded, dest);
  dest.ColorTable() = decoded.ColorTable();
}

void TJPEGImage::SaveToClipboardFormat(TIEClipboard& clipboard) {
  if (GetEmpty()) return;
  if (!PlaceBitmapOnClipboard(clipboard, DecodedBitmap())) throw EInvalidGraphicOperation("Could not save to the clipboard");
}

void TJPEGImage::LoadFromClipboardFormat(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data) {
  // The conversion goes into a local bitmap, so a wrong format or failed conversion leaves the
  // picture as it was.
  TBitmap bitmap;
  if (format != iecfDIB || !BitmapFromClipboardDIB(ClipboardDataOf(clipboard, format, std::move(data)), bitmap))
    throw EInvalidGraphicOperation("Unknown clipboard format");
  Assign(bitmap);
  Changed();
}

bool TJPEGImage::GetEmpty() const { return FData->Data.empty() && (!FBitmap || FBitmap->Empty()); }

// The decoded bitmap's real size comes first; without one, the size is worked out from the header
// so that asking for it does not cause a decode.
int TJPEGImage::GetWidth() const {
  if (FBitmap) return FBitmap->Width();
  if (ScaleShift <= 0) return FData->Width;
  // Kept until NewData or Assign sets it back to -1. A width of 101 at shift 3 gives (101 + 7) >>
  // 3 = 13, rounded up as the decoder does.
  if (FScaledWidth < 0) FScaledWidth = ScaledSize(FData->Width, ClampedShift(ScaleShift));
  return FScaledWidth;
}

int TJPEGImage::GetHeight() const {
  if (FBitmap) return FBitmap->Height();
  if (ScaleShift <= 0) return FData->Height;
  if (FScaledHeight < 0) FScaledHeight = ScaledSize(FData->Height, ClampedShift(ScaleShift));
  return FScaledHeight;
}

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

std::vector<TRGBQuad> TJPEGImage::GetPalette() {
  if (FBitmap && !FBitmap->ColorTable().empty()) return FBitmap->ColorTable();
  if (!FTempPalette.empty()) return FTempPalette;
  // Stored as if it had been set, so later calls return it directly; a 24-bit decode clears it
  // again.
  if (OutputBits == 24 && gScreenBits <= 8) FTempPalette = JPEGHalftonePalette();
  return FTempPalette;
}

void TJPEGImage::SetPalette(const std::vector<TRGBQuad>& palette) {
  // The sizes are compared first because std::equal reads as many entries from the second table as
  // the first one has. The reserved byte does not count as a difference.
  if (FBitmap && palette.size() == FBitmap->ColorTable().size() &&
      std::equal(palette.begin(), palette.end(), FBitmap->ColorTable().begin(), [](const TRGBQuad& a, const TRGBQuad& b) {
        return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
      }))
    return;
  // Without data the bitmap is the picture itself: it stays.
  if (!FData->Data.empty()) FBitmap.reset();
  FTempPalette = palette;
  // Decode passes this size on as the colour count, and an 8-bit index cannot reach beyond 256
  // entries.
  if (FTempPalette.size() > 256) FTempPalette.resize(256);
  FPaletteModified = true;
  Changed();
}

void TJPEGImage::EncodeBitmap() {
  // The old bytes go first, so an empty bitmap or a failed encode leaves the picture with empty
  // data and its bitmap untouched.
  NewData();
  if (!FBitmap || FBitmap->Empty()) return;
  // Rows of red, green, blue from a 24-bit copy of the bitmap.
  TBitmap rgb(FBitmap->Width(), FBitmap->Height(), pf24bit);
  IECopyVclBitmap(*FBitmap, rgb);
  rgb.ColorTable() = FBitmap->ColorTable();
  IEVclSetPixelFormat24(rgb);
  const int width = rgb.Width();
  for (int y = 0; y < rgb.Height(); ++y) {
    uint8_t* p = rgb.Scanline(y);
    // Swaps blue and red in place, to match the JCS_RGB input declared below. This is done on the
    // copy, so FBitmap keeps its own order.
    for (int x = 0; x < width; ++x, p += 3) std::swap(p[0], p[2]);
  }

  Progress(psStarting, 0, false, {}, "");
  auto data = std::make_shared<TJPEGData>();
  TMemoryStream out;
  try {
    // Lives inside the try block, so the compressor is destroyed before the final progress report
    // and before the bytes are taken from the stream.
    TCompress c;
    JPEGErrorSetup(c.err, nullptr);
    c.cinfo.err = &c.err.pub;
    if (!JPEGCreateCompress(&c.cinfo)) RaiseJPEG(c.err);
    c.created = true;
    JPEGStreamDestSetup(&c.cinfo, c.dest, out, nullptr);
    // Size and input colour space come before the setup call, because libjpeg chooses its defaults
    // from the input colour space.
    c.cinfo.image_width = static_cast<JDIMENSION>(width);
    c.cinfo.image_height = static_cast<JDIMENSION>(rgb.Height());
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    const int quality = EncodeQuality < 1 ? 1 : EncodeQuality > 100 ? 100 : EncodeQuality;
    if (!JPEGCompressSetup(&c.cinfo, GrayOutput ? JCS_GRAYSCALE : JCS_YCbCr, quality, WriteProgressive) ||
        !JPEGStartCompress(&c.cinfo))
      RaiseJPEG(c.err);
    for (int y = 0; y < rgb.Height(); ++y)
      if (!JPEGWriteScanline(&c.cinfo, rgb.Scanline(y))) RaiseJPEG(c.err);
    if (!JPEGFinishCompress(&c.cinfo)) RaiseJPEG(c.err);
  } catch (...) {
    Progress(psEnding, 0, false, {}, "");
    throw;
  }
  Progress(psEnding, 100, false, {}, "");
  data->Data = out.TakeBytes();
  data->Width = width;
  data->Height = rgb.Height();
  data->Grayscale = GrayOutput;
  // Reached only when the whole encode has succeeded, so FData never holds a partial stream.
  FData = std::move(data);
}

// Fills in the unscaled size, which GetWidth and GetHeight scale themselves. It writes into FData,
// so the block must be a new one that no copy shares yet.
void TJPEGImage::ReadHeader() {
  TMemoryStream in(FData->Data);
  TDecompress d;
  d.Open(in);
  FData->Width = static_cast<int32_t>(d.cinfo.image_width);
  FData->Height = static_cast<int32_t>(d.cinfo.image_height);
  FData->Grayscale = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // Also true for a sequential stream that stores its components in separate scans.
  WriteProgressive = jpeg_has_multiple_scans(&d.cinfo);
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  NewData();
  FBitmap.reset();
  const int64_t count = stream.Size() - stream.Position();
  // With nothing left in the stream the picture becomes empty, without an error.
  if (count > 0) {
    FData->Data.resize(static_cast<size_t>(count));
    stream.ReadBuffer(FData->Data.data(), count);
    ReadHeader();
  }
  FPaletteModified = true;
  Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) {
  if (FData->Data.empty()) EncodeBitmap();
  if (!FData->Data.empty()) stream.WriteBuffer(FData->Data.data(), static_cast<int64_t>(FData->Data.size()));
}

void TJPEGImage::ReadData(TStream& stream) {
  const int32_t count = stream.ReadValue<int32_t>();
  // Checked before the buffer is allocated: a count of 500 with 200 bytes left raises here.
  if (count < 0 || count > stream.Size() - stream.Position()) throw EReadError("Stream read error");
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (count > 0) stream.ReadBuffer(bytes.data(), count);
  // LoadFromStream reads to the end of the stream it gets, so it is given a stream of just these
  // bytes; otherwise it would swallow whatever follows the picture.
  TMemoryStream data(std::move(bytes));
  LoadFromStream(data);
}

void TJPEGImage::WriteData(TStream& stream) {
  if (FData->Data.empty() && FBitmap && !FBitmap->Empty()) EncodeBitmap();
  // Written for an empty picture as well, as 0, because ReadData expects the count first.
  stream.WriteValue(static_cast<int32_t>(FData->Data.size()));
  if (!FData->Data.empty()) stream.WriteBuffer(FData->Data.data(), static_cast<int64_t>(FData->Data.size()));
}

TBitmap& TJPEGImage::DecodedBitmap() {
  if (!FBitmap) {
    // The bitmap exists from the start, so that a progress handler may draw it.
    FBitmap = std::make_unique<TBitmap>();
    if (!FData->Data.empty()) {
      try {
        Decode(*FBitmap);
      } catch (...) {
        // Drops the partial bitmap, so that the next call decodes again instead of returning it as
        // finished.
        FBitmap.reset();
        throw;
      }
    }
  }
  return *FBitmap;
}

void TJPEGImage::Decode(TBitmap& bitmap) {
  TMemoryStream in(FData->Data);
  TDecompress d;
  d.Open(in);
  jpeg_decompress_struct& c = d.cinfo;
  const bool gray = GrayOutput || c.num_components == 1;
  const bool quantize = OutputBits == 8 || gray;
  c.scale_num = 1;
  c.scale_denom = 1u << ClampedShift(ScaleShift);
  c.do_block_smoothing = BlockSmoothing;
  // Quantised rows are palette indices; 24-bit rows as the bitmap holds them.
  c.out_color_space = gray ? JCS_GRAYSCALE : quantize ? JCS_RGB : JCS_EXT_BGR;
  if (quantize) {
    c.quantize_colors = TRUE;
    c.desired_number_of_colors = kQuantizedColors;
  }
  if (FastDecode) {
    c.dct_method = JDCT_IFAST;
    c.two_pass_quantize = FALSE;
    c.dither_mode = JDITHER_ORDERED;
  }
  // A palette set beforehand is the colour map of 8-bit colour output.
  std::vector<JSAMPLE> map[3];
  // The library struct points into these arrays during the decode, so they are declared outside
  // the block that fills them.
  JSAMPROW mapRows[3];
  // Gray and 24-bit output ignore a palette that was set.
  const bool external = OutputBits == 8 && !gray && !FTempPalette.empty();
  if (external) {
    for (int k = 0; k < 3; ++k) map[k].resize(FTempPalette.size());
    for (size_t i = 0; i < FTempPalette.size(); ++i) {
      map[0][i] = FTempPalette[i].rgbRed;
      map[1][i] = FTempPalette[i].rgbGreen;
      map[2][i] = FTempPalette[i].rgbBlue;
    }
    for (int k = 0; k < 3; ++k) mapRows[k] = map[k].data();
    c.colormap = mapRows;
    c.actual_number_of_colors = static_cast<int>(FTempPalette.size());
  } else if (OutputBits == 24) {
    FTempPalette.clear();
  }

  // Several scans shown one by one: fast passes first, then a last pass with
  // the chosen transform, dithering and quantising.
  const bool passes = ShowPasses && jpeg_has_multiple_scans(&c);
  // The wanted settings are saved here, because the quick passes overwrite them and the last pass
  // needs them back.
  const J_DCT_METHOD finalDct = c.dct_method;
  const J_DITHER_MODE finalDither = c.dither_mode;
  const boolean finalTwoPass = c.two_pass_quantize;
  if (passes) {
    c.buffered_image = TRUE;
    if (quantize && !external) {  // a palette set is used by every pass
      // libjpeg lets a later pass switch only to a quantiser that was enabled before the start, so
      // both are declared now.
      c.enable_1pass_quant = TRUE;
      c.enable_2pass_quant = finalTwoPass;
      c.two_pass_quantize = FALSE;
    }
    c.dct_method = JDCT_IFAST;
    c.dither_mode = JDITHER_ORDERED;
  }
  // Works out the scaled size without starting, so that the limits below are tested before the
  // decode allocates its buffers. A picture too large at full size may therefore pass at 1/8.
  jpeg_calc_output_dimensions(&c);
  if (int64_t(c.output_width) * c.output_height > kGraphicMaxPixels) throw EJPEG("JPEG error: the image is too large");
  if (JPEGDataTooShort(&c, static_cast<int64_t>(FData->Data.size())))
    throw EJPEG("JPEG error: the image is too large for its data");
  const std::string refusal = JPEGMemoryRefusal(
      &c, IEVclRowLen(static_cast<int>(c.output_width), quantize ? pf8bit : pf24bit) * c.output_height);
  if (!refusal.empty()) throw EJPEG(refusal);

  // Comes after the checks, so a refused picture reports neither a start nor an end.
  Progress(psStarting, 0, false, {}, "");
  auto lastReport = std::chrono::steady_clock::now();
  int lastPercent = -1;
  auto report = [&](int percent) {
    if (percent == lastPercent) return;
    lastPercent = percent;
    Progress(psRunning, percent, false, {}, "");
  };
  try {
    if (!JPEGStartDecompress(&c)) RaiseJPEG(d.err);
    // Assigned into the caller's object, so a reference that a progress handler obtained from
    // DecodedBitmap stays valid.
    bitmap = TBitmap(static_cast<int>(c.output_width), static_cast<int>(c.output_height), quantize ? pf8bit : pf24bit);
    if (passes) {
      const TRect all{0, 0, bitmap.Width(), bitmap.Height()};
      // Shows the scan now being read, repeating until all input is in; the pass after the loop
      // then works on complete coefficients.
      while (!jpeg_input_complete(&c)) {
        if (!JPEGStartOutput(&c, c.input_scan_number)) RaiseJPEG(d.err);
        if (quantize) TakeColorMap(c, bitmap);
        ReadAllRows(d, bitmap, report, lastReport);
        if (!JPEGFinishOutput(&c)) RaiseJPEG(d.err);
        // Remembered here so that the next pass does not report the same percentage again.
        lastPercent = d.progress.Percent();
        Progress(psRunning, lastPercent, true, all, "");
      }
      // New settings take effect when an output pass starts, so they are restored between the
      // finish of one and the start of the next.
      c.dct_method = finalDct;
      c.dither_mode = finalDither;
      c.two_pass_quantize = finalTwoPass;
      if (quantize && !external) c.colormap = nullptr;  // the chosen quantiser makes its map again
      if (!JPEGStartOutput(&c, c.input_scan_number)) RaiseJPEG(d.err);
    }
    // The map is ready only after the start call, and must be in the bitmap before the rows so
    // that a handler drawing midway sees the right colours.
    if (quantize) TakeColorMap(c, bitmap);
    ReadAllRows(d, bitmap, report, lastReport);
    if (passes && !JPEGFinishOutput(&c)) RaiseJPEG(d.err);
    if (!JPEGFinishDecompress(&c)) RaiseJPEG(d.err);
  } catch (...) {
    Progress(psEnding, 0, false, {}, "");
    throw;
  }
  Progress(psEnding, 100, false, {}, "");
}

void RegisterJPEGImagePicture(TPictureRegistry& registry) {
  // Fixes the default depth, so JPEGSetScreenBits has to be called before registration to have an
  // effect on it.
  JPEGStartup();
  for (const char* e : {"JPE", "JFIF", "JPEG", "JPG"})
    registry.RegisterFileFormat(e, "JPEG image", GraphicClassOf<TJPEGImage>());
}
