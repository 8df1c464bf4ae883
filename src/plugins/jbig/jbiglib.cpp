// "jbiglib.so": JBIG (ITU T.82) bi-level images over libjbig. Reads files of
// one bit plane as black and white and of up to eight planes as gray; writes
// one plane (black where the luminance is below half).
extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/jbig/jbigheader.h"
#include "plugins/kit/pluginkit.h"

namespace {

// The file is read whole; a larger one is refused.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

struct TDecoder {
  jbg_dec_state State;
  TDecoder() { jbg_dec_init(&State); }
  ~TDecoder() { jbg_dec_free(&State); }
};

// The merged planes' values, scaled to 0..255 through a table, appended.
struct TGrayOut {
  std::vector<uint8_t>* Pixels;
  uint8_t Level[256];
};

void CollectGray(unsigned char* start, size_t len, void* file) {
  TGrayOut& out = *static_cast<TGrayOut*>(file);
  const size_t at = out.Pixels->size();
  out.Pixels->resize(at + len);
  uint8_t* p = out.Pixels->data() + at;
  for (size_t i = 0; i < len; ++i) p[i] = out.Level[start[i]];
}

void KeepBytes(unsigned char* start, size_t len, void* file) {
  auto& out = *static_cast<std::vector<uint8_t>*>(file);
  out.insert(out.end(), start, start + len);
}

// Why the reader does not decode an entity, where one of its limits is the
// reason (empty otherwise): the reader's line, and the writer's reason for
// refusing a picture whose file it would not read.
std::string LimitPassed(TJBIGVerdict verdict, const TJBIGHeader& h) {
  if (verdict == TJBIGVerdict::TooLarge)
    return "a picture of " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
           " pixels is larger than this reader takes";
  if (verdict == TJBIGVerdict::TooSparse)
    return "a JBIG picture of more than " + std::to_string(kJBIGFreePixels) + " pixels needs a byte of data for every " +
           std::to_string(kJBIGPixelsPerByte) + " pixels beyond them";
  return {};
}

class TJBIGServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = {
        {kJBIGFormatName, kJBIGExtensions, IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT}};
    return formats;
  }

  bool Try(TPluginCall& call) override {
    uint8_t header[kJBIGHeaderSize];
    TJBIGHeader h;
    return call.Read(header, kJBIGHeaderSize) == kJBIGHeaderSize && ParseJBIGHeader(header, kJBIGHeaderSize, h);
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    TJBIGHeader h;
    if (!ParseJBIGHeader(data.data(), data.size(), h)) return false;
    // A height announced as unknown is taken from the NEWLEN marker.
    jbg_newlen(data.data(), data.size());
    if (!ParseJBIGHeader(data.data(), data.size(), h) || h.Width > kJBIGMaxSide || h.Height > kJBIGMaxSide)
      return false;
    const int32_t width = static_cast<int32_t>(h.Width), height = static_cast<int32_t>(h.Height);
    const int32_t format = h.Planes == 1 ? IEX_PF_1BIT : IEX_PF_8GRAY;
    if (parametersOnly) {
      call.SetSize(width, height, format);
      return true;
    }
    if (const TJBIGVerdict verdict = WeighJBIG(data.data(), data.size(), h); verdict != TJBIGVerdict::Decode) {
      if (const std::string limit = LimitPassed(verdict, h); !limit.empty()) call.SetParameter(IEX_FAILURE, limit);
      return false;
    }
    auto decoder = std::make_unique<TDecoder>();
    jbg_dec_maxsize(&decoder->State, kJBIGMaxSide, kJBIGMaxSide);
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
      TGrayOut out{&gray, {}};
      const unsigned top = (1u << h.Planes) - 1;
      for (unsigned v = 0; v <= top; ++v) out.Level[v] = static_cast<uint8_t>(v * 255 / top);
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
    std::vector<uint8_t> file;
    jbg_enc_state s;
    jbg_enc_init(&s, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1, planes, KeepBytes,
                 &file);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    // A file the reader would not take is not written.
    TJBIGHeader h;
    if (const std::string limit = LimitPassed(WeighJBIG(file.data(), file.size(), h), h); !limit.empty()) {
      call.SetParameter(IEX_WRITE_FAILURE, std::string("the JBIG writer refuses the picture (") + limit + ")");
      return false;
    }
    return call.Write(file.data(), static_cast<int64_t>(file.size()));
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static TJBIGServer server;
  return server;
}
