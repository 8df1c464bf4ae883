#pragma once
// Frames of video files, read by Debian's ffprobe and ffmpeg programs in a
// worker of the decoder host (childdecoder.h): open a file, tell its frame
// count, frame rate and size, and decode any frame by its index into 24-bit
// blue-green-red rows. No library of FFmpeg is loaded by any of our
// programs; the worker copies the file into its private folder and runs the
// programs there, with their arguments as a list and under its limits.
//
// Only containers that hold their own pictures are read (AVI, MP4 and
// QuickTime, Matroska and WebM, ASF, MPEG program and transport streams, FLV,
// Ogg, ...): lists that name other resources (playlists, concatenation
// lists) are refused, so a video file only ever reads itself.
//
//   TVideoFile video;  if (video.Open(name)) video.ReadFrame(0, frame);
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/childdecoder.h"
#include "platform/childhost.h"

struct TVideoFrame {
  int Width = 0;
  int Height = 0;
  // Top row first, 3 bytes per pixel in blue, green, red order, rows packed.
  std::vector<uint8_t> Pixels;
  // Bits per pixel of the stream's own pixel format: 1 for black and white,
  // 8 for palette or gray video, 16 for 16-bit RGB, 24 for the others.
  int SourceBits = 24;
};

class TVideoFile {
public:
  TVideoFile();
  ~TVideoFile();
  TVideoFile(const TVideoFile&) = delete;
  TVideoFile& operator=(const TVideoFile&) = delete;

  // Opens the first video stream of the file; false (with a reason) when the
  // file cannot be read, holds no video stream, has a frame size above the
  // limits, or the decoder host or ffprobe is missing. An open file is
  // closed first.
  bool Open(const std::string& fileName, std::string* error = nullptr);
  void Close();
  bool IsOpen() const;

  // The number of frames: the container's count when it gives one, else the
  // count of the stream's packets.
  int64_t FrameCount() const { return FFrameCount; }
  // Frames per second as a fraction (0/1 when the file states none).
  int RateNum() const { return FRateNum; }
  int RateDen() const { return FRateDen; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Decodes frame index (0-based) into frame; false when the index is
  // outside 0..FrameCount()-1 or the frame cannot be decoded. With a frame
  // rate the frame is the first whose time stamp rounds to index or later
  // (ffmpeg seeks to the key frame before it), else the frames are counted
  // from the start.
  bool ReadFrame(int64_t index, TVideoFrame& frame);

private:
  struct TState;
  std::unique_ptr<TState> FState;
  int64_t FFrameCount = 0;
  int FRateNum = 0;
  int FRateDen = 1;
  int FWidth = 0;
  int FHeight = 0;
  int FSourceBits = 24;
  double FStreamOffset = 0;  // seconds from the file's start to the video stream's
};

// Frames above these sides or this many bytes of 24-bit pixels are refused.
constexpr int kVideoMaxSide = 65535;
constexpr int64_t kVideoMaxFrameBytes = int64_t(1) << 31;

// The options ffprobe and ffmpeg get before their input: the file protocol
// alone, and the demuxers of containers that hold their own pictures alone.
std::vector<std::string> VideoInputArguments();

// What a worker may report for a video job: a stream within the limits, and
// for a frame its pixels, 3 bytes each.
bool CheckVideoOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                       TChildResultSize& size, std::string& failure);

// How the host serves VideoInfo and VideoFrame: ffprobe and ffmpeg run by
// the worker over its copy of the input.
THostJobKind VideoJobKind();
