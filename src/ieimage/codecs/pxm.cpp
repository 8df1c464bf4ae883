// PBM, PGM and PPM reader and writer.
#include "ieimage/codecs/pxm.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/ieresample_workers.h"
#include "ieimage/proc/ierotate.h"

namespace {

bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Tokens longer than this keep only their first characters (no number or
// magic is that long); the rest of the run is still consumed.
constexpr size_t kMaxTokenChars = 64;
// Detection gives up after this many bytes of header.
constexpr int64_t kMaxDetectBytes = int64_t{1} << 20;

// The rows of a round of file bytes: about 1 MiB, and all rounds under way
// together (one a worker) at most a sixteenth of the picture's bytes, so
// that a picture of a few megabytes does not hold its workers' rounds beside
// it.
int RoundRows(int64_t rowBytes, int64_t height, int workers) {
  rowBytes = std::max<int64_t>(rowBytes, 1);
  const int64_t picture = height > INT64_MAX / rowBytes ? INT64_MAX : rowBytes * height;
  const int64_t bytes = std::min<int64_t>(int64_t{1} << 20, picture / (16 * std::max(workers, 1)));
  return static_cast<int>(std::clamp<int64_t>(bytes / rowBytes, 1, height));
}

// v of 0..maximum scaled to 0..top, truncated (values above the maximum give top).
inline uint32_t Scale(uint32_t v, uint32_t maximum, uint32_t top) {
  return v >= maximum ? top : static_cast<uint32_t>(uint64_t{v} * top / maximum);
}

// A sample token of P2 or P3 (comments between them pass): 0 when it is no
// number, held inside 32 bits.
uint32_t NumberToken(TStream& stream) {
  std::string token;
  do ReadPXMToken(stream, token);
  while (!token.empty() && token[0] == '#');
  return static_cast<uint32_t>(std::clamp<int64_t>(IEStrToIntDef(token, 0), 0, UINT32_MAX));
}

}  // namespace

void ReadPXMToken(TStream& stream, std::string& token) {
  token.clear();
  uint8_t c = 0;
  do {
    if (stream.Read(&c, 1) != 1) return;
  } while (!IsAlnum(c) && c != '#');
  if (c == '#') {
    std::string text;
    while (stream.Read(&c, 1) == 1 && c != '\n' && c != '\r') text.push_back(static_cast<char>(c));
    token = "#" + IETrim(text);
    return;
  }
  do {
    if (token.size() < kMaxTokenChars) token.push_back(static_cast<char>(c));
  } while (stream.Read(&c, 1) == 1 && IsAlnum(c));
  // A comment may follow without white space ("P6#..."): it is the next token.
  if (c == '#') stream.Seek(-1, soCurrent);
}

bool IsPXMStream(TStream& source) {
  const int64_t start = source.Position();
  bool result = false;
  {
    TIEBufferedReadStream stream(source, false, 4096);
    std::string token;
    int values = -1;  // -1: magic not yet read
    int64_t numbers[3] = {-1, -1, -1};
    int wanted = 0;
    for (int n = 0; n < 501 && stream.Position() - start < kMaxDetectBytes; ++n) {
      ReadPXMToken(stream, token);
      if (token.empty()) break;
      if (token[0] == '#') continue;
      if (values < 0) {
        if (token.size() != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') break;
        wanted = token[1] == '1' || token[1] == '4' ? 2 : 3;
        values = 0;
        continue;
      }
      numbers[values] = IEStrToIntDef(token, -1);
      if (++values == wanted) break;
    }
    result = values == wanted && numbers[0] > 0 && numbers[1] > 0;
  }
  source.Position(start);
  return result;
}

namespace {

// The header up to the pixels, into params as the reader gives them: the
// kind ('1' to '6'), the size and the maximum sample value (1 for P1 and P4).
// False for a header that gives no picture.
bool ReadHeader(TStream& stream, int64_t size, TIOParamsVals& params, char& kind, int64_t& width, int64_t& height,
                int64_t& maximum) {
  params.PXM_COMMENTTEXTS.clear();
  std::string magic, token;
  int64_t header[3] = {-1, -1, -1};  // width, height, maximum
  int count = 0, wanted = 3;
  while (count < wanted && stream.Position() < size) {
    ReadPXMToken(stream, token);
    if (token.empty()) break;
    if (token[0] == '#') {
      params.PXM_COMMENTTEXTS.push_back(token.substr(1));
    } else if (magic.empty()) {
      magic = token;
      if (magic == "P1" || magic == "P4") {
        header[2] = 1;
        wanted = 2;
      }
    } else {
      header[count++] = IEStrToIntDef(token, -1);
    }
  }
  // A comment straight after the last number runs to the end of its line,
  // whose line break is the white space before the pixels.
  uint8_t next = 0;
  if (count == wanted && IEPeekBytes(stream, &next, 1) == 1 && next == '#') {
    ReadPXMToken(stream, token);
    params.PXM_COMMENTTEXTS.push_back(token.substr(1));
  }
  width = header[0], height = header[1], maximum = header[2];
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  params.FreeColorMap();
  params.WIDTH = params.ORIGINALWIDTH = static_cast<int32_t>(width);
  params.HEIGHT = params.ORIGINALHEIGHT = static_cast<int32_t>(height);
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);

  kind = magic.size() == 2 && magic[0] == 'P' ? magic[1] : 0;
  // A maximum of 0 (or none) scales nothing; binary samples hold at most 16 bits.
  if (kind < '1' || kind > '6' || maximum < 1 || ((kind == '5' || kind == '6') && maximum > 65535)) return false;
  params.BITSPERSAMPLE = kind == '1' || kind == '4' ? 1 : (kind == '5' || kind == '6') && maximum > 255 ? 16 : 8;
  params.SAMPLESPERPIXEL = kind == '3' || kind == '6' ? 3 : 1;
  return true;
}

}  // namespace

void ReadPXMStream(TStream& source, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  TIEFollowedReadStream stream(source, 65536);
  const int64_t size = stream.Size();

  char kind = 0;
  int64_t width = 0, height = 0, maximum = 0;
  if (!ReadHeader(stream, size, params, kind, width, height, maximum)) {
    progress.Abort();
    return;
  }
  const bool wide = maximum > 255;
  const bool native = params.ISNATIVEPIXELFORMAT;
  const int samples = kind == '3' || kind == '6' ? 3 : 1;
  if (parametersOnly) return;

  if (!IECodecSidesOK(width, height)) {
    progress.Abort();
    return;
  }
  TIEPixelFormat format = ie24RGB;
  if (kind == '1' || kind == '4') format = ie1g;
  else if (kind == '5' && wide && native) format = ie16g;
  else if (kind == '6' && wide && native) format = ieRGB48;
  // The least data that fill the image: one character a pixel (P1), a digit
  // and a separator a sample (P2, P3), or the binary rows.
  const int64_t sampleBytes = wide ? 2 : 1;
  const int64_t minData = kind == '1' ? width * height
                          : kind == '4' ? (width + 7) / 8 * height
                          : kind == '2' || kind == '3' ? 2 * samples * width * height
                                                       : samples * sampleBytes * width * height;
  if (!IECodecSizeOK(IEBitmapRowLen(width, IEPixelFormatBits[format], 32) * height, minData, size - stream.Position()) ||
      !bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    progress.Abort();
    return;
  }
  if (kind != '5' && kind != '6') bitmap.Fill(0);  // P5 and P6 clear what they do not read
  const double step = 100.0 / height;
  const auto rowDone = [&](int64_t k) { report.Report(static_cast<int>(k * step)); };
  const int w = static_cast<int>(width);
  const uint32_t maxv = static_cast<uint32_t>(std::min<int64_t>(maximum, UINT32_MAX));
  // Samples above the maximum are read as it, and the file says so.
  std::atomic<bool> above{false};
  const auto aboveNote = [&] {
    if (above && params.LOAD_DAMAGE.empty())
      params.LOAD_DAMAGE = "samples lie above the file's maximum of " + std::to_string(maxv) + "; they are read as it";
  };

  if (kind == '1') {
    int64_t y = 0, x = 0;
    uint8_t c = 0;
    uint8_t* row = bitmap.GetScanline(0);
    while (y < height && stream.Read(&c, 1) == 1) {
      if (c == '#')  // a comment line
        while (stream.Read(&c, 1) == 1 && c != '\n' && c != '\r') {}
      if (c != '0' && c != '1') continue;
      IESetBitAt(row, x, c == '0');
      if (++x == width) {
        x = 0;
        if (++y < height) {
          rowDone(y);
          row = bitmap.GetScanline(static_cast<int>(y));
        }
      }
    }
    return;
  }
  if (kind == '2' || kind == '3') {
    for (int y = 0; y < height && stream.Position() < size; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int x = 0; x < w; ++x) {
        uint8_t v[3];
        for (int s = 0; s < samples; ++s) {
          const uint32_t n = NumberToken(stream);
          if (n > maxv) above = true;
          v[s] = static_cast<uint8_t>(Scale(n, maxv, 255));
        }
        uint8_t* p = row + 3 * x;
        if (samples == 1) p[0] = p[1] = p[2] = v[0];
        else p[0] = v[2], p[1] = v[1], p[2] = v[0];
      }
      rowDone(y + 1);
    }
    aboveNote();
    return;
  }
  // A binary file cut short is read as far as it goes, the rest black, and says so.
  const auto cut = [&](int64_t rowsHeld) {
    if (rowsHeld < height) params.LOAD_DAMAGE = IECodecCutNote(true, 1, rowsHeld, height);
  };
  if (kind == '4') {
    const int64_t bytes = (width + 7) / 8;
    int y = 0;
    for (; y < height; ++y) {
      if (stream.Read(bitmap.GetScanline(y), bytes) < bytes) break;
      rowDone(y + 1);
    }
    cut(y);
    IEInvertRows(bitmap);
    return;
  }

  // P5 and P6: 8-bit or big-endian 16-bit samples, scaled from 0..maximum.
  // Rounds of rows are read in order and converted on the workers, each
  // through a buffer of its own.
  const int64_t rowBytes = samples * sampleBytes * width;
  // Every sample value 0..maximum scaled once (the maximum is at most 65535 here).
  const bool toWide = format == ie16g || format == ieRGB48;
  std::vector<uint16_t> scaled(static_cast<size_t>(maxv) + 1);
  for (uint32_t v = 0; v <= maxv; ++v) scaled[v] = static_cast<uint16_t>(Scale(v, maxv, toWide ? 65535 : 255));
  const uint16_t top = scaled[maxv];
  const int64_t written = width * (IEPixelFormatBits[format] / 8), rowLen = bitmap.GetRowLen();
  const auto convert = [&](const uint8_t* line, uint8_t* row) {
    bool over = false;
    const auto sample = [&](int64_t i) -> uint16_t {
      const uint32_t v = wide ? (line[2 * i] << 8) | line[2 * i + 1] : line[i];
      if (v <= maxv) return scaled[v];
      over = true;
      return top;
    };
    if (!wide && maxv == 255 && !toWide) {
      // The common case: samples are the bytes themselves.
      if (samples == 1) {
        for (int64_t x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = line[x];
      } else {
        IECopySwapRB(row, line, width);
      }
    } else if (toWide) {
      uint16_t* out = reinterpret_cast<uint16_t*>(row);
      for (int64_t i = 0; i < samples * width; ++i) out[i] = sample(i);
    } else {
      for (int64_t x = 0; x < width; ++x) {
        uint8_t* p = row + 3 * x;
        if (samples == 1) {
          p[0] = p[1] = p[2] = static_cast<uint8_t>(sample(x));
        } else {
          p[2] = static_cast<uint8_t>(sample(3 * x));
          p[1] = static_cast<uint8_t>(sample(3 * x + 1));
          p[0] = static_cast<uint8_t>(sample(3 * x + 2));
        }
      }
    }
    std::memset(row + written, 0, static_cast<size_t>(rowLen - written));
    if (over) above.store(true, std::memory_order_relaxed);
  };
  const int workers = IEResampleWorkersFor(bitmap);
  const int round = RoundRows(rowBytes, height, workers);
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(workers));
  TIEResampleProgress rows(progress.Sender, progress.Callback, step);
  if (auto* file = dynamic_cast<THandleStream*>(&source); file && file->IsRegularFile()) {
    // A regular file is read by the workers at once, each round from its own
    // place; other streams a round at a time, in order. Rows the file does
    // not hold are black (a row cut keeps its first pixels).
    const int64_t base = stream.Position(), data = std::clamp<int64_t>(size - base, 0, rowBytes * height);
    const int rounds = static_cast<int>((height + round - 1) / round);
    IERunInTurn(rounds, workers, &rows, 0, [&](int slot, TIETurns& turns, TIEBandTicker& ticker) {
      std::vector<uint8_t>& line = buffers[static_cast<size_t>(slot)];
      for (int r; turns.Take(r);) {
        const int first = r * round, count = static_cast<int>(std::min<int64_t>(round, height - first));
        const int64_t at = int64_t{first} * rowBytes, want = std::clamp<int64_t>(data - at, 0, count * rowBytes);
        line.resize(static_cast<size_t>(count * rowBytes));
        const int64_t got = want > 0 ? std::max<int64_t>(file->ReadAt(base + at, line.data(), want), 0) : 0;
        std::fill(line.begin() + got, line.end(), 0);
        const int read = static_cast<int>((got + rowBytes - 1) / rowBytes);
        for (int y = first; y < first + count; ++y) {
          if (y < first + read) convert(line.data() + (y - first) * rowBytes, bitmap.GetScanline(y));
          else std::memset(bitmap.GetScanline(y), 0, static_cast<size_t>(rowLen));
          ticker.Row();
        }
      }
    });
    stream.Seek(base + data, soBeginning);
    cut(data / rowBytes);  // a row cut keeps its first pixels, but was not read
    aboveNote();
    return;
  }
  std::vector<int> converted(static_cast<size_t>(workers));  // rows of each slot's round read
  int end = static_cast<int>(height);                         // the first row not read
  int64_t whole = height;                                     // the rows read whole
  IERunOrderedRounds(
      static_cast<int>(height), round, workers, &rows,
      [&](int slot, int, int count) { buffers[static_cast<size_t>(slot)].resize(static_cast<size_t>(count * rowBytes)); },
      [&](int slot, int first, int count) {
        std::vector<uint8_t>& line = buffers[static_cast<size_t>(slot)];
        const int64_t got = std::max<int64_t>(stream.Read(line.data(), count * rowBytes), 0);
        std::fill(line.begin() + got, line.end(), 0);
        converted[static_cast<size_t>(slot)] = static_cast<int>((got + rowBytes - 1) / rowBytes);
        if (got == count * rowBytes) return true;
        end = first + converted[static_cast<size_t>(slot)];
        whole = first + got / rowBytes;
        return false;
      },
      [&](int slot, int first, int) {
        const uint8_t* line = buffers[static_cast<size_t>(slot)].data();
        for (int y = first; y < first + converted[static_cast<size_t>(slot)]; ++y)
          convert(line + (y - first) * rowBytes, bitmap.GetScanline(y));
      });
  for (int y = end; y < height; ++y) std::memset(bitmap.GetScanline(y), 0, static_cast<size_t>(rowLen));
  cut(whole);
  aboveNote();
}

namespace {

// The header: the kind, the comment lines one to a line (their own line
// breaks become spaces), the size and, but for P4, the maximum.
void WriteHeader(TStream& stream, bool& failed, char kind, const std::vector<std::string>& comments, int width,
                 int height, int maximum) {
  std::string text = std::string("P") + kind + " ";
  for (std::string line : comments) {
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    text += "\n# " + line + "\n";
  }
  text += IEIntToStr(width) + " " + IEIntToStr(height);
  if (kind != '4') text += " " + IEIntToStr(maximum);
  text += "\n";
  IEStreamWriteChecked(stream, failed, text.data(), static_cast<int64_t>(text.size()));
}

// Rows 0..height - 1 of rowBytes each, made a round at a time into a buffer by
// make(first, count, buffer) on the workers and written in order. Turned
// rounds are whole blocks of 8 rows, which transpose in registers.
void WriteRounds(TStream& stream, bool& failed, int height, int64_t rowBytes, int workers, bool turned,
                 TIEProgressRecord& progress, const std::function<void(int first, int count, uint8_t* out)>& make) {
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(workers));
  const int round = turned ? std::min((RoundRows(rowBytes, height, workers) + 7) / 8 * 8, height)
                           : RoundRows(rowBytes, height, workers);
  TIEResampleProgress rows(progress.Sender, progress.Callback, 100.0 / height);
  IERunOrderedRounds(
      height, round, workers, &rows,
      [&](int slot, int first, int count) {
        std::vector<uint8_t>& out = buffers[static_cast<size_t>(slot)];
        out.resize(static_cast<size_t>(count * rowBytes));
        make(first, count, out.data());
      },
      [&](int slot, int, int count) {
        IEStreamWriteChecked(stream, failed, buffers[static_cast<size_t>(slot)].data(), count * rowBytes);
        return !failed;
      },
      [](int, int, int) {});
}

// Whether every pixel of an ie24RGB image is a gray.
bool IsGray24(TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* s = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x, s += 3)
      if (s[0] != s[1] || s[1] != s[2]) return false;
  }
  return true;
}

std::unique_ptr<TIEBitmap> CopyAs(TIEBitmap& bitmap, TIEPixelFormat format) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(&bitmap);
  copy->SetPixelFormat(format);
  return copy;
}

}  // namespace

void WritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    bool grayMap, int turns) {
  int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const int bps = params.BITSPERSAMPLE, spp = params.SAMPLESPERPIXEL;
  if (width < 1 || height < 1) return;

  // The rows come from an ie1g, ie24RGB or ieRGB48 image; any other format
  // is written from a 24-bit copy.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = &bitmap;
  const auto writeFrom = [&](std::unique_ptr<TIEBitmap> other) {
    copy = std::move(other);
    source = copy.get();
  };
  TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format != ie1g && format != ie24RGB && format != ieRGB48) writeFrom(CopyAs(bitmap, format = ie24RGB));

  // A one-bit file holds black and white only: two other colours, like the
  // colours of a gray file, go into a pixmap.
  char kind = 0;
  int maximum = 255;
  if ((bps == 1 && spp == 1) || format == ie1g) {
    kind = '4';
    if (format != ie1g) {
      TRGB colour0, colour1;
      std::unique_ptr<TIEBitmap> twoColours = IEConvertTwoColorsTo1Bit(*source, colour0, colour1);
      if (!twoColours) writeFrom(CopyAs(*source, ie1g));
      else if (colour0 == TRGB{0, 0, 0} && colour1 == TRGB{255, 255, 255}) writeFrom(std::move(twoColours));
      else kind = 0;
    }
  } else if (bps == 8 && spp == 1) {
    std::unique_ptr<TIEBitmap> rgb = format == ieRGB48 ? CopyAs(*source, ie24RGB) : nullptr;
    if (grayMap || IsGray24(rgb ? *rgb : *source)) {
      kind = '5';
      if (rgb) {
        writeFrom(std::move(rgb));
        format = ie24RGB;
      }
    }
  }
  if (!kind) {
    if ((bps == 16 && spp == 3 && format == ie24RGB) || format == ieRGB48) kind = '6', maximum = 65535;
    else if ((bps == 8 && spp == 3) || format == ie24RGB) kind = '6';
    else return;
  }

  // Rows of a 24-bit pixmap held in memory are turned a round at a time as
  // they are written; other files are written from a turned copy.
  turns = ((turns % 4) + 4) % 4;
  if (turns && !(kind == '6' && maximum == 255 && format == ie24RGB && source->GetLocation() == ieMemory)) {
    auto turned = std::make_unique<TIEBitmap>();
    IETurnRightAngles(*source, *turned, turns, nullptr, nullptr);
    if (turned->IsEmpty()) {
      progress.Abort();
      return;
    }
    writeFrom(std::move(turned));
    turns = 0;
    width = source->GetWidth();
    height = source->GetHeight();
  }
  if (turns % 2) std::swap(width, height);

  bool failed = false;
  WriteHeader(stream, failed, kind, params.PXM_COMMENTTEXTS, width, height, maximum);

  const int64_t rowBytes = kind == '4' ? (width + 7) / 8 : kind == '5' ? width : (maximum > 255 ? 6 : 3) * int64_t{width};
  // Rows through the colour hook or the image's own conversion are made on
  // one thread; the others on the workers, in rounds written in order.
  const bool throughRGB = !(kind == '4' || format == ieRGB48 || (kind == '6' && maximum == 255));
  const int workers = throughRGB ? 1 : IEResampleWorkersFor(*source);
  std::vector<TRGB> rgb(throughRGB ? static_cast<size_t>(width) : 0);  // one thread's
  const auto makeRow = [&](int y, uint8_t* out) {
    const uint8_t* s = source->GetScanline(y);
    if (kind == '4') {
      for (int64_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~s[i]);
      if (width % 8) out[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
    } else if (format == ieRGB48) {
      const uint16_t* w = reinterpret_cast<const uint16_t*>(s);
      for (int64_t i = 0; i < 3 * int64_t{width}; ++i) {
        out[2 * i] = static_cast<uint8_t>(w[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(w[i]);
      }
    } else if (kind == '6' && maximum == 255) {
      IECopySwapRB(out, s, width);  // blue, green, red to red, green, blue
    } else {
      source->GetRowAsRGB(y, rgb.data());
      if (kind == '5') {
        IEConvertColorRowHook(rgb.data(), 1, out, 5, width, &params);
      } else {
        for (int x = 0; x < width; ++x) {
          const uint8_t v[3] = {rgb[x].r, rgb[x].g, rgb[x].b};
          for (int c = 0; c < 3; ++c) {
            if (maximum > 255) {
              out[6 * x + 2 * c] = out[6 * x + 2 * c + 1] = v[c];  // v x 257
            } else {
              out[3 * x + c] = v[c];
            }
          }
        }
      }
    }
  };
  const std::unique_ptr<TIETurnedRows> turned = turns ? std::make_unique<TIETurnedRows>(*source, turns) : nullptr;
  WriteRounds(stream, failed, height, rowBytes, workers, turns != 0, progress, [&](int first, int count, uint8_t* out) {
    if (turned) {
      turned->Get(first, count, out, rowBytes, true);
      return;
    }
    for (int y = first; y < first + count; ++y) makeRow(y, out + (y - first) * rowBytes);
  });
  if (failed) progress.Abort();
}

bool ReadPXMRawRGB(TStream& source, TIOParamsVals& params, int64_t& offset) {
  const int64_t start = source.Position();
  TIEBufferedReadStream stream(source, false, 4096);
  char kind = 0;
  int64_t width = 0, height = 0, maximum = 0;
  const bool raw = ReadHeader(stream, stream.Size(), params, kind, width, height, maximum) && kind == '6' &&
                   maximum == 255 && IECodecSidesOK(width, height) &&
                   stream.Size() - stream.Position() >= 3 * width * height;
  offset = stream.Position();
  source.Position(start);
  return raw;
}

void WritePXMTurnedRGB(TStream& stream, const uint8_t* pixels, int width, int height, const TIOParamsVals& params,
                       int turns, TIEProgressRecord& progress) {
  if (width < 1 || height < 1) return;
  const TIETurnedRows turned(pixels, 3 * int64_t{width}, width, height, 24, turns);
  turns = ((turns % 4) + 4) % 4;
  if (turns % 2) std::swap(width, height);
  bool failed = false;
  WriteHeader(stream, failed, '6', params.PXM_COMMENTTEXTS, width, height, 255);
  const int64_t rowBytes = 3 * int64_t{width};
  const int workers = IEWorkersForPixels(int64_t{width} * height);
  WriteRounds(stream, failed, height, rowBytes, workers, turns != 0, progress, [&](int first, int count, uint8_t* out) {
    if (!turned.Get(first, count, out, rowBytes)) std::memcpy(out, pixels + first * rowBytes, static_cast<size_t>(count * rowBytes));
  });
  if (failed) progress.Abort();
}
