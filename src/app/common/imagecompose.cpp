#include "app/common/imagecompose.h"

#include <sys/stat.h>

#include <cmath>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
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
  image.Assign(&cropped);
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
  image.Assign(&canvas);
}

void MergeOverlayLayer(TIEBitmap& image, TIEBitmap& overlay, uint32_t transparentColor, int32_t transparency) {
  TIELayers layers;
  layers.GetLayer(0)->Bitmap->Assign(&image);
  const int upper = layers.LayersAdd();
  TIELayer& layer = *layers.GetLayer(upper);
  layer.Bitmap->Assign(&overlay);
  TIEImageProc::CreateFromBitmap(layer.Bitmap)
      ->SetTransparentColors(ColorToRGB(transparentColor), ColorToRGB(transparentColor), 0);
  layer.Transparency = transparency;
  layers.LayersMerge(0, upper, true);
  image.Assign(layers.GetLayer(0)->Bitmap);
}

void LoadOverlayPicture(TIEImageIO& io, const std::string& fileName, const std::string& failure) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw EInvalidGraphic(failure);
  io.LoadFromFileAuto(fileName);
  if (io.Aborting || io.WorkingBitmap()->IsEmpty()) throw EInvalidGraphic(failure);
}
