// "jbiglib.so": JBIG (ITU T.82) bi-level images over libjbig. Reads files of
// one bit plane as black and white and of up to eight planes as gray; writes
// one plane (black where the luminance is below half).
extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <memory>

#include "plugins/kit/pluginkit.h"

namespace {

// Larger pages are refused before decoding: the decoder holds every plane
// of the whole page.
constexpr unsigned long kMaxSide = 65535;
constexpr uint64_t kMaxPlaneBytes = uint64_t(1) << 29;
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;
constexpr size_t kHeaderSize = 20;  // the bi-level image header (BIH)

struct THeader {
  unsigned Planes = 0;
  unsigned long Width = 0, Height = 0;
};

unsigned long BigEndian32(const uint8_t* p) {
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

// The header's fields when they are what T.82 allows (and planes we take).
bool ParseHeader(const uint8_t* b, size_t size, THeader& h) {
  if (size < kHeaderSize) return false;
  const unsigned dl = b[0], d = b[1];
  h.Planes = b[2];
  h.Width = BigEndian32(b + 4);
  h.Height = BigEndian32(b + 8);
  const unsigned long l0 = BigEndian32(b + 12);
  return dl <= d && d < 32 && h.Planes >= 1 && h.Planes <= 8 && b[3] == 0 && h.Width > 0 && h.Height > 0 &&
         l0 > 0 && b[16] <= 127 && b[17] == 0 && (b[18] & 0xF0) == 0 && (b[19] & 0x80) == 0;
}

struct TDecoder {
  jbg_dec_state State;
  TDecoder() { jbg_dec_init(&State); }
  ~TDecoder() { jbg_dec_free(&State); }
};

struct TGrayOut {
  std::vector<uint8_t>* Pixels;
  unsigned Scale;
};

void CollectGray(unsigned char* start, size_t len, void* file) {
  TGrayOut& out = *static_cast<TGrayOut*>(file);
  for (size_t i = 0; i < len; ++i) out.Pixels->push_back(static_cast<uint8_t>(start[i] * 255 / out.Scale));
}

struct TWriteOut {
  TPluginCall* Call;
  bool Failed = false;
};

void WriteBytes(unsigned char* start, size_t len, void* file) {
  TWriteOut& out = *static_cast<TWriteOut*>(file);
  if (!out.Failed && !out.Call->Write(start, static_cast<int64_t>(len))) out.Failed = true;
}

class TJBIGServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = {
        {"JBIG Bi-level Image", "JBG;JBIG;JBI;BIE", IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT}};
    return formats;
  }

  bool Try(TPluginCall& call) override {
    uint8_t header[kHeaderSize];
    THeader h;
    return call.Read(header, kHeaderSize) == kHeaderSize && ParseHeader(header, kHeaderSize, h);
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    THeader h;
    if (!ParseHeader(data.data(), data.size(), h)) return false;
    // A height announced as unknown is taken from the NEWLEN marker.
    jbg_newlen(data.data(), data.size());
    h.Height = BigEndian32(data.data() + 8);
    if (h.Width > kMaxSide || h.Height > kMaxSide || uint64_t(h.Width + 7) / 8 * h.Height > kMaxPlaneBytes)
      return false;
    const int32_t width = static_cast<int32_t>(h.Width), height = static_cast<int32_t>(h.Height);
    const int32_t format = h.Planes == 1 ? IEX_PF_1BIT : IEX_PF_8GRAY;
    if (parametersOnly) {
      call.SetSize(width, height, format);
      return true;
    }
    auto decoder = std::make_unique<TDecoder>();
    jbg_dec_maxsize(&decoder->State, kMaxSide, kMaxSide);
    size_t used = 0;
    const int status = jbg_dec_in(&decoder->State, data.data(), data.size(), &used);
    if (status != JBG_EOK && status != JBG_EOK_INTR) return false;
    call.Progress(90);
    const jbg_dec_state* s = &decoder->State;
    if (jbg_dec_getwidth(s) != h.Width || jbg_dec_getheight(s) != h.Height) return false;
    if (h.Planes == 1) {
      const unsigned char* plane = jbg_dec_getimage(s, 0);
      const size_t bytes = jbg_dec_getsize(s);
      if (!plane || bytes != (h.Width + 7) / 8 * h.Height) return false;
      std::vector<uint8_t> pixels(plane, plane + bytes);
      for (uint8_t& b : pixels) b = static_cast<uint8_t>(~b);  // JBIG's 1 is black, ours white
      call.Deliver(width, height, IEX_PF_1BIT, std::move(pixels));
    } else {
      std::vector<uint8_t> gray;
      gray.reserve(size_t(h.Width) * h.Height);
      TGrayOut out{&gray, (1u << h.Planes) - 1};
      jbg_dec_merge_planes(s, 1, CollectGray, &out);
      if (gray.size() != size_t(h.Width) * h.Height) return false;
      call.Deliver(width, height, IEX_PF_8GRAY, std::move(gray));
    }
    return true;
  }

  bool Write(TPluginCall& call) override {
    const int32_t width = call.GivenWidth(), height = call.GivenHeight();
    const std::vector<uint8_t> black = call.GivenBlack();
    if (width <= 0 || height <= 0 || black.size() != size_t(int64_t(width) * height)) return false;
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::vector<uint8_t> plane(rowBytes * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (black[size_t(int64_t(y) * width + x)]) plane[size_t(y) * rowBytes + size_t(x >> 3)] |= 0x80 >> (x & 7);
    unsigned char* planes[1] = {plane.data()};
    TWriteOut out{&call};
    jbg_enc_state s;
    jbg_enc_init(&s, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1, planes, WriteBytes,
                 &out);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return !out.Failed;
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static TJBIGServer server;
  return server;
}
