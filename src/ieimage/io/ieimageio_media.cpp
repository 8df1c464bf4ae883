// Frames of video files: the AVI members through which ".avi" files load by
// name, and the media-file members for any video FFmpeg reads. Capture from
// live devices is not offered.
#include <cmath>
#include <cstring>
#include <limits>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"

namespace {

int32_t ClampedCount(int64_t count) {
  return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(count);
}

// Milliseconds per frame, cut to an integer as the AVI members report it
// (0 when the file states no rate).
int32_t FrameDelay(const TVideoFile& video) {
  if (video.RateNum() <= 0 || video.RateDen() <= 0) return 0;
  return static_cast<int32_t>(std::trunc(1000.0 / (static_cast<double>(video.RateNum()) / video.RateDen())));
}

}  // namespace

void TIEImageIO::TakeVideoFrame(const TVideoFrame& frame) {
  TIEBitmap& bitmap = *FWorkingBitmap;
  bitmap.RemoveAlphaChannel(false, 0);
  if (!bitmap.Allocate(frame.Width, frame.Height, ie24RGB)) {
    Aborting = true;
    return;
  }
  const size_t rowBytes = size_t(frame.Width) * 3;
  for (int y = 0; y < frame.Height; ++y)
    std::memcpy(bitmap.GetScanline(y), frame.Pixels.data() + rowBytes * y, rowBytes);
  switch (frame.SourceBits) {
    case 1: Params.BITSPERSAMPLE = 1, Params.SAMPLESPERPIXEL = 1; break;
    case 8: Params.BITSPERSAMPLE = 8, Params.SAMPLESPERPIXEL = 1; break;
    default: Params.BITSPERSAMPLE = 8, Params.SAMPLESPERPIXEL = 3; break;
  }
  Params.DPIX = IEDefaultDPIX;
  Params.DPIY = IEDefaultDPIY;
  Params.WIDTH = Params.ORIGINALWIDTH = frame.Width;
  Params.HEIGHT = Params.ORIGINALHEIGHT = frame.Height;
  Params.FreeColorMap();
}

// ---- AVI

int32_t TIEImageIO::OpenAVIFile(const std::string& fileName) {
  Aborting = false;
  CloseAVIFile();
  Params.AVI_FRAMECOUNT = 0;
  Params.FILENAME = fileName;
  Params.FILETYPE = 0;
  auto video = std::make_unique<TVideoFile>();
  if (!video->Open(fileName)) {
    Aborting = true;
    return 0;
  }
  Params.AVI_FRAMECOUNT = ClampedCount(video->FrameCount());
  Params.AVI_FRAMEDELAYTIME = FrameDelay(*video);
  FAVIFile = std::move(video);
  return Params.AVI_FRAMECOUNT;
}

void TIEImageIO::CloseAVIFile() { FAVIFile.reset(); }

void TIEImageIO::LoadFromAVIFrame(uint32_t index) {
  if (Reentered()) return;
  if (HandToWorker([this, index] { LoadFromAVIFrame(index); })) return;
  Aborting = false;
  // An index outside the file, or no open file, loads nothing: a failure.
  TVideoFrame frame;
  if (PrepareBitmap() && FAVIFile && index < FAVIFile->FrameCount() && FAVIFile->ReadFrame(index, frame)) {
    Params.AVI_FRAMECOUNT = ClampedCount(FAVIFile->FrameCount());
    Params.AVI_FRAMEDELAYTIME = FrameDelay(*FAVIFile);
    TakeVideoFrame(frame);
    if (!Aborting) Update();
  } else {
    Aborting = true;
  }
  DoFinishWork();
}

// ---- media files

int32_t TIEImageIO::OpenMediaFile(const std::string& fileName) {
  CloseMediaFile();
  Aborting = true;
  auto video = std::make_unique<TVideoFile>();
  if (!video->Open(fileName)) return 0;
  const int32_t count = ClampedCount(video->FrameCount());
  FMediaFrameTime = video->RateNum() > 0 ? 1000.0 * video->RateDen() / video->RateNum() : 0;
  Aborting = false;
  Params.MEDIAFILE_FRAMECOUNT = count;
  Params.FILETYPE = 0;
  Params.FILENAME = fileName;
  Params.WIDTH = Params.ORIGINALWIDTH = video->Width();
  Params.HEIGHT = Params.ORIGINALHEIGHT = video->Height();
  FMediaFile = std::move(video);
  return count;
}

void TIEImageIO::CloseMediaFile() { FMediaFile.reset(); }

void TIEImageIO::LoadFromMediaFile(int32_t index) {
  if (!FMediaFile || Reentered()) return;
  Params.SetImageIndex(index);
  TVideoFrame frame;
  if (!PrepareBitmap() || !FMediaFile->ReadFrame(index, frame)) {
    Aborting = true;  // the bitmap stays as it was
    return;
  }
  Aborting = false;
  TakeVideoFrame(frame);
  if (Aborting) return;
  Params.MEDIAFILE_FRAMEDELAYTIME = static_cast<int32_t>(std::nearbyint(FMediaFrameTime));
  Update();
}
