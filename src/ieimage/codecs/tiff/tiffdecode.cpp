#include "ieimage/codecs/tiff/tiffdecode.h"

#include <emmintrin.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/ccittfax.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/tiff/tiffjpeg.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Longest decoded row accepted (bytes of one plane of one strip or tile row).
constexpr int64_t kMaxRowBytes = int64_t{1} << 30;
// Most samples per pixel decoded (colour, alpha and a few more).
constexpr int kMaxSamples = 32;

bool IsFax(int compression) { return compression >= 2 && compression <= 4; }

// Compressions of libtiff beyond the classic ones: Zstandard and LZMA (xz).
constexpr int kZstd = 50000, kLzma = 34925;
// An xz stream may take this much memory to decode; a file asking for more is damaged.
constexpr uint64_t kLzmaMemory = uint64_t{256} << 20;

// Rows of two-dimensional fax data looked at: more than half of them damaged
// makes the data junk (while decoding from this many rows on; ahead of a
// page, this many times 16 rows).
constexpr int64_t kFaxProbeRows = 16;

// A sample of 0..1 (NaN as 0) as a word of the full range.
inline uint16_t UnitToWord(double x) {
  return static_cast<uint16_t>(std::nearbyint((x > 0 ? (x < 1 ? x : 1) : 0) * 65535));
}

// An IEEE half-precision number.
inline double HalfToDouble(uint16_t h) {
  const int exponent = h >> 10 & 31, fraction = h & 1023;
  double v;
  if (exponent == 0) v = std::ldexp(fraction, -24);
  else if (exponent == 31) v = fraction ? std::nan("") : HUGE_VAL;
  else v = std::ldexp(fraction | 1024, exponent - 25);
  return h & 0x8000 ? -v : v;
}

// Samples of bits bits (floating point, or integers of 24, 32 and 64 bits)
// stored in the file's byte order as words: floats 0..1 to the full range,
// integers by their top 16 bits, signed ones offset to unsigned first (the
// least value black).
void TIFFSamplesToWords(const uint8_t* raw, uint16_t* out, int64_t samples, int bits, bool floating, bool little,
                        bool signedInts) {
  const int bytes = bits / 8;
  const uint64_t offset = signedInts ? uint64_t{1} << (bits - 1) : 0;
  for (int64_t i = 0; i < samples; ++i, raw += bytes) {
    uint64_t u = 0;
    for (int b = 0; b < bytes; ++b) u = u << 8 | raw[little ? bytes - 1 - b : b];
    if (!floating) {
      out[i] = static_cast<uint16_t>((u ^ offset) >> (bits - 16));
    } else if (bits == 16) {
      out[i] = UnitToWord(HalfToDouble(static_cast<uint16_t>(u)));
    } else if (bits == 32) {
      float f;
      const auto w = static_cast<uint32_t>(u);
      std::memcpy(&f, &w, 4);
      out[i] = UnitToWord(f);
    } else {
      double d;
      std::memcpy(&d, &u, 8);
      out[i] = UnitToWord(d);
    }
  }
}

// Horizontal differences undone over integers of T in the file's byte order
// (little or not): each sample is summed with the one stride samples before
// it, wrapping at its width; the sums are written in the same order.
template <class T> void UndoWideDifferencesOf(const uint8_t* row, uint8_t* out, int64_t samples, int64_t stride,
                                              bool little) {
  const auto order = [little](T v) -> T {
    if (little) return v;
    if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
  };
  T sum[kMaxSamples] = {};
  for (int64_t x = 0; x < samples; x += stride)
    for (int64_t c = 0; c < stride && x + c < samples; ++c) {
      const int64_t at = (x + c) * int64_t(sizeof(T));
      T v;
      std::memcpy(&v, row + at, sizeof(T));
      sum[c] = static_cast<T>(sum[c] + order(v));
      v = order(sum[c]);
      std::memcpy(out + at, &v, sizeof(T));
    }
}

void UndoWideDifferences(const uint8_t* row, uint8_t* out, int64_t samples, int bits, int64_t stride, bool little) {
  switch (bits) {
    case 16: return UndoWideDifferencesOf<uint16_t>(row, out, samples, stride, little);
    case 32: return UndoWideDifferencesOf<uint32_t>(row, out, samples, stride, little);
    default: return UndoWideDifferencesOf<uint64_t>(row, out, samples, stride, little);
  }
}

// Bytes that are read into at once: a vector that leaves new elements
// uninitialised rather than clearing them first.
template <class T> struct TNoInitAllocator : std::allocator<T> {
  template <class U> struct rebind { using other = TNoInitAllocator<U>; };
  TNoInitAllocator() = default;
  template <class U> TNoInitAllocator(const TNoInitAllocator<U>&) {}
  template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};
using TReadBytes = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

// Bytes [pos, pos + count) of the stream into block (its memory reused),
// cut at the stream's end; count 0 means to the end. lock, when given, is
// held while the stream is used.
template <class Bytes>
void ReadBlockInto(TStream& stream, int64_t pos, int64_t count, Bytes& block, std::mutex* lock = nullptr) {
  block.clear();
  std::unique_lock<std::mutex> held;
  if (lock) held = std::unique_lock<std::mutex>(*lock);
  const int64_t size = stream.Size();
  if (pos < 0 || pos >= size) return;
  if (count <= 0 || count > size - pos) count = size - pos;
  // Room to spare: the next strip, often a little longer, then fits too
  // (fresh memory costs a page fault a page, and room never read costs none).
  if (static_cast<size_t>(count) > block.capacity()) block.reserve(static_cast<size_t>(count + count / 2));
  block.resize(static_cast<size_t>(count));
  stream.Seek(pos, soBeginning);
  block.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(block.data(), count))));
}

std::vector<uint8_t> ReadBlock(TStream& stream, int64_t pos, int64_t count) {
  std::vector<uint8_t> block;
  ReadBlockInto(stream, pos, count, block);
  return block;
}

void ReportStep(TIEProgressRecord& p, double step, int& last) {
  ++p.Counter;
  if (!p.Callback) return;
  const int percent = static_cast<int>(p.Counter * step);
  if (percent != last) {
    last = percent;
    p.Callback(p.Sender, percent);
  }
}

// Whether two bytes begin a zlib stream: Deflate, its check bits right.
bool ZlibHeader(uint8_t cmf, uint8_t flg) { return (cmf & 15) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0; }

// The decompressed rows of one strip or tile of one plane.
class TStripDecoder {
public:
  TStripDecoder(const TTIFFVars& v, int64_t rowLen, int64_t width) : V(v), RowLen(rowLen), Width(width) {
    Row.assign(static_cast<size_t>(rowLen), 0);
  }
  ~TStripDecoder() { Finish(); }
  TStripDecoder(const TStripDecoder&) = delete;
  TStripDecoder& operator=(const TStripDecoder&) = delete;

  // Starts the strip at stream position pos with count bytes (0: to the end);
  // lock, when given, is held while the stream is read.
  void Start(TStream& stream, int64_t pos, int64_t count, std::mutex* lock) {
    Finish();
    // Every strip starts from a clear row; the coders that write whole rows
    // (holding what the data lacks at zero) need none.
    if (IsFax(V.Compression)) std::fill(Row.begin(), Row.end(), 0);
    Stream = &stream;
    Lock = lock;
    Pos = pos;
    RowIndex = 0;
    InPos = 0;
    BitPos = 0;
    DamagedRows = 0;
    Broken = false;
    if (V.Compression != 1) ReadBlockInto(stream, pos, count, Input, lock);
    if (IsFax(V.Compression)) Reference.assign(static_cast<size_t>(RowLen), 0xFF);
    if (V.Compression == kZstd) {
      Zstd = ZSTD_createDStream();
      Broken = !Zstd || ZSTD_isError(ZSTD_initDStream(Zstd));
    } else if (V.Compression == kLzma) {
      Xz = LZMA_STREAM_INIT;
      XzOpen = lzma_stream_decoder(&Xz, kLzmaMemory, 0) == LZMA_OK;
      Broken = !XzOpen;
      Xz.next_in = Input.data();
      Xz.avail_in = Input.size();
    }
    if (V.Compression == 8 || V.Compression == 32946) {
      // libtiff reverses the bits of every Deflate byte of a FillOrder 2
      // page; data that only open as a zlib stream so are taken back.
      if (V.FillOrder == 2 && Input.size() >= 2 && !ZlibHeader(Input[0], Input[1])) {
        uint8_t first = Input[0], second = Input[1];
        IEReverseByteBits(first);
        IEReverseByteBits(second);
        if (ZlibHeader(first, second))
          for (uint8_t& b : Input) IEReverseByteBits(b);
      }
      std::memset(&Z, 0, sizeof Z);
      ZOpen = inflateInit(&Z) == Z_OK;
      Z.next_in = Input.data();
      Z.avail_in = static_cast<uInt>(std::min<size_t>(Input.size(), UINT32_MAX));
    }
  }

  // The next row (RowLen bytes), or nullptr when the data is broken.
  const uint8_t* Next() {
    const uint8_t* row = Decode();
    ++RowIndex;
    if (row && V.FillOrder == 2 && V.BitsPerSample <= 8 && (V.Compression == 1 || V.Compression == 32773)) {
      if (row != Row.data()) std::memcpy(Row.data(), row, static_cast<size_t>(RowLen));
      for (uint8_t& b : Row) IEReverseByteBits(b);
      row = Row.data();
    }
    return row;
  }

  // Fax codes: whether the data are used up, and how many rows of the strip
  // met codes that cannot stand or ended early.
  int64_t BitsUsed() const { return V.Compression == 2 ? 8 * InPos : BitPos; }
  bool Exhausted() const {
    const auto size = static_cast<int64_t>(Input.size());
    return V.Compression == 2 ? InPos >= size : BitPos >= 8 * size;
  }
  int64_t DamagedRows = 0;

  void Finish() {
    if (Lzw) V.LZWDecoder(nullptr, 0, 0, Lzw, V.FillOrder);
    Lzw = nullptr;
    if (ZOpen) inflateEnd(&Z);
    ZOpen = false;
    if (Zstd) ZSTD_freeDStream(Zstd);
    Zstd = nullptr;
    if (XzOpen) lzma_end(&Xz);
    XzOpen = false;
  }

private:
  const uint8_t* Decode() {
    const int64_t size = static_cast<int64_t>(Input.size());
    switch (V.Compression) {
      case 1: {  // read straight from the stream, one row at a time
        const int64_t at = Pos + RowIndex * RowLen;
        int64_t got = 0;
        std::unique_lock<std::mutex> held;
        if (Lock) held = std::unique_lock<std::mutex>(*Lock);
        if (at >= 0 && at < Stream->Size()) {
          Stream->Seek(at, soBeginning);
          got = std::max<int64_t>(0, Stream->Read(Row.data(), RowLen));
        }
        std::fill(Row.begin() + got, Row.end(), 0);
        return Row.data();
      }
      case 2:
        InPos += DecodeFaxG3Row1D(Row.data(), Input.data() + InPos, size - InPos, V.FillOrder, Width);
        return Row.data();
      case 3:
      case 4: {
        bool damaged = false;
        if (V.Compression == 4 || (V.T4Options & 1))
          BitPos = DecodeFaxRow2D(Row.data(), Input.data(), size, V.Compression == 3 || (V.T4Options & 4) != 0,
                                  V.FillOrder, BitPos, Reference.data(), Width, &damaged);
        else
          BitPos = DecodeFaxRow1D(Row.data(), Input.data(), size, V.FillOrder, BitPos, Width);
        DamagedRows += damaged;
        return Row.data();
      }
      case 5: return V.LZWDecoder(Input.data(), size, RowLen, Lzw, V.FillOrder);
      case 8:
      case 32946: return Inflate() ? Row.data() : nullptr;
      case 32773: PackBits(); return Row.data();
      case kZstd: return Unzstd() ? Row.data() : nullptr;
      case kLzma: return Unxz() ? Row.data() : nullptr;
      default: return nullptr;
    }
  }

  // One row of the zlib stream; what the stream lacks reads as zero bytes.
  bool Inflate() {
    Z.next_out = Row.data();
    Z.avail_out = static_cast<uInt>(RowLen);
    while (ZOpen && !Broken && Z.avail_out > 0) {
      const int result = inflate(&Z, Z_NO_FLUSH);
      if (result == Z_STREAM_END || result == Z_BUF_ERROR) break;
      if (result != Z_OK) Broken = true;
    }
    std::memset(Z.next_out, 0, Z.avail_out);
    return !Broken;
  }

  // One row of the Zstandard or xz data; what the data lack reads as zero bytes.
  bool Unzstd() {
    ZSTD_outBuffer out{Row.data(), static_cast<size_t>(RowLen), 0};
    while (!Broken && out.pos < out.size && InPos < static_cast<int64_t>(Input.size())) {
      ZSTD_inBuffer in{Input.data(), Input.size(), static_cast<size_t>(InPos)};
      const size_t made = out.pos, result = ZSTD_decompressStream(Zstd, &out, &in);
      const bool stalled = in.pos == static_cast<size_t>(InPos) && out.pos == made;
      InPos = static_cast<int64_t>(in.pos);
      if (ZSTD_isError(result)) Broken = true;
      else if (result == 0 || stalled) break;  // the frame ended
    }
    std::memset(Row.data() + out.pos, 0, out.size - out.pos);
    return !Broken;
  }
  bool Unxz() {
    Xz.next_out = Row.data();
    Xz.avail_out = static_cast<size_t>(RowLen);
    while (XzOpen && !Broken && Xz.avail_out > 0) {
      const lzma_ret result = lzma_code(&Xz, LZMA_FINISH);
      if (result == LZMA_STREAM_END || result == LZMA_BUF_ERROR) break;
      if (result != LZMA_OK) Broken = true;
    }
    std::memset(Xz.next_out, 0, Xz.avail_out);
    return !Broken;
  }

  void PackBits() {
    const int64_t size = static_cast<int64_t>(Input.size());
    const bool reverse = V.FillOrder == 2;
    auto next = [&]() -> uint8_t {
      uint8_t b = Input[static_cast<size_t>(InPos++)];
      if (reverse) IEReverseByteBits(b);
      return b;
    };
    int64_t out = 0;
    while (out < RowLen && InPos < size) {
      const auto n = static_cast<int8_t>(next());
      if (n >= 0) {
        for (int i = 0; i <= n && InPos < size; ++i) {
          const uint8_t b = next();
          if (out < RowLen) Row[static_cast<size_t>(out++)] = b;
        }
      } else if (n != -128 && InPos < size) {
        const uint8_t b = next();
        for (int i = 0; i < 1 - n; ++i)
          if (out < RowLen) Row[static_cast<size_t>(out++)] = b;
      }
    }
    std::fill(Row.begin() + out, Row.end(), 0);
  }

  const TTIFFVars& V;
  const int64_t RowLen, Width;
  std::vector<uint8_t> Row, Reference;
  TReadBytes Input;
  TStream* Stream = nullptr;
  std::mutex* Lock = nullptr;  // held while Stream is read, when set
  int64_t Pos = 0, RowIndex = 0, InPos = 0, BitPos = 0;
  TIFFLZWDecoderState* Lzw = nullptr;
  z_stream Z{};
  bool ZOpen = false, Broken = false;
  ZSTD_DStream* Zstd = nullptr;
  lzma_stream Xz = LZMA_STREAM_INIT;
  bool XzOpen = false;
};

// How decoded samples become bitmap pixels; chosen once per page.
enum TConverter {
  cv1g,          // bilevel bits, inverted or not
  cv8p,          // palette indexes
  cv8g,          // gray bytes
  cv16g,         // gray words
  cvCMYK,        // CMYK into ieCMYK
  cvRGB48,       // RGB words into ieRGB48
  cvRGB,         // RGB bytes (with alpha, or through the colour-row hook)
  cvRGB16,       // RGB words through the colour-row hook
  cvRGB555,      // one word per pixel, 5 bits per channel
  cvPalette1,    // bilevel bits through a two-entry palette
  cvPalette,     // palette indexes into colours
  cvGray,        // gray bytes or words into colours
  cvCMYK24,      // CMYK through the colour-row hook
  cvLab,         // CIELab through the colour-row hook
  cvYCbCr,       // YCbCr through the colour-row hook
};

// Decodes the strips or tiles of one page.
class TPageDecoder {
public:
  TPageDecoder(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress)
      : Dir(dir), V(v), Bitmap(bitmap), Progress(progress) {}

  // Decides the layout for rows of unitWidth pixels; false for a layout this
  // decoder does not handle (abort flag set).
  bool Prepare(int64_t unitWidth, double percentPerRow);
  // Decodes rows [y0, y0 + rows) of one strip or tile whose planes start at
  // offsets[p] with counts[p] bytes, placing them from column x0.
  void DecodeBlock(const int64_t* offsets, const int64_t* counts, int y0, int rows, int x0);
  int Planes() const { return Planar ? V.SamplesPerPixel : 1; }
  bool WritesAlpha() const { return V.AlphaMask && AlphaIndex >= 0; }
  // For a band of strips decoded beside others: the stream's lock, and the
  // band's ticker that counts the rows instead of the progress record.
  std::mutex* StreamLock = nullptr;
  TIEBandTicker* Ticker = nullptr;

private:
  bool ChooseConverter();
  const uint8_t* NormalizePlane(const uint8_t* raw, uint8_t* out, int64_t samples);
  const uint8_t* UndoPredictor(const uint8_t* row, uint8_t* out, int64_t pixels, int stride);
  const uint8_t* OffsetSigned(const uint8_t* row, uint8_t* out, int64_t samples);
  void Convert(const uint8_t* s, uint8_t* d, uint8_t* alpha);
  void PlaceRow(int y, int x0, const uint8_t* row, const uint8_t* alpha);
  void DecodeJPEGBlock(int64_t offset, int64_t count, int y0, int rows, int x0);
  void Fail() { Progress.Abort(); }

  const TIFFDirectory& Dir;
  TTIFFVars& V;
  TIEBitmap& Bitmap;
  TIEProgressRecord& Progress;
public:
  int RowsWritten = 0;       // strips: rows 0 to RowsWritten - 1 are converted

private:
  int64_t UnitWidth = 0;
  bool Planar = false;
  bool Words = false;        // samples read into words (TIFFWordSamples)
  bool SignedBytes = false;  // signed samples of 8 or 16 bits, offset to unsigned once read
  int SampleBytes = 1;       // of a normalized sample: 0 packed bits, 1 byte, 2 host-order word
  int64_t RawRowLen = 0;     // decoded bytes of one plane's row
  int64_t SamplesPerRow = 0; // samples of one plane's row
  std::vector<uint16_t> Scale;  // sample values to full range (empty: as they are)
  TConverter Conv = cvRGB;
  int ColorSamples = 3;      // samples before the extra samples
  int AlphaIndex = -1;       // sample holding alpha, -1 none
  bool Associated = false;   // premultiplied alpha
  bool Invert = false;       // bilevel and gray: stored values run the other way
  int Shift16 = 8;           // 16-bit gray into 8 bits
  bool RGBDifferences = false;  // RGB bytes with horizontal differences, summed straight into 24-bit rows
  std::vector<uint8_t> Chunky, Work, ScratchRow, ScratchAlpha, FloatSamples;
  std::vector<uint8_t> FloatBytes;  // a row of wide samples: their bytes summed, or their differences undone
  std::vector<std::vector<uint8_t>> PlaneRows;
  std::vector<std::unique_ptr<TStripDecoder>> Decoders;
  double PercentPerRow = 0;
  int LastPercent = -1;
};

bool TPageDecoder::Prepare(int64_t unitWidth, double percentPerRow) {
  UnitWidth = unitWidth;
  PercentPerRow = percentPerRow;
  Words = TIFFWordSamples(V);
  const int bits = TIFFReadBits(V), samples = V.SamplesPerPixel;
  Planar = V.PlanarConfiguration == 2 && samples > 1;
  if (V.Compression == 7) {
    if (Planar || Bitmap.GetPixelFormat() != ie24RGB) return Fail(), false;
    ScratchRow.resize(static_cast<size_t>(unitWidth * 3));
    // RGB with extra samples: the stored samples go through the converter,
    // which takes the alpha from them.
    if (V.Photometric == 2 && samples > 3) {
      if (bits != 8 || samples > kMaxSamples || !ChooseConverter()) return Fail(), false;
      Chunky.resize(static_cast<size_t>(unitWidth * samples));
      Work.resize(static_cast<size_t>(unitWidth * 6));
      ScratchAlpha.resize(static_cast<size_t>(unitWidth));
    }
    return true;
  }
  const bool known = V.Compression == 1 || IsFax(V.Compression) || V.Compression == 5 || V.Compression == 8 ||
                     V.Compression == 32946 || V.Compression == 32773 || V.Compression == kZstd ||
                     V.Compression == kLzma;
  if (!known || bits < 1 || bits > 16 || samples < 1 || samples > kMaxSamples || unitWidth < 1) return Fail(), false;
  if (V.Compression == 5 && !V.LZWDecoder) return Fail(), false;
  if (IsFax(V.Compression) && (bits != 1 || samples != 1)) return Fail(), false;
  if (Planar && bits == 1) return Fail(), false;
  SampleBytes = bits == 1 ? 0 : bits <= 8 ? 1 : 2;
  const int64_t planeSamples = Planar ? 1 : samples;
  SamplesPerRow = unitWidth * planeSamples;
  const bool subsampled = V.Photometric == 6 && !Planar && V.YCbCrSubsampling[0] == 2 && V.YCbCrSubsampling[1] == 1;
  if (V.Photometric == 6 && !subsampled && (V.YCbCrSubsampling[0] != 1 || V.YCbCrSubsampling[1] != 1))
    return Fail(), false;
  if (Words && subsampled) return Fail(), false;
  RawRowLen = subsampled ? (unitWidth + 1) / 2 * 4 : (SamplesPerRow * V.BitsPerSample + 7) / 8;
  if (subsampled) SamplesPerRow = RawRowLen;
  if (RawRowLen > kMaxRowBytes) return Fail(), false;
  // The horizontal predictor needs whole bytes or words per sample; wide
  // samples take it on their integers of 16, 32 or 64 bits before they become
  // words.
  const bool wideDifferences = V.BitsPerSample == 16 || V.BitsPerSample == 32 || V.BitsPerSample == 64;
  if (V.Predictor == 2 && (Words ? !wideDifferences : (bits != 8 && bits != 16) || subsampled)) return Fail(), false;
  // The floating-point predictor: byte differences over the row, each sample's bytes in planes.
  const bool floatPredictor = V.Predictor == 3 && Words && V.SampleFormat == 3;
  if (V.Predictor != 1 && V.Predictor != 2 && !floatPredictor) return Fail(), false;
  // Depths other than 1, 8 and 16 are widened to the full byte or word range
  // (palette indexes stay as they are).
  if (bits != 1 && bits != 8 && bits != 16 && V.Photometric != 3 && !Words) {
    const int max = (1 << bits) - 1, full = bits < 8 ? 255 : 65535;
    Scale.resize(static_cast<size_t>(max) + 1);
    for (int i = 0; i <= max; ++i) Scale[static_cast<size_t>(i)] = static_cast<uint16_t>((i * full + max / 2) / max);
  }
  SignedBytes = V.SampleFormat == 2 && (bits == 8 || bits == 16) && !Words && V.Photometric != 3;
  if (!ChooseConverter()) return Fail(), false;
  RGBDifferences = !Planar && Conv == cvRGB && samples == 3 && V.Predictor == 2 && bits == 8 && !Words &&
                   !SignedBytes && IEConvertColorRowHook == IEConvertColorRow && !IEColorManagementOn;
  const int64_t normalized = SampleBytes == 0 ? RawRowLen : unitWidth * samples * SampleBytes;
  Chunky.resize(static_cast<size_t>(std::max(normalized, RawRowLen)));
  PlaneRows.assign(static_cast<size_t>(Planes()), std::vector<uint8_t>(static_cast<size_t>(SamplesPerRow * std::max(SampleBytes, 1))));
  Work.resize(static_cast<size_t>(unitWidth * 6));
  ScratchRow.resize(static_cast<size_t>((unitWidth * Bitmap.GetBitCount() + 7) / 8));
  ScratchAlpha.resize(static_cast<size_t>(unitWidth));
  return true;
}

bool TPageDecoder::ChooseConverter() {
  const int p = V.Photometric, n = V.SamplesPerPixel, bits = TIFFReadBits(V);
  const TIEPixelFormat format = Bitmap.GetPixelFormat();
  ColorSamples = p == 2 || p == 6 || p == 8 ? 3 : p == 5 ? 4 : 1;
  if (n < ColorSamples) return false;
  // Which extra sample (if any) goes into the alpha mask.
  // The first extra sample marked as alpha; without such a mark the sample
  // after the colour of RGBA, gray + alpha and palette + alpha pages.
  if (V.AlphaMask && !V.IgnoreAlpha && n > ColorSamples) {
    for (int k = 0; k < V.ExtraSampleCount && ColorSamples + k < n; ++k)
      if (V.ExtraSamples[k] == 1 || V.ExtraSamples[k] == 2) {
        AlphaIndex = ColorSamples + k;
        Associated = V.ExtraSamples[k] == 1;
        break;
      }
    if (AlphaIndex < 0 && ((p == 2 && n == 4) || p == 0 || p == 1 || p == 3)) AlphaIndex = ColorSamples;
  }
  const bool words = SampleBytes == 2;
  if (bits == 1 && p != 3) {
    if (n != 1 || format != ie1g) return false;
    // Fax codes give white as 1; other data gives 0 its photometric meaning.
    Invert = IsFax(V.Compression) ? p == 1 : p == 0;
    Conv = cv1g;
    return true;
  }
  if (p == 6 && n != 3) return false;
  switch (format) {
    case ie8p: Conv = cv8p; return p == 3 && n == 1 && !words;
    case ie8g: Conv = cv8g; Invert = p == 0; return (p == 0 || p == 1) && n == 1 && !words;
    case ie16g: Conv = cv16g; Invert = p == 0; return (p == 0 || p == 1) && n == 1 && words;
    case ieCMYK: Conv = cvCMYK; return p == 5;
    case ieRGB48: Conv = cvRGB48; return p == 2 && words;
    case ie24RGB: break;
    default: return false;
  }
  switch (p) {
    case 2:
      if (n == 1 && words) return Conv = cvRGB555, true;
      Conv = words ? cvRGB16 : cvRGB;
      return n >= 3;
    case 3:
      if (V.Palette.empty()) return false;
      if (bits == 1) return Conv = cvPalette1, n == 1;
      Conv = cvPalette;
      return !words && n <= 2;
    case 0:
    case 1:
      Invert = p == 0;
      if (words && n == 1 && V.Software.compare(0, 15, "Look@Molli v1.1") == 0) Shift16 = 4;
      Conv = cvGray;
      return true;
    case 5: Conv = cvCMYK24; return true;
    case 8: Conv = cvLab; return !words;
    case 6: Conv = cvYCbCr; return !words;
    default: return false;
  }
}

// Unpacks one plane's decoded row into whole bytes or host-order words
// (scaled to the full range where needed). Returns the normalized samples:
// raw itself when it holds them already, else out.
const uint8_t* TPageDecoder::NormalizePlane(const uint8_t* raw, uint8_t* out, int64_t samples) {
  if (Words && V.Predictor == 3) {
    // The floating-point predictor: bytes summed across the row (a pixel's
    // samples apart), then each sample's bytes gathered from the row's byte
    // planes, the most significant plane first (into little-endian order).
    const int bytes = V.BitsPerSample / 8;
    const int64_t count = samples * bytes, stride = Planar ? 1 : V.SamplesPerPixel;
    FloatBytes.assign(raw, raw + count);
    for (int64_t i = stride; i < count; ++i)
      FloatBytes[static_cast<size_t>(i)] =
          static_cast<uint8_t>(FloatBytes[static_cast<size_t>(i)] + FloatBytes[static_cast<size_t>(i - stride)]);
    FloatSamples.resize(static_cast<size_t>(count));
    for (int b = 0; b < bytes; ++b)
      for (int64_t i = 0; i < samples; ++i)
        FloatSamples[static_cast<size_t>(i * bytes + bytes - 1 - b)] = FloatBytes[static_cast<size_t>(b * samples + i)];
    TIFFSamplesToWords(FloatSamples.data(), reinterpret_cast<uint16_t*>(out), samples, V.BitsPerSample, true, true,
                       false);
    return out;
  }
  if (Words) {
    if (V.Predictor == 2) {
      FloatBytes.resize(static_cast<size_t>(samples * (V.BitsPerSample / 8)));
      UndoWideDifferences(raw, FloatBytes.data(), samples, V.BitsPerSample, Planar ? 1 : V.SamplesPerPixel,
                          V.LittleEndian);
      raw = FloatBytes.data();
    }
    TIFFSamplesToWords(raw, reinterpret_cast<uint16_t*>(out), samples, V.BitsPerSample, V.SampleFormat == 3,
                       V.LittleEndian, V.SampleFormat == 2);
    return out;
  }
  const int bits = V.BitsPerSample;
  if (SampleBytes == 0 || (bits == 8 && Scale.empty())) return raw;
  if (bits == 16) {
    std::memcpy(out, raw, static_cast<size_t>(samples * 2));
    if (!V.LittleEndian) IESwapWords(reinterpret_cast<uint16_t*>(out), samples);
    return out;
  }
  // 2 to 7 and 9 to 15 bits, most significant bit first.
  uint32_t acc = 0;
  int have = 0;
  const uint32_t mask = (1u << bits) - 1;
  const uint8_t* p = raw;
  for (int64_t i = 0; i < samples; ++i) {
    while (have < bits) acc = acc << 8 | *p++, have += 8;
    have -= bits;
    const uint32_t v = acc >> have & mask;
    acc &= (1u << have) - 1;
    const uint16_t scaled = Scale.empty() ? static_cast<uint16_t>(v) : Scale[v];
    if (SampleBytes == 1) out[i] = static_cast<uint8_t>(scaled);
    else std::memcpy(out + 2 * i, &scaled, 2);
  }
  return out;
}

namespace {
// The predictor's routines read the differences from row and write the sums
// to out, which may be row itself.

// Horizontal differences undone over bytes from pixel `from` on (the pixels
// before it are done), the sums of each sample kept in registers rather than
// read back from the row.
template <int Stride> void UndoByteDifferences(const uint8_t* row, uint8_t* out, int64_t pixels, int64_t from = 1) {
  uint8_t sum[Stride];
  for (int c = 0; c < Stride; ++c) sum[c] = from == 1 ? (out[c] = row[c]) : out[(from - 1) * Stride + c];
  for (int64_t x = from; x < pixels; ++x)
    for (int c = 0; c < Stride; ++c) out[x * Stride + c] = sum[c] = static_cast<uint8_t>(sum[c] + row[x * Stride + c]);
}

// The last pixel of three bytes in lanes 9 to 11, repeated over lanes 0 to 11.
inline __m128i RepeatLastPixel(__m128i v) {
  __m128i t = _mm_srli_si128(_mm_slli_si128(v, 4), 13);
  t = _mm_or_si128(t, _mm_slli_si128(t, 3));
  return _mm_or_si128(t, _mm_slli_si128(t, 6));
}

// Red and blue exchanged in the four three-byte pixels of a block's first
// 12 bytes (the last four bytes are left as garbage).
inline __m128i SwapRedBlue(__m128i v) {
  const __m128i green = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0);
  const __m128i first = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0);
  const __m128i third = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0);
  return _mm_or_si128(_mm_and_si128(v, green), _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), first),
                                                            _mm_and_si128(_mm_slli_si128(v, 2), third)));
}

// Three-byte pixels, four at a time: their running sums in two shifted
// additions, plus the last sum before them. Each block of 16 bytes is loaded
// before the previous one's store runs over its first four bytes (when out is
// row). With SwapRB the sums go out with their first and third bytes
// exchanged (red, green, blue as the bitmap's blue, green, red), into out
// apart from row.
template <bool SwapRB> void UndoRGBDifferences(const uint8_t* row, uint8_t* out, int64_t pixels) {
  const uint8_t* p = row + 3;
  uint8_t* q = out + 3;
  const uint8_t* end = row + pixels * 3;
  if (end - p >= 28) {
    for (int c = 0; c < 3; ++c) out[SwapRB ? 2 - c : c] = row[c];
    __m128i carry = RepeatLastPixel(_mm_slli_si128(_mm_cvtsi32_si128(row[0] | row[1] << 8 | row[2] << 16), 9));
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (; end - p >= 28; p += 12, q += 12) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
      v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
      v = _mm_add_epi8(v, carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), SwapRB ? SwapRedBlue(v) : v);
      carry = RepeatLastPixel(v);
      v = next;
    }
    if (!SwapRB) _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);  // the bytes the last store ran over
  }
  int64_t x = (p - row) / 3;
  if (!SwapRB) return UndoByteDifferences<3>(row, out, pixels, x);
  if (x == 1) out[2] = row[0], out[1] = row[1], out[0] = row[2];
  uint8_t r = out[3 * x - 1], g = out[3 * x - 2], b = out[3 * x - 3];
  for (; x < pixels; ++x) {
    out[3 * x + 2] = r = static_cast<uint8_t>(r + row[3 * x]);
    out[3 * x + 1] = g = static_cast<uint8_t>(g + row[3 * x + 1]);
    out[3 * x] = b = static_cast<uint8_t>(b + row[3 * x + 2]);
  }
}
}  // namespace

// Returns the row with the predictor undone: row itself without predictor,
// else out.
const uint8_t* TPageDecoder::UndoPredictor(const uint8_t* row, uint8_t* out, int64_t pixels, int stride) {
  if (V.Predictor != 2 || Words) return row;  // wide samples had it undone before they became words
  if (SampleBytes == 1) {
    switch (stride) {
      case 1: UndoByteDifferences<1>(row, out, pixels); return out;
      case 3: UndoRGBDifferences<false>(row, out, pixels); return out;
      case 4: UndoByteDifferences<4>(row, out, pixels); return out;
      default: break;
    }
    for (int i = 0; i < stride; ++i) out[i] = row[i];
    for (int64_t i = stride; i < pixels * stride; ++i) out[i] = static_cast<uint8_t>(row[i] + out[i - stride]);
  } else {
    const auto* d = reinterpret_cast<const uint16_t*>(row);
    auto* w = reinterpret_cast<uint16_t*>(out);
    for (int i = 0; i < stride; ++i) w[i] = d[i];
    for (int64_t i = stride; i < pixels * stride; ++i) w[i] = static_cast<uint16_t>(d[i] + w[i - stride]);
  }
  return out;
}

// Signed samples of 8 or 16 bits offset to unsigned, the least value black:
// row itself when they are not signed, else out (which may be row).
const uint8_t* TPageDecoder::OffsetSigned(const uint8_t* row, uint8_t* out, int64_t samples) {
  if (!SignedBytes) return row;
  if (SampleBytes == 1) {
    for (int64_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>(row[i] ^ 0x80);
  } else {
    const auto* d = reinterpret_cast<const uint16_t*>(row);
    auto* w = reinterpret_cast<uint16_t*>(out);
    for (int64_t i = 0; i < samples; ++i) w[i] = static_cast<uint16_t>(d[i] ^ 0x8000);
  }
  return out;
}

// The sample s of pixel x of a normalized row as 8 bits.
inline uint8_t Sample8(const uint8_t* row, int64_t index, bool words) {
  if (!words) return row[index];
  uint16_t w;
  std::memcpy(&w, row + 2 * index, 2);
  return static_cast<uint8_t>(w >> 8);
}

void TPageDecoder::Convert(const uint8_t* s, uint8_t* d, uint8_t* alpha) {
  const int64_t w = UnitWidth;
  const int n = V.SamplesPerPixel;
  const bool words = SampleBytes == 2;
  TIOParamsVals* params = V.Params;
  if (alpha && AlphaIndex >= 0)
    for (int64_t x = 0; x < w; ++x) alpha[x] = Sample8(s, x * n + AlphaIndex, words);
  switch (Conv) {
    case cv1g: {
      const int64_t bytes = (w + 7) / 8;
      if (Invert) for (int64_t i = 0; i < bytes; ++i) d[i] = static_cast<uint8_t>(~s[i]);
      else std::memcpy(d, s, static_cast<size_t>(bytes));
      return;
    }
    case cv8p: std::memcpy(d, s, static_cast<size_t>(w)); return;
    case cv8g:
      if (Invert) for (int64_t x = 0; x < w; ++x) d[x] = static_cast<uint8_t>(255 - s[x]);
      else std::memcpy(d, s, static_cast<size_t>(w));
      return;
    case cv16g: {
      auto* out = reinterpret_cast<uint16_t*>(d);
      std::memcpy(out, s, static_cast<size_t>(2 * w));
      if (Invert) for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint16_t>(65535 - out[x]);
      return;
    }
    case cvCMYK:
      for (int64_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) d[4 * x + c] = static_cast<uint8_t>(255 - Sample8(s, x * n + c, words));
      return;
    case cvRGB48: {
      auto* out = reinterpret_cast<uint16_t*>(d);
      for (int64_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, s + 2 * x * n, 6);
      return;
    }
    case cvRGB:
      if (AlphaIndex >= 0 && alpha) {
        for (int64_t x = 0; x < w; ++x) {
          const uint8_t* p = s + x * n;
          uint8_t* q = d + 3 * x;
          if (!Associated) {
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
            continue;
          }
          // Premultiplied colours divided by alpha, held at 255.
          const int a = std::max<int>(alpha[x], 1);
          for (int c = 0; c < 3; ++c) q[2 - c] = static_cast<uint8_t>(std::min(255, p[c] * 255 / a));
        }
        return;
      }
      if (n == 3) return IEConvertColorRowHook(s, 0, d, 1, w, params);
      for (int64_t x = 0; x < w; ++x) std::memcpy(&Work[static_cast<size_t>(3 * x)], s + x * n, 3);
      return IEConvertColorRowHook(Work.data(), 0, d, 1, w, params);
    case cvRGB16:
      for (int64_t x = 0; x < w; ++x) std::memcpy(&Work[static_cast<size_t>(6 * x)], s + 2 * x * n, 6);
      return IEConvertColorRowHook(Work.data(), 6, d, 1, w, params);
    case cvRGB555:
      for (int64_t x = 0; x < w; ++x) {
        uint16_t v;
        std::memcpy(&v, s + 2 * x, 2);
        d[3 * x + 2] = static_cast<uint8_t>((v >> 10 & 31) << 3);
        d[3 * x + 1] = static_cast<uint8_t>((v >> 5 & 31) << 3);
        d[3 * x] = static_cast<uint8_t>((v & 31) << 3);
      }
      return;
    case cvPalette1:
      for (int64_t x = 0; x < w; ++x)
        std::memcpy(d + 3 * x, &V.Palette[IEGetBitAt(s, x) ? 1 : 0], 3);
      return;
    case cvPalette: {
      const size_t count = V.Palette.size();
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t i = s[x * n];
        const TRGB c = i < count ? V.Palette[i] : TRGB{};
        std::memcpy(d + 3 * x, &c, 3);
      }
      return;
    }
    case cvGray:
      for (int64_t x = 0; x < w; ++x) {
        uint8_t g;
        if (words) {
          uint16_t v;
          std::memcpy(&v, s + 2 * x * n, 2);
          if (Invert) v = static_cast<uint16_t>(65535 - v);
          g = static_cast<uint8_t>(v >> Shift16);
        } else {
          g = Invert ? static_cast<uint8_t>(255 - s[x * n]) : s[x * n];
        }
        Work[static_cast<size_t>(x)] = g;
      }
      return IEConvertColorRowHook(Work.data(), 5, d, 1, w, params);
    case cvCMYK24:
      for (int64_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) Work[static_cast<size_t>(4 * x + c)] = static_cast<uint8_t>(255 - Sample8(s, x * n + c, words));
      return IEConvertColorRowHook(Work.data(), 2, d, 1, w, params);
    case cvLab:
      for (int64_t x = 0; x < w; ++x) std::memcpy(&Work[static_cast<size_t>(3 * x)], s + x * n, 3);
      return IEConvertColorRowHook(Work.data(), 4, d, 1, w, params);
    case cvYCbCr:
      if (V.YCbCrSubsampling[0] == 2) {  // groups Y0 Y1 Cb Cr
        for (int64_t x = 0; x < w; ++x) {
          const uint8_t* g = s + x / 2 * 4;
          uint8_t* q = &Work[static_cast<size_t>(3 * x)];
          q[0] = g[x & 1], q[1] = g[2], q[2] = g[3];
        }
        return IEConvertColorRowHook(Work.data(), 8, d, 1, w, params);
      }
      return IEConvertColorRowHook(s, 8, d, 1, w, params);
  }
}

// Copies a converted row (and its alpha) into the bitmap at column x0, cut at the image's right edge.
void TPageDecoder::PlaceRow(int y, int x0, const uint8_t* row, const uint8_t* alpha) {
  const int64_t count = std::min<int64_t>(UnitWidth, Bitmap.GetWidth() - int64_t{x0});
  if (count <= 0) return;
  uint8_t* target = Bitmap.GetScanline(y);
  const int bpp = Bitmap.GetBitCount();
  if (bpp == 1) IECopyBits(target, row, x0, 0, count, static_cast<int64_t>(ScratchRow.size()));
  else std::memcpy(target + int64_t{x0} * bpp / 8, row, static_cast<size_t>(count * bpp / 8));
  if (alpha && V.AlphaMask) std::memcpy(V.AlphaMask->GetScanline(y) + x0, alpha, static_cast<size_t>(count));
}

void TPageDecoder::DecodeBlock(const int64_t* offsets, const int64_t* counts, int y0, int rows, int x0) {
  if (V.Compression == 7) return DecodeJPEGBlock(offsets[0], counts[0], y0, rows, x0);
  TStream& stream = *Dir.Stream;
  const int planes = Planes();
  std::vector<std::unique_ptr<TStripDecoder>>& decoders = Decoders;  // kept from block to block with their buffers
  // No coder here takes more than about 8 bytes per decoded byte (fax codes of
  // alternating pixels), so a count that is missing or larger is cut at twice
  // that: strips that all point into one long stretch of the file are not each
  // read to its end.
  const int64_t perRow = 16 * RawRowLen + 16;
  const int64_t most = rows > stream.Size() / perRow ? stream.Size() : rows * perRow + 1024;
  while (decoders.size() < static_cast<size_t>(planes))
    decoders.push_back(std::make_unique<TStripDecoder>(V, RawRowLen, UnitWidth));
  for (int p = 0; p < planes; ++p)
    decoders[static_cast<size_t>(p)]->Start(stream, offsets[p], counts[p] > 0 ? std::min(counts[p], most) : most,
                                            StreamLock);
  const bool direct = x0 == 0 && UnitWidth <= Bitmap.GetWidth();
  const bool withAlpha = V.AlphaMask && AlphaIndex >= 0;
  if (withAlpha && !Ticker) V.AlphaMask->SetFull(false);  // bands: before they start
  for (int r = 0; r < rows && !Progress.Aborted(); ++r) {
    const int y = y0 + r;
    const uint8_t* chunky = nullptr;  // the row's samples to convert, unless already in the bitmap
    if (RGBDifferences) {
      // Summed straight into the bitmap's row; only the pixels within it need their sums.
      const uint8_t* raw = decoders[0]->Next();
      if (!raw) return Fail();
      const int64_t count = std::min<int64_t>(UnitWidth, Bitmap.GetWidth() - int64_t{x0});
      if (count > 0) UndoRGBDifferences<true>(raw, Bitmap.GetScanline(y) + 3 * int64_t{x0}, count);
    } else if (!Planar) {
      const uint8_t* raw = decoders[0]->Next();
      if (!raw) return Fail();
      chunky = OffsetSigned(UndoPredictor(NormalizePlane(raw, Chunky.data(), SamplesPerRow), Chunky.data(),
                                          UnitWidth, V.SamplesPerPixel),
                            Chunky.data(), SamplesPerRow);
    } else {
      for (int p = 0; p < planes; ++p) {
        const uint8_t* raw = decoders[static_cast<size_t>(p)]->Next();
        if (!raw) return Fail();
        uint8_t* plane = PlaneRows[static_cast<size_t>(p)].data();
        const uint8_t* samples =
            OffsetSigned(UndoPredictor(NormalizePlane(raw, plane, SamplesPerRow), plane, UnitWidth, 1), plane,
                         SamplesPerRow);
        for (int64_t x = 0; x < UnitWidth; ++x)
          std::memcpy(&Chunky[static_cast<size_t>((x * planes + p) * SampleBytes)], samples + x * SampleBytes,
                      static_cast<size_t>(SampleBytes));
      }
      chunky = Chunky.data();
    }
    if (IsFax(V.Compression)) {
      // Fax data mostly of codes that cannot stand are not a picture; data
      // used up before the strip's last row leave the rest blank.
      const TStripDecoder& fax = *decoders[0];
      if (r + 1 >= kFaxProbeRows && fax.DamagedRows * 2 > r + 1) return Fail();
      if (r + 1 < rows && fax.Exhausted() && (V.DataEndRow < 0 || y + 1 < V.DataEndRow)) V.DataEndRow = y + 1;
    }
    if (chunky && direct) {
      Convert(chunky, Bitmap.GetScanline(y), withAlpha ? V.AlphaMask->GetScanline(y) : nullptr);
    } else if (chunky) {
      Convert(chunky, ScratchRow.data(), withAlpha ? ScratchAlpha.data() : nullptr);
      PlaceRow(y, x0, ScratchRow.data(), withAlpha ? ScratchAlpha.data() : nullptr);
    }
    RowsWritten = y + 1;
    if (Ticker) Ticker->Row();
    else ReportStep(Progress, PercentPerRow, LastPercent);
  }
}

void TPageDecoder::DecodeJPEGBlock(int64_t offset, int64_t count, int y0, int rows, int x0) {
  const std::vector<uint8_t> block = ReadBlock(*Dir.Stream, offset, count);
  bool failed = false, refused = false;
  bool stored = false;  // rows of the stored samples rather than B, G, R
  size_t bytes = 0;     // of a decoded row that fit the strip or tile
  const bool withAlpha = WritesAlpha();
  if (withAlpha && !Ticker) V.AlphaMask->SetFull(false);
  TIFFDecodeJPEG(
      block.data(), static_cast<int64_t>(block.size()), V.JPEGTables, V.Photometric, rows, V.Params,
      [&](int width, int, int pixelBytes) {
        stored = pixelBytes != 3;
        // Components other than the page's samples: the page's converter cannot take them.
        refused = stored && (pixelBytes != V.SamplesPerPixel || Chunky.size() < static_cast<size_t>(UnitWidth) * pixelBytes);
        if (refused) return false;
        std::vector<uint8_t>& row = stored ? Chunky : ScratchRow;
        bytes = std::min<size_t>(row.size(), static_cast<size_t>(pixelBytes) * static_cast<size_t>(width));
        std::fill(row.begin() + static_cast<std::ptrdiff_t>(bytes), row.end(), 0);
        return true;
      },
      [&](int r, const uint8_t* decoded) {
        uint8_t* alpha = stored && withAlpha ? ScratchAlpha.data() : nullptr;
        if (stored) {
          std::memcpy(Chunky.data(), decoded, bytes);
          Convert(Chunky.data(), ScratchRow.data(), alpha);
        } else {
          std::memcpy(ScratchRow.data(), decoded, bytes);
        }
        PlaceRow(y0 + r, x0, ScratchRow.data(), alpha);
        RowsWritten = y0 + r + 1;
        return !Progress.Aborted();
      },
      failed);
  if (failed || refused) Fail();
  ReportStep(Progress, Progress.PercentPerStrip, LastPercent);
}

}  // namespace

bool TIFFWordSamples(const TTIFFVars& v) {
  const int bits = v.BitsPerSample;
  if (v.SampleFormat == 3) return bits == 16 || bits == 32 || bits == 64;
  return (v.SampleFormat == 1 || v.SampleFormat == 2 || v.SampleFormat == 4) && (bits == 24 || bits == 32 || bits == 64);
}

int TIFFReadBits(const TTIFFVars& v) { return TIFFWordSamples(v) ? 16 : v.BitsPerSample; }

bool TIFFSampleFormatRead(const TTIFFVars& v, std::string& reason) {
  const int bits = v.BitsPerSample;
  const bool integer = v.SampleFormat == 1 || v.SampleFormat == 2 || v.SampleFormat == 4;
  if (TIFFWordSamples(v) || (integer && bits >= 1 && bits <= 16)) return true;
  reason = "unsupported TIFF sample format (" + std::to_string(bits) + " bits, format " +
           std::to_string(v.SampleFormat) + ")";
  return false;
}

bool TIFFDataCanFill(const TTIFFVars& v, TIEPixelFormat format, int64_t streamSize, int64_t origin) {
  const int64_t width = v.Width, height = v.Height;
  if (width < 1 || height < 1) return false;
  const int64_t bits = int64_t(std::max(v.BitsPerSample, 1)) * std::max(v.SamplesPerPixel, 1);
  if (width > (INT64_MAX / 4) / bits / height) return false;
  // The page in memory, with its alpha mask, and the samples the file must provide.
  const int64_t imageBytes = IEBitmapRowLen(static_cast<int>(width), IEPixelFormatBits[format], 32) * height +
                             (v.SamplesPerPixel > 1 ? width * height : 0);
  const int64_t rawBytes = (width * bits + 7) / 8 * height;
  int64_t minData;
  switch (v.Compression) {
    case 1: minData = rawBytes; break;
    case 32773: minData = rawBytes / 64; break;      // 2 bytes repeat one up to 128 times
    case 5: minData = rawBytes / 2731; break;        // a 12-bit code stands for at most 4096 bytes
    case 8: case 32946: minData = rawBytes / 1032; break;  // Deflate's limit
    case kZstd: minData = rawBytes / 65536; break;          // runs of blocks: about 32000 to 1
    case kLzma: minData = rawBytes / 16384; break;          // about 7000 to 1
    case 2: case 3: case 4: minData = height / 8; break;   // one bit can code a blank row
    case 6: case 7: minData = width * height * 3 / 512; break;  // 2 bits per 8 x 8 block, 6 blocks per 16 x 16
    default: minData = rawBytes / 4096; break;
  }
  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  const std::vector<uint32_t>& offsets = tiled && !v.TileOffsets.empty() ? v.TileOffsets : v.StripOffsets;
  const std::vector<uint32_t>& counts = tiled && !v.TileOffsets.empty() ? v.TileByteCounts : v.StripByteCounts;
  const int64_t whole = std::max<int64_t>(streamSize - origin, 0);
  int64_t available = 0;
  for (size_t i = 0; i < offsets.size() && available < whole; ++i) {
    const int64_t left = std::max<int64_t>(whole - offsets[i], 0);
    available += i < counts.size() ? std::min<int64_t>(counts[i], left) : left;  // no count: up to the end
  }
  return IECodecSizeOK(imageBytes, minData, std::min(available, whole));
}

int64_t TIFFRowsPresent(const TTIFFVars& v, int64_t streamSize, int64_t origin) {
  const int64_t height = std::max(v.Height, 0);
  const auto within = [&](uint32_t offset, int64_t count) { return origin + offset + count <= streamSize; };
  if (v.TileWidth > 0 || v.TileLength > 0) {
    for (size_t i = 0; i < v.TileOffsets.size(); ++i)
      if (!within(v.TileOffsets[i], i < v.TileByteCounts.size() ? v.TileByteCounts[i] : 0)) return -1;
    return height;
  }
  const int64_t rps = std::clamp<int64_t>(v.RowsPerStrip, 1, std::max<int64_t>(height, 1));
  const int64_t strips = (height + rps - 1) / rps;
  const int planes = v.PlanarConfiguration == 2 ? std::max(v.SamplesPerPixel, 1) : 1;
  const int64_t rowBytes =
      (int64_t{std::max(v.Width, 0)} * v.BitsPerSample * (planes == 1 ? v.SamplesPerPixel : 1) + 7) / 8;
  int64_t rows = height;
  for (int p = 0; p < planes; ++p)
    for (int64_t k = 0; k < strips && k * rps < rows; ++k) {
      const auto i = static_cast<size_t>(p * strips + k);
      if (i >= v.StripOffsets.size()) {
        rows = k * rps;
        break;
      }
      const int64_t count = i < v.StripByteCounts.size() ? v.StripByteCounts[i] : 0;
      if (within(v.StripOffsets[i], count)) continue;
      // Uncompressed, the whole rows before the end are there; compressed,
      // as many as the data held.
      if (v.Compression != 1 || rowBytes <= 0) return -1;
      const int64_t whole = (streamSize - origin - v.StripOffsets[i]) / rowBytes;
      rows = std::min(rows, k * rps + std::clamp<int64_t>(whole, 0, rps));
      break;
    }
  return std::min(rows, height);
}

TIEPixelFormat TIFFPixelFormat(const TTIFFVars& v, bool native) {
  const int bits = TIFFReadBits(v), n = v.SamplesPerPixel, p = v.Photometric;
  if (v.Compression == 6 || v.Compression == 7) return ie24RGB;
  if (bits == 1 && n == 1 && p != 3) return ie1g;
  if (!native) return ie24RGB;
  if (bits == 8 && n == 1 && p == 3) return ie8p;
  if (bits == 8 && n == 1 && (p == 0 || p == 1)) return ie8g;
  if (bits > 8 && bits <= 16 && n == 1 && (p == 0 || p == 1)) return ie16g;
  if (bits == 8 && n >= 4 && p == 5) return ieCMYK;
  if (bits == 16 && n == 4 && p == 5) return ieCMYK;
  if (bits == 16 && n == 3 && p == 2) return ieRGB48;
  return ie24RGB;
}

namespace {

// Strips of these compressions are decoded on several workers at once: each
// reads its data under a lock (a compressed strip whole, an uncompressed one
// row by row), and the library's own coders keep their state per strip. Rows
// converted by the colour-row hook need its plain conversion (no colour
// profiles).
int StripWorkers(const TTIFFVars& v, const TIEBitmap& bitmap, int64_t strips) {
  const bool coder = (v.Compression == 5 && v.LZWDecoder == TIFFLZWDecompress) || v.Compression == 8 ||
                     v.Compression == 32946 || v.Compression == 32773 || v.Compression == 1 ||
                     v.Compression == kZstd || v.Compression == kLzma;
  if (!coder || strips < 2 || IEConvertColorRowHook != IEConvertColorRow || IEColorManagementOn) return 1;
  return static_cast<int>(std::min<int64_t>(IEResampleWorkersFor(bitmap), strips));
}

}  // namespace

bool TIFFFaxDataSound(const TIFFDirectory& dir, const TTIFFVars& v, int64_t imageBytes) {
  if (v.Compression != 4 && !(v.Compression == 3 && (v.T4Options & 1))) return true;
  const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
  const std::vector<uint32_t>& offsets = tiled ? v.TileOffsets : v.StripOffsets;
  const std::vector<uint32_t>& counts = tiled ? v.TileByteCounts : v.StripByteCounts;
  const int64_t width = tiled ? v.TileWidth : v.Width;
  const int64_t stripRows = tiled ? v.TileLength : std::max(v.RowsPerStrip, 1);
  const int64_t rows = std::min<int64_t>(16 * kFaxProbeRows, stripRows);
  if (offsets.empty() || width < 1 || rows < kFaxProbeRows) return true;
  TStripDecoder decoder(v, (width + 7) / 8, width);
  // The probe's rows are read whole: a fax code stands for at least one
  // pixel and takes at most 13 bits, six a pixel for runs of one (noise), so
  // a row takes at most a byte a pixel and its end-of-line code.
  const int64_t streamBytes = std::max<int64_t>(dir.Stream->Size() - dir.Origin - offsets[0], 0);
  const int64_t stripBytes = std::min<int64_t>(counts.empty() || counts[0] == 0 ? streamBytes : counts[0], streamBytes);
  decoder.Start(*dir.Stream, dir.Origin + int64_t{offsets[0]}, std::min(stripBytes, rows * (width + 2)) + 1,
                nullptr);
  for (int64_t r = 0; r < rows; ++r) decoder.Next();
  if (decoder.DamagedRows * 2 > rows) return false;
  // A large page: its first strip's data must come near what its first rows
  // take a row.
  const int64_t need = decoder.BitsUsed() * stripRows / rows / 8;
  return imageBytes <= IECodecFreeBytes || need / 2 <= stripBytes;
}

void DecodeTIFFStrips(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress) {
  const int64_t rps = std::clamp<int64_t>(v.RowsPerStrip, 1, std::max(v.Height, 1));
  const int64_t stripsPerPlane = (v.Height + rps - 1) / rps;
  progress.Counter = 0;
  progress.PercentPerStrip = 100.0 / static_cast<double>(std::max<int64_t>(stripsPerPlane, 1));
  TPageDecoder decoder(dir, v, bitmap, progress);
  if (!decoder.Prepare(v.Width, 100.0 / std::max(v.Height, 1))) return;
  const int planes = decoder.Planes();
  // Strips up to the first one missing (rows without a strip are left zero).
  int64_t present = 0;
  while (present < stripsPerPlane && (planes - 1) * stripsPerPlane + present < int64_t(v.StripOffsets.size())) ++present;
  auto decodeStrip = [&](TPageDecoder& d, int64_t k) {
    std::vector<int64_t> offsets(static_cast<size_t>(planes)), counts(static_cast<size_t>(planes));
    for (int p = 0; p < planes; ++p) {
      const size_t i = static_cast<size_t>(p * stripsPerPlane + k);
      offsets[static_cast<size_t>(p)] = dir.Origin + int64_t{v.StripOffsets[i]};
      counts[static_cast<size_t>(p)] = i < v.StripByteCounts.size() ? v.StripByteCounts[i] : 0;
    }
    const int y0 = static_cast<int>(k * rps);
    d.DecodeBlock(offsets.data(), counts.data(), y0, static_cast<int>(std::min<int64_t>(rps, v.Height - y0)), 0);
  };
  int rowsWritten = 0;
  const int workers = StripWorkers(v, bitmap, present);
  if (workers > 1) {
    // Strips handed out one at a time to workers that each keep a decoder
    // with its buffers, so that a worker slowed by others holds up no band.
    // Each strip's data is read under the lock into the decoder's own memory.
    // Past the first broken strip no strip is started; as when decoding one
    // strip after the other, the rows after the break are then left zero.
    std::mutex lock;
    std::atomic<int64_t> next{0}, broken{present};
    std::vector<int> rowsAtBreak(static_cast<size_t>(present), 0);
    if (decoder.WritesAlpha()) v.AlphaMask->SetFull(false);
    TIEResampleProgress report(progress.Sender, progress.Callback, 100.0 / std::max(v.Height, 1));
    IERunBands(workers, workers, &report, 0, [&](int, int, TIEBandTicker& ticker) {
      bool failed = false;
      TIEProgressRecord own;
      own.AbortFlag = &failed;
      TPageDecoder d(dir, v, bitmap, own);
      d.StreamLock = &lock;
      d.Ticker = &ticker;
      if (!d.Prepare(v.Width, 0)) return;
      for (int64_t k = next++; k < broken; k = next++) {
        d.RowsWritten = static_cast<int>(k * rps);
        // Workers on several strips run ahead of the bitmap's own page worker.
        bitmap.PrepareRows(d.RowsWritten, static_cast<int>(std::min<int64_t>(rps, v.Height - k * rps)));
        decodeStrip(d, k);
        if (!failed) continue;
        rowsAtBreak[static_cast<size_t>(k)] = d.RowsWritten;
        for (int64_t b = broken; k < b && !broken.compare_exchange_weak(b, k);) {}
        break;
      }
    });
    const int64_t b = broken;
    rowsWritten = static_cast<int>(std::min<int64_t>(present * rps, v.Height));
    if (b < present) {
      rowsWritten = rowsAtBreak[static_cast<size_t>(b)];
      progress.Abort();
      // The alpha of the rows after the break as it was before the decoding.
      if (decoder.WritesAlpha())
        for (int y = rowsWritten; y < v.Height; ++y) std::memset(v.AlphaMask->GetScanline(y), 255, static_cast<size_t>(v.Width));
    }
  } else {
    for (int64_t k = 0; k < present && !progress.Aborted(); ++k) decodeStrip(decoder, k);
    rowsWritten = decoder.RowsWritten;
  }
  const int64_t rowBytes = (int64_t{bitmap.GetWidth()} * bitmap.GetBitCount() + 7) / 8;
  for (int y = rowsWritten; y < v.Height; ++y) std::memset(bitmap.GetScanline(y), 0, static_cast<size_t>(rowBytes));
}

void DecodeTIFFTiles(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress) {
  const int64_t tw = v.TileWidth, tl = v.TileLength;
  const int64_t pageWidth = v.GetTile >= 0 ? static_cast<uint32_t>(dir.GetTIFFTagInt(256, 0)) : v.Width;
  const int64_t pageHeight = v.GetTile >= 0 ? static_cast<uint32_t>(dir.GetTIFFTagInt(257, 0)) : v.Height;
  if (tw < 1 || tl < 1 || tw > (1 << 20) || tl > (1 << 20) || pageWidth < 1 || pageHeight < 1) return progress.Abort();
  const int64_t across = (pageWidth + tw - 1) / tw, down = (pageHeight + tl - 1) / tl;
  const int64_t perPlane = across * down;
  if (v.GetTile >= perPlane) return progress.Abort();
  const int64_t first = std::max(v.GetTile, 0), last = v.GetTile >= 0 ? v.GetTile + 1 : perPlane;
  progress.Counter = 0;
  progress.PercentPerStrip = 100.0 / static_cast<double>(last - first);
  bitmap.Fill(0);  // tiles may be missing or damaged
  TPageDecoder decoder(dir, v, bitmap, progress);
  if (!decoder.Prepare(tw, 100.0 / (static_cast<double>(std::max(v.Height, 1)) * (v.GetTile >= 0 ? 1 : across))))
    return;
  const int planes = decoder.Planes();
  std::vector<int64_t> offsets(static_cast<size_t>(planes)), counts(static_cast<size_t>(planes));
  for (int64_t i = first; i < last && !progress.Aborted(); ++i) {
    bool present = true;
    for (int p = 0; p < planes && present; ++p) {
      const size_t t = static_cast<size_t>(p * perPlane + i);
      present = t < v.TileOffsets.size();
      if (!present) break;
      offsets[static_cast<size_t>(p)] = dir.Origin + int64_t{v.TileOffsets[t]};
      counts[static_cast<size_t>(p)] = t < v.TileByteCounts.size() ? v.TileByteCounts[t] : 0;
    }
    if (!present) continue;
    // One tile asked for lands at the top left; otherwise each at its place.
    const int x0 = v.GetTile >= 0 ? 0 : static_cast<int>(i % across * tw);
    const int y0 = v.GetTile >= 0 ? 0 : static_cast<int>(i / across * tl);
    const int rows = static_cast<int>(std::min<int64_t>(tl, v.Height - y0));
    decoder.DecodeBlock(offsets.data(), counts.data(), y0, rows, x0);
  }
}

void ReadTIFFJPEGImage(const TIFFDirectory& dir, TTIFFVars& v, TIEBitmap& bitmap, TIEProgressRecord& progress) {
  TStream& stream = *dir.Stream;
  bool failed = false;
  auto placeRow = [&](int y, const uint8_t* bgr) {
    if (y >= bitmap.GetHeight()) return false;
    std::memcpy(bitmap.GetScanline(y), bgr, static_cast<size_t>(bitmap.GetWidth()) * 3);
    return !progress.Aborted();
  };
  if (!dir.HasTag(279)) {
    // One interchange stream, sized by itself.
    const bool fromStrip = v.JPEGInterchangeOffset == 0 && !v.StripOffsets.empty();
    const int64_t pos = dir.Origin + (fromStrip ? v.StripOffsets[0] : v.JPEGInterchangeOffset);
    const std::vector<uint8_t> block = ReadBlock(stream, pos, fromStrip ? 0 : v.JPEGInterchangeLength);
    // Without a Photometric tag (an EXIF thumbnail) the stream's own colour space holds.
    const int photometric = dir.HasTag(262) ? v.Photometric : 6;
    int64_t rows = TIFFDecodeJPEG(
        block.data(), static_cast<int64_t>(block.size()), {}, photometric, -1, v.Params,
        [&](int w, int h, int pixelBytes) {
          if (pixelBytes != 3 || (v.Thumbnail && (w > 400 || h > 400))) return false;
          return bitmap.Allocate(w, h, ie24RGB);
        },
        placeRow, failed);
    if (failed || rows == 0) progress.Abort();
    return;
  }
  // Strips, each decoded as the interchange tables followed by its data.
  if (!bitmap.Allocate(v.Width, v.Height, ie24RGB)) return progress.Abort();
  const int64_t rps = std::clamp<int64_t>(v.RowsPerStrip, 1, std::max(v.Height, 1));
  const std::vector<uint8_t> tables =
      v.JPEGInterchangeLength > 0 ? ReadBlock(stream, dir.Origin + v.JPEGInterchangeOffset, v.JPEGInterchangeLength)
                                  : std::vector<uint8_t>();
  std::vector<uint8_t> firstSegment;  // the first marker segment of strip 0, repeated before later strips
  if (!v.StripOffsets.empty()) {
    const std::vector<uint8_t> head = ReadBlock(stream, dir.Origin + v.StripOffsets[0], 4);
    if (head.size() == 4) firstSegment = ReadBlock(stream, dir.Origin + v.StripOffsets[0], (head[2] << 8 | head[3]) + 2);
  }
  const size_t strips = std::min(v.StripOffsets.size(), v.StripByteCounts.size());
  const size_t rowBytes = static_cast<size_t>(bitmap.GetWidth()) * 3;
  std::vector<uint8_t> line(rowBytes);
  size_t jpegBytes = 0;
  bool refused = false;
  int last = -1;
  progress.Counter = 0;
  for (size_t i = 0; i < strips && !progress.Aborted(); ++i) {
    const int64_t y0 = static_cast<int64_t>(i) * rps;
    if (y0 >= v.Height) break;
    std::vector<uint8_t> block = tables;
    if (i > 0) block.insert(block.end(), firstSegment.begin(), firstSegment.end());
    const std::vector<uint8_t> data = ReadBlock(stream, dir.Origin + v.StripOffsets[i], v.StripByteCounts[i]);
    block.insert(block.end(), data.begin(), data.end());
    const int64_t rows = TIFFDecodeJPEG(
        block.data(), static_cast<int64_t>(block.size()), {}, v.Photometric, rps, v.Params,
        [&](int width, int, int pixelBytes) {
          if (pixelBytes != 3) return !(refused = true);  // extra samples: old-style streams never hold them
          jpegBytes = std::min(rowBytes, 3 * static_cast<size_t>(width));
          std::fill(line.begin() + static_cast<std::ptrdiff_t>(jpegBytes), line.end(), 0);
          return true;
        },
        [&](int y, const uint8_t* bgr) {
          if (y0 + y >= bitmap.GetHeight()) return false;
          std::memcpy(line.data(), bgr, jpegBytes);
          std::memcpy(bitmap.GetScanline(static_cast<int>(y0 + y)), line.data(), rowBytes);
          return !progress.Aborted();
        },
        failed);
    // A strip damaged past its first half is kept.
    if ((failed || refused) && rows <= rps / 2) progress.Abort();
    progress.PercentPerStrip = 100.0 / static_cast<double>(strips);
    ReportStep(progress, progress.PercentPerStrip, last);
  }
}
