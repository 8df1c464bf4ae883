// The image operations of the command line: each one a call of the
// processing object or a small composition on its bitmap, the working image.
#include <cmath>

#include "app/cmdoptions.h"
#include "app/cmdtext.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"

namespace {

// The kernels of "filt" 1 to 9: rows above, middle and below, and the divisor.
const TIEFilter3x3 kFilters[9] = {
    {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},     {{{1, 0, 1}, {0, 0, 0}, {1, 0, -2}}, 1},
    {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1}, {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1},
    {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16},    {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1},
    {{{-1, -1, -1}, {-1, 16, -1}, {-1, -1, -1}}, 8}, {{{0, 1, 0}, {1, 2, 1}, {0, 1, 0}}, 6},
    {{{1, 2, 1}, {2, 0, 2}, {1, 2, 1}}, 5},
};

TIEBitmap& Image(TOptionContext& c) { return *c.Proc.GetBitmap(); }

TRGB ToRGB(uint32_t color) {
  return TRGB{static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
}

// The image as blue, green, red: how it is drawn onto another picture.
void To24Bit(TIEBitmap& bitmap) {
  if (!bitmap.SetPixelFormat(ie24RGB)) throw EOutOfMemory("not enough memory for the image");
}

// A new 24-bit picture filled with color, or an exception when it cannot be had.
void NewPicture(TIEBitmap& picture, int32_t width, int32_t height, uint32_t color) {
  if (width <= 0 || height <= 0 || !picture.Allocate(width, height, ie24RGB))
    throw EOutOfMemory("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels cannot be made");
  picture.Fill(color);
}

// "resi" and "redu": width, height (0: from the other and the aspect ratio)
// and the filter digit.
// The sizes come from the file's own size when it was decoded smaller for
// this option, so that they are the same as after a full decode.
bool ResampleOption(TOptionFields& f, TOptionContext& c, bool onlyReduce) {
  int32_t w, h;
  int filter;
  if (!ReadResampleFields(f, w, h, filter)) return false;
  const TIEBitmap& image = Image(c);
  const bool shrunk = c.FullWidth > 0 && c.FullHeight > 0;
  const int W = shrunk ? c.FullWidth : image.GetWidth(), H = shrunk ? c.FullHeight : image.GetHeight();
  if (w == 0) w = static_cast<int32_t>(std::nearbyint(static_cast<double>(W) * h / H));
  if (h == 0) h = static_cast<int32_t>(std::nearbyint(static_cast<double>(H) * w / W));
  if (!onlyReduce || w < W || h < H) c.Proc.Resample(w, h, static_cast<TResampleFilter>(filter));
  return true;
}

}  // namespace

bool ReadResampleFields(TOptionFields& f, int32_t& width, int32_t& height, int& filter) {
  return f.Number(width) && f.Number(height) && f.Digit(filter);
}

bool OptFlip(TOptionFields&, TOptionContext& c) {
  c.Proc.Flip(1);
  return true;
}

bool OptMirror(TOptionFields&, TOptionContext& c) {
  c.Proc.Flip(0);
  return true;
}

bool OptNegative(TOptionFields&, TOptionContext& c) {
  c.Proc.Negative();
  return true;
}

bool OptGray(TOptionFields&, TOptionContext& c) {
  c.Proc.ConvertToGray();
  return true;
}

bool OptFilter(TOptionFields& f, TOptionContext& c) {
  int number;
  if (!f.Digit(number)) return false;
  if (number > 0) c.Proc.ApplyFilter(kFilters[number - 1]);
  return true;
}

bool OptResize(TOptionFields& f, TOptionContext& c) { return ResampleOption(f, c, false); }

bool OptReduce(TOptionFields& f, TOptionContext& c) { return ResampleOption(f, c, true); }

bool OptRotate(TOptionFields& f, TOptionContext& c) {
  int32_t angle;
  int mode;
  if (!f.Number(angle) || !f.Digit(mode) || mode > 3) return false;
  c.Proc.Rotate(360.0 - angle, mode != 0, mode == 0 ? 0 : mode - 1, TColor(-1));
  return true;
}

bool OptCrop(TOptionFields& f, TOptionContext& c) {
  int32_t x, y, w, h;
  if (!f.Number(x) || !f.Number(y) || !f.Number(w) || !f.LastNumber(h)) return false;
  TIEBitmap cropped;
  NewPicture(cropped, w, h, 0);
  TIEBitmap& image = Image(c);
  To24Bit(image);  // a rectangle copy takes only pixels of its own format
  image.CopyRectTo(cropped, x, y, 0, 0, w, h);
  image.Assign(&cropped);
  return true;
}

bool OptCanvas(TOptionFields& f, TOptionContext& c) {
  int32_t w2, h2, position;
  uint32_t color;
  if (!f.Number(w2) || !f.Number(h2) || !f.Number(position) || !ReadColor(f, true, color)) return false;
  TIEBitmap canvas;
  NewPicture(canvas, w2, h2, color);
  TIEBitmap& image = Image(c);
  const int w = image.GetWidth(), h = image.GetHeight();
  if (position >= 1 && position <= 9) {
    const int column = (position - 1) % 3, row = (position - 1) / 3;
    const int centreX = static_cast<int>(std::nearbyint((w2 - w) / 2.0));
    const int centreY = static_cast<int>(std::nearbyint((h2 - h) / 2.0));
    const int x = column == 0 ? 0 : column == 1 ? centreX : w2 - w;
    const int y = row == 0 ? 0 : row == 1 ? centreY : h2 - h;
    To24Bit(image);
    image.CopyRectTo(canvas, 0, 0, x, y, w, h);
  }
  image.Assign(&canvas);
  return true;
}

bool OptAddText(TOptionFields& f, TOptionContext& c) {
  int32_t x, y, style, size;
  std::string font, text;
  uint32_t color;
  if (!f.Number(x) || !f.Number(y) || !f.Text(font) || !f.Number(style) || !f.Number(size) ||
      !ReadColor(f, false, color) || !f.LastText(text))
    return false;
  TIEBitmap& image = Image(c);
  To24Bit(image);
  DrawTextOnBitmap(image, x, y, font, style, size, color, text);
  return true;
}

bool OptAddImage(TOptionFields& f, TOptionContext& c) {
  int32_t x, y, transparency;
  std::string fileName;
  uint32_t color;
  if (!f.Number(x) || !f.Number(y) || !f.Text(fileName) || !f.Number(transparency) || !ReadColor(f, true, color))
    return false;
  TIEBitmap& image = Image(c);
  TIEBitmap overlay;
  NewPicture(overlay, image.GetWidth(), image.GetHeight(), color);
  TIEImageIO picture;
  picture.LoadFromFileAuto(fileName);
  TIEBitmap& pixels = *picture.WorkingBitmap();
  if (picture.Aborting || pixels.IsEmpty()) throw EInvalidGraphic("the picture " + fileName + " cannot be read");
  To24Bit(pixels);
  pixels.CopyRectTo(overlay, 0, 0, x, y, pixels.GetWidth(), pixels.GetHeight());

  // The picture as a layer above the image, transparent where it shows the colour.
  TIELayers layers;
  layers.GetLayer(0)->Bitmap->Assign(&image);
  const int upper = layers.LayersAdd();
  TIELayer& layer = *layers.GetLayer(upper);
  layer.Bitmap->Assign(&overlay);
  TIEImageProc::CreateFromBitmap(layer.Bitmap)->SetTransparentColors(ToRGB(color), ToRGB(color), 0);
  layer.Transparency = transparency;
  layers.LayersMerge(0, upper, true);
  image.Assign(layers.GetLayer(0)->Bitmap);
  return true;
}

bool OptAutoCrop(TOptionFields& f, TOptionContext& c) {
  uint32_t color;
  int32_t tolerance;
  if (!ReadColor(f, false, color) || !f.LastNumber(tolerance)) return false;
  c.Proc.AutoCrop(tolerance, true, ToRGB(color));
  return true;
}
