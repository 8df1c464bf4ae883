#include "plugins/imagemagick/webpbands.h"

#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWebPFeedBytes = 4096;    // bytes of the file given to libwebp at a time
constexpr int kWebPSettledRows = 16;       // rows above the last decoded one kept (libwebp's own lag is smaller)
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

}  // namespace

TWebPRead ReadWebP(TPluginCall& call, const std::vector<uint8_t>& data) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK || features.has_animation ||
      features.width <= 0 || features.height <= 0 || features.width > kWebPMaxSide || features.height > kWebPMaxSide)
    return TWebPRead::NotStill;
  const size_t width = size_t(features.width), height = size_t(features.height);
  const bool alpha = features.has_alpha != 0;
  const size_t channels = alpha ? 4 : 3, stride = width * channels, rowBytes = width * 3;
  TWebPOutput output(stride * height);
  if (!output.Data()) return TWebPRead::Failed;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return TWebPRead::Failed;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = output.Data();
  config.output.u.RGBA.stride = int(stride);
  config.output.u.RGBA.size = stride * height;
  TWebPDecoder decoder;
  decoder.D = WebPIDecode(nullptr, 0, &config);
  if (!decoder.D) return TWebPRead::Failed;

  const bool sink = call.HasRowSink() && call.BeginRows(int(width), int(height), IEX_PF_24RGB);
  std::vector<uint8_t> whole(sink ? 0 : rowBytes * height);
  std::vector<uint8_t> band;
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
      const size_t rows = ready - sent;
      uint8_t* out = whole.data() + rowBytes * sent;
      if (sink) {
        band.resize(rowBytes * rows);
        out = band.data();
      }
      for (size_t y = 0; y < rows; ++y) {
        const uint8_t* in = output.Data() + stride * (sent + y);
        uint8_t* to = out + rowBytes * y;
        if (!alpha) {
          std::memcpy(to, in, rowBytes);
          continue;
        }
        for (size_t x = 0; x < width; ++x, in += 4, to += 3) {
          const uint32_t a = in[3];
          for (int c = 0; c < 3; ++c) to[c] = uint8_t((in[c] * a + 255 * (255 - a) + 127) / 255);  // over white
        }
      }
      if (sink && !call.DeliverRows(out, int(rows))) return TWebPRead::Failed;
      sent = ready;
      if (sent > size_t(kWebPSettledRows)) output.Release(stride * (sent - kWebPSettledRows));
    }
    if (status == VP8_STATUS_OK) break;
    if (fed == data.size()) return TWebPRead::Failed;  // cut short
  }
  if (!sink) call.Deliver(int(width), int(height), IEX_PF_24RGB, std::move(whole));
  return TWebPRead::Done;
}
