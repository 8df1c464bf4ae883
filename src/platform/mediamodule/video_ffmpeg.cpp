// Video files over FFmpeg, inside the media module (see mediamodule.h). The
// file is read through our own reader, never through FFmpeg's protocols, and
// demuxers may not open further resources (playlists, references to other
// files or network addresses): a video file only ever reads itself.
#include "platform/mediamodule/mediamodule.h"
#include "platform/video.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class TFFmpegVideo {
public:
  ~TFFmpegVideo();
  bool Open(const std::string& fileName, std::string* error);
  void Close();
  bool ReadFrame(int64_t index, TVideoFrame& frame);
  struct TState;
  std::unique_ptr<TState> FState;
  int64_t FFrameCount = 0;
  int FRateNum = 0;
  int FRateDen = 1;
  int FWidth = 0;
  int FHeight = 0;
};

}  // namespace

namespace {

constexpr int kIOBufferSize = 64 * 1024;
// Frames above these sides or this many bytes of 24-bit pixels are refused.
constexpr int kMaxSide = 65535;
constexpr int64_t kMaxFrameBytes = int64_t(1) << 31;

// Demuxers that name other resources (playlists, concatenation lists, image
// sequences) ask for them through this hook: refused, the file reads itself only.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  FILE* file = static_cast<FILE*>(opaque);
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
  if (got == 0) return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  FILE* file = static_cast<FILE*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(file);
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (fseeko(file, offset, whence) != 0) return -1;
  return ftello(file);
}

// The bit count of the frame as a device-independent bitmap would carry it.
int SourceBitsOf(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_MONOBLACK:
    case AV_PIX_FMT_MONOWHITE: return 1;
    case AV_PIX_FMT_PAL8:
    case AV_PIX_FMT_GRAY8: return 8;
    case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_RGB555BE:
    case AV_PIX_FMT_BGR555LE:
    case AV_PIX_FMT_BGR555BE:
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_RGB565BE:
    case AV_PIX_FMT_BGR565LE:
    case AV_PIX_FMT_BGR565BE: return 16;
    default: return 24;
  }
}

}  // namespace

struct TFFmpegVideo::TState {
  FILE* File = nullptr;
  AVIOContext* IO = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  SwsContext* Scaler = nullptr;
  int Stream = -1;
  AVRational TimeBase{0, 1};
  int64_t StartTime = 0;
  // Index of the frame the decoder gives next; -1 after a seek until a
  // frame with a time stamp tells where it stands.
  int64_t Next = 0;
  bool Draining = false;
  // The stream's frames carry no time stamps: frames are counted from the start.
  bool Counting = false;

  ~TState() {
    sws_freeContext(Scaler);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
    if (IO) av_freep(&IO->buffer);
    avio_context_free(&IO);
    if (File) std::fclose(File);
  }

  // The next frame in display order into Frame; false at the end or on an error.
  bool DecodeNext() {
    for (;;) {
      const int received = avcodec_receive_frame(Codec, Frame);
      if (received == 0) return true;
      if (received != AVERROR(EAGAIN)) return false;
      if (Draining) return false;
      const int read = av_read_frame(Format, Packet);
      if (read < 0) {
        Draining = true;
        avcodec_send_packet(Codec, nullptr);
        continue;
      }
      if (Packet->stream_index == Stream) avcodec_send_packet(Codec, Packet);  // a damaged packet is skipped
      av_packet_unref(Packet);
    }
  }

  // The index of Frame by its time stamp at the given rate; -1 without one.
  int64_t IndexOfFrame(int rateNum, int rateDen) const {
    const int64_t ts = Frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE || rateNum <= 0 || rateDen <= 0) return -1;
    const long double seconds = static_cast<long double>(ts - StartTime) * TimeBase.num / TimeBase.den;
    return std::llround(seconds * rateNum / rateDen);
  }

  bool SeekTo(int64_t timestamp) {
    if (av_seek_frame(Format, Stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(Format, Stream, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
      return false;
    avcodec_flush_buffers(Codec);
    Draining = false;
    return true;
  }

  bool Rewind() {
    if (!SeekTo(StartTime)) {
      // Some streams cannot seek by time stamp: go to the first byte.
      if (avformat_seek_file(Format, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0) return false;
      avcodec_flush_buffers(Codec);
      Draining = false;
    }
    Next = 0;
    return true;
  }
};

TFFmpegVideo::~TFFmpegVideo() = default;

void TFFmpegVideo::Close() {
  FState.reset();
  FFrameCount = 0;
  FRateNum = 0;
  FRateDen = 1;
  FWidth = FHeight = 0;
}

bool TFFmpegVideo::Open(const std::string& fileName, std::string* error) {
  Close();
  av_log_set_level(AV_LOG_QUIET);
  auto fail = [&](const char* reason) {
    if (error) *error = reason;
    return false;
  };
  auto state = std::make_unique<TState>();
  state->File = std::fopen(fileName.c_str(), "rb");
  if (!state->File) return fail(std::strerror(errno));
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
  if (!buffer) return fail("out of memory");
  state->IO = avio_alloc_context(buffer, kIOBufferSize, 0, state->File, ReadPacket, nullptr, SeekFile);
  if (!state->IO) {
    av_free(buffer);
    return fail("out of memory");
  }
  state->Format = avformat_alloc_context();
  if (!state->Format) return fail("out of memory");
  state->Format->pb = state->IO;
  state->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  state->Format->io_open = RefuseNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  // On failure the context is freed and set to nullptr.
  const int opened = avformat_open_input(&state->Format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return fail("not a video file");
  if (avformat_find_stream_info(state->Format, nullptr) < 0) return fail("the video's streams cannot be read");
  const AVCodec* decoder = nullptr;
  state->Stream = av_find_best_stream(state->Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (state->Stream < 0 || !decoder) return fail("no video stream that can be decoded");
  AVStream* stream = state->Format->streams[state->Stream];
  const AVCodecParameters* par = stream->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide ||
      int64_t(par->width) * par->height * 3 > kMaxFrameBytes)
    return fail("the video's frame size is outside the limits");
  state->Codec = avcodec_alloc_context3(decoder);
  if (!state->Codec || avcodec_parameters_to_context(state->Codec, par) < 0) return fail("out of memory");
  state->Codec->thread_count = 1;
  if (avcodec_open2(state->Codec, decoder, nullptr) < 0) return fail("the video's decoder cannot be opened");
  state->Packet = av_packet_alloc();
  state->Frame = av_frame_alloc();
  if (!state->Packet || !state->Frame) return fail("out of memory");
  state->TimeBase = stream->time_base;
  state->StartTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    FRateNum = rate.num;
    FRateDen = rate.den;
  }
  FWidth = par->width;
  FHeight = par->height;
  FFrameCount = stream->nb_frames;
  if (FFrameCount <= 0) {
    // The container does not say: count the stream's packets.
    int64_t count = 0;
    while (av_read_frame(state->Format, state->Packet) >= 0) {
      if (state->Packet->stream_index == state->Stream) ++count;
      av_packet_unref(state->Packet);
    }
    FFrameCount = count;
    if (!state->Rewind()) return fail("the video cannot be read again from its start");
  }
  if (FFrameCount <= 0) return fail("the video holds no frame");
  FState = std::move(state);
  return true;
}

bool TFFmpegVideo::ReadFrame(int64_t index, TVideoFrame& frame) {
  if (!FState || index < 0 || index >= FFrameCount) return false;
  TState& s = *FState;
  if (index != s.Next) {
    const bool timed = !s.Counting && FRateNum > 0;
    if (timed && index > 0) {
      const int64_t target =
          s.StartTime + av_rescale_q(index, AVRational{FRateDen, FRateNum}, s.TimeBase);
      if (!s.SeekTo(target)) return false;
      s.Next = -1;
    } else if (!s.Rewind()) {
      return false;
    }
  }
  for (;;) {
    if (!s.DecodeNext()) return false;
    int64_t at = s.Counting ? -1 : s.IndexOfFrame(FRateNum, FRateDen);
    if (at < 0) {
      if (s.Next < 0) {
        // Positioned by a seek, but the frames tell no time: count from the start.
        s.Counting = true;
        if (!s.Rewind()) return false;
        continue;
      }
      at = s.Next;
    }
    s.Next = at + 1;
    if (at >= index) break;
  }
  AVFrame* decoded = s.Frame;
  if (decoded->width <= 0 || decoded->height <= 0 || decoded->width > kMaxSide || decoded->height > kMaxSide ||
      int64_t(decoded->width) * decoded->height * 3 > kMaxFrameBytes)
    return false;
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  s.Scaler = sws_getCachedContext(s.Scaler, decoded->width, decoded->height, format, decoded->width,
                                  decoded->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!s.Scaler) return false;
  frame.Width = decoded->width;
  frame.Height = decoded->height;
  frame.SourceBits = SourceBitsOf(format);
  // The scaler's vector code writes whole blocks and may run past the end of
  // a row: it writes into rows of an aligned stride with room to spare, and
  // the rows are packed afterwards.
  const size_t rowBytes = size_t(decoded->width) * 3;
  const size_t stride = (rowBytes + 63) & ~size_t(63);
  std::vector<uint8_t> scaled(stride * (decoded->height + 1));
  uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  const int rows = sws_scale(s.Scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
  av_frame_unref(decoded);
  frame.Pixels.resize(rowBytes * frame.Height);
  for (int y = 0; y < frame.Height; ++y)
    std::memcpy(frame.Pixels.data() + rowBytes * y, scaled.data() + stride * y, rowBytes);
  return rows == frame.Height;
}

// ---- the module's interface

MORVANE_EXPORT void* MvnVideoOpen(const char* fileName, char* error, int errorSize) {
  auto video = std::make_unique<TFFmpegVideo>();
  std::string reason;
  if (!video->Open(fileName, &reason)) {
    if (error && errorSize > 0) {
      const size_t n = std::min(reason.size(), size_t(errorSize - 1));
      std::memcpy(error, reason.data(), n);
      error[n] = 0;
    }
    return nullptr;
  }
  return video.release();
}

MORVANE_EXPORT void MvnVideoClose(void* video) { delete static_cast<TFFmpegVideo*>(video); }

MORVANE_EXPORT void MvnVideoInfo(void* video, int64_t* frameCount, int* rateNum, int* rateDen, int* width,
                                 int* height) {
  const auto* v = static_cast<TFFmpegVideo*>(video);
  *frameCount = v->FFrameCount;
  *rateNum = v->FRateNum;
  *rateDen = v->FRateDen;
  *width = v->FWidth;
  *height = v->FHeight;
}

MORVANE_EXPORT int MvnVideoReadFrame(void* video, int64_t index, TMvnFrameSink sink, void* context) {
  TVideoFrame frame;
  if (!static_cast<TFFmpegVideo*>(video)->ReadFrame(index, frame)) return 0;
  sink(context, frame.Width, frame.Height, frame.SourceBits, frame.Pixels.data());
  return 1;
}
