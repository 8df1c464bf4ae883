#include "app/common/imagecompose.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"

TRGB ColorToRGB(uint32_t color) {
  return TRGB{static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
}

void To24Bit(TIEBitmap& bitmap) {
  if (!bitmap.SetPixelFormat(ie24RGB)) throw EOutOfMemory("not enough memory for the image");
}

void NewPicture(TIEBitmap& picture, int32_t width, int32_t height, uint32_t color) {
  if (width > 0 && height > 0) IERequireImageSize(width, height, 24);
  if (width <= 0 || height <= 0 || !picture.Allocate(width, height, ie24RGB))
    throw EOutOfMemory("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels cannot be made");
  picture.Fill(color);
}

void CropToPicture(TIEBitmap& image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
  TIEBitmap cropped;
  NewPicture(cropped, width, height, color);
  To24Bit(image);  // a rectangle copy takes only pixels of its own format
  image.CopyRectTo(cropped, x, y, 0, 0, width, height);
  image.AssignTaking(cropped);
}

void PlaceOnCanvas(TIEBitmap& image, int32_t width, int32_t height, int position, uint32_t color) {
  TIEBitmap canvas;
  NewPicture(canvas, width, height, color);
  const int w = image.GetWidth(), h = image.GetHeight();
  if (position >= 1 && position <= 9) {
    const int column = (position - 1) % 3, row = (position - 1) / 3;
    const int centreX = static_cast<int>(std::nearbyint((width - w) / 2.0));
    const int centreY = static_cast<int>(std::nearbyint((height - h) / 2.0));
    const int x = column == 0 ? 0 : column == 1 ? centreX : width - w;
    const int y = row == 0 ? 0 : row == 1 ? centreY : height - h;
    To24Bit(image);
    image.CopyRectTo(canvas, 0, 0, x, y, w, h);
  }
  image.AssignTaking(canvas);
}

namespace {

// upper merged over the image as layer 1 of the given transparency (255
// opaque). Both hand their pixels to the layers without a copy; upper is
// left empty, the image holds the merge (24-bit with alpha).
void MergeUpperLayer(TIEBitmap& image, TIEBitmap& upper, int32_t transparency) {
  TIELayers layers;
  TIEBitmap& lower = *layers.GetLayer(0)->Bitmap;
  image.MoveContentTo(lower);
  try {
    const int index = layers.LayersAdd();
    TIELayer& layer = *layers.GetLayer(index);
    upper.MoveContentTo(*layer.Bitmap);
    layer.Transparency = transparency;
    layers.LayersMerge(0, index, true);
  } catch (...) {
    lower.MoveContentTo(image);  // the merge replaces layer 0 only when it succeeded
    throw;
  }
  layers.GetLayer(0)->Bitmap->MoveContentTo(image);
}

}  // namespace

void MergeOverlayLayer(TIEBitmap& image, TIEBitmap& overlay, uint32_t transparentColor, int32_t transparency) {
  TIEImageProc::CreateFromBitmap(&overlay)
      ->SetTransparentColors(ColorToRGB(transparentColor), ColorToRGB(transparentColor), 0);
  MergeUpperLayer(image, overlay, transparency);
}

void CentredPosition(const TIEBitmap& image, int32_t width, int32_t height, int32_t& x, int32_t& y) {
  x = static_cast<int32_t>(std::nearbyint((image.GetWidth() - static_cast<double>(width)) / 2.0));
  y = static_cast<int32_t>(std::nearbyint((image.GetHeight() - static_cast<double>(height)) / 2.0));
}

namespace {

// progress told percent, when it is given.
void ReportComposeStep(const TIEProgressEvent& progress, int percent) {
  if (progress) progress(nullptr, percent);
}

// progress narrowed to the span from..to of the whole.
TIEProgressEvent ComposeProgressSpan(const TIEProgressEvent& progress, int from, int to) {
  if (!progress) return {};
  return [&progress, from, to](TObject* sender, int percent) {
    progress(sender, from + (to - from) * std::clamp(percent, 0, 100) / 100);
  };
}

}  // namespace

void LayPictureOver(TIEBitmap& image, TIEBitmap& picture, uint32_t transparentColor, int32_t x, int32_t y,
                    int32_t transparency, const TIEProgressEvent& progress) {
  ReportComposeStep(progress, 0);
  // The picture's own transparency shows the sheet.
  if (picture.HasAlphaChannel()) picture.RemoveAlphaChannel(true, static_cast<TColor>(transparentColor));
  To24Bit(picture);
  if (image.HasAlphaChannel()) {
    TIEBitmap sheet;
    NewPicture(sheet, image.GetWidth(), image.GetHeight(), transparentColor);
    picture.CopyRectTo(sheet, 0, 0, x, y, picture.GetWidth(), picture.GetHeight());
    picture.FreeImage(true);
    ReportComposeStep(progress, 30);
    MergeOverlayLayer(image, sheet, transparentColor, transparency);
    ReportComposeStep(progress, 100);
    return;
  }
  // Outside the picture the sheet is all transparent: the merge leaves an
  // opaque image as it was there, so only the part under the picture goes
  // through it.
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = static_cast<int>(std::min<int64_t>(image.GetWidth(), int64_t(x) + picture.GetWidth()));
  const int y2 = static_cast<int>(std::min<int64_t>(image.GetHeight(), int64_t(y) + picture.GetHeight()));
  if (x2 <= x1 || y2 <= y1) return;
  To24Bit(image);
  ReportComposeStep(progress, 20);
  TIEBitmap part, sheet;
  NewPicture(part, x2 - x1, y2 - y1, 0);
  NewPicture(sheet, x2 - x1, y2 - y1, transparentColor);
  image.CopyRectTo(part, x1, y1, 0, 0, x2 - x1, y2 - y1);
  picture.CopyRectTo(sheet, x1 - x, y1 - y, 0, 0, x2 - x1, y2 - y1);
  picture.FreeImage(true);
  ReportComposeStep(progress, 40);
  MergeOverlayLayer(part, sheet, transparentColor, transparency);
  ReportComposeStep(progress, 90);
  part.CopyRectTo(image, 0, 0, x1, y1, x2 - x1, y2 - y1);
  ReportComposeStep(progress, 100);
}

void LayMaskFrame(TIEBitmap& image, TIEBitmap& frame, bool rotate, bool invertBlackCorner, uint32_t background,
                  const TIEProgressEvent& progress) {
  ReportComposeStep(progress, 0);
  To24Bit(frame);  // a gray or 1-bit frame too: its red channel becomes the alpha below
  {
    TIEImageProc frameProc;
    frameProc.SetAttachedBitmap(&frame);
    frameProc.OnProgress = ComposeProgressSpan(progress, 0, 20);
    if (rotate) frameProc.Rotate(90, false, 0, TColor(-1));
    frameProc.OnProgress = ComposeProgressSpan(progress, 20, 50);
    frameProc.Resample(image.GetWidth(), image.GetHeight(), rfFastLinear);
    frameProc.OnProgress = {};
    To24Bit(frame);
    const TRGB corner = frame.GetPixel_ie24RGB(0, 0);
    if (invertBlackCorner && corner.r == 0 && corner.g == 0 && corner.b == 0) frameProc.Negative();
  }
  To24Bit(frame);
  // The frame over the image with its red as the opacity, a row at a time in
  // place: the composition of an opaque image with an upper layer whose alpha
  // is that red, without the layers' copies of the image.
  To24Bit(image);
  if (image.HasAlphaChannel()) image.RemoveAlphaChannel(true, static_cast<TColor>(background));
  ReportComposeStep(progress, 55);
  const int width = image.GetWidth(), height = image.GetHeight();
  for (int y = 0; y < height; ++y) {
    if (progress && y % 256 == 255) progress(nullptr, 55 + static_cast<int>(int64_t{45} * y / height));
    const uint8_t* f = frame.GetScanline(y);
    uint8_t* d = image.GetScanline(y);
    for (int x = 0; x < width; ++x, f += 3, d += 3) {
      const int a = f[2], rest = 255 - a;
      d[0] = static_cast<uint8_t>((f[0] * a + d[0] * rest + 127) / 255);
      d[1] = static_cast<uint8_t>((f[1] * a + d[1] * rest + 127) / 255);
      d[2] = static_cast<uint8_t>((f[2] * a + d[2] * rest + 127) / 255);
    }
  }
  frame.FreeImage(true);
}

void LoadOverlayPicture(TIEImageIO& io, const std::string& fileName, const std::string& failure) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw EInvalidGraphic(failure);
  io.LoadFromFileAuto(fileName);
  if (io.Aborting || io.WorkingBitmap()->IsEmpty()) throw EInvalidGraphic(failure);
}
