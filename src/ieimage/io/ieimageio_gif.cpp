// GIF members of the I/O object: frames composed as the animation shows them,
// one-frame files, frames inserted into files.
#include <algorithm>

#include "ieimage/bitmap/iedraw.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieresample.h"

namespace {

bool OnlyBlackAndWhite(TIEBitmap& bitmap) {
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(bitmap.GetScanline(y));
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      const TRGB c = row[x];
      if (!(c == TRGB{0, 0, 0}) && !(c == TRGB{255, 255, 255})) return false;
    }
  }
  return true;
}

// The part of the logical screen frames are composed on. A screen can claim
// 65535 x 65535 pixels whatever the frames hold: when it is larger than 16
// million pixels and more than four times the rectangle that holds all the
// frames, the canvas is that rectangle (as browsers show such files), so that
// composing costs what the frames justify. Otherwise it is the whole screen
// (or a larger frame).
//
// Frames far apart still make a large rectangle of background. A canvas
// larger than the codecs allocate whatever the data (IECodecFreeBytes, at 4
// bytes a pixel with the alpha channel) must be at most four times the
// pixels the frames' data can fill; otherwise the file is refused (Fits
// false) before anything is allocated.
struct TGIFCanvasArea {
  bool Clipped = false;
  bool Fits = true;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

TGIFCanvasArea GIFCanvasArea(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t header[10] = {};
  const bool read = stream.Read(header, 10) == 10;
  stream.Position(start);
  const std::vector<TGIFFrameRect> rects = GIFFrameRects(stream);
  if (!read || rects.size() < 2) return {};  // one frame is not composed
  int left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0, widest = 0, highest = 0;
  int64_t fillable = 0;
  for (const TGIFFrameRect& r : rects) {
    left = std::min(left, r.Left);
    top = std::min(top, r.Top);
    right = std::max(right, r.Left + r.Width);
    bottom = std::max(bottom, r.Top + r.Height);
    widest = std::max(widest, r.Width);
    highest = std::max(highest, r.Height);
    fillable += r.FillablePixels();
  }
  const int screenWidth = IEGetLE16(header + 6), screenHeight = IEGetLE16(header + 8);
  const int64_t screen = int64_t(screenWidth) * screenHeight;
  const int64_t frames = int64_t(std::max(right - left, 1)) * std::max(bottom - top, 1);
  TGIFCanvasArea area;
  if (screen > (int64_t{1} << 24) && screen > 4 * frames)
    area = {true, true, left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
  const int64_t canvas = area.Clipped ? int64_t(area.Width) * area.Height
                                      : int64_t(std::max(screenWidth, widest)) * std::max(screenHeight, highest);
  area.Fits = canvas * 4 <= IECodecFreeBytes || canvas <= 4 * fillable;
  return area;
}

}  // namespace

int32_t TIEImageIO::LoadFromFileGIF(const std::string& fileName) {
  int32_t count = 0;
  LoadFileWrapper(fileName, [&](TStream& file) { count = SyncLoadFromStreamGIF(file); });
  return count;
}

int32_t TIEImageIO::LoadFromStreamGIF(TStream& stream) { return SyncLoadFromStreamGIF(stream); }

int32_t TIEImageIO::SyncLoadFromStreamGIF(TStream& stream) {
  if (Reentered()) return 0;
  Aborting = false;
  if (!PrepareBitmap()) {
    Aborting = true;
    DoFinishWork();
    return 0;
  }
  int32_t count = 0;
  try {
    Params.ResetInfo();
    FWorkingBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    const int64_t start = stream.Position();
    TIEBitmap canvas;
    canvas.SetLocation(ieMemory);
    int previousDisposal = 0;
    int previousX = 0, previousY = 0, previousWidth = 0, previousHeight = 0;
    // Showing one frame the reader reports its own progress; composing up to
    // a later frame, this loader reports per frame.
    const int32_t target = Params.GIF_IMAGEINDEX;
    TIEProgressRecord progress = MakeProgress(target <= 0);
    const TGIFCanvasArea area = GIFCanvasArea(stream);
    if (!area.Fits) Aborting = true;
    for (int32_t i = 0; !Aborting; ++i) {
      TIEBitmap frame;
      stream.Position(start);
      Params.SetImageIndex(i);
      Params.GIF_COMMENTTEXTS.clear();  // every read walks the whole file and gathers them again
      std::unique_ptr<TIEMask> mask;
      ReadGIFStream(stream, frame, count, Params, progress, false, mask, false);
      const TIEPixelFormat frameFormat = frame.GetPixelFormat();
      CheckDPI();
      // Frame positions on the canvas; the screen's when the canvas is not clipped.
      const int frameX = Params.GIF_XPOS - area.Left, frameY = Params.GIF_YPOS - area.Top;
      const int W = area.Clipped ? area.Width : IEMax(Params.GIF_WINWIDTH, frame.GetWidth());
      const int H = area.Clipped ? area.Height : IEMax(Params.GIF_WINHEIGHT, frame.GetHeight());
      if (mask) frame.GetAlphaChannel()->CopyFromTIEMask(mask.get());
      TIEBitmap* picture = &frame;
      if (count > 1 && !Aborting) {
        const double background = IETRGB2TColor(Params.GIF_BACKGROUND);
        if (previousDisposal == 2) {
          canvas.FillRect(previousX, previousY, previousX + previousWidth - 1, previousY + previousHeight - 1, background);
          canvas.GetAlphaChannel()->FillRect(previousX, previousY, previousX + previousWidth - 1,
                                             previousY + previousHeight - 1, 0);
        }
        if (canvas.GetWidth() == 0) {
          if (!canvas.Allocate(W, H, ie24RGB)) {
            Aborting = true;
            break;
          }
          canvas.Fill(background);
          canvas.GetAlphaChannel()->Fill(0);
        }
        if (canvas.GetPixelFormat() != ie24RGB) canvas.SetPixelFormat(ie24RGB);
        if (canvas.GetWidth() < W || canvas.GetHeight() < H) canvas.Resize(W, H, background, 255, 0, 0);
        const int fw = frame.GetWidth(), fh = frame.GetHeight();
        if (fw > 0 && fh > 0) {
          frame.DrawToTIEBitmap(canvas, nullptr, nullptr, frameX, frameY, fw, fh, 0, 0, fw, fh, true, false, 255, rfNone,
                                true, roCopy);
          frame.MergeAlphaRectTo(canvas, 0, 0, frameX, frameY, fw, fh);
        }
        canvas.GetAlphaChannel()->SetFull(false);
        previousX = frameX;
        previousY = frameY;
        previousWidth = fw;
        previousHeight = fh;
        previousDisposal = Params.GIF_DISPOSAL;
        Params.GIF_DISPOSAL = 2;
        Params.GIF_XPOS = 0;
        Params.GIF_YPOS = 0;
        picture = &canvas;
      }
      if (Aborting) break;
      const bool last = i + 1 >= count || i == target;
      if (count > 0) {
        // A lone frame, or the canvas after the last frame composed, hands
        // its pixels over when it is stored as the working bitmap wants.
        if ((picture == &frame || last) && picture->GetLocation() == FWorkingBitmap->GetLocation())
          picture->MoveContentTo(*FWorkingBitmap);
        else
          FWorkingBitmap->Assign(picture);
        // The picture comes back in the frame's format, unless the frame is
        // black and white and the picture composed under it is not.
        if (frameFormat != ie1g || picture == &frame || OnlyBlackAndWhite(*FWorkingBitmap))
          FWorkingBitmap->SetPixelFormat(frameFormat);
      }
      if (ProgressHandler && target > 0) DoProgress(this, static_cast<int>(i * (100.0 / IEMax(count, 1))));
      if (last) break;
    }
    Params.SetImageIndex(target);
    if (AutoAdjustDPI) AdjustDPI();
    SetBackground(IETRGB2TColor(Params.GIF_TRANSPARENT ? Params.GIF_TRANSPCOLOR : Params.GIF_BACKGROUND));
    Params.FILETYPE = 2;
    Params.FILENAME.clear();
    Update();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return count;
}

void TIEImageIO::SaveToFileGIF(const std::string& fileName) {
  SaveFileFrame(fileName, 2, false, [this](TStream& file, TIEProgressRecord& progress) {
    WriteGIFStream(file, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::SaveToStreamGIF(TStream& stream) {
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    WriteGIFStream(s, *FWorkingBitmap, Params, progress);
  });
}

int32_t TIEImageIO::InsertIntoFileGIF(const std::string& fileName) {
  if (Reentered()) return 0;
  Aborting = false;
  if (!PrepareBitmap()) {
    Aborting = true;
    DoFinishWork();
    return 0;
  }
  int32_t count = 0;
  try {
    Params.GIF_WINWIDTH = IEMax(Params.GIF_WINWIDTH, FWorkingBitmap->GetWidth() + Params.GIF_XPOS);
    Params.GIF_WINHEIGHT = IEMax(Params.GIF_WINHEIGHT, FWorkingBitmap->GetHeight() + Params.GIF_YPOS);
    TIEProgressRecord progress = MakeProgress(true);
    count = InsertGIFFrameFile(fileName, *FWorkingBitmap, Params, progress);
    if (!Aborting) UpdateGIFFileHeader(fileName, 0, Params.GIF_WINWIDTH, Params.GIF_WINHEIGHT);
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return count;
}

int32_t IEGetGIFImageCount(const std::string& fileName) {
  try {
    return GIFFileFrames(fileName, -1, false);
  } catch (...) {
    return 0;
  }
}
