// Headerless pixel reader and writer.
#include "ieimage/codecs/rawpixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ioparams.h"

namespace {

// Moves the pixels of an allocated bitmap to or from a stream that carries no description of
// itself, so the layout comes from the bitmap's format and from params. TLayout works out sample
// size, row lengths, plane and channel order once, and the reader and the writer both go by it.
// Binary rows are copied as bytes; text rows pass sample by sample through NextToken and
// StoreToken, or through TokenText on the way out. A format that Readable refuses returns with no
// sign in progress, while text with an ie1g bitmap aborts.
constexpr int32_t kBufferSize = 8192;
constexpr size_t kMaxToken = 34;

enum TDataFormat { dfBinary = 0, dfDecimal = 1, dfHex = 2 };

// How one bitmap's pixels lie in the file.
struct TLayout {
  int Channels = 1;
  int SampleBytes = 1;  // 1, 2 (words) or 4 (floats)
  bool Float = false;
  int Width = 0, Height = 0;
  int64_t PixelBytes = 0;  // the packed bytes of a bitmap row
  int64_t BitmapRow = 0;   // the bitmap's row length
  int64_t FileRow = 0;     // an interleaved file row
  int64_t PlaneRow = 0;    // a file row of one plane
  bool Planar = false;
  bool SwapRB = false;
  int Format = dfBinary;

  // The format must have passed Readable first, as in both callers: a format not named below would
  // be taken for one of byte samples.
  TLayout(TIEBitmap& bitmap, TIOParamsVals& params) {
    const TIEPixelFormat f = bitmap.GetPixelFormat();
    Channels = IEPixelFormatChannels[f];
    SampleBytes = f == ie16g || f == ieRGB48 ? 2 : f == ie32f ? 4 : 1;
    Float = f == ie32f;
    Width = bitmap.GetWidth();
    Height = bitmap.GetHeight();
    // An alignment outside 1 to 1024 bits falls back to 8, so rows then end on a whole byte.
    const int align = params.BMPRAW_ROWALIGN > 0 && params.BMPRAW_ROWALIGN <= 1024 ? params.BMPRAW_ROWALIGN : 8;
    const int bits = IEPixelFormatBits[f];
    // Rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
    PixelBytes = (int64_t{Width} * bits + 7) / 8;
    BitmapRow = bitmap.GetRowLen();
    // Five ie24RGB pixels with an alignment of 32 bits take 120 bits, padded to 128: FileRow is 16
    // while PixelBytes is 15. One plane of them takes 40 bits, padded to 64, so PlaneRow is 8.
    FileRow = IEBitmapRowLen(Width, bits, align);
    PlaneRow = IEBitmapRowLen(Width, 8 * SampleBytes, align);
    Planar = params.BMPRAW_PLANES == 1 && (f == ie24RGB || f == ieRGB48 || f == ieCMYK);
    SwapRB = params.BMPRAW_CHANNELORDER == 0 && (f == ie24RGB || f == ieRGB48);
    // Taken over unchecked. The code tests for dfBinary and dfHex, so a value other than 0 and 2
    // acts as decimal text.
    Format = params.BMPRAW_DATAFORMAT;
  }
};

// The gate for both directions. ie8p passes as well: its index bytes are moved like gray bytes,
// and its palette is not touched here.
bool Readable(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie16g || f == ie32f || f == ie24RGB || f == ieRGB48 ||
         f == ieCMYK;
}

// Exchanges the first and third sample of every pixel of a row.
void SwapSamples(uint8_t* row, const TLayout& l) {
  if (l.SampleBytes == 2) IESwapRB48(reinterpret_cast<uint16_t*>(row), l.Width);
  else IESwapRB(row, l.Width);
}

// ---- text tokens

bool InAlphabet(uint8_t c, bool hex) { return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'); }

// The next token: bytes outside the alphabet are skipped, at most 34 bytes of
// it are kept (a 35th is dropped), and the byte after it is consumed.
std::string NextToken(TStream& in, bool hex) {
  std::string token;
  uint8_t c = 0;
  do {
    // At the end of the stream the token is empty, and StoreToken then falls back to a zero
    // sample.
    if (in.Read(&c, 1) != 1) return token;
  } while (!InAlphabet(c, hex));
  token.push_back(static_cast<char>(c));
  while (token.size() < kMaxToken) {
    if (in.Read(&c, 1) != 1 || !InAlphabet(c, hex)) return token;
    token.push_back(static_cast<char>(c));
  }
  in.Read(&c, 1);
  return token;
}

// Stores the token's value as sample i of row.
void StoreToken(const std::string& token, uint8_t* row, int64_t i, const TLayout& l) {
  if (l.Float) {
    // The reader meets this at its first token; WriteRawPixelsStream makes the same test before it
    // writes a byte.
    if (l.Format == dfHex) throw EInvalidGraphic("Format unsupported");
    const float v = static_cast<float>(IEStrToFloatDef(token, 0));
    std::memcpy(row + 4 * i, &v, 4);
    return;
  }
  uint32_t value = 0;
  if (l.Format == dfHex) {
    // Digits are added from the last one up: "1F" gives 15 + (1 << 4) = 31. The remainder by 32
    // keeps the shift below the width of value, since a longer shift is undefined; a ninth digit
    // is added at the lowest place again.
    for (size_t k = 0; k < token.size(); ++k) {
      const char c = token[token.size() - 1 - k];
      const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(c - 'A' + 10);
      value += digit << ((4 * k) % 32);
    }
  } else {
    const int64_t v = IEStrToIntDef(token, 0);
    // A number outside the 32-bit signed range counts as 0. One inside it is cut to the sample's
    // low bits below: 300 becomes 44 in a byte, 70000 becomes 4464 in a word.
    value = v >= INT32_MIN && v <= INT32_MAX ? static_cast<uint32_t>(v) : 0;
  }
  if (l.SampleBytes == 2) {
    const uint16_t w = static_cast<uint16_t>(value);
    std::memcpy(row + 2 * i, &w, 2);
  } else {
    row[i] = static_cast<uint8_t>(value);
  }
}

std::string TokenText(const uint8_t* row, int64_t i, const TLayout& l) {
  char text[64];
  if (l.Float) {
    float v;
    std::memcpy(&v, row + 4 * i, 4);
    // Nine significant digits are enough to tell any two 32-bit floats apart.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  } else {
    uint32_t value = row[i];
    if (l.SampleBytes == 2) {
      uint16_t w;
      std::memcpy(&w, row + 2 * i, 2);
      value = w;
    }
    // Capital digits, because InAlphabet does not accept small ones. Four is the least width, so
    // the byte 31 is written as 001F.
    std::snprintf(text, sizeof text, l.Format == dfHex ? "%04X" : "%u", value);
  }
  return std::string(text) + "\n";
}

}  // namespace

// A pair cannot ask for a palette image: 8 x 1 is ie8g.
TIEPixelFormat IERawPixelFormat(int bitsPerSample, int samplesPerPixel) {
  switch (samplesPerPixel) {
    case 1:
      return bitsPerSample == 1    ? ie1g
             : bitsPerSample == 8  ? ie8g
             : bitsPerSample == 16 ? ie16g
             : bitsPerSample == 32 ? ie32f
                                   : ieNull;
    case 3: return bitsPerSample == 8 ? ie24RGB : bitsPerSample == 16 ? ieRGB48 : ieNull;
    case 4: return bitsPerSample == 8 ? ieCMYK : ieNull;
    default: return ieNull;
  }
}

void ReadRawPixelsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const TIEPixelFormat f = bitmap.GetPixelFormat();
  if (!Readable(f) || bitmap.IsEmpty()) return;
  const TLayout l(bitmap, params);
  if (l.Format != dfBinary && f == ie1g) {
    progress.Abort();  // text holds whole samples, not bits
    return;
  }
  TIECodecProgress report(progress);
  TIEBufferedReadStream in(stream, false, kBufferSize);
  // Skips from the stream's current position, not from its beginning; a negative header size skips
  // nothing.
  in.Seek(std::max(params.BMPRAW_HEADERSIZE, 0), soCurrent);
  const bool hex = l.Format == dfHex;
  std::vector<uint8_t> temp(static_cast<size_t>(std::max(l.FileRow, l.PlaneRow)));

  // One file row (or plane row) into dest: binary count bytes, or count samples of text.
  const auto readRow = [&](uint8_t* dest, int64_t bytes, int64_t samples) {
    if (l.Format == dfBinary) {
      in.Read(dest, bytes);
    } else {
      for (int64_t i = 0; i < samples; ++i) StoreToken(NextToken(in, hex), dest, i, l);
    }
  };
  if (!l.Planar) {
    // File and bitmap rows are aligned independently, so either may be the longer one. The smaller
    // length keeps the read inside the scanline.
    const int64_t take = std::min(l.BitmapRow, l.FileRow);
    for (int y = 0; y < l.Height && !progress.Aborted(); ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      readRow(row, take, int64_t{l.Width} * l.Channels);
      if (l.FileRow > l.BitmapRow) in.Seek(l.FileRow - l.BitmapRow, soCurrent);
      if (l.SwapRB) SwapSamples(row, l);
      report.Report(static_cast<int>(int64_t{y + 1} * 100 / l.Height));
    }
    return;
  }
  for (int c = 0; c < l.Channels && !progress.Aborted(); ++c) {
    report.Report(c * 100 / l.Channels);
    // With SwapRB the first plane in the file goes to sample 2 and the third to sample 0, the same
    // exchange SwapSamples makes for interleaved rows.
    const int at = l.SwapRB ? l.Channels - 1 - c : c;
    for (int y = 0; y < l.Height; ++y) {
      // Without this, a plane row cut short by the end of the stream would repeat samples of the
      // row before it.
      std::fill(temp.begin(), temp.end(), 0);
      readRow(temp.data(), l.PlaneRow, l.Width);
      uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < l.Width; ++x)
        std::memcpy(row + (int64_t{x} * l.Channels + at) * l.SampleBytes, temp.data() + int64_t{x} * l.SampleBytes,
                    static_cast<size_t>(l.SampleBytes));
    }
  }
  report.Report(100);
}

void WriteRawPixelsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  const TIEPixelFormat f = bitmap.GetPixelFormat();
  if (!Readable(f) || bitmap.IsEmpty()) return;
  const TLayout l(bitmap, params);
  if (l.Format != dfBinary && f == ie1g) {
    progress.Abort();
    return;
  }
  if (l.Float && l.Format == dfHex) throw EInvalidGraphic("Format unsupported");
  TIECodecProgress report(progress);
  TIEBufferedWriteStream out(stream, kBufferSize);
  // PixelBytes is among the sizes so that the mask on the last pixel byte below stays inside the
  // buffer even if the file row is shorter.
  std::vector<uint8_t> row(static_cast<size_t>(std::max({l.FileRow, l.PlaneRow, l.PixelBytes})));
  std::string text;
  // One file row (or plane row) of source: binary bytes, or samples as text.
  const auto writeRow = [&](const uint8_t* source, int64_t bytes, int64_t samples) {
    if (l.Format == dfBinary) {
      out.Write(source, bytes);
      return;
    }
    text.clear();
    for (int64_t i = 0; i < samples; ++i) text += TokenText(source, i, l);
    out.Write(text.data(), static_cast<int64_t>(text.size()));
  };
  if (!l.Planar) {
    for (int y = 0; y < l.Height && !out.Failed(); ++y) {
      std::fill(row.begin(), row.end(), 0);
      // Works on a copy, so the channel exchange and the masking leave the bitmap as it was; the
      // bytes past the pixels keep the zeros just filled in.
      std::memcpy(row.data(), bitmap.GetScanline(y), static_cast<size_t>(std::min(l.PixelBytes, l.FileRow)));
      // Clears the unused low bits of the last byte. For width 10 the shift by 2 gives 0x3FC0,
      // whose low byte 0xC0 keeps two pixels. A width divisible by 8 must not come here: the mask
      // would be 0 and wipe eight pixels.
      if (f == ie1g && l.Width % 8) row[l.PixelBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (l.Width % 8));
      if (l.SwapRB) SwapSamples(row.data(), l);
      writeRow(row.data(), l.FileRow, int64_t{l.Width} * l.Channels);
      report.Report(static_cast<int>(int64_t{y + 1} * 100 / l.Height));
    }
  } else {
    for (int c = 0; c < l.Channels && !out.Failed(); ++c) {
      report.Report(c * 100 / l.Channels);
      const int at = l.SwapRB ? l.Channels - 1 - c : c;
      for (int y = 0; y < l.Height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* s = bitmap.GetScanline(y);
        for (int x = 0; x < l.Width; ++x)
          std::memcpy(row.data() + int64_t{x} * l.SampleBytes, s + (int64_t{x} * l.Channels + at) * l.SampleBytes,
                      static_cast<size_t>(l.SampleBytes));
        writeRow(row.data(), l.PlaneRow, l.Width);
      }
    }
    report.Report(100);
  }
  // Rows may still sit in the buffer until this point, so a failed write can first show here.
  if (!out.Flush()) progress.Abort();
}
