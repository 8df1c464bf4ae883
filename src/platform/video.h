#pragma once
// Frames of video files over FFmpeg (libavformat, libavcodec, libswscale),
// which the media module beside the program holds (mediamodule/): open a
// file, tell its frame count, frame rate and size, and decode any frame by
// its index into 24-bit blue-green-red rows.
//
// The file is read through our own reader, never through FFmpeg's protocols,
// and demuxers may not open further resources (playlists, references to
// other files or network addresses): a video file only ever reads itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // file cannot be read, holds no video stream that can be decoded, or has a
  // frame size above the limits, or the media module is missing. An open
  // file is closed first.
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
  // outside 0..FrameCount()-1 or the frame cannot be decoded. Stepping to the
  // next frame decodes on; any other index seeks to the key frame before it.
  bool ReadFrame(int64_t index, TVideoFrame& frame);

private:
  struct TState;
  std::unique_ptr<TState> FState;
  int64_t FFrameCount = 0;
  int FRateNum = 0;
  int FRateDen = 1;
  int FWidth = 0;
  int FHeight = 0;
};
