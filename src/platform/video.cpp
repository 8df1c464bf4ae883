// Video files: the program's side asks the decoder host; the worker's side
// copies the input into its private folder and runs ffprobe (VideoInfo) or
// ffmpeg (VideoFrame) over the copy.
#include "platform/video.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/childworker.h"
#include "platform/exception.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

using childproto::TJobKind;

// The demuxers of containers that hold their own pictures; the others (lists,
// playlists, image sequences, devices) are refused.
constexpr const char* kVideoDemuxers =
    "avi,mov,matroska,webm,asf,mpeg,mpegts,mpegvideo,flv,ogg,nut,yuv4mpegpipe,ivf,h264,hevc,m4v,rm,dv";
// The copy of the input in the worker's own folder (its working folder).
constexpr const char* kVideoCopy = "video-input";

// The input, with the frame asked for as the job's parameters.
class TVideoInput : public TChildStreamInput {
public:
  TVideoInput(TStream& stream, std::string seek, int64_t index)
      : TChildStreamInput(stream), FSeek(std::move(seek)), FIndex(std::to_string(index)) {}
  std::string Parameter(const std::string& name) override {
    return name == "seek" ? FSeek : name == "index" ? FIndex : std::string();
  }

private:
  std::string FSeek, FIndex;
};

// A worker's reason that the user reads rather than "not a video file":
// the machine's, not the file's.
bool NotTheFilesFault(const std::string& reason) {
  return reason == kJobNoMemory || reason == kJobNoTemporarySpace || reason.rfind("videos cannot be read: ", 0) == 0;
}

bool FrameSizeFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kVideoMaxSide && height <= kVideoMaxSide &&
         width * height * 3 <= kVideoMaxFrameBytes;
}

}  // namespace

struct TVideoFile::TState {
  std::unique_ptr<TFileStream> File;
  int64_t Length = 0;
};

TVideoFile::TVideoFile() = default;

TVideoFile::~TVideoFile() = default;

bool TVideoFile::IsOpen() const { return FState != nullptr; }

void TVideoFile::Close() {
  FState.reset();
  FFrameCount = 0;
  FRateNum = 0;
  FRateDen = 1;
  FWidth = FHeight = 0;
  FSourceBits = 24;
  FStreamOffset = 0;
}

bool TVideoFile::Open(const std::string& fileName, std::string* error) {
  Close();
  auto state = std::make_unique<TState>();
  try {
    state->File = std::make_unique<TFileStream>(fileName, fmOpenRead);
    state->Length = state->File->Size();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  TChildJob job;
  job.Request.Kind = TJobKind::VideoInfo;
  job.Request.Length = state->Length;
  job.Check = CheckVideoOutcome;
  job.Limits.FileSizeLimit += state->Length;  // the worker's copy
  TChildStreamInput input(*state->File);
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) {
    if (error) *error = result.Ran ? result.Outcome.Text : result.Failure;
    if (result.Ran && NotTheFilesFault(result.Outcome.Text)) NoteChildFailure(result.Outcome.Text);
    return false;
  }
  const childproto::TChildOutcome& o = result.Outcome;
  FFrameCount = o.Position;
  FRateNum = int(o.OriginalWidth);
  FRateDen = int(o.OriginalHeight);
  FWidth = int(o.Width);
  FHeight = int(o.Height);
  FSourceBits = o.Format;
  FStreamOffset = o.DpiX;
  FState = std::move(state);
  return true;
}

bool TVideoFile::ReadFrame(int64_t index, TVideoFrame& frame) {
  if (!FState || index < 0 || index >= FFrameCount) return false;
  // The first frame whose time rounds to index or later: ffmpeg drops the
  // frames before the time it is given, counted from the file's start.
  std::string seek;
  if (index > 0 && FRateNum > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f",
                  FStreamOffset + (static_cast<double>(index) - 0.5) * FRateDen / FRateNum);
    seek = text;
  }
  TChildJob job;
  job.Request.Kind = TJobKind::VideoFrame;
  job.Request.Length = FState->Length;
  job.Request.Width = FWidth;
  job.Request.Height = FHeight;
  job.Check = CheckVideoOutcome;
  job.Limits.FileSizeLimit += FState->Length;
  TVideoInput input(*FState->File, seek, index);
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) {
    if (result.Ran && NotTheFilesFault(result.Outcome.Text)) NoteChildFailure(result.Outcome.Text);
    return false;
  }
  frame.Width = int(result.Outcome.Width);
  frame.Height = int(result.Outcome.Height);
  frame.SourceBits = FSourceBits;
  frame.Pixels.assign(result.Buffer.Data(), result.Buffer.Data() + result.Outcome.BufferBytes);
  return true;
}

bool CheckVideoOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                       TChildResultSize& size, std::string& failure) {
  if (outcome.Status != 0) return true;
  if (!FrameSizeFits(outcome.Width, outcome.Height)) {
    failure = "a video frame of a size outside the limits";
  } else if (request.Kind == TJobKind::VideoInfo) {
    const int32_t bits = outcome.Format;
    if ((bits != 1 && bits != 8 && bits != 16 && bits != 24) || outcome.Position <= 0 ||
        outcome.OriginalWidth < 0 || outcome.OriginalWidth > INT32_MAX || outcome.OriginalHeight <= 0 ||
        outcome.OriginalHeight > INT32_MAX || !std::isfinite(outcome.DpiX) || std::fabs(outcome.DpiX) > 1e9)
      failure = "a video described out of bounds";
    size.Bytes = 0;
  } else {
    size.Bytes = 3 * outcome.Width * outcome.Height;
  }
  return failure.empty();
}

std::vector<std::string> VideoInputArguments() {
  return {"-v", "error", "-threads", "1", "-protocol_whitelist", "file", "-format_whitelist", kVideoDemuxers};
}

// ---- the worker's side

namespace {

// Why the copy could not be written.
std::string WriteFailure(int error) {
  if (error == ENOSPC || error == EDQUOT) return kJobNoTemporarySpace;
  if (error == ENOMEM) return kJobNoMemory;
  return std::string("no room for the video in the temporary folder: ") + std::strerror(error);
}

// Why ffprobe or ffmpeg failed where it is not the file's fault (the
// program missing, memory or the temporary folder run out); empty when the
// failure may be the file's.
std::string ToolFailure(const char* program, const TProcessResult& run) {
  const auto says = [&](const char* what) {
    return strcasestr(run.StartError.c_str(), what) || strcasestr(run.Errors.c_str(), what);
  };
  if (says("Cannot allocate memory") || says("out of memory") || says("failed to map segment") ||
      says("cannot map zero-fill") || says("cannot allocate memory"))
    return kJobNoMemory;
  if (says("No space left on device") || says("Disk quota exceeded")) return kJobNoTemporarySpace;
  if (!run.Started) {
    return std::string("videos cannot be read: ") + program + " cannot be run (" +
           (FindProgram(program).empty() ? std::string("package ffmpeg") : run.StartError) + ")";
  }
  // The dynamic loader's own failures (a library that cannot be loaded).
  if (run.ExitCode == 127 && says("error while loading shared libraries"))
    return std::string("videos cannot be read: ") + program + " cannot be run (" + run.Errors.substr(0, 200) + ")";
  return {};
}

// The input copied into the worker's folder, removed with this.
struct TVideoCopy {
  bool Made = false;
  std::string Error;
  explicit TVideoCopy(const childproto::TJobRequest& request) {
    std::FILE* out = std::fopen(kVideoCopy, "wb");
    if (!out) {
      Error = WriteFailure(errno);
      return;
    }
    TJobInput input(request);
    std::vector<uint8_t> chunk(1 << 20);
    bool written = true;
    int error = 0;
    for (int32_t n; written && (n = input.Read(chunk.data(), int32_t(chunk.size()))) > 0;)
      if (!(written = std::fwrite(chunk.data(), 1, size_t(n), out) == size_t(n))) error = errno;
    if (std::fclose(out) != 0 && written) written = false, error = errno;
    if (!written) Error = WriteFailure(error);
    else if (input.Position != request.Length) Error = "the video could not be read whole";
    Made = Error.empty();
  }
  ~TVideoCopy() { ::unlink(kVideoCopy); }
};

// ffprobe's "flat" lines of the first video stream and of the container,
// by name ("streams.stream.0.width", "format.start_time"), quotes removed.
std::map<std::string, std::string> ReadProbe(const std::string& output) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

bool ParseInt(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  return parsed.ec == std::errc() && parsed.ptr == end;
}

// A rate "num/den" with both above 0.
bool ParseRate(const std::string& text, int64_t& num, int64_t& den) {
  const size_t slash = text.find('/');
  return slash != std::string::npos && ParseInt(text.substr(0, slash), num) && ParseInt(text.substr(slash + 1), den) &&
         num > 0 && den > 0 && num <= INT32_MAX && den <= INT32_MAX;
}

double ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end && *end == 0 && !text.empty() && std::isfinite(v) ? v : 0;
}

// The bit count of the stream's pixels as a device-independent bitmap would carry them.
int32_t SourceBitsOf(const std::string& format) {
  if (format == "monob" || format == "monow") return 1;
  if (format == "pal8" || format == "gray") return 8;
  for (const char* f : {"rgb555le", "rgb555be", "bgr555le", "bgr555be", "rgb565le", "rgb565be", "bgr565le", "bgr565be"})
    if (format == f) return 16;
  return 24;
}

TProcessResult RunFFmpegTool(const char* program, std::vector<std::string> args, int64_t outputLimit) {
  TProcessOptions options;
  options.OutputLimit = outputLimit;
  options.ErrorLimit = 4096;
  // The worker's limits hold for the program too (inherited): no clock here.
  return RunProcess(program, args, options);
}


void Describe(TJobEnd& end) {
  childproto::TChildOutcome& o = end.Outcome;
  std::vector<std::string> args = VideoInputArguments();
  args.insert(args.end(), {"-select_streams", "V:0", "-show_entries",
                           "stream=width,height,pix_fmt,nb_frames,avg_frame_rate,r_frame_rate,start_time:"
                           "format=start_time",
                           "-of", "flat", kVideoCopy});
  const TProcessResult probe = RunFFmpegTool("ffprobe", args, 1 << 16);
  if (!probe.Succeeded()) {
    o.Text = ToolFailure("ffprobe", probe);
    if (o.Text.empty()) o.Text = "not a video file";
    return;
  }
  auto values = ReadProbe(probe.Output);
  const auto stream = [&](const char* name) { return values["streams.stream.0." + std::string(name)]; };
  int64_t width = 0, height = 0, count = 0, num = 0, den = 1;
  if (!ParseInt(stream("width"), width) || !ParseInt(stream("height"), height)) {
    o.Text = "no video stream that can be decoded";
    return;
  }
  if (!FrameSizeFits(width, height)) {
    o.Text = "the video's frame size is outside the limits";
    return;
  }
  if (!ParseRate(stream("avg_frame_rate"), num, den) && !ParseRate(stream("r_frame_rate"), num, den)) num = 0, den = 1;
  if (!ParseInt(stream("nb_frames"), count) || count <= 0) {
    // The container does not say: count the stream's packets.
    args.resize(VideoInputArguments().size());
    args.insert(args.end(), {"-select_streams", "V:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
                             "-of", "flat", kVideoCopy});
    const TProcessResult packets = RunFFmpegTool("ffprobe", args, 1 << 16);
    values = ReadProbe(packets.Output);
    if (!packets.Succeeded() || !ParseInt(stream("nb_read_packets"), count)) count = 0;
  }
  if (count <= 0) {
    o.Text = "the video holds no frame";
    return;
  }
  o.Width = width;
  o.Height = height;
  o.Format = SourceBitsOf(stream("pix_fmt"));
  o.Position = count;
  o.OriginalWidth = num;
  o.OriginalHeight = den;
  o.DpiX = ParseSeconds(stream("start_time")) - ParseSeconds(values["format.start_time"]);
  o.Status = 0;
}

// A PPM picture of one frame ("P6 W H 255", one white-space byte, the
// pixels) into the result as blue-green-red rows.
void TakeFrame(TJobEnd& end, const std::string& ppm) {
  childproto::TChildOutcome& o = end.Outcome;
  int64_t fields[3] = {0, 0, 0};
  size_t at = 2;
  bool sound = ppm.compare(0, 2, "P6") == 0;
  for (int64_t& field : fields) {
    if (!sound) break;
    const size_t start = ppm.find_first_not_of(" \t\r\n", at);
    const size_t stop = start == std::string::npos ? std::string::npos : ppm.find_first_of(" \t\r\n", start);
    sound = stop != std::string::npos && stop > at && ParseInt(ppm.substr(start, stop - start), field);
    at = stop + 1;
  }
  if (!sound || fields[2] != 255 || !FrameSizeFits(fields[0], fields[1]) ||
      int64_t(ppm.size() - std::min(at, ppm.size())) != 3 * fields[0] * fields[1]) {
    o.Text = "the video's frame cannot be decoded";
    return;
  }
  o.Width = fields[0];
  o.Height = fields[1];
  const uint8_t* rgb = reinterpret_cast<const uint8_t*>(ppm.data()) + at;
  const bool handed = HandOver(end, size_t(3 * o.Width * o.Height), [&](uint8_t* to) {
    const size_t pixels = size_t(o.Width * o.Height);
    for (size_t i = 0; i < pixels; ++i, rgb += 3, to += 3) {
      to[0] = rgb[2];
      to[1] = rgb[1];
      to[2] = rgb[0];
    }
    return true;
  });
  o.Status = handed ? 0 : 1;
}

// ffmpeg's PPM of frame index: past the time seek ("" to count the frames
// from the start), to which it first seeks the key frame before when
// seekFirst (else it decodes from the start and drops the frames before).
TProcessResult RunFFmpegFrame(int64_t index, const std::string& seek, bool seekFirst) {
  std::vector<std::string> args = VideoInputArguments();
  args.insert(args.begin(), "-nostdin");
  if (seekFirst) args.insert(args.end(), {"-ss", seek});
  args.insert(args.end(), {"-i", kVideoCopy, "-map", "0:V:0", "-an", "-sn", "-dn"});
  if (!seek.empty() && !seekFirst) args.insert(args.end(), {"-ss", seek});
  if (seek.empty() && index > 0) args.insert(args.end(), {"-vf", "select=gte(n\\," + std::to_string(index) + ")"});
  args.insert(args.end(), {"-frames:v", "1", "-fps_mode", "passthrough", "-filter_threads", "1", "-sws_flags",
                           "bicubic", "-f", "image2pipe", "-c:v", "ppm", "-pix_fmt", "rgb24", "-"});
  return RunFFmpegTool("ffmpeg", args, kVideoMaxFrameBytes + 64);
}

void Decode(TJobEnd& end, int64_t index, const std::string& seek) {
  TProcessResult decoded = RunFFmpegFrame(index, seek, !seek.empty());
  // A seek that lands past the only key frame before the time (MPEG
  // transport streams) gives no frame: then from the start.
  if (decoded.Succeeded() && decoded.Output.empty() && !seek.empty()) decoded = RunFFmpegFrame(index, seek, false);
  if (!decoded.Succeeded()) {
    end.Outcome.Text = ToolFailure("ffmpeg", decoded);
    if (end.Outcome.Text.empty()) end.Outcome.Text = "the video's frame cannot be decoded";
    return;
  }
  TakeFrame(end, decoded.Output);
}

TJobEnd RunVideoJob(const TWorkerJob& job, TJobLimits& limits) {
  const childproto::TJobRequest& r = job.Request;
  TJobEnd end;
  // The copy, the probe and, for a frame, what ffmpeg decodes up to it (at
  // most the frames from the start), in pixels of a plain picture's cost.
  int64_t pixels = r.Length, index = 0;
  std::string seek;
  if (r.Kind == TJobKind::VideoFrame) {
    seek = JobParameter("seek");
    if (!ParseInt(JobParameter("index"), index) || index < 0 || (!seek.empty() && ParseSeconds(seek) <= 0) ||
        !FrameSizeFits(r.Width, r.Height)) {
      end.Outcome.Text = "no such frame";
      return end;
    }
    pixels += r.Width * r.Height * std::min<int64_t>(index + 1, 1 << 20);
  }
  limits.Declare(pixels);
  TVideoCopy copy(r);
  if (!copy.Made) {
    end.Outcome.Text = copy.Error;
    return end;
  }
  if (r.Kind == TJobKind::VideoInfo) Describe(end);
  else Decode(end, index, seek);
  return end;
}

}  // namespace

THostJobKind VideoJobKind() {
  THostJobKind kind;
  kind.Run = RunVideoJob;
  return kind;
}
