// The program's side of video files: the work is the media module's.
#include "platform/video.h"

#include <cstring>

#include "platform/medialoader.h"

struct TVideoFile::TState {
  const TMediaModule* Module;
  void* Video;
  ~TState() { Module->VideoClose(Video); }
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
}

bool TVideoFile::Open(const std::string& fileName, std::string* error) {
  Close();
  const TMediaModule* module = MediaModule(error);
  if (!module) return false;
  char reason[256] = "";
  void* video = module->VideoOpen(fileName.c_str(), reason, sizeof reason);
  if (!video) {
    if (error) *error = reason;
    return false;
  }
  FState.reset(new TState{module, video});
  module->VideoInfo(video, &FFrameCount, &FRateNum, &FRateDen, &FWidth, &FHeight);
  return true;
}

bool TVideoFile::ReadFrame(int64_t index, TVideoFrame& frame) {
  if (!FState || index < 0 || index >= FFrameCount) return false;
  const TMvnFrameSink take = [](void* context, int width, int height, int sourceBits, const uint8_t* pixels) {
    auto& f = *static_cast<TVideoFrame*>(context);
    f.Width = width;
    f.Height = height;
    f.SourceBits = sourceBits;
    f.Pixels.assign(pixels, pixels + size_t(width) * height * 3);
  };
  return FState->Module->VideoReadFrame(FState->Video, index, take, &frame) != 0;
}
