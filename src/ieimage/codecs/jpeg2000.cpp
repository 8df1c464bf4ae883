#include "ieimage/codecs/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iesetup.h"

namespace {

// ---- YCbCr tables (compile time; Round is to nearest, halves to even)

constexpr int32_t RoundHalfEven(double v) {
  const double a = v < 0 ? -v : v;
  auto i = static_cast<int64_t>(a);
  const double frac = a - static_cast<double>(i);
  if (frac > 0.5 || (frac == 0.5 && (i & 1))) ++i;
  return static_cast<int32_t>(v < 0 ? -i : i);
}

constexpr TIEJ2000YCbCrTables MakeYCbCrTables() {
  const double kr = 0.299f, kg = 0.587f, kb = 0.114f;
  TIEJ2000YCbCrTables t{};
  for (int i = 0; i < 256; ++i) {
    const double r = i - 128;
    t.CrR[i] = RoundHalfEven(r * (2 - 2 * kr));
    t.CbB[i] = RoundHalfEven(r * (2 - 2 * kb));
    t.CrG[i] = -RoundHalfEven(r * kr * (2 - 2 * kr) / kg);
    t.CbG[i] = -RoundHalfEven(r * kb * (2 - 2 * kb) / kg);
  }
  return t;
}

// ---- OpenJPEG over a TStream. No exception may cross the library: every
// callback catches and reports failure the way OpenJPEG expects.

struct TJ2KStreamBinding {
  TStream* Stream;
  int64_t Base;  // the stream position where the JPEG 2000 data begins
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* b = static_cast<TJ2KStreamBinding*>(user);
  try {
    const int64_t n = b->Stream->Read(buffer, static_cast<int64_t>(count));
    return n > 0 ? static_cast<OPJ_SIZE_T>(n) : static_cast<OPJ_SIZE_T>(-1);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* b = static_cast<TJ2KStreamBinding*>(user);
  try {
    const int64_t n = b->Stream->Write(buffer, static_cast<int64_t>(count));
    return n == static_cast<int64_t>(count) ? count : static_cast<OPJ_SIZE_T>(-1);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* b = static_cast<TJ2KStreamBinding*>(user);
  try {
    const int64_t from = b->Stream->Position();
    if (b->Stream->Seek(count, soCurrent) != from + count) return -1;
    return count;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
  auto* b = static_cast<TJ2KStreamBinding*>(user);
  try {
    return b->Stream->Seek(b->Base + offset, soBeginning) == b->Base + offset ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    return OPJ_FALSE;
  }
}

void Quiet(const char*, void*) {}

// opj_codec_t and opj_stream_t are both void: one deleter type each.
template <auto Destroy> struct TOpjDeleter {
  template <class T> void operator()(T* p) const { Destroy(p); }
};
using TOpjCodec = std::unique_ptr<opj_codec_t, TOpjDeleter<opj_destroy_codec>>;
using TOpjStream = std::unique_ptr<opj_stream_t, TOpjDeleter<opj_stream_destroy>>;
using TOpjImage = std::unique_ptr<opj_image_t, TOpjDeleter<opj_image_destroy>>;

TOpjStream BindStream(TJ2KStreamBinding& binding, bool input) {
  TOpjStream s(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &binding, nullptr);
  if (input) {
    const int64_t size = binding.Stream->Size() - binding.Base;
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(std::max<int64_t>(size, 0)));
    opj_stream_set_read_function(s.get(), StreamRead);
  } else {
    opj_stream_set_write_function(s.get(), StreamWrite);
  }
  opj_stream_set_skip_function(s.get(), StreamSkip);
  opj_stream_set_seek_function(s.get(), StreamSeek);
  return s;
}

void SilenceCodec(opj_codec_t* codec) {
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
}

bool ReadBigEndianWords(TStream& stream, uint32_t* words, int count, int bytesPerWord) {
  const int64_t pos = stream.Position();
  uint8_t buf[12] = {};
  const int64_t want = int64_t(count) * bytesPerWord;
  const bool ok = stream.Read(buf, want) == want;
  stream.Position(pos);
  if (!ok) return false;
  for (int i = 0; i < count; ++i) {
    uint32_t v = 0;
    for (int k = 0; k < bytesPerWord; ++k) v = v << 8 | buf[i * bytesPerWord + k];
    words[i] = v;
  }
  return true;
}

void ReportRow(TIEProgressRecord& progress, int y, int& lastPercent) {
  if (!progress.Callback) return;
  const int percent = static_cast<int>(std::nearbyint(y * progress.PercentPerUnit));
  if (percent == lastPercent) return;
  lastPercent = percent;
  progress.Callback(progress.Sender, percent);
}

// ---- reading

// A position of the full grid on the grid with `levels` resolution levels
// dropped: divided by 2 per level, rounded up.
int64_t ReducedPosition(OPJ_UINT32 position, int levels) {
  return (int64_t(position) + (int64_t(1) << levels) - 1) >> levels;
}

// Where each bitmap column and row finds its sample in one component: with X
// the reference-grid position of the pixel and L the component's left edge on
// the grid (its first sample's position), the column is (X - L) / step,
// truncated toward zero, so a pixel just before a component that starts on
// an odd position takes its first sample. Outside the component: 0. A decode
// that dropped resolution levels works on the grid and the component reduced
// as much (positions divided by 2 per level, rounded up).
struct TComponentMap {
  const opj_image_comp_t* Comp = nullptr;
  std::vector<int32_t> Column;  // per bitmap column: index in the component row, -1 outside
  int64_t RowOrigin = 0;        // the image's top on the grid less the component's
  int32_t Offset = 0;           // added to a sample: 2^(prec-1) for signed samples
  int32_t Max = 0;              // 2^prec - 1
  int Shift = 0;                // > 0: right shift to 8 bits, < 0: left shift

  void Build(const opj_image_t& image, const opj_image_comp_t& comp, int width, int reduce) {
    Comp = &comp;
    Column.assign(static_cast<size_t>(width), -1);
    const int64_t columnOrigin =
        ReducedPosition(image.x0, reduce) - ReducedPosition(comp.x0, reduce) * int64_t(comp.dx);
    for (int x = 0; x < width; ++x) {
      const int64_t c = (int64_t(x) + columnOrigin) / comp.dx;
      if (c >= 0 && c < comp.w) Column[static_cast<size_t>(x)] = static_cast<int32_t>(c);
    }
    RowOrigin = ReducedPosition(image.y0, reduce) - ReducedPosition(comp.y0, reduce) * int64_t(comp.dy);
    const int prec = static_cast<int>(std::min<OPJ_UINT32>(comp.prec, 31));
    Max = prec >= 31 ? INT32_MAX : (int32_t(1) << prec) - 1;
    Offset = comp.sgnd && prec > 0 ? int32_t(1) << (prec - 1) : 0;
    Shift = prec - 8;
  }
  // The component row under bitmap row y, or nullptr outside the component.
  const OPJ_INT32* Row(int y) const {
    const int64_t r = (int64_t(y) + RowOrigin) / Comp->dy;
    if (r < 0 || r >= Comp->h) return nullptr;
    return Comp->data + r * int64_t(Comp->w);
  }
  // The stored sample as a 16-bit word (signed ones in two's complement).
  uint16_t Stored(const OPJ_INT32* row, int x) const {
    const int32_t c = Column[static_cast<size_t>(x)];
    return !row || c < 0 ? 0 : static_cast<uint16_t>(row[c]);
  }
  uint8_t Sample(const OPJ_INT32* row, int x) const {
    const int32_t c = Column[static_cast<size_t>(x)];
    if (!row || c < 0) return 0;
    const int64_t v = std::clamp<int64_t>(int64_t(row[c]) + Offset, 0, Max);
    return static_cast<uint8_t>(Shift >= 0 ? v >> Shift : v << -Shift);
  }
};

enum class TJ2KLayout { Gray, RGB, YCbCr };

struct TJ2KChoice {
  TJ2KLayout Layout = TJ2KLayout::Gray;
  int Colour[3] = {-1, -1, -1};  // component indexes of the colour planes
  int Alpha = -1;                // component index of the opacity plane
};

// Picks the colour and opacity components; false for colour spaces not read.
bool ChooseComponents(const opj_image_t& image, TJ2KChoice& choice) {
  const int n = static_cast<int>(image.numcomps);
  std::vector<int> colour;
  for (int i = 0; i < n; ++i) {
    if (image.comps[i].alpha && choice.Alpha < 0) choice.Alpha = i;
    else if (!image.comps[i].alpha) colour.push_back(i);
  }
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: choice.Layout = TJ2KLayout::Gray; break;
    case OPJ_CLRSPC_SRGB: choice.Layout = TJ2KLayout::RGB; break;
    case OPJ_CLRSPC_SYCC: choice.Layout = TJ2KLayout::YCbCr; break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED: choice.Layout = n >= 3 ? TJ2KLayout::RGB : TJ2KLayout::Gray; break;
    default: return false;  // CMYK, e-YCC
  }
  const size_t planes = choice.Layout == TJ2KLayout::Gray ? 1 : 3;
  if (colour.size() < planes) return false;
  for (size_t i = 0; i < planes; ++i) choice.Colour[i] = colour[i];
  // Nothing in the file names the opacity: the fourth plane of a colour image is it.
  if (choice.Alpha < 0 && planes == 3 && colour.size() >= 4) choice.Alpha = colour[3];
  return true;
}

// The components a decode needs, in the code stream's order, when there are
// more than an image shows (a multispectral stream): the others are never
// decoded, nor their samples held. Empty: all of them (a JP2 file's channel
// definitions and palette apply only then).
std::vector<OPJ_UINT32> UsedComponents(const opj_image_t& image, const TJ2KChoice& choice) {
  if (image.numcomps <= 4) return {};
  std::vector<OPJ_UINT32> used;
  for (const int c : {choice.Colour[0], choice.Colour[1], choice.Colour[2], choice.Alpha})
    if (c >= 0) used.push_back(OPJ_UINT32(c));
  std::sort(used.begin(), used.end());
  return used;
}

// Big-endian numbers at p.
uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t BE32(const uint8_t* p) { return BE16(p) << 16 | BE16(p + 2); }

// The position of the code stream: at the start of a bare one, in the
// contiguous code stream box of a JP2 file. -1 when there is none.
int64_t CodeStreamStart(TStream& stream, int64_t base, bool jp2) {
  if (!jp2) return base;
  const int64_t size = stream.Size();
  for (int64_t at = base; at + 8 <= size;) {
    uint8_t head[16];
    stream.Position(at);
    if (stream.Read(head, 8) != 8) return -1;
    int64_t length = BE32(head), body = 8;
    if (length == 1) {
      if (stream.Read(head + 8, 8) != 8) return -1;
      length = int64_t(uint64_t(BE32(head + 8)) << 32 | BE32(head + 12));
      body = 16;
    } else if (length == 0) {
      length = size - at;
    }
    if (std::memcmp(head + 4, "jp2c", 4) == 0) return at + body;
    if (length < body) return -1;
    at += length;
  }
  return -1;
}

constexpr int64_t kJ2KMostComponents = 4096;

// OpenJPEG keeps every component in 32-bit samples, and each tile costs it
// about 16 KB of structures as soon as it reads the main header: the sizes
// of the SIZ segment are weighed against the data present before OpenJPEG
// sees them. A sound code stream has a tile-part header (14 bytes) for each
// tile, and its samples take at least a byte for every 4096 (far beyond what
// even a blank image reaches).
bool CodeStreamSizeOK(TStream& stream, int64_t base, bool jp2) {
  const int64_t at = CodeStreamStart(stream, base, jp2);
  uint8_t siz[42];
  if (at < 0) return false;
  stream.Position(at);
  const bool read = stream.Read(siz, sizeof siz) == int64_t(sizeof siz);
  stream.Position(base);
  if (!read || BE16(siz) != 0xFF4F || BE16(siz + 2) != 0xFF51) return false;
  const int64_t xsiz = BE32(siz + 8), ysiz = BE32(siz + 12), x0 = BE32(siz + 16), y0 = BE32(siz + 20);
  const int64_t tileW = BE32(siz + 24), tileH = BE32(siz + 28), tileX0 = BE32(siz + 32), tileY0 = BE32(siz + 36);
  const int64_t components = BE16(siz + 40);
  const int64_t width = xsiz - x0, height = ysiz - y0;
  if (!IECodecSidesOK(width, height) || tileW < 1 || tileH < 1 || tileX0 > x0 || tileY0 > y0 || components < 1 ||
      components > kJ2KMostComponents)
    return false;
  // Every component has a packet of a byte at least in every tile, after the
  // SIZ segment; OpenJPEG spends about 13 KB and 0.1 ms on each component of
  // a tile whatever its size, also on those not decoded, and more than that
  // per component the more there are: past kJ2KMostComponents (of which an
  // image shows four at most) a stream is not read. Each count of tiles is
  // below 2^32, their product weighed by division.
  const int64_t available = stream.Size() - at;
  const int64_t afterSiz = available - 4 - BE16(siz + 4);  // SOC, the marker and Lsiz bytes
  const int64_t across = (xsiz - tileX0 + tileW - 1) / tileW, down = (ysiz - tileY0 + tileH - 1) / tileH;
  if (across > afterSiz / components / down) return false;
  const int64_t tiles = across * down;
  std::vector<uint8_t> sub(size_t(components) * 3);
  stream.Position(at + int64_t(sizeof siz));
  const bool subRead = stream.Read(sub.data(), int64_t(sub.size())) == int64_t(sub.size());
  stream.Position(base);
  if (!subRead) return false;
  int64_t samples = 0;
  for (int64_t c = 0; c < components; ++c) {
    const int64_t dx = sub[size_t(c) * 3 + 1], dy = sub[size_t(c) * 3 + 2];
    if (dx < 1 || dy < 1) return false;
    samples += ((width + dx - 1) / dx) * ((height + dy - 1) / dy);
  }
  return IECodecSizeOK(samples * 4 + tiles * 16384, samples / 4096 + tiles * 14, available);
}

// One decoding of the JPEG 2000 data at a stream position: the bound
// stream, the codec and the image, whose header is read by Open and whose
// components Decode fills. Not movable: OpenJPEG holds the binding's address.
struct TJ2KDecoder {
  TJ2KStreamBinding Binding{};
  TOpjStream Input;
  TOpjCodec Codec;
  TOpjImage Image;

  TJ2KDecoder() = default;
  TJ2KDecoder(const TJ2KDecoder&) = delete;
  TJ2KDecoder& operator=(const TJ2KDecoder&) = delete;

  bool Open(TStream& stream, int64_t base, OPJ_CODEC_FORMAT kind) {
    Binding = {&stream, base};
    stream.Position(base);
    Input = BindStream(Binding, true);
    Codec.reset(opj_create_decompress(kind));
    if (!Input || !Codec) return false;
    SilenceCodec(Codec.get());
    opj_dparameters_t dparams;
    opj_set_default_decoder_parameters(&dparams);
    opj_image_t* header = nullptr;
    const bool read = opj_setup_decoder(Codec.get(), &dparams) && opj_read_header(Input.get(), Codec.get(), &header);
    Image.reset(header);
    return read && Image;
  }
  // The most resolution levels a decode may drop: one less than the fewest
  // levels any component has by the main header.
  int MostLevelsToDrop() const {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(Codec.get());
    if (!info) return 0;
    OPJ_UINT32 fewest = 1;
    const opj_tile_info_v2_t& tile = info->m_default_tile_info;
    if (tile.tccp_info && info->nbcomps > 0) {
      fewest = tile.tccp_info[0].numresolutions;
      for (OPJ_UINT32 c = 1; c < info->nbcomps; ++c) fewest = std::min(fewest, tile.tccp_info[c].numresolutions);
    }
    opj_destroy_cstr_info(&info);
    return fewest > 1 ? static_cast<int>(std::min<OPJ_UINT32>(fewest - 1, 31)) : 0;
  }
  // only: the components to decode (all when empty).
  bool Decode(int reduce, const std::vector<OPJ_UINT32>& only) {
    if (reduce > 0 && !opj_set_decoded_resolution_factor(Codec.get(), static_cast<OPJ_UINT32>(reduce))) return false;
    if (!only.empty() && !opj_set_decoded_components(Codec.get(), OPJ_UINT32(only.size()), only.data(), OPJ_FALSE))
      return false;
    // Worker threads pay off for large images only (small ones: DICOM frames, previews).
    const opj_image_t& image = *Image;
    const int64_t pixels = (ReducedPosition(image.x1, reduce) - ReducedPosition(image.x0, reduce)) *
                           (ReducedPosition(image.y1, reduce) - ReducedPosition(image.y0, reduce));
    if (pixels >= 512 * 512) opj_codec_set_threads(Codec.get(), opj_get_num_cpus());
    return opj_decode(Codec.get(), Input.get(), Image.get()) && opj_end_decompress(Codec.get(), Input.get());
  }
};

// Frees the image's component data as soon as the pixels are out.
bool ConvertImage(const opj_image_t& image, const TJ2KChoice& choice, int reduce, TIEBitmap& bitmap,
                  TIEProgressRecord& progress) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const int planes = choice.Layout == TJ2KLayout::Gray ? 1 : 3;
  TComponentMap maps[3], alphaMap;
  for (int i = 0; i < planes; ++i) {
    if (!image.comps[choice.Colour[i]].data) return false;
    maps[i].Build(image, image.comps[choice.Colour[i]], width, reduce);
  }
  TIEBitmap* alpha = nullptr;
  if (choice.Alpha >= 0 && image.comps[choice.Alpha].data) {
    alphaMap.Build(image, image.comps[choice.Alpha], width, reduce);
    alpha = bitmap.GetAlphaChannel();
  }
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  const auto& t = IEJ2000YCbCr;
  progress.PercentPerUnit = height > 0 ? 100.0 / height : 0;
  int lastPercent = -1;
  TIEAccessScope access(bitmap, iedWrite);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = bitmap.GetScanline(y);
    const OPJ_INT32* rows[3] = {};
    for (int i = 0; i < planes; ++i) rows[i] = maps[i].Row(y);
    if (format == ie16g) {
      for (int x = 0; x < width; ++x) {
        const uint16_t v = maps[0].Stored(rows[0], x);
        std::memcpy(out + 2 * x, &v, 2);
      }
    } else if (format == ie1g) {
      std::fill_n(out, bitmap.GetRowLen(), uint8_t(0));
      for (int x = 0; x < width; ++x)
        if (maps[0].Sample(rows[0], x)) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else if (planes == 1) {
      for (int x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = maps[0].Sample(rows[0], x);
    } else if (choice.Layout == TJ2KLayout::RGB) {
      for (int x = 0; x < width; ++x, out += 3) {
        out[2] = maps[0].Sample(rows[0], x);
        out[1] = maps[1].Sample(rows[1], x);
        out[0] = maps[2].Sample(rows[2], x);
      }
    } else {
      for (int x = 0; x < width; ++x, out += 3) {
        const int yy = maps[0].Sample(rows[0], x), cb = maps[1].Sample(rows[1], x), cr = maps[2].Sample(rows[2], x);
        out[2] = static_cast<uint8_t>(std::clamp(yy + t.CrR[cr], 0, 255));
        out[1] = static_cast<uint8_t>(std::clamp(yy + t.CbG[cb] + t.CrG[cr], 0, 255));
        out[0] = static_cast<uint8_t>(std::clamp(yy + t.CbB[cb], 0, 255));
      }
    }
    if (alpha) {
      uint8_t* a = alpha->GetScanline(y);
      const OPJ_INT32* row = alphaMap.Row(y);
      for (int x = 0; x < width; ++x) a[x] = alphaMap.Sample(row, x);
    }
    ReportRow(progress, y, lastPercent);
    if (progress.Aborted()) break;
  }
  if (alpha) alpha->ComputeFull();
  return true;
}

}  // namespace

const TIEJ2000YCbCrTables IEJ2000YCbCr = MakeYCbCrTables();

bool IsJP2Stream(TStream& stream) {
  uint32_t w[3];
  return ReadBigEndianWords(stream, w, 3, 4) && w[0] == 12 && w[1] == 0x6A502020 && w[2] == 0x0D0A870A;
}

bool IsJ2KStream(TStream& stream) {
  uint32_t w[2];
  return ReadBigEndianWords(stream, w, 2, 2) && w[0] == 0xFF4F && w[1] == 0xFF51;
}

void ReadJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                     bool parametersOnly, bool storedSamples) {
  OPJ_CODEC_FORMAT kind;
  if (IsJP2Stream(stream)) kind = OPJ_CODEC_JP2;
  else if (IsJ2KStream(stream)) kind = OPJ_CODEC_J2K;
  else return progress.Abort();

  const int64_t base = stream.Position();
  if (!CodeStreamSizeOK(stream, base, kind == OPJ_CODEC_JP2)) return progress.Abort();
  auto decoder = std::make_unique<TJ2KDecoder>();
  if (!decoder->Open(stream, base, kind)) return progress.Abort();

  // The colour space of a JP2 file is known from its header; that of a code
  // stream only from its component count.
  TJ2KChoice choice;
  const opj_image_t* header = decoder->Image.get();
  if (header->x1 <= header->x0 || header->y1 <= header->y0 || !ChooseComponents(*header, choice))
    return progress.Abort();
  const int64_t w64 = int64_t(header->x1) - header->x0, h64 = int64_t(header->y1) - header->y0;
  if (w64 > INT32_MAX || h64 > INT32_MAX) return progress.Abort();

  params.SetImageCount(1);
  params.BITSPERSAMPLE = static_cast<int32_t>(header->comps[choice.Colour[0]].prec);
  params.SAMPLESPERPIXEL = choice.Layout == TJ2KLayout::Gray ? 1 : 3;
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.FreeColorMap();
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(w64);
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(h64);
  if (parametersOnly) return;

  // Dropped levels stop at the fewest the code stream's main header gives a
  // component; a tile with fewer of its own fails that decode, and the image
  // is then read again at full size.
  int reduce = std::clamp(params.J2000_REDUCE, 0, decoder->MostLevelsToDrop());
  const std::vector<OPJ_UINT32> used = UsedComponents(*header, choice);
  bool decoded = decoder->Decode(reduce, used);
  if (!decoded && reduce > 0) {
    reduce = 0;
    decoder = std::make_unique<TJ2KDecoder>();
    decoded = decoder->Open(stream, base, kind) && decoder->Decode(0, used);
  }
  if (!decoded) return progress.Abort();
  const opj_image_t& image = *decoder->Image;
  // The decoder may settle on its components only now (JP2 channel definitions).
  choice = TJ2KChoice{};
  if (!ChooseComponents(image, choice)) return progress.Abort();
  params.J2000_REDUCE = reduce;
  const int64_t width = ReducedPosition(image.x1, reduce) - ReducedPosition(image.x0, reduce);
  const int64_t height = ReducedPosition(image.y1, reduce) - ReducedPosition(image.y0, reduce);
  params.WIDTH = static_cast<int32_t>(width);
  params.HEIGHT = static_cast<int32_t>(height);

  TIEPixelFormat format = ie24RGB;
  if (params.SAMPLESPERPIXEL == 1 && params.BITSPERSAMPLE == 1) format = ie1g;
  if (params.SAMPLESPERPIXEL == 1 && params.BITSPERSAMPLE > 8 && params.BITSPERSAMPLE <= 16 && storedSamples)
    format = ie16g;
  if (!bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) return progress.Abort();
  if (!ConvertImage(image, choice, reduce, bitmap, progress)) progress.Abort();
}

void WriteJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
                      TIEProgressRecord& progress) {
  const TIEPixelFormat pf = bitmap.GetPixelFormat();
  if (pf == ie1g) {
    params.BITSPERSAMPLE = 1;
    params.J2000_COLORSPACE = 0;
  }
  // Colour components keep at least the bitmap's 8 bits: a depth below that
  // (from a GIF of few colours, say) would round the colours away.
  if (params.J2000_COLORSPACE != 0 && params.BITSPERSAMPLE >= 1 && params.BITSPERSAMPLE < 8)
    params.BITSPERSAMPLE = 8;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const int bits = params.BITSPERSAMPLE;
  if ((pf != ie1g && pf != ie24RGB) || params.J2000_COLORSPACE > 2 || bits < 1 || bits > 16 || width < 1 ||
      height < 1 || (format != 0 && format != 1))
    return progress.Abort();

  const bool colour = params.J2000_COLORSPACE != 0;
  TIEBitmap* alpha = colour && bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  if (alpha) {
    alpha->ComputeFull();
    if (alpha->GetFull()) alpha = nullptr;
  }
  const int planes = colour ? (alpha ? 4 : 3) : 1;
  opj_image_cmptparm_t cp[4] = {};
  for (int i = 0; i < planes; ++i) {
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = static_cast<OPJ_UINT32>(width);
    cp[i].h = static_cast<OPJ_UINT32>(height);
    cp[i].prec = static_cast<OPJ_UINT32>(bits);
    cp[i].sgnd = 0;
  }
  TOpjImage image(opj_image_create(static_cast<OPJ_UINT32>(planes), cp, colour ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY));
  if (!image) return progress.Abort();
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  if (alpha) image->comps[3].alpha = 1;

  // Samples v of 0..255 become Round(v / 255 * m).
  const double m = double((1 << bits) - 1);
  int32_t scale[256];
  for (int v = 0; v < 256; ++v) scale[v] = static_cast<int32_t>(std::nearbyint(v / 255.0 * m));
  progress.PercentPerUnit = 100.0 / height;
  progress.Counter = 0;
  int lastPercent = -1;
  {
    TIEAccessScope access(bitmap, iedRead);
    for (int y = 0; y < height && !progress.Aborted(); ++y) {
      const uint8_t* in = bitmap.GetScanline(y);
      const int64_t at = int64_t(y) * width;
      if (pf == ie1g) {
        OPJ_INT32* g = image->comps[0].data + at;
        for (int x = 0; x < width; ++x) g[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (!colour) {
        OPJ_INT32* g = image->comps[0].data + at;
        for (int x = 0; x < width; ++x, in += 3)
          g[x] = scale[(in[2] * IEGrayWeightRed + in[1] * IEGrayWeightGreen + in[0] * IEGrayWeightBlue) / 100];
      } else {
        OPJ_INT32 *r = image->comps[0].data + at, *g = image->comps[1].data + at, *b = image->comps[2].data + at;
        for (int x = 0; x < width; ++x, in += 3) {
          r[x] = scale[in[2]];
          g[x] = scale[in[1]];
          b[x] = scale[in[0]];
        }
        if (alpha) {
          const uint8_t* a = alpha->GetScanline(y);
          OPJ_INT32* o = image->comps[3].data + at;
          for (int x = 0; x < width; ++x) o[x] = scale[a[x]];
        }
      }
      ReportRow(progress, y, lastPercent);
    }
  }
  if (progress.Aborted()) return;

  opj_cparameters_t cparams;
  opj_set_default_encoder_parameters(&cparams);
  cparams.tcp_numlayers = 1;
  cparams.cp_disto_alloc = 1;
  const double rate = params.J2000_RATE;
  cparams.tcp_rates[0] = rate > 0 && rate < 1 ? static_cast<float>(1.0 / rate) : 0.0f;  // 0: lossless
  cparams.irreversible = 0;
  if (params.J2000_SCALABLEBY == 0) cparams.prog_order = OPJ_LRCP;
  else if (params.J2000_SCALABLEBY == 1) cparams.prog_order = OPJ_RLCP;
  cparams.tcp_mct = planes >= 3 ? 1 : 0;
  // Every resolution level must keep at least one sample per side.
  while (cparams.numresolution > 1 && (1 << (cparams.numresolution - 1)) > std::min(width, height))
    --cparams.numresolution;

  TOpjCodec codec(opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return progress.Abort();
  SilenceCodec(codec.get());
  TJ2KStreamBinding binding{&stream, stream.Position()};
  TOpjStream output = BindStream(binding, false);
  if (!output || !opj_setup_encoder(codec.get(), &cparams, image.get()) ||
      !opj_start_compress(codec.get(), image.get(), output.get()) || !opj_encode(codec.get(), output.get()) ||
      !opj_end_compress(codec.get(), output.get()))
    progress.Abort();
}
