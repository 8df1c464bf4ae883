// Frames of DICOM pixel data: locating frame IMAGEINDEX (native or
// encapsulated), the decoders (native, RLE, lossless JPEG, JPEG 2000, JPEG)
// and the mapping of gray samples to display levels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/codecs/dicom/dicom_context.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/codecs/jpeg/losslessjpeg.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iechannels.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "platform/exception.h"

namespace {

constexpr uint32_t kUndefinedValueLength = 0xFFFFFFFF;
constexpr uint32_t kItemTag = 0xFFFEE000;
constexpr uint32_t kSequenceDelimiter = 0xFFFEE0DD;

using Bytes = std::vector<uint8_t>;

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Bytes of a sample as stored; 0 for bilevel samples (one bit each, packed
// from the lowest bit of each byte, rows and frames following on without
// padding) and for sizes that are not read.
int BytesPerSample(const TDICOMContext& ctx) {
  switch (ctx.BitsAllocated) {
    case 8: return 1;
    case 16: return 2;
    case 32: return 4;
    default: return 0;
  }
}

bool IsBilevel(const TDICOMContext& ctx) { return ctx.BitsAllocated == 1 && ctx.SamplesPerPixel == 1; }

// Y, Cb and Cr of full range (YBR_FULL and its 4:2:2 form), as JPEG has them.
bool IsFullYBR(const TDICOMContext& ctx) {
  const std::string pi = IEUpperCase(IETrim(ctx.Photometric));
  return pi == "YBR_FULL" || pi == "YBR_FULL_422";
}
bool IsYBR422(const TDICOMContext& ctx) { return IEUpperCase(IETrim(ctx.Photometric)) == "YBR_FULL_422"; }

void ReportRow(TDICOMContext& ctx, int64_t done, int64_t total, int& last) {
  if (!ctx.Progress.Callback || total <= 0) return;
  const int percent = static_cast<int>(std::nearbyint(double(done) / double(total) * 100));
  if (percent == last) return;
  last = percent;
  ctx.Progress.Callback(ctx.Progress.Sender, percent);
}

// ---- encapsulated frames

// An item header: tag (group in the high half) and length. Encapsulated
// data only occurs in little-endian syntaxes.
bool ReadItem(TStream& s, uint32_t& tag, uint32_t& length) {
  uint8_t b[8];
  if (s.Read(b, 8) != 8) return false;
  tag = uint32_t(b[0] | b[1] << 8) << 16 | uint32_t(b[2] | b[3] << 8);
  length = LE32(b + 4);
  return true;
}

struct TFragment {
  int64_t Offset;   // of its item tag, from the first fragment's item tag
  int64_t Position; // of its data in the stream
  uint32_t Length;
};

// The bytes of frame `index`: the fragments that the basic offset table puts
// in the frame, else one fragment per frame, else (a single frame) all of them.
bool GatherFrame(TDICOMContext& ctx, TStream& s, int32_t index, Bytes& frame) {
  uint32_t tag, length;
  if (!ReadItem(s, tag, length) || tag != kItemTag || length > DICOMBytesLeft(s, length)) return false;
  std::vector<uint32_t> offsets(length / 4);
  for (uint32_t& o : offsets) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    o = LE32(b);
  }
  s.Seek(length % 4, soCurrent);
  const int64_t first = s.Position();
  std::vector<TFragment> fragments;
  while (ReadItem(s, tag, length) && tag == kItemTag) {
    if (length > DICOMBytesLeft(s, length)) return false;  // a fragment past the end of the data
    fragments.push_back({s.Position() - 8 - first, s.Position(), length});
    s.Seek(length, soCurrent);
  }
  std::vector<const TFragment*> chosen;
  const bool tableUsable = int64_t(offsets.size()) >= ctx.Frames && std::is_sorted(offsets.begin(), offsets.end());
  if (tableUsable) {
    const int64_t from = offsets[size_t(index)];
    const int64_t to = index + 1 < ctx.Frames ? int64_t(offsets[size_t(index) + 1]) : INT64_MAX;
    for (const TFragment& f : fragments)
      if (f.Offset >= from && f.Offset < to) chosen.push_back(&f);
  } else if (int64_t(fragments.size()) == ctx.Frames || ctx.Frames > 1) {
    if (size_t(index) < fragments.size()) chosen.push_back(&fragments[size_t(index)]);
  } else {
    for (const TFragment& f : fragments) chosen.push_back(&f);
  }
  if (chosen.empty()) return false;
  for (const TFragment* f : chosen) {
    s.Position(f->Position);
    const size_t at = frame.size();
    frame.resize(at + f->Length);
    s.ReadBuffer(frame.data() + at, f->Length);
  }
  return true;
}

// ---- gray levels

// A stored gray sample (its bits stored, signed by the pixel representation)
// through rescale and window: a value that only grows, or only falls, with
// the stored one.
struct TGrayLevel {
  TGrayLevel(const TDICOMContext& ctx, int container, double most)
      : Bits(ctx.BitsStored >= 1 && ctx.BitsStored <= container ? ctx.BitsStored : container),
        Signed(ctx.PixelRepresentation == 1), Slope(ctx.RescaleSlope), Intercept(ctx.RescaleIntercept),
        Centre(ctx.WindowCentre), Width(ctx.WindowWidth), M(most) {
    Windowing = Centre != -1 && Width != -1 && Width >= 1;
    Lower = std::nearbyint(Centre - 0.5 - (Width - 1) / 2);
    Upper = std::nearbyint(Centre - 0.5 + (Width - 1) / 2);
  }
  // The stored value as a number.
  int64_t Value(uint32_t raw) const {
    int64_t s = Bits == 32 ? int64_t(raw) : int64_t(raw & ((uint32_t(1) << Bits) - 1));
    if (Signed && (s >> (Bits - 1)) & 1) s -= int64_t(1) << Bits;
    return s;
  }
  double operator()(uint32_t raw) const {
    const double v = double(Value(raw)) * Slope + Intercept;
    if (!Windowing) return v;
    if (v <= Lower) return 0.0;
    if (v < Upper) return std::clamp(((v - (Centre - 0.5)) / (Width - 1) + 0.5) * M, 0.0, M);
    return M;
  }
  int Bits;
  bool Signed;
  double Slope, Intercept, Centre, Width, M;
  bool Windowing = false;
  double Lower = 0, Upper = 0;
};

// Maps every sample of an ie8g or ie16g frame through TGrayLevel and a
// stretch over the levels that occur, and inverts MONOCHROME1. The mapping
// depends only on the stored word, so it is built once per value that occurs.
void MapGrayLevels(TDICOMContext& ctx, TIEBitmap& bmp) {
  const bool sixteen = bmp.GetPixelFormat() == ie16g;
  const int container = sixteen ? 16 : 8;
  const uint32_t values = uint32_t(1) << container;
  const double M = sixteen ? 65535 : 255;
  const TGrayLevel level(ctx, container, M);
  const int width = bmp.GetWidth(), height = bmp.GetHeight();

  auto word = [&](const uint8_t* row, int x) -> uint32_t {
    if (!sixteen) return row[x];
    uint16_t w;
    std::memcpy(&w, row + 2 * x, 2);
    return w;
  };
  std::vector<uint8_t> seen(values, 0);
  {
    TIEAccessScope access(bmp, iedRead);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bmp.GetScanline(y);
      for (int x = 0; x < width; ++x) seen[word(row, x)] = 1;
    }
  }

  double lo = INFINITY, hi = -INFINITY;
  for (uint32_t raw = 0; raw < values; ++raw)
    if (seen[raw]) {
      const double v = level(raw);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  const bool invert = ctx.IsMonochrome1();
  std::vector<uint16_t> lut(values);
  for (uint32_t raw = 0; raw < values; ++raw) {
    if (!seen[raw]) continue;
    const double v = level(raw);
    double out = hi > lo ? std::nearbyint((v - lo) / (hi - lo) * M) : std::clamp(std::nearbyint(v), 0.0, M);
    if (invert) out = M - out;
    lut[raw] = static_cast<uint16_t>(out);
  }
  TIEAccessScope access(bmp, iedRead | iedWrite);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    if (sixteen) {
      for (int x = 0; x < width; ++x) {
        const uint16_t v = lut[word(row, x)];
        std::memcpy(row + 2 * x, &v, 2);
      }
    } else {
      for (int x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(lut[row[x]]);
    }
  }
}

// ---- palette colour

// The table's entry for a stored index, as a 16-bit level.
uint16_t LutLevel(const TDICOMLut& lut, uint32_t index) {
  if (lut.Entries.empty()) return 0;
  const int64_t i = std::clamp<int64_t>(int64_t(index) - lut.FirstMapped, 0, int64_t(lut.Entries.size()) - 1);
  const uint16_t e = lut.Entries[size_t(i)];
  return lut.Bits == 8 ? uint16_t((e & 0xFF) * 257) : e;
}

// ---- frames as sample planes

// A decoded frame before it becomes the bitmap: interleaved samples of 1 or
// 2 bytes (low byte first, as ie16g keeps them), rows top to bottom.
struct TFrameSamples {
  int Samples = 1, Bytes = 1;
  std::vector<uint8_t> Data;
};

bool AllocateFor(TDICOMContext& ctx, TIEPixelFormat format) {
  if (ctx.Bitmap->Allocate(ctx.Columns, ctx.Rows, format)) return true;
  ctx.Progress.Abort();
  return false;
}

// Gray samples of 32 bits (dose grids): through TGrayLevel to 16 bits,
// stretched over the levels that occur (the least and the greatest stored
// value give them, the level following the stored value one way).
void StoreWideGray(TDICOMContext& ctx, const TFrameSamples& f) {
  if (!AllocateFor(ctx, ie16g)) return;
  const TGrayLevel level(ctx, 32, 65535);
  const int64_t pixels = int64_t(ctx.Columns) * ctx.Rows;
  const auto raw = [&](int64_t i) {
    uint32_t v;
    std::memcpy(&v, f.Data.data() + 4 * i, 4);
    return v;
  };
  int64_t least = INT64_MAX, most = INT64_MIN;
  uint32_t leastRaw = 0, mostRaw = 0;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint32_t r = raw(i);
    const int64_t v = level.Value(r);
    if (v < least) least = v, leastRaw = r;
    if (v > most) most = v, mostRaw = r;
  }
  const double a = level(leastRaw), b = level(mostRaw), lo = std::min(a, b), hi = std::max(a, b);
  const bool invert = ctx.IsMonochrome1();
  TIEAccessScope access(*ctx.Bitmap, iedWrite);
  for (int y = 0; y < ctx.Rows; ++y) {
    auto* out = reinterpret_cast<uint16_t*>(ctx.Bitmap->GetScanline(y));
    for (int x = 0; x < ctx.Columns; ++x) {
      const double v = level(raw(int64_t(y) * ctx.Columns + x));
      double o = hi > lo ? std::nearbyint((v - lo) / (hi - lo) * 65535) : std::clamp(std::nearbyint(v), 0.0, 65535.0);
      if (invert) o = 65535 - o;
      out[x] = static_cast<uint16_t>(o);
    }
  }
}

// Three samples of 16 or 32 bits: each by its top 16 stored bits, into a
// 48-bit RGB bitmap (red, green, blue).
void StoreWideRGB(TDICOMContext& ctx, const TFrameSamples& f) {
  if (!AllocateFor(ctx, ieRGB48)) return;
  const int container = 8 * f.Bytes;
  const int stored = ctx.BitsStored >= 1 && ctx.BitsStored <= container ? ctx.BitsStored : container;
  const uint32_t mask = stored == 32 ? 0xFFFFFFFFu : (uint32_t(1) << stored) - 1;
  TIEAccessScope access(*ctx.Bitmap, iedWrite);
  for (int y = 0; y < ctx.Rows; ++y) {
    auto* out = reinterpret_cast<uint16_t*>(ctx.Bitmap->GetScanline(y));
    const uint8_t* in = f.Data.data() + int64_t(y) * ctx.Columns * 3 * f.Bytes;
    for (int64_t i = 0; i < int64_t(ctx.Columns) * 3; ++i) {
      uint32_t v = 0;
      std::memcpy(&v, in + i * f.Bytes, size_t(f.Bytes));  // low byte first
      v &= mask;
      out[i] = static_cast<uint16_t>(stored >= 16 ? v >> (stored - 16) : v << (16 - stored));
    }
  }
}

// Bilevel samples into a bilevel bitmap, 1 white (0 for MONOCHROME1).
void StoreBilevel(TDICOMContext& ctx, const uint8_t* bits, int firstBit) {
  if (!AllocateFor(ctx, ie1g)) return;
  const bool invert = ctx.IsMonochrome1();
  TIEAccessScope access(*ctx.Bitmap, iedWrite);
  int64_t at = firstBit;
  for (int y = 0; y < ctx.Rows; ++y) {
    uint8_t* out = ctx.Bitmap->GetScanline(y);
    std::memset(out, 0, size_t((ctx.Columns + 7) / 8));
    for (int x = 0; x < ctx.Columns; ++x, ++at) {
      const bool on = ((bits[at >> 3] >> (at & 7)) & 1) != invert;
      if (on) out[x >> 3] = uint8_t(out[x >> 3] | 0x80 >> (x & 7));
    }
  }
}

// Full-range Y, Cb, Cr in place into R, G, B (the bitmap's blue, green, red
// order comes after).
void YBRToRGB(uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += 3) {
    const double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
    const auto clamp = [](double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); };
    p[0] = clamp(y + 1.402 * cr);
    p[1] = clamp(y - 0.344136 * cb - 0.714136 * cr);
    p[2] = clamp(y + 1.772 * cb);
  }
}

// Fills the bitmap from interleaved samples: gray (mapped), palette or RGB.
void StoreFrame(TDICOMContext& ctx, const TFrameSamples& f) {
  const int width = ctx.Columns, height = ctx.Rows;
  const int64_t rowBytes = int64_t(width) * f.Samples * f.Bytes;
  if (f.Samples == 1 && ctx.IsPalette()) {
    if (!AllocateFor(ctx, f.Bytes == 1 ? ie24RGB : ieRGB48)) return;
    TIEAccessScope access(*ctx.Bitmap, iedWrite);
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = f.Data.data() + y * rowBytes;
      uint8_t* out = ctx.Bitmap->GetScanline(y);
      for (int x = 0; x < width; ++x) {
        uint32_t index = in[x];
        if (f.Bytes == 2) {
          uint16_t w;
          std::memcpy(&w, in + 2 * x, 2);
          index = w;
        }
        const uint16_t r = LutLevel(ctx.Lut[0], index), g = LutLevel(ctx.Lut[1], index), b = LutLevel(ctx.Lut[2], index);
        if (f.Bytes == 1) {
          out[3 * x] = uint8_t(b / 257);
          out[3 * x + 1] = uint8_t(g / 257);
          out[3 * x + 2] = uint8_t(r / 257);
        } else {
          const uint16_t rgb[3] = {r, g, b};
          std::memcpy(out + 6 * x, rgb, 6);
        }
      }
    }
    return;
  }
  if (f.Samples == 1 && f.Bytes == 4) return StoreWideGray(ctx, f);
  if (f.Samples == 1) {
    if (!AllocateFor(ctx, f.Bytes == 1 ? ie8g : ie16g)) return;
    {
      TIEAccessScope access(*ctx.Bitmap, iedWrite);
      for (int y = 0; y < height; ++y) std::memcpy(ctx.Bitmap->GetScanline(y), f.Data.data() + y * rowBytes, size_t(rowBytes));
    }
    MapGrayLevels(ctx, *ctx.Bitmap);
    return;
  }
  if (f.Bytes > 1) return StoreWideRGB(ctx, f);
  // Three samples of 8 bits: red, green, blue, brought to 8 bits, then into
  // the bitmap's blue, green, red.
  if (!AllocateFor(ctx, ie24RGB)) return;
  const int shift = ctx.BitsStored >= 1 && ctx.BitsStored < 8 ? 8 - ctx.BitsStored : 0;
  {
    TIEAccessScope access(*ctx.Bitmap, iedWrite);
    const bool ybr = IsFullYBR(ctx);
    for (int y = 0; y < height; ++y) {
      uint8_t* out = ctx.Bitmap->GetScanline(y);
      std::memcpy(out, f.Data.data() + y * rowBytes, size_t(rowBytes));
      if (shift)
        for (int64_t i = 0; i < rowBytes; ++i) out[i] = uint8_t(out[i] << shift);
      if (ybr) YBRToRGB(out, width);
    }
  }
  IEReorderChannels(*ctx.Bitmap, "RGB");
}

// The layouts the decoders deliver: one sample of 1, 8, 16 or 32 bits (a
// palette's of 8 or 16), or three of 8, 16 or 32 (4:2:2 Y, Cb, Cr of 8, an
// even number of columns), at
// most 65535 columns and rows (what their elements hold), so that frame
// sizes cannot overflow.
bool LayoutHandled(const TDICOMContext& ctx) {
  const int bytes = BytesPerSample(ctx);
  if (ctx.Columns <= 0 || ctx.Columns > 65535 || ctx.Rows <= 0 || ctx.Rows > 65535) return false;
  if (IsBilevel(ctx)) return !ctx.IsPalette();
  if (bytes == 0 || (ctx.IsPalette() && bytes > 2)) return false;
  // 4:2:2 pairs pixels: an odd number of columns has no layout.
  if (ctx.SamplesPerPixel == 3) return !IsYBR422(ctx) || (bytes == 1 && ctx.Columns % 2 == 0);
  return ctx.SamplesPerPixel == 1;
}

// Bytes of a frame of native data (bilevel frames: see DecodeBilevel); a
// 4:2:2 frame holds two samples a pixel.
int64_t FrameBytes(const TDICOMContext& ctx) {
  const int samples = ctx.SamplesPerPixel == 3 && IsYBR422(ctx) ? 2 : ctx.SamplesPerPixel;
  return int64_t(ctx.Columns) * ctx.Rows * samples * BytesPerSample(ctx);
}

// ---- decoders

// Native 4:2:2 Y, Cb, Cr at the stream's position: each two pixels as
// Y Y Cb Cr, widened to three samples a pixel.
void DecodeNative422(TDICOMContext& ctx, TStream& s) {
  TFrameSamples f{3, 1, std::vector<uint8_t>(size_t(int64_t(ctx.Columns) * ctx.Rows * 3))};
  Bytes row(size_t(FrameBytes(ctx) / ctx.Rows));
  int last = -1;
  for (int y = 0; y < ctx.Rows; ++y) {
    s.ReadBuffer(row.data(), int64_t(row.size()));
    uint8_t* out = f.Data.data() + int64_t(y) * ctx.Columns * 3;
    for (int x = 0; x < ctx.Columns; ++x) {
      const uint8_t* pair = row.data() + (x / 2) * 4;
      out[3 * x] = pair[x % 2];
      out[3 * x + 1] = pair[2];
      out[3 * x + 2] = pair[3];
    }
    ReportRow(ctx, y + 1, ctx.Rows, last);
    if (ctx.Progress.Aborted()) return;
  }
  StoreFrame(ctx, f);
}

// Native bilevel frame `index` of the data at the stream's position, of
// available bytes: frames follow each other bit by bit.
bool DecodeBilevel(TDICOMContext& ctx, TStream& s, int64_t available, int32_t index) {
  const int64_t pixels = int64_t(ctx.Columns) * ctx.Rows, firstBit = pixels * index;
  const int64_t from = firstBit / 8, bytes = (firstBit % 8 + pixels + 7) / 8;
  if (from + bytes > available) return false;  // the frame is not all there
  Bytes data(static_cast<size_t>(bytes));
  s.Seek(from, soCurrent);
  s.ReadBuffer(data.data(), bytes);
  StoreBilevel(ctx, data.data(), int(firstBit % 8));
  return true;
}

// Native samples at the stream's position (the frame's first byte).
void DecodeNative(TDICOMContext& ctx, TStream& s, bool planar) {
  if (ctx.SamplesPerPixel == 3 && IsYBR422(ctx)) return DecodeNative422(ctx, s);
  TFrameSamples f{ctx.SamplesPerPixel, BytesPerSample(ctx), {}};
  const int64_t total = FrameBytes(ctx);
  f.Data.resize(size_t(total));
  const int64_t rowBytes = total / ctx.Rows / (planar ? ctx.SamplesPerPixel : 1);
  const int passes = planar ? ctx.SamplesPerPixel : 1;
  Bytes row(static_cast<size_t>(rowBytes));
  int last = -1;
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < ctx.Rows; ++y) {
      s.ReadBuffer(row.data(), rowBytes);
      if (!ctx.LittleEndian && f.Bytes > 1)  // samples are kept low byte first
        for (int64_t i = 0; i + f.Bytes <= rowBytes; i += f.Bytes) std::reverse(row.data() + i, row.data() + i + f.Bytes);
      uint8_t* out = f.Data.data() + int64_t(y) * rowBytes * passes;
      if (!planar) {
        std::memcpy(out, row.data(), size_t(rowBytes));
      } else {
        for (int x = 0; x < ctx.Columns; ++x)
          std::memcpy(out + (int64_t(x) * passes + p) * f.Bytes, row.data() + int64_t(x) * f.Bytes, size_t(f.Bytes));
      }
      ReportRow(ctx, int64_t(p) * ctx.Rows + y + 1, int64_t(passes) * ctx.Rows, last);
      if (ctx.Progress.Aborted()) return;
    }
  StoreFrame(ctx, f);
}

// PackBits segment into exactly out.size() bytes (fewer when the data ends).
void UnpackSegment(const uint8_t* p, const uint8_t* end, std::vector<uint8_t>& out) {
  size_t n = 0;
  while (p < end && n < out.size()) {
    const int8_t control = static_cast<int8_t>(*p++);
    if (control >= 0) {
      const size_t count = std::min<size_t>({size_t(control) + 1, size_t(end - p), out.size() - n});
      std::memcpy(out.data() + n, p, count);
      n += count;
      p += count;
    } else if (control != -128 && p < end) {
      const size_t count = std::min<size_t>(size_t(1 - control), out.size() - n);
      std::memset(out.data() + n, *p++, count);
      n += count;
    }
  }
}

// RLE: a header of 16 little-endian words (segment count, then the offsets of
// up to 15 segments); one segment per byte of each sample, most significant
// byte first, each PackBits coded.
bool DecodeRLE(TDICOMContext& ctx, const Bytes& frame) {
  const int bytes = BytesPerSample(ctx), segments = ctx.SamplesPerPixel * bytes;
  const int64_t pixels = int64_t(ctx.Columns) * ctx.Rows;
  if (frame.size() < 64 || LE32(frame.data()) < uint32_t(segments) || pixels > 64 * int64_t(frame.size())) return false;
  TFrameSamples f{ctx.SamplesPerPixel, bytes, std::vector<uint8_t>(size_t(pixels * segments))};
  Bytes plane(static_cast<size_t>(pixels));
  for (int k = 0; k < segments; ++k) {
    const uint32_t from = LE32(frame.data() + 4 + 4 * k);
    const uint32_t to = k + 1 < int(LE32(frame.data())) && k < 14 ? LE32(frame.data() + 8 + 4 * k) : uint32_t(frame.size());
    // A PackBits byte pair gives at most 128 bytes: a segment too short to
    // fill its plane is damaged (and is not worth the plane's memory).
    if (from < 64 || from > to || to > frame.size() || pixels > 64 * int64_t(to - from)) return false;
    std::fill(plane.begin(), plane.end(), uint8_t(0));
    UnpackSegment(frame.data() + from, frame.data() + to, plane);
    // Segment k holds byte (k mod bytes) of sample (k div bytes), high byte
    // first; samples are kept low byte first.
    const int sample = k / bytes, at = bytes - 1 - k % bytes;
    for (int64_t i = 0; i < pixels; ++i) f.Data[size_t((i * ctx.SamplesPerPixel + sample) * bytes + at)] = plane[size_t(i)];
  }
  StoreFrame(ctx, f);
  return true;
}

bool DecodeLossless(TDICOMContext& ctx, const Bytes& frame) {
  TIEMemStream s(frame.data(), int64_t(frame.size()));
  const int64_t samples = int64_t(ctx.Columns) * ctx.Rows * ctx.SamplesPerPixel;
  const bool eight = ctx.BitsStored <= 8;
  // Huffman codes take at least one bit per sample.
  if (samples > 8 * int64_t(frame.size())) return false;
  TFrameSamples f{ctx.SamplesPerPixel, eight ? 1 : 2, std::vector<uint8_t>(size_t(samples * (eight ? 1 : 2)))};
  std::vector<uint16_t> out16(eight ? 0 : size_t(samples));
  if (!DecodeLosslessJPEGFrame(s, eight ? nullptr : out16.data(), eight ? f.Data.data() : nullptr, ctx.Columns,
                               ctx.Rows, ctx.SamplesPerPixel, ctx.Progress, int64_t(frame.size())))
    return false;
  for (size_t i = 0; i < out16.size(); ++i) {
    f.Data[2 * i] = uint8_t(out16[i]);
    f.Data[2 * i + 1] = uint8_t(out16[i] >> 8);
  }
  StoreFrame(ctx, f);
  return true;
}

// Gray frames of 8 bits or less decoded into ie8g by another codec: mapped
// like native ones; colour frames stay as decoded.
void MapDecodedFrame(TDICOMContext& ctx, TIEBitmap& decoded) {
  decoded.RemoveAlphaChannel(false, 0);
  const TIEPixelFormat pf = decoded.GetPixelFormat();
  decoded.MoveContentTo(*ctx.Bitmap);
  if (pf == ie8g || pf == ie16g) {
    if (pf == ie8g) ctx.BitsStored = std::min(ctx.BitsStored, 8);
    MapGrayLevels(ctx, *ctx.Bitmap);
  }
}

// JPEG 2000: gray frames of more than 8 bits come back as their stored
// samples (ie16g) and are mapped like native ones.
bool DecodeJ2000(TDICOMContext& ctx, const Bytes& frame) {
  TIEMemStream s(frame.data(), int64_t(frame.size()));
  TIOParamsVals params;
  TIEBitmap decoded;
  bool aborted = false;
  TIEProgressRecord progress = ctx.Progress;
  progress.AbortFlag = &aborted;
  ReadJ2000Stream(s, decoded, params, progress, false, true);
  if (aborted || decoded.GetWidth() != ctx.Columns || decoded.GetHeight() != ctx.Rows) return false;
  if (params.SAMPLESPERPIXEL == 1 && decoded.GetPixelFormat() == ie24RGB) decoded.ConvertPixelFormat(ie8g);
  MapDecodedFrame(ctx, decoded);
  return true;
}

// JPEG baseline (and extended, as far as the library decodes it): gray
// frames come back as ie8g, colour ones as ie24RGB.
bool DecodeJPEG(TDICOMContext& ctx, const uint8_t* data, int64_t length) {
  TIEMemStream s(data, length);
  TIOParamsVals params;
  TIEBitmap decoded;
  bool aborted = false;
  TIEProgressRecord progress = ctx.Progress;
  progress.AbortFlag = &aborted;
  const bool storedRGB = IEUpperCase(IETrim(ctx.Photometric)) == "RGB";
  ReadJPEGStream(s, nullptr, decoded, params, progress, false, false, false, false, true, true, -1, true, storedRGB);
  if (aborted || decoded.GetWidth() != ctx.Columns || decoded.GetHeight() != ctx.Rows) return false;
  const TIEPixelFormat pf = decoded.GetPixelFormat();
  if (pf != ie8g && pf != ie24RGB) decoded.ConvertPixelFormat(ie24RGB);
  MapDecodedFrame(ctx, decoded);
  return true;
}

// Why a frame of a compression this reader does not decode is refused:
// "DICOM transfer syntax JPEG-LS is not read", the syntax by its name where
// it has a common one, else by its UID.
void RefuseSyntax(TDICOMContext& ctx) {
  const std::string& uid = ctx.TransferSyntax;
  static const struct {
    const char *UID, *Name;
  } kNames[] = {{"1.2.840.10008.1.2.4.80", "JPEG-LS"},           {"1.2.840.10008.1.2.4.81", "JPEG-LS"},
                {"1.2.840.10008.1.2.4.51", "JPEG Extended (12-bit)"}, {"1.2.840.10008.1.2.4.100", "MPEG-2"},
                {"1.2.840.10008.1.2.4.101", "MPEG-2"},          {"1.2.840.10008.1.2.4.102", "MPEG-4"},
                {"1.2.840.10008.1.2.4.103", "MPEG-4"},          {"1.2.840.10008.1.2.4.201", "HTJ2K"},
                {"1.2.840.10008.1.2.4.202", "HTJ2K"},           {"1.2.840.10008.1.2.4.203", "HTJ2K"}};
  std::string name = uid;
  for (const auto& k : kNames)
    if (uid == k.UID) name = k.Name;
  ctx.Params.LOAD_FAILREASON = "DICOM transfer syntax " + name + " is not read";
  ctx.Progress.Abort();
}

}  // namespace

void DICOMDecodePixels(TDICOMContext& ctx, TStream& s, uint32_t valueLength) {
  if (ctx.Bitmap == nullptr) return;
  TIOParamsVals& p = ctx.Params;
  const int32_t index = std::clamp(p.IMAGEINDEX, 0, ctx.Frames - 1);
  if (index != p.IMAGEINDEX) p.SetImageIndex(index);
  const int64_t start = s.Position(),
                left = DICOMBytesLeft(s, valueLength == kUndefinedValueLength ? 4 : int64_t(valueLength));
  uint8_t lead[4] = {};
  s.Read(lead, 4);
  s.Position(start);
  const bool encapsulated = valueLength == kUndefinedValueLength || LE32(lead) == 0xE000FFFE;  // FFFE,E000
  if (!LayoutHandled(ctx)) return ctx.Progress.Abort();
  try {
    const int64_t available = std::min<int64_t>(valueLength, left);
    // A JPEG stream written straight into the value instead of in items: under
    // the JPEG syntax, or where the value is too short for native frames.
    if (!encapsulated && lead[0] == 0xFF && lead[1] == 0xD8 && lead[2] == 0xFF &&
        (ctx.Syntax == TDICOMSyntax::JPEG || (!IsBilevel(ctx) && available / FrameBytes(ctx) < ctx.Frames))) {
      Bytes value(static_cast<size_t>(available));
      s.ReadBuffer(value.data(), available);
      if (!DecodeJPEG(ctx, value.data(), available)) ctx.Progress.Abort();
      return;
    }
    if (!encapsulated) {
      if (ctx.Syntax != TDICOMSyntax::None && ctx.Syntax != TDICOMSyntax::ImplicitLE &&
          ctx.Syntax != TDICOMSyntax::ExplicitLE && ctx.Syntax != TDICOMSyntax::ExplicitBE)
        return ctx.Progress.Abort();  // compressed syntax over native data
      if (IsBilevel(ctx)) {
        if (!DecodeBilevel(ctx, s, available, index)) ctx.Progress.Abort();
        return;
      }
      const int64_t frame = FrameBytes(ctx), held = available / frame;
      if (held <= index) return ctx.Progress.Abort();  // frame `index` is not all there
      s.Seek(int64_t(index) * frame, soCurrent);
      DecodeNative(ctx, s, ctx.SamplesPerPixel > 1 && ctx.PlanarConfiguration == 1);
      // Fewer frames than the file counts, or a value the file's end cuts:
      // the frame shown is whole, the file is not.
      if (held < ctx.Frames)
        p.LOAD_DAMAGE = "the file holds the data of " + std::to_string(held) + " of its " +
                        std::to_string(ctx.Frames) + " frames";
      else if (valueLength != kUndefinedValueLength && int64_t(valueLength) > left)
        p.LOAD_DAMAGE = "the file ends before its pixel data does; the frame shown is whole";
      else if (!ctx.FramesText.empty())
        p.LOAD_DAMAGE =
            "the file's frame count \"" + ctx.FramesText + "\" is no number of frames; its first frame is shown";
      return;
    }

    // Bilevel samples come native only.
    if (IsBilevel(ctx)) return ctx.Progress.Abort();
    Bytes frame;
    if (!GatherFrame(ctx, s, index, frame)) return ctx.Progress.Abort();
    bool ok = false;
    switch (ctx.Syntax) {
      case TDICOMSyntax::RLE: ok = DecodeRLE(ctx, frame); break;
      case TDICOMSyntax::LosslessJPEG: ok = DecodeLossless(ctx, frame); break;
      case TDICOMSyntax::J2000: ok = DecodeJ2000(ctx, frame); break;
      case TDICOMSyntax::JPEG:
        ok = DecodeJPEG(ctx, frame.data(), int64_t(frame.size()));
        // The library decodes 8-bit JPEG only: 12-bit frames are named.
        if (!ok && ctx.BitsStored > 8) return RefuseSyntax(ctx);
        break;
      default: return RefuseSyntax(ctx);  // JPEG-LS, MPEG and unknown compressions are not decoded
    }
    if (!ok) ctx.Progress.Abort();
  } catch (const Exception&) {  // a short read: the data ended inside the frame
    ctx.Progress.Abort();
  }
}
