// The image operations of the command line: each one a call of the
// processing object or a small composition on its bitmap, the working image.
#include <cmath>

#include "app/cmdline/cmdoptions.h"
#include "app/common/textdraw.h"
#include "app/common/imagecompose.h"
#include "app/common/sizeguard.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/iecolordepth.h"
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

// "resi" and "redu": width, height (0: from the other and the aspect ratio)
// and the filter digit.
// When the file was decoded smaller for this option, the sizes come from
// the file's own size and the decode is resampled as the full picture, so
// that the result is that of a full decode within the filter's tolerance.
bool ResampleOption(TOptionFields& f, TOptionContext& c, bool onlyReduce) {
  int32_t w, h;
  int filter;
  if (!ReadResampleFields(f, w, h, filter)) return false;
  const TIEBitmap& image = Image(c);
  const bool shrunk = c.Reduced.FullWidth > 0 && c.Reduced.FullHeight > 0;
  const int W = shrunk ? c.Reduced.FullWidth : image.GetWidth(), H = shrunk ? c.Reduced.FullHeight : image.GetHeight();
  if (w == 0) w = static_cast<int32_t>(std::nearbyint(static_cast<double>(W) * h / H));
  if (h == 0) h = static_cast<int32_t>(std::nearbyint(static_cast<double>(H) * w / W));
  if (onlyReduce && w >= W && h >= H) return true;
  RequireResampleFits(image, w, h, static_cast<TResampleFilter>(filter));
  if (shrunk) ResampleReducedDecode(c.Proc, c.Reduced, w, h, static_cast<TResampleFilter>(filter));
  else c.Proc.Resample(w, h, static_cast<TResampleFilter>(filter));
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

bool ReadRotateFields(TOptionFields& f, int32_t& angle, int& mode) {
  return f.Number(angle) && f.Digit(mode) && mode <= 3;
}

bool OptRotate(TOptionFields& f, TOptionContext& c) {
  int32_t angle;
  int mode;
  if (!ReadRotateFields(f, angle, mode)) return false;
  TIEBitmap& image = Image(c);
  // A right angle moves the pixels exactly: the writer can take the rows
  // turned, and no turned copy is made.
  const double turned = 360.0 - angle;
  const int turns = IEIsRightAngle(turned) ? IERightAngleTurns(turned) : 0;
  if (c.MayTurnOnSave && mode == 0 && turns != 0 && image.GetPixelFormat() == ie24RGB && !image.HasAlphaChannel() &&
      image.GetLocation() == ieMemory && !image.IsEmpty()) {
    c.SaveTurns = turns;
    return true;
  }
  RequireRotateFits(image, turned);
  c.Proc.Rotate(turned, mode != 0, mode == 0 ? 0 : mode - 1, TColor(-1));
  return true;
}

bool OptCrop(TOptionFields& f, TOptionContext& c) {
  int32_t x, y, w, h;
  if (!f.Number(x) || !f.Number(y) || !f.Number(w) || !f.LastNumber(h)) return false;
  CropToPicture(Image(c), x, y, w, h, 0);
  return true;
}

bool OptCanvas(TOptionFields& f, TOptionContext& c) {
  int32_t w2, h2, position;
  uint32_t color;
  if (!f.Number(w2) || !f.Number(h2) || !f.Number(position) || !ReadColor(f, true, color)) return false;
  PlaceOnCanvas(Image(c), w2, h2, position, color);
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
  LoadOverlayPicture(picture, fileName, "the picture " + fileName + " cannot be read");
  TIEBitmap& pixels = *picture.WorkingBitmap();
  To24Bit(pixels);
  pixels.CopyRectTo(overlay, 0, 0, x, y, pixels.GetWidth(), pixels.GetHeight());

  // The picture as a layer above the image, transparent where it shows the colour.
  MergeOverlayLayer(image, overlay, color, transparency);
  return true;
}

void KeepEditedColours(TIOParamsVals& params, TIEBitmap& image) {
  const int bits = params.BITSPERSAMPLE;
  if (params.SAMPLESPERPIXEL != 1 || bits < 1 || bits > 8 || image.GetPixelFormat() != ie24RGB) return;
  const int colours = IECalcImageNumColors(image, 0, 0, image.GetWidth(), image.GetHeight());
  if (colours <= 1 << bits) return;
  const bool gray = colours <= 256 && image.IsGrayscale();
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = gray ? 1 : 3;
}

bool OptAutoCrop(TOptionFields& f, TOptionContext& c) {
  uint32_t color;
  int32_t tolerance;
  if (!ReadColor(f, false, color) || !f.LastNumber(tolerance)) return false;
  c.Proc.AutoCrop(tolerance, true, ColorToRGB(color));
  return true;
}
