#include "plugins/imagemagick/webpbands.h"

#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWebPFeedBytes = 4096;       // bytes of the file given to libwebp at a time
constexpr int kWebPSettledRows = 16;          // rows above the last decoded one kept (libwebp's own lag is smaller)
constexpr size_t kWebPPieceBytes = 1 << 20;   // bytes of rows handed over at a time
constexpr size_t kWebPBandBytes = 8 << 20;    // bytes of a lossy picture's output decoded at once, at least...
constexpr size_t kWebPBands = 8;              // ... and an eighth of the picture (libwebp decodes the rows above a band anew)
constexpr size_t kWebPDensePixelsPerBit = 4;  // data of a bit for every 4 pixels or more: fed a piece at a time
constexpr int kWebPMaxSide = 16383;        // the largest side a WebP picture has

// The decoder's output: private memory of the whole picture, reserved but
// given back page by page once its rows have gone.
class TWebPOutput {
public:
  explicit TWebPOutput(size_t size) : FSize(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    FData = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  ~TWebPOutput() {
    if (FData) ::munmap(FData, FSize);
  }
  TWebPOutput(const TWebPOutput&) = delete;
  TWebPOutput& operator=(const TWebPOutput&) = delete;
  uint8_t* Data() const { return FData; }
  // Gives back the whole pages below offset.
  void Release(size_t offset) {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t end = offset / page * page;
    if (FData && end > FReleased) ::madvise(FData + FReleased, end - FReleased, MADV_DONTNEED);
    FReleased = std::max(FReleased, end);
  }

private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;
  size_t FReleased = 0;
};

struct TWebPDecoder {
  WebPIDecoder* D = nullptr;
  ~TWebPDecoder() {
    if (D) WebPIDelete(D);
  }
};

// The decoded rows as the program takes them: 24-bit RGB, transparent
// parts on white, handed over a piece of about kWebPPieceBytes at a time
// (to the sink, or into the whole picture).
class TWebPRows {
public:
  TWebPRows(TPluginCall& call, size_t width, size_t height, bool alpha)
      : FCall(call), FWidth(width), FAlpha(alpha), FRowBytes(width * 3) {
    FSink = call.HasRowSink() && call.BeginRows(int(width), int(height), IEX_PF_24RGB);
    if (!FSink) FWhole.resize(FRowBytes * height);
  }
  // Rows first .. first + count - 1, the first of them at in (stride bytes apart).
  bool Put(const uint8_t* in, size_t stride, size_t first, size_t count) {
    const size_t pieceRows = std::max<size_t>(1, kWebPPieceBytes / FRowBytes);
    for (size_t done = 0, rows; done < count; done += rows) {
      rows = std::min(pieceRows, count - done);
      if (FSink) FPiece.resize(FRowBytes * rows);
      uint8_t* out = FSink ? FPiece.data() : FWhole.data() + FRowBytes * (first + done);
      for (size_t y = 0; y < rows; ++y) {
        const uint8_t* from = in + stride * (done + y);
        uint8_t* to = out + FRowBytes * y;
        if (!FAlpha) {
          std::memcpy(to, from, FRowBytes);
          continue;
        }
        for (size_t x = 0; x < FWidth; ++x, from += 4, to += 3) {
          const uint32_t a = from[3];
          for (int c = 0; c < 3; ++c) to[c] = uint8_t((from[c] * a + 255 * (255 - a) + 127) / 255);  // over white
        }
      }
      if (FSink && !FCall.DeliverRows(out, int(rows))) return false;
    }
    return true;
  }
  void Finish(size_t height) {
    if (!FSink) FCall.Deliver(int(FWidth), int(height), IEX_PF_24RGB, std::move(FWhole));
  }

private:
  TPluginCall& FCall;
  const size_t FWidth;
  const bool FAlpha;
  const size_t FRowBytes;
  bool FSink = false;
  std::vector<uint8_t> FWhole, FPiece;
};

bool InitConfig(WebPDecoderConfig& config, bool alpha, uint8_t* out, size_t stride, size_t rows) {
  if (!WebPInitDecoderConfig(&config)) return false;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = int(stride);
  config.output.u.RGBA.size = stride * rows;
  return true;
}

// A lossy picture in bands of rows, each decoded on its own as a crop of the
// picture (libwebp decodes the rows above a band again, but keeps only the
// band): whatever the data, the output held is one band.
TWebPRead ReadLossyBands(const std::vector<uint8_t>& data, size_t width, size_t height, bool alpha, TWebPRows& rows) {
  const size_t stride = width * (alpha ? 4 : 3);
  const size_t bandBytes = std::max(kWebPBandBytes, stride * height / kWebPBands + 1);
  const size_t bandRows = std::max<size_t>(2, bandBytes / stride) & ~size_t(1);  // crops start on even rows
  std::vector<uint8_t> band(stride * std::min(bandRows, height));
  for (size_t top = 0; top < height; top += bandRows) {
    const size_t count = std::min(bandRows, height - top);
    WebPDecoderConfig config;
    if (!InitConfig(config, alpha, band.data(), stride, count)) return TWebPRead::Failed;
    config.options.use_cropping = 1;
    config.options.crop_left = 0;
    config.options.crop_top = int(top);
    config.options.crop_width = int(width);
    config.options.crop_height = int(count);
    if (WebPDecode(data.data(), data.size(), &config) != VP8_STATUS_OK) return TWebPRead::Failed;
    if (!rows.Put(band.data(), stride, top, count)) return TWebPRead::Failed;
  }
  return TWebPRead::Done;
}

// Any still picture (a lossless one above all, whose decoder holds the whole
// picture itself) fed to libwebp a little at a time: the rows decoded so far
// are handed over after each piece, and their memory given back.
TWebPRead ReadIncrementally(const std::vector<uint8_t>& data, size_t width, size_t height, bool alpha,
                            TWebPRows& rows) {
  const size_t stride = width * (alpha ? 4 : 3);
  TWebPOutput output(stride * height);
  WebPDecoderConfig config;
  if (!output.Data() || !InitConfig(config, alpha, output.Data(), stride, height)) return TWebPRead::Failed;
  TWebPDecoder decoder;
  decoder.D = WebPIDecode(nullptr, 0, &config);
  if (!decoder.D) return TWebPRead::Failed;
  size_t sent = 0;  // rows handed over
  for (size_t fed = 0;;) {
    fed = std::min(data.size(), fed + kWebPFeedBytes);
    const VP8StatusCode status = WebPIUpdate(decoder.D, data.data(), fed);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) return TWebPRead::Failed;
    int last = 0;
    if (status == VP8_STATUS_OK) last = int(height);
    else if (!WebPIDecGetRGB(decoder.D, &last, nullptr, nullptr, nullptr)) last = 0;
    const size_t ready = size_t(std::clamp(last, 0, int(height)));
    if (ready > sent) {
      if (!rows.Put(output.Data() + stride * sent, stride, sent, ready - sent)) return TWebPRead::Failed;
      sent = ready;
      if (sent > size_t(kWebPSettledRows)) output.Release(stride * (sent - kWebPSettledRows));
    }
    if (status == VP8_STATUS_OK) return TWebPRead::Done;
    if (fed == data.size()) return TWebPRead::Failed;  // cut short
  }
}

}  // namespace

TWebPRead ReadWebP(TPluginCall& call, const std::vector<uint8_t>& data) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK || features.has_animation ||
      features.width <= 0 || features.height <= 0 || features.width > kWebPMaxSide || features.height > kWebPMaxSide)
    return TWebPRead::NotStill;
  const size_t width = size_t(features.width), height = size_t(features.height);
  const bool alpha = features.has_alpha != 0;
  TWebPRows rows(call, width, height, alpha);
  // A lossy picture whose data is sparse (a few bits for many rows) would be
  // decoded at once from its last piece: in bands, at the cost of decoding
  // the rows above each band again (cheap where the data is that sparse).
  const bool sparse = data.size() * 8 < width * height / kWebPDensePixelsPerBit;
  const bool lossy = features.format == 1;
  const TWebPRead read = lossy && sparse && width * height * (alpha ? 4 : 3) > kWebPBandBytes
                             ? ReadLossyBands(data, width, height, alpha, rows)
                             : ReadIncrementally(data, width, height, alpha, rows);
  if (read == TWebPRead::Done) rows.Finish(height);
  return read;
}
