// Writing a TIFF page: one decision on the layout (samples, bits,
// photometric, compression) from which both the tags and the rows follow,
// the strips with every coder, the metadata tags and the directory, in a new
// file or inserted into an existing one.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/codecs/ccittfax.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/tiff/tiffentries.h"
#include "ieimage/codecs/tiff/tiffexif.h"
#include "ieimage/codecs/tiff/tiffjpeg.h"
#include "ieimage/core/ieencoders.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"
#include "ieimage/proc/ieresample_workers.h"
#include "platform/zstream.h"

namespace {

constexpr TRGB kTiffBlack{0, 0, 0};
constexpr TRGB kTiffWhite{255, 255, 255};

// Photometric modes of the writer.
enum : int { pmWhiteIsZero = 0, pmGray = 1, pmRGB = 2, pmPalette = 3, pmCMYK = 5, pmYCbCr = 6, pmLab = 7 };

// What is written for one page.
struct TTIFFLayout {
  TIEBitmap* Work = nullptr;  // the bitmap the rows come from
  int Bits = 8;               // bits per sample
  int Samples = 3;            // colour samples (an alpha sample comes on top)
  int Mode = pmRGB;
  int Compression = 1;        // the tag's value
  bool TwoDimensional = false;
  bool Invert = false;        // bilevel rows inverted for the fax coders
  int Predictor = 1;
  bool Alpha = false;         // a fourth, alpha sample
  int FillOrder = 1;
  std::vector<TRGB> Palette;  // modes 1 and 3 of an ie24RGB bitmap, and ie8p
  std::unique_ptr<TIEQuantizer> Quantizer;
  TIETIFFLZWCompressHook LZW = nullptr;
};

uint8_t JPEGMode(uint8_t colorSpace) {
  switch (colorSpace & 0x7F) {
    case 1: return pmGray;
    case 2: return pmYCbCr;
    case 3: return pmCMYK;
    default: return pmRGB;
  }
}

// Decides the layout; may replace the work bitmap by a private copy (own).
void DecideLayout(TIEBitmap& bitmap, TIOParamsVals& p, TTIFFLayout& L, std::unique_ptr<TIEBitmap>& own) {
  auto useCopy = [&](TIEPixelFormat format) {
    own = std::make_unique<TIEBitmap>();
    own->Assign(L.Work);
    own->SetPixelFormat(format);
    L.Work = own.get();
  };
  L.Work = &bitmap;
  int bits = p.BITSPERSAMPLE, samples = p.SAMPLESPERPIXEL;
  int code = p.TIFF_COMPRESSION;
  const bool jpeg = code == 6 || code == 7;
  TIEPixelFormat format = bitmap.GetPixelFormat();
  // Gray levels and palette indexes have no room for transparency: a
  // transparent image is written as RGB with its alpha.
  TIEBitmap* alphaChannel = bitmap.HasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
  if (alphaChannel) alphaChannel->ComputeFull();
  if (samples == 1 && format != ie1g && !jpeg && alphaChannel && !alphaChannel->GetFull()) samples = 3, bits = 8;
  const bool oneBit = bits == 1 && samples == 1;

  // Two colours other than black and white keep their colours in a two-entry palette.
  TRGB c0 = kTiffBlack, c1 = kTiffWhite;
  if (oneBit && format != ie1g) {
    own = IEConvertTwoColorsTo1Bit(bitmap, c0, c1);
    if (!own) {
      c0 = kTiffBlack, c1 = kTiffWhite;
      own = std::make_unique<TIEBitmap>();
      if (own->Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ie1g)) own->ConvertFrom(bitmap);
    }
    L.Work = own.get();
    format = ie1g;
  }
  if (format == ie1g && !oneBit) useCopy(format = ie24RGB);
  // The gray and palette formats are written as they are only when asked for
  // at their own depth; any other request goes through a 24-bit copy.
  const bool native = samples == 1 && !jpeg &&
                      ((format == ie8g && bits == 8) || (format == ie8p && bits == 8) || (format == ie16g && bits == 16));
  if (format == ie8g || format == ie8p || format == ie16g) {
    if (!native) useCopy(format = ie24RGB);
  } else if (format != ie1g && format != ie24RGB && format != ieCMYK && format != ieRGB48) {
    useCopy(format = ie24RGB);
  } else if (jpeg && (format == ieCMYK || format == ieRGB48)) {
    useCopy(format = ie24RGB);
  }

  int mode;
  if (format == ie1g) {
    bits = samples = 1;
    mode = pmGray;
    if (!(c0 == kTiffBlack && c1 == kTiffWhite)) {
      mode = pmPalette;
      L.Palette = {c0, c1};
    }
    if (jpeg) code = 0;
  } else if (native) {
    mode = format == ie8p ? pmPalette : pmGray;
    if (code != 5 && code != 8 && code != 9 && code != 10) code = 0;
    if (format == ie8p) {
      L.Palette.assign(256, TRGB{});
      for (int i = 0; i < std::min(bitmap.GetPaletteLen(), 256); ++i) L.Palette[static_cast<size_t>(i)] = bitmap.GetPaletteColor(i);
    }
  } else if (format == ieCMYK) {
    bits = 8, samples = 4, mode = pmCMYK;
  } else if (format == ieRGB48) {
    bits = 16, samples = 3, mode = pmRGB;
  } else if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
    // Gray levels or palette indexes through the quantizer, at 2, 4 or 8
    // bits, the depths that readers take: 3 and 5 to 7 bits go up to 4 and
    // 8, the colours (gray levels too, then in a palette) stay as many as asked.
    const int requested = bits;
    if (bits > 2 && bits < 8) bits = bits <= 4 ? 4 : 8;
    const int colors = std::min(1 << requested, 256);
    L.Palette.assign(static_cast<size_t>(colors), TRGB{});
    L.Quantizer = std::make_unique<TIEQuantizer>(*L.Work, L.Palette.data(), colors);
    if (code != 5 && code != 8 && code != 9 && code != 10) code = 0;
    mode = L.Quantizer->GetGray() && bits == requested ? pmGray : pmPalette;
    if (mode == pmPalette && bits == 16) bits = 8;
    L.Palette.resize(size_t{1} << bits);  // a ColorMap has 2^bits entries
  } else if (jpeg) {
    bits = 8;
    mode = JPEGMode(p.TIFF_JPEGCOLORSPACE);
    samples = mode == pmGray ? 1 : mode == pmCMYK ? 4 : 3;
  } else {
    bits = 8;
    switch (p.TIFF_PHOTOMETINTEPRET) {
      case 5: mode = pmCMYK, samples = 4; break;
      case 7: mode = pmLab, samples = 3; break;
      default: mode = pmRGB, samples = 3; break;
    }
  }

  switch (code) {
    case 0: L.Compression = 1; break;
    case 1: L.Compression = 2; break;
    case 2: L.Compression = 3; break;
    case 3: L.Compression = 3, L.TwoDimensional = true; break;
    case 4: L.Compression = 4; break;
    case 5:
      L.LZW = p.TIFF_LZWCOMPRESS ? p.TIFF_LZWCOMPRESS : IETIFFLZWCompressHook;
      L.Compression = L.LZW ? 5 : 1;
      L.Predictor = L.LZW ? 2 : 1;
      break;
    case 6: L.Compression = 6; break;
    case 7: L.Compression = 7; break;
    case 8: L.Compression = 32773; break;
    case 9:
    case 10: L.Compression = 32946; break;
    default: L.Compression = 1; break;
  }
  if (L.Compression >= 2 && L.Compression <= 4) {
    if (format == ie1g) {
      mode = pmWhiteIsZero;
      L.Invert = true;
    } else {
      L.Compression = 1;
      L.TwoDimensional = false;
    }
  }
  if (L.Predictor == 2 && !(bits == 8 && mode == pmRGB && samples == 3 && !L.Work->HasAlphaChannel()))
    L.Predictor = 1;
  TIEBitmap* alpha = L.Work->HasAlphaChannel() ? L.Work->GetAlphaChannel() : nullptr;
  L.Alpha = format == ie24RGB && mode == pmRGB && alpha && !alpha->GetFull() &&
            (L.Compression == 1 || L.Compression == 5 || L.Compression == 32773);
  L.FillOrder = p.TIFF_FILLORDER == 2 ? 2 : 1;
  L.Bits = bits;
  L.Samples = samples;
  L.Mode = mode;

  // The record tells what was written.
  p.BITSPERSAMPLE = bits;
  p.SAMPLESPERPIXEL = samples;
  p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(mode);
  switch (L.Compression) {
    case 1: p.TIFF_COMPRESSION = 0; break;
    case 2: p.TIFF_COMPRESSION = 1; break;
    case 3: p.TIFF_COMPRESSION = L.TwoDimensional ? 3 : 2; break;
    case 32773: p.TIFF_COMPRESSION = 8; break;
    case 32946: p.TIFF_COMPRESSION = code == 10 ? 10 : 9; break;
    default: p.TIFF_COMPRESSION = static_cast<uint8_t>(L.Compression); break;  // 4 to 7
  }
}

int PhotometricTag(const TTIFFLayout& L) {
  switch (L.Mode) {
    case pmWhiteIsZero: return 0;
    case pmGray: return 1;
    case pmPalette: return 3;
    case pmCMYK: return 5;
    case pmYCbCr: return 6;
    case pmLab: return 8;
    default: return 2;
  }
}

// Packs the low bits of each byte, most significant first.
void PackSamples(const uint8_t* values, int64_t count, int bits, uint8_t* out) {
  uint32_t acc = 0;
  int have = 0;
  int64_t o = 0;
  for (int64_t i = 0; i < count; ++i) {
    acc = acc << bits | (values[i] & ((1u << bits) - 1));
    have += bits;
    while (have >= 8) out[o++] = static_cast<uint8_t>(acc >> (have -= 8));
  }
  if (have > 0) out[o] = static_cast<uint8_t>(acc << (8 - have));
}

// Room for the rows MakeRow builds; one per thread that builds rows.
struct TRowScratch {
  std::vector<uint8_t> Row, Work;
  std::vector<TRGB> Shown;  // the colours of the inks kept from the file read
};

class TStripWriter {
public:
  TStripWriter(TTIFFEntryList& list, TTIFFLayout& L, TIOParamsVals& p, TIEProgressRecord& progress)
      : List(list), L(L), P(p), Progress(progress), Bitmap(*L.Work) {}

  void Write();

private:
  int64_t RowBytes() const;
  void SizeScratch(TRowScratch& scratch) const;
  const uint8_t* MakeRow(int y, TRowScratch& scratch) const;
  void KeepSourceInks(int y, const TRGB* colors, TCMYK* inks, TRowScratch& scratch) const;
  void EncodeRow(const uint8_t* row);
  void FinishStrip();
  int StripWorkers() const;
  bool WriteStripsAhead(int64_t strips, int64_t rowsPerStrip, int workers, std::vector<uint32_t>& offsets,
                        std::vector<uint32_t>& counts);
  bool Failed() const { return List.Abort || Progress.Aborted(); }

  TTIFFEntryList& List;
  TTIFFLayout& L;
  TIOParamsVals& P;
  TIEProgressRecord& Progress;
  TIEBitmap& Bitmap;
  TRowScratch Scratch;
  std::vector<uint8_t> Packed;
  std::vector<uint8_t> FaxRef;
  int FaxBits = 0;
  uint8_t FaxByte = 0;
  TIFFLZWEncoderState* Lzw = nullptr;
  std::unique_ptr<TZCompressionStream> Zip;
};

int64_t TStripWriter::RowBytes() const {
  const int64_t w = Bitmap.GetWidth();
  return (w * (L.Samples + (L.Alpha ? 1 : 0)) * L.Bits + 7) / 8;
}

void TStripWriter::SizeScratch(TRowScratch& scratch) const {
  scratch.Row.resize(static_cast<size_t>(std::max<int64_t>(RowBytes(), 4 * int64_t{Bitmap.GetWidth()}) + 8));
  scratch.Work.resize(static_cast<size_t>(Bitmap.GetWidth()));
}

const uint8_t* TStripWriter::MakeRow(int y, TRowScratch& scratch) const {
  const int64_t w = Bitmap.GetWidth();
  const uint8_t* s = Bitmap.GetScanline(y);
  uint8_t* d = scratch.Row.data();
  std::vector<uint8_t>& Work = scratch.Work;
  switch (Bitmap.GetPixelFormat()) {
    case ie1g:
      if (!L.Invert) return s;
      for (int64_t i = 0; i < (w + 7) / 8; ++i) d[i] = static_cast<uint8_t>(~s[i]);
      return d;
    case ie8g:
    case ie8p:
    case ie16g: return s;
    case ieCMYK:
      for (int64_t i = 0; i < 4 * w; ++i) d[i] = static_cast<uint8_t>(255 - s[i]);
      return d;
    case ieRGB48: return s;
    default: break;
  }
  const auto* px = reinterpret_cast<const TRGB*>(s);
  switch (L.Mode) {
    case pmCMYK:
      IEConvertColorRowHook(s, 1, d, 2, w, &P);
      KeepSourceInks(y, px, reinterpret_cast<TCMYK*>(d), scratch);
      for (int64_t i = 0; i < 4 * w; ++i) d[i] = static_cast<uint8_t>(255 - d[i]);
      return d;
    case pmLab: IEConvertColorRowHook(s, 1, d, 4, w, &P); return d;
    case pmGray:
    case pmPalette:
      if (L.Bits == 16) {
        for (int64_t x = 0; x < w; ++x) {
          const auto v = static_cast<uint16_t>(L.Quantizer->RGBIndex(px[x]) * 257);
          std::memcpy(d + 2 * x, &v, 2);
        }
        return d;
      }
      for (int64_t x = 0; x < w; ++x) Work[static_cast<size_t>(x)] = static_cast<uint8_t>(L.Quantizer->RGBIndex(px[x]));
      if (L.Bits == 8) return Work.data();
      PackSamples(Work.data(), w, L.Bits, d);
      return d;
    default: break;
  }
  if (L.Alpha) {
    const uint8_t* a = Bitmap.GetAlphaChannel()->GetScanline(y);
    for (int64_t x = 0; x < w; ++x) d[4 * x] = px[x].r, d[4 * x + 1] = px[x].g, d[4 * x + 2] = px[x].b, d[4 * x + 3] = a[x];
    return d;
  }
  IECopySwapRB(d, s, w);
  if (L.Predictor == 2)
    for (int64_t i = 3 * w - 1; i >= 3; --i) d[i] = static_cast<uint8_t>(d[i] - d[i - 3]);
  return d;
}

// Colours cannot hold four inks: a pixel of a CMYK page read as colours
// that still shows the colour of its inks gets those inks back, not the
// inks of its colour, which would drift at every save.
void TStripWriter::KeepSourceInks(int y, const TRGB* colors, TCMYK* inks, TRowScratch& scratch) const {
  TIEBitmap* source = P.TIFF_CMYKSOURCE.get();
  if (!source || source->GetPixelFormat() != ieCMYK || source->GetWidth() != Bitmap.GetWidth() ||
      source->GetHeight() != Bitmap.GetHeight())
    return;
  const int64_t w = Bitmap.GetWidth();
  const auto* kept = reinterpret_cast<const TCMYK*>(source->GetScanline(y));
  scratch.Shown.resize(static_cast<size_t>(w));
  IEConvertColorRowHook(kept, 2, scratch.Shown.data(), 1, w, &P);
  for (int64_t x = 0; x < w; ++x)
    if (scratch.Shown[static_cast<size_t>(x)] == colors[x]) inks[x] = kept[x];
}

void TStripWriter::EncodeRow(const uint8_t* row) {
  const int64_t w = Bitmap.GetWidth(), n = RowBytes();
  switch (L.Compression) {
    case 2: EncodeFaxRLERow(row, w, List.Stream, L.FillOrder, List.Abort); break;
    case 3:
      if (L.TwoDimensional) EncodeFaxG3Row2D(row, w, List.Stream, L.FillOrder, List.Abort, FaxRef, FaxBits, FaxByte);
      else WriteFaxG3Row1D(row, w, List.Stream, L.FillOrder, List.Abort, FaxBits, FaxByte);
      break;
    case 4: EncodeFaxG4Row(row, w, List.Stream, L.FillOrder, List.Abort, FaxRef, FaxBits, FaxByte); break;
    case 5: L.LZW(row, n, List.Stream, Lzw, List.Abort); break;
    case 32773:
      Packed.clear();
      IEPackBitsEncodeRow(row, n, Packed);
      List.Write(Packed.data(), static_cast<int64_t>(Packed.size()));
      break;
    case 32946: Zip->Write(row, n); break;
    default: List.Write(row, n); break;
  }
}

void TStripWriter::FinishStrip() {
  const int64_t w = Bitmap.GetWidth();
  switch (L.Compression) {
    case 3:
      if (L.TwoDimensional) EncodeFaxG3Row2D(nullptr, w, List.Stream, L.FillOrder, List.Abort, FaxRef, FaxBits, FaxByte);
      else WriteFaxG3Row1D(nullptr, w, List.Stream, L.FillOrder, List.Abort, FaxBits, FaxByte);
      break;
    case 4: EncodeFaxG4Row(nullptr, w, List.Stream, L.FillOrder, List.Abort, FaxRef, FaxBits, FaxByte); break;
    case 5:
      if (Lzw) L.LZW(nullptr, 0, List.Stream, Lzw, List.Abort);
      break;
    case 32946:
      if (Zip) Zip->Finish();
      Zip.reset();
      break;
    default: break;
  }
  FaxBits = 0;
  FaxByte = 0;
  FaxRef.clear();
}

// Workers that code strips ahead into memory, to be written whole: LZW
// strips with the library's own coder, from rows that need neither the
// quantizer nor a colour conversion, of bitmaps in memory. 0: strips are
// coded straight into the file, one after another. Uncompressed rows are
// only copied, which costs less on this thread than the fresh memory of a
// ring of strips (a page fault a page) costs on the workers.
int TStripWriter::StripWorkers() const {
  if (!(L.Compression == 5 && L.LZW == TIFFLZWCompress) || L.Quantizer) return 0;
  if (Bitmap.GetPixelFormat() == ie24RGB && L.Mode != pmRGB) return 0;
  return IEResampleWorkersFor(Bitmap, L.Alpha ? Bitmap.GetAlphaChannel() : nullptr);
}

// Memory a strip is coded into ahead of writing: appended to, never
// zero-filled, and kept with its capacity from one batch of strips to the next.
class TStripSink : public TStream {
public:
  explicit TStripSink(std::vector<uint8_t>& bytes) : FBytes(bytes) { FBytes.clear(); }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    FBytes.insert(FBytes.end(), p, p + count);
    return count;
  }
  int64_t Seek(int64_t, int) override { return static_cast<int64_t>(FBytes.size()); }

private:
  std::vector<uint8_t>& FBytes;
};

// Codes every strip on the workers while this thread writes them in order,
// with the progress of their rows as when coding them in turn: a worker takes
// the next strip not yet taken and codes it into one of a ring of buffers kept
// with their memory, waiting while that buffer still holds a strip to be
// written, so that no more than the ring is held ahead.
bool TStripWriter::WriteStripsAhead(int64_t strips, int64_t rowsPerStrip, int workers,
                                    std::vector<uint32_t>& offsets, std::vector<uint32_t>& counts) {
  const int64_t h = Bitmap.GetHeight(), n = RowBytes();
  const int64_t ring = 2 * int64_t{workers};
  std::vector<std::vector<uint8_t>> encoded(static_cast<size_t>(ring));
  std::vector<char> ready(static_cast<size_t>(ring), 0);
  std::mutex lock;
  std::condition_variable changed;
  int64_t nextToWrite = 0;
  bool stop = false;  // the writing ended early, or a worker raised
  std::atomic<int64_t> nextToCode{0};
  auto setStop = [&] {
    {
      const std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    changed.notify_all();
  };
  auto code = [&] {
    try {
      TRowScratch scratch;
      SizeScratch(scratch);
      for (int64_t k = nextToCode++; k < strips; k = nextToCode++) {
        const size_t slot = static_cast<size_t>(k % ring);
        {
          std::unique_lock<std::mutex> held(lock);
          changed.wait(held, [&] { return k < nextToWrite + ring || stop; });
          if (stop) return;
        }
        std::vector<uint8_t>& bytes = encoded[slot];
        if (bytes.capacity() == 0) bytes.reserve(static_cast<size_t>(rowsPerStrip * n));
        TStripSink out(bytes);
        bool failed = false;  // memory takes every write
        TIFFLZWEncoderState* state = nullptr;
        const int64_t y0 = k * rowsPerStrip, y1 = std::min(y0 + rowsPerStrip, h);
        for (int64_t y = y0; y < y1; ++y) {
          const uint8_t* row = MakeRow(static_cast<int>(y), scratch);
          if (L.Compression == 5) TIFFLZWCompress(row, n, out, state, failed);
          else out.Write(row, n);
        }
        if (state) TIFFLZWCompress(nullptr, 0, out, state, failed);
        {
          const std::lock_guard<std::mutex> held(lock);
          ready[slot] = 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      setStop();
      throw;
    }
  };
  TIEThreadPool pool;
  // As many workers as the system gives threads (under a small address
  // limit, perhaps none: then nothing was written, and the strips go in turn).
  int started = 0;
  while (started < workers && pool.TryAdd(code)) ++started;
  if (started == 0) return false;
  try {
    const double percent = 100.0 / std::max<int64_t>(h, 1);
    for (int64_t k = 0; k < strips; ++k) {
      const int64_t first = k * rowsPerStrip, last = std::min(first + rowsPerStrip, h);
      for (int64_t y = first; y < last && !Failed(); ++y)
        if (Progress.Callback) Progress.Callback(Progress.Sender, static_cast<int>(y * percent));
      if (Failed()) break;
      const size_t slot = static_cast<size_t>(k % ring);
      {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [&] { return ready[slot] || stop; });
        if (!ready[slot]) break;
      }
      const int64_t start = List.Stream.Position();
      List.Write(encoded[slot].data(), static_cast<int64_t>(encoded[slot].size()));
      offsets.push_back(TIFFOffset(start, List.Abort));
      counts.push_back(TIFFOffset(List.Stream.Position() - start, List.Abort));
      {
        const std::lock_guard<std::mutex> held(lock);
        ready[slot] = 0;
        ++nextToWrite;
      }
      changed.notify_all();
    }
  } catch (...) {
    setStop();
    throw;  // the pool waits for its workers
  }
  setStop();
  pool.WaitAll();  // raises what a worker raised
  return true;
}

void TStripWriter::Write() {
  const int h = Bitmap.GetHeight();
  const int64_t rowLen = Bitmap.GetRowLen();
  int64_t strips = 1, rowsPerStrip = h;
  if (L.Compression != 32946) {
    // About 512 KB of bitmap rows a strip; the count is what those rows
    // need to hold every row (h / strips rows a strip can leave more than
    // one strip's worth over).
    rowsPerStrip = std::max<int64_t>(h / std::max<int64_t>(int64_t{h} * rowLen / 524288, 1), 1);
    strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  }
  SizeScratch(Scratch);
  std::vector<uint32_t> offsets, counts;
  const double percent = 100.0 / std::max(h, 1);
  const int workers = StripWorkers();
  try {
    const bool ahead = workers > 0 && WriteStripsAhead(strips, rowsPerStrip, workers, offsets, counts);
    for (int64_t s = ahead ? strips : 0; s < strips && !Failed(); ++s) {
      const int64_t start = List.Stream.Position();
      if (L.Compression == 32946) {
        const int levels[] = {1, Z_DEFAULT_COMPRESSION, 9};
        Zip = std::make_unique<TZCompressionStream>(
            List.Stream, P.TIFF_ZIPCOMPRESSION >= 0 && P.TIFF_ZIPCOMPRESSION <= 2 ? levels[P.TIFF_ZIPCOMPRESSION]
                                                                                    : Z_DEFAULT_COMPRESSION);
      }
      const int64_t first = s * rowsPerStrip, last = std::min<int64_t>(first + rowsPerStrip, h);
      for (int64_t y = first; y < last && !Failed(); ++y) {
        if (Progress.Callback) Progress.Callback(Progress.Sender, static_cast<int>(y * percent));
        EncodeRow(MakeRow(static_cast<int>(y), Scratch));
      }
      FinishStrip();
      offsets.push_back(TIFFOffset(start, List.Abort));
      counts.push_back(TIFFOffset(List.Stream.Position() - start, List.Abort));
    }
  } catch (const Exception&) {
    List.Abort = true;  // a zlib stream that could not write
  }
  if (Failed()) return;
  List.AddTIFFLong(278, static_cast<uint32_t>(rowsPerStrip));
  if (offsets.size() == 1) {
    List.AddTIFFLong(273, offsets[0]);
    List.AddTIFFLong(279, counts[0]);
  } else {
    List.AddTIFFLongs(273, offsets);
    List.AddTIFFLongs(279, counts);
  }
}

// One JPEG file as the page's only strip (compression 7), or as an
// old-style interchange stream (compression 6).
void WriteJPEGPage(TTIFFEntryList& list, TTIFFLayout& L, TIOParamsVals& p) {
  std::vector<uint8_t> jpeg;
  if (!TIFFEncodeJPEG(*L.Work, p.TIFF_JPEGQUALITY, L.Mode, &p, jpeg)) {
    list.Abort = true;
    return;
  }
  const int64_t start = list.TIFFWordAlign();
  list.Write(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  const uint32_t s = TIFFOffset(start, list.Abort);
  const auto length = static_cast<uint32_t>(jpeg.size());
  const uint32_t height = static_cast<uint32_t>(L.Work->GetHeight());
  if (L.Compression == 7) {
    list.AddTIFFLong(278, height);
    list.AddTIFFLong(273, s);
    list.AddTIFFLong(279, length);
    return;
  }
  uint32_t scan = 0;  // the first start-of-scan marker
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      scan = static_cast<uint32_t>(i);
      break;
    }
  list.AddTIFFLong(513, s);
  list.AddTIFFLong(514, length);
  list.AddTIFFLong(273, s + scan);
  list.AddTIFFLong(279, length - scan);
  list.AddTIFFLong(278, height);
  list.AddTIFFShort(512, 1);
  list.AddTIFFShorts(530, {2, 2});
}

void AddMetadataTags(TTIFFEntryList& list, TIOParamsVals& p) {
  if (std::vector<uint8_t> iptc = p.IPTC_RECORDS.SaveToBuffer(false); !iptc.empty()) {
    const auto count = static_cast<uint32_t>((iptc.size() + 3) / 4);
    iptc.resize(size_t{count} * 4, 0);  // the LONG count covers whole values
    list.AddTIFFData(33723, 4, count, iptc.data(), static_cast<int64_t>(iptc.size()));
  }
  if (!p.XMP_INFO.empty())
    list.AddTIFFData(700, 1, static_cast<uint32_t>(p.XMP_INFO.size()), p.XMP_INFO.data(), static_cast<int64_t>(p.XMP_INFO.size()));
  if (p.IMAGINGANNOTATIONS)
    if (const std::vector<uint8_t> annot = p.IMAGINGANNOTATIONS->SaveToBuffer(); !annot.empty())
      list.AddTIFFData(32932, 1, static_cast<uint32_t>(annot.size()), annot.data(), static_cast<int64_t>(annot.size()));
  if (p.ICC_INPUT && p.ICC_INPUT->GetRawLength() > 0 && !p.ICC_INPUT->GetApplied())
    list.AddTIFFData(34675, 7, static_cast<uint32_t>(p.ICC_INPUT->GetRawLength()), p.ICC_INPUT->GetRaw(),
                     p.ICC_INPUT->GetRawLength());
}

// Walks the chain of an existing file for the link the new page goes behind.
// Returns false for a file this writer cannot extend.
bool FindInsertLink(TStream& stream, int32_t index, int64_t& linkPos, uint32_t& linkValue, int32_t& pages) {
  const int64_t size = stream.Size();
  uint8_t head[8];
  stream.Seek(0, soBeginning);
  if (stream.Read(head, 8) != 8 || head[0] != 'I' || head[1] != 'I') return false;
  index = std::max(index, 0);
  int64_t p = 4;
  uint32_t v = IETIFFGet32(head + 4, false);
  std::unordered_set<uint32_t> visited;
  bool found = false;
  for (int32_t i = 0;; ++i) {
    if (!found && (index == i || (v == 0 && index > i))) {
      linkPos = p;
      linkValue = v;
      found = true;
    }
    if (v == 0) {
      pages = i + 1;
      return found;
    }
    uint8_t two[2], four[4];
    if (i >= IETIFFMaxDirectories || !visited.insert(v).second || int64_t{v} + 2 > size) return false;
    stream.Seek(v, soBeginning);
    if (stream.Read(two, 2) != 2) return false;
    p = int64_t{v} + 2 + 12 * int64_t{IETIFFGet16(two, false)};
    if (p + 4 > size) return false;
    stream.Seek(p, soBeginning);
    if (stream.Read(four, 4) != 4) return false;
    v = IETIFFGet32(four, false);
  }
}

}  // namespace

int32_t WriteTIFFStream(TStream& stream, bool insert, TIEBitmap* bitmap, TIEProgressRecord& progress,
                        TIOParamsVals& p) {
  bool failed = false;
  TTIFFEntryList list(stream, failed);
  auto fail = [&]() {
    progress.Abort();
    return 0;
  };
  if (bitmap && bitmap->IsEmpty()) return fail();

  TTIFFLayout L;
  std::unique_ptr<TIEBitmap> own;
  if (bitmap) {
    DecideLayout(*bitmap, p, L, own);
    if (L.Work->IsEmpty()) return fail();
  }

  // Where the page goes.
  int32_t pages = 1;
  int64_t start = 0, linkPos = 0;
  uint32_t linkValue = 0;
  if (insert) {
    if (!FindInsertLink(stream, p.TIFF_IMAGEINDEX, linkPos, linkValue, pages)) return fail();
    stream.Seek(0, soEnd);
  } else {
    start = stream.Position();
    const uint8_t placeholder[8] = {};
    list.Write(placeholder, 8);
  }

  if (p.EXIF_HASEXIF) {
    WriteTIFFExifTags(list, p, bitmap != nullptr);
  } else {
    list.AddTIFFAscii(270, p.TIFF_IMAGEDESCRIPTION);
    list.AddTIFFRational(282, p.DPIX);
    list.AddTIFFRational(283, p.DPIY);
    list.AddTIFFShort(296, 2);
  }
  if (bitmap) {
    TIEBitmap& work = *L.Work;
    list.AddTIFFLong(256, static_cast<uint32_t>(work.GetWidth()));
    list.AddTIFFLong(257, static_cast<uint32_t>(work.GetHeight()));
    if (L.Samples + L.Alpha == 1) list.AddTIFFShort(258, L.Bits);
    else list.AddTIFFShorts(258, std::vector<uint16_t>(static_cast<size_t>(L.Samples + L.Alpha), static_cast<uint16_t>(L.Bits)));
    list.AddTIFFShort(259, L.Compression);
    list.AddTIFFShort(262, PhotometricTag(L));
    if (!p.EXIF_HASEXIF) list.AddTIFFAscii(269, p.TIFF_DOCUMENTNAME);  // else among the EXIF tags
    if (L.Compression >= 2 && L.Compression <= 4) {
      list.AddTIFFShort(266, L.FillOrder);
      list.AddTIFFShort(284, 1);
      list.AddTIFFShort(327, 0);
    }
    {
      TIEAccessScope access(work, iedRead);
      if (L.Compression == 6 || L.Compression == 7) WriteJPEGPage(list, L, p);
      else TStripWriter(list, L, p, progress).Write();
    }
    if (failed || progress.Aborted()) return fail();
    list.AddTIFFShort(277, L.Samples + L.Alpha);
    if (L.Alpha) list.AddTIFFShort(338, 2);  // unassociated: the colours are not premultiplied
    if (L.Predictor == 2) list.AddTIFFShort(317, 2);
    if (!p.EXIF_HASEXIF) list.AddTIFFAscii(285, p.TIFF_PAGENAME);
    if (p.TIFF_XPOS != 0) list.AddTIFFRational(286, p.TIFF_XPOS);
    if (p.TIFF_YPOS != 0) list.AddTIFFRational(287, p.TIFF_YPOS);
    // Each fax page carries its own codec's options tag only: libtiff warns about the other.
    if (L.Compression == 3) list.AddTIFFLong(292, L.TwoDimensional ? 1 : 0);
    if (L.Compression == 4) list.AddTIFFLong(293, 0);
    list.AddTIFFLong(254, 0);
    if (p.TIFF_PAGENUMBER >= 0 || p.TIFF_PAGECOUNT >= 0)
      list.AddTIFFShorts(297, {static_cast<uint16_t>(p.TIFF_PAGENUMBER), static_cast<uint16_t>(p.TIFF_PAGECOUNT)});
    AddMetadataTags(list, p);
    if (L.Mode == pmPalette) {
      std::vector<uint16_t> map(3 * L.Palette.size());
      const size_t n = L.Palette.size();
      for (size_t i = 0; i < n; ++i) {
        map[i] = static_cast<uint16_t>(L.Palette[i].r * 257);
        map[i + n] = static_cast<uint16_t>(L.Palette[i].g * 257);
        map[i + 2 * n] = static_cast<uint16_t>(L.Palette[i].b * 257);
      }
      list.AddTIFFShorts(320, map);
    }
  }
  if (failed || progress.Aborted()) return fail();

  const int64_t ifd = list.WriteDirectory(insert ? linkValue : 0);
  const uint32_t ifdOffset = TIFFOffset(ifd, failed);
  const int64_t end = stream.Position();
  if (insert) {
    stream.Seek(linkPos, soBeginning);
    list.Write(&ifdOffset, 4);
  } else {
    stream.Seek(start, soBeginning);
    const uint8_t header[4] = {'I', 'I', 42, 0};
    list.Write(header, 4);
    list.Write(&ifdOffset, 4);
  }
  stream.Seek(end, soBeginning);
  if (failed) return fail();
  return pages;
}
